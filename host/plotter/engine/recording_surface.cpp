/*
 * Logs drawing requests instead of painting, keeping user coordinates for lines, dots and text
 * together with the pixels they map to under the scale in force at the call. The overrides start
 * from a common record of the current pen width, style and mode and append to one list. The
 * describe functions turn that list into strings in call order for tests to compare.
 */
#include "host/plotter/engine/recording_surface.h"

#include "host/plotter/engine/plotter_error.h"

namespace norvik::plotter {

namespace {
QString num(double v) {
  if (v == 0) return QStringLiteral("0");  // no "-0"
  // Seven significant digits hide rounding noise, so 10 * 0.7727 prints as 7.727.
  return QString::number(v, 'g', 7);
}
QString pt(QPointF p) { return num(p.x()) + u',' + num(p.y()); }
}  // namespace

QString oleColorText(OleColor c) { return QStringLiteral("&H") + QString::number(c, 16).toUpper(); }

RecordingSurface::RecordingSurface(QSize parentSize, QSize size)
    : parent_(parentSize), size_(size) {}

RecordingSurface::Op RecordingSurface::base(Op::Kind k, OleColor c) const {
  // The initialisers are positional and must follow the field order of Op. Pen state is copied now
  // because later commands can change it.
  Op op{k, {}, {}, {}, {}, c, drawWidth(), drawStyle(), drawMode(), {}, {}, 0, {}};
  return op;
}

void RecordingSurface::resize(QSize s) {
  // The check comes before the record, so a refused size changes neither the surface nor the log.
  // 0 and 32767 are both accepted.
  if (s.width() < 0 || s.height() < 0 || s.width() > 32767 || s.height() > 32767)
    raise(rterr::kInvalidPropertyValue);
  Op op = base(Op::Resize, 0);
  op.size = s;
  size_ = s;
  ops_.push_back(op);
}

void RecordingSurface::setPicture(const QImage &picture) {
  pic_ = picture;
  ops_.push_back(base(Op::SetPicture, 0));
}

void RecordingSurface::commitPicture() { ops_.push_back(base(Op::CommitPicture, 0)); }

void RecordingSurface::repaint() { ops_.push_back(base(Op::Repaint, 0)); }

void RecordingSurface::clearSurface() { ops_.push_back(base(Op::Cls, backColor())); }

void RecordingSurface::drawLineUser(QPointF from, QPointF to, OleColor color) {
  Op op = base(Op::Line, color);
  op.from = from;
  op.to = to;
  // A later scale change would map the same user point elsewhere, so the pixels are worked out
  // now.
  op.deviceFrom = toDevice(from);
  op.deviceTo = toDevice(to);
  ops_.push_back(op);
}

void RecordingSurface::drawPointUser(QPointF at, OleColor color) {
  Op op = base(Op::Point, color);
  op.from = at;
  op.deviceFrom = toDevice(at);
  ops_.push_back(op);
}

void RecordingSurface::drawTextUser(QPointF topLeft, const QString &text, OleColor color) {
  Op op = base(Op::Text, color);
  op.from = topLeft;
  op.deviceFrom = toDevice(topLeft);
  op.text = text;
  op.fontName = fontName();
  op.fontSize = fontSize();
  ops_.push_back(op);
}

double RecordingSurface::textWidthPixels(const QString &text) const {
  // size() counts UTF-16 units. At 9.5 points one unit is 9.5 * 0.6 * 96 / 72 = 7.6 pixels wide.
  return text.size() * charWidthPixels();
}

double RecordingSurface::textHeightPixels(const QString &) const { return lineHeightPixels(); }

QString RecordingSurface::describeOp(const Op &op) {
  switch (op.kind) {
    case Op::Line:
      return QStringLiteral("line %1 %2 %3 w%4 s%5%6")
          .arg(pt(op.from), pt(op.to), oleColorText(op.color))
          .arg(op.width)
          .arg(op.style)
          .arg(op.mode == XorPen ? QStringLiteral(" xor") : QString());
    case Op::Point:
      return QStringLiteral("point %1 %2 w%3")
          .arg(pt(op.from), oleColorText(op.color))
          .arg(op.width);
    case Op::Text:
      // The strings go in through one arg call, which does not scan inserted text again, so a
      // label holding %2 is shown as written.
      return QStringLiteral("text \"%1\" %2 %3 %4 %5")
          .arg(op.text, pt(op.from), oleColorText(op.color), op.fontName, num(op.fontSize));
    case Op::Cls:
      return QStringLiteral("cls %1").arg(oleColorText(op.color));
    case Op::Resize:
      return QStringLiteral("resize %1x%2").arg(op.size.width()).arg(op.size.height());
    case Op::SetPicture:
      return QStringLiteral("picture set");
    case Op::CommitPicture:
      return QStringLiteral("picture commit");
    case Op::Repaint:
      return QStringLiteral("repaint");
  }
  return QString();
}

QStringList RecordingSurface::describe(Op::Kind kind) const {
  QStringList out;
  for (const Op &op : ops_)
    if (op.kind == kind) out << describeOp(op);
  return out;
}

QStringList RecordingSurface::describe() const {
  QStringList out;
  for (const Op &op : ops_) out << describeOp(op);
  return out;
}

}  // namespace norvik::plotter
