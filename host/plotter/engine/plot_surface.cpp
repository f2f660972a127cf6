/*
 * Holds the scale, pen, font and current point of a drawing surface and turns drawing calls in
 * user units into calls on the virtual primitives a subclass supplies. Setters check a value
 * before they store it, so a refused one changes nothing. Drawing calls check the position, move
 * the shared current point and hand user units on unconverted. Text sizes come from the subclass
 * in pixels and are multiplied by the signed units per pixel, so they depend on both the scale and
 * the current size.
 */
#include "host/plotter/engine/plot_surface.h"

#include "host/plotter/engine/plotter_error.h"

#include <QColor>

#include <cfloat>
#include <cmath>

namespace norvik::plotter {

// The low byte is red: 0x00FF8000 gives red 0, green 128, blue 255. Bits above the low 24 are
// ignored.
QColor toQColor(OleColor c) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

OleColor fromQColor(const QColor &c) {
  return OleColor(c.red()) | (OleColor(c.green()) << 8) | (OleColor(c.blue()) << 16);
}

PlotSurface::PlotSurface() : life_(std::make_shared<const int>(0)) {}

PlotSurface::~PlotSurface() = default;

// Going from pixel to user mode starts with the surface's own size as extent, so a 640 by 480
// surface still maps one unit to one pixel until a setter changes it. A call in user mode keeps
// the scale already set; pixel mode discards it.
void PlotSurface::setScaleMode(ScaleMode m) {
  if (m == ScaleMode::Pixel) {
    scale_ = SurfaceScale{};
    return;
  }
  if (scale_.mode == ScaleMode::Pixel) {
    const QSize s = size();
    scale_ = SurfaceScale{ScaleMode::User, 0, 0, double(s.width()), double(s.height())};
    // A surface without extent keeps a unit scale, so that later settings have a base.
    if (scale_.width == 0) scale_.width = 1;
    if (scale_.height == 0) scale_.height = 1;
  }
}

double PlotSurface::scaleLeft() const { return scale_.mode == ScaleMode::User ? scale_.left : 0.0; }
double PlotSurface::scaleTop() const { return scale_.mode == ScaleMode::User ? scale_.top : 0.0; }
double PlotSurface::scaleWidth() const {
  return scale_.mode == ScaleMode::User ? scale_.width : double(size().width());
}
double PlotSurface::scaleHeight() const {
  return scale_.mode == ScaleMode::User ? scale_.height : double(size().height());
}

void PlotSurface::setScaleLeft(double v) {
  if (!std::isfinite(v)) raise(rterr::kInvalidPropertyValue);
  // Switching must come before the store, because the switch out of pixel mode overwrites all four
  // scale values.
  setScaleMode(ScaleMode::User);
  scale_.left = v;
}

void PlotSurface::setScaleTop(double v) {
  if (!std::isfinite(v)) raise(rterr::kInvalidPropertyValue);
  setScaleMode(ScaleMode::User);
  scale_.top = v;
}

void PlotSurface::setScaleWidth(double v) {
  if (!std::isfinite(v) || v == 0) raise(rterr::kInvalidPropertyValue);
  setScaleMode(ScaleMode::User);
  scale_.width = v;
}

void PlotSurface::setScaleHeight(double v) {
  if (!std::isfinite(v) || v == 0) raise(rterr::kInvalidPropertyValue);
  setScaleMode(ScaleMode::User);
  scale_.height = v;
}

// With top 100, height -100 and a surface 200 pixels high, y = 25 gives (25 - 100) * 200 / -100 =
// 150, three quarters of the way down.
QPointF PlotSurface::toDevice(double x, double y) const {
  if (scale_.mode == ScaleMode::Pixel) return QPointF(x, y);
  const QSize s = size();
  return QPointF((x - scale_.left) * s.width() / scale_.width,
                 (y - scale_.top) * s.height() / scale_.height);
}

QPointF PlotSurface::toUser(QPointF d) const {
  if (scale_.mode == ScaleMode::Pixel) return d;
  const QSize s = size();
  if (s.width() == 0 || s.height() == 0) raise(rterr::kDivisionByZero);
  return QPointF(scale_.left + d.x() * scale_.width / s.width(),
                 scale_.top + d.y() * scale_.height / s.height());
}

double PlotSurface::unitsPerPixelX() const {
  if (scale_.mode == ScaleMode::Pixel) return 1.0;
  const int w = size().width();
  if (w == 0) raise(rterr::kDivisionByZero);
  return scale_.width / w;
}

double PlotSurface::unitsPerPixelY() const {
  if (scale_.mode == ScaleMode::Pixel) return 1.0;
  const int h = size().height();
  if (h == 0) raise(rterr::kDivisionByZero);
  return scale_.height / h;
}

void PlotSurface::setDrawWidth(int w) {
  if (w < 1 || w > 32767) raise(rterr::kInvalidPropertyValue);
  drawWidth_ = w;
}

void PlotSurface::setDrawStyle(int s) {
  if (s < Solid || s > InsideSolid) raise(rterr::kInvalidPropertyValue);
  drawStyle_ = s;
}

void PlotSurface::setDrawMode(int m) {
  if (m < 1 || m > 16) raise(rterr::kInvalidPropertyValue);
  drawMode_ = m;
}

void PlotSurface::setFontName(const QString &name) {
  if (name.isEmpty()) raise(rterr::kInvalidPropertyValue);
  if (name == fontName_) return;
  fontName_ = name;
  fontChanged();
}

void PlotSurface::setFontSize(double points) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(points > 0 && points <= 2048)) raise(rterr::kInvalidPropertyValue);
  if (points == fontSize_) return;
  fontSize_ = points;
  fontChanged();
}

void PlotSurface::setFontBold(bool b) {
  if (b == bold_) return;
  bold_ = b;
  fontChanged();
}

namespace {
// Passes the value through unrounded; the negated comparison also catches NaN and infinity.
double position(double v) {
  if (!(std::fabs(v) <= FLT_MAX)) raise(rterr::kOverflow);
  return v;
}
}  // namespace

void PlotSurface::setCurrentX(double x) { cur_.setX(position(x)); }

void PlotSurface::setCurrentY(double y) { cur_.setY(position(y)); }

void PlotSurface::moveTo(double x, double y) { cur_ = QPointF(position(x), position(y)); }

// Both coordinates are checked before the current point changes, and the old point is saved first
// because it is the start of the line.
void PlotSurface::lineTo(double x, double y, OleColor color) {
  position(x);
  position(y);
  const QPointF from = cur_;
  cur_ = QPointF(x, y);
  drawLineUser(from, cur_, color);
}

void PlotSurface::pset(double x, double y, OleColor color) {
  cur_ = QPointF(position(x), position(y));
  drawPointUser(cur_, color);
}

void PlotSurface::print(const QString &text) {
  const double w = textWidth(text);
  // Computed before drawing, so an overflow raises with no text drawn and the point unmoved.
  const double next = position(cur_.x() + w);
  drawTextUser(cur_, text, fore_);
  cur_.setX(next);
}

double PlotSurface::textWidth(const QString &text) const {
  return textWidthPixels(text) * unitsPerPixelX();
}

double PlotSurface::textHeight(const QString &text) const {
  return textHeightPixels(text) * unitsPerPixelY();
}

void PlotSurface::cls() {
  clearSurface();
  cur_ = QPointF(0, 0);
}

// A full byte becomes one line instead of eight points. Otherwise, set bits are drawn singly: 0xA0
// in column 2 starts at x0 = 16 and sets x = 16 (bit 7) and 18 (bit 5). The current point ends at
// the last pixel drawn.
void PlotSurface::paintRasterRow(int y, const std::uint8_t *bits, int count) {
  const OleColor c = fore_;
  for (int col = 0; col < count; ++col) {
    const std::uint8_t b = bits[col];
    if (b == 0) continue;
    const double x0 = 8.0 * col;
    if (b == 0xFF) {
      moveTo(x0, y);
      lineTo(x0 + 7, y, c);
      continue;
    }
    for (int bit = 7; bit >= 0; --bit)
      if (b & (1u << bit)) pset(x0 + 7 - bit, y, c);
  }
}

}  // namespace norvik::plotter
