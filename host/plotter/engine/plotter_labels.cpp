// Labels, character sizes, direction, character plot and symbols of clsPlotterSimulator.
#include "host/plotter/log.h"
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/engine/plotter_numbers.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <cfloat>
#include <cmath>

namespace norvik::plotter {

using detail::checkedFinite;
using detail::Fields;
using detail::toInt32;
using detail::val;

namespace {

// The negated comparison also refuses NaN, which compares false with everything; a plain "greater
// than" test would let it through.
float toSingle(double v) {
  if (!(std::fabs(v) <= FLT_MAX)) raise(rterr::kOverflow);
  return float(v);
}

// Adds in 64 bits, so the sum is exact when the range test looks at it.
std::int32_t addLong(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a + b;
  if (r < INT32_MIN || r > INT32_MAX) raise(rterr::kOverflow);
  return std::int32_t(r);
}

}  // namespace

bool clsPlotterSimulator::isProportionalFont() const {
  const QString name = plotterFontName();
  return name == u"MS Sans Serif" || name == u"Times New Roman" || name == u"Arial";
}

// Prints one character at a time from the current position. The start is kept in crX_ and crY_,
// because a later cmdCP without parameters goes back to it to begin the next line.
void clsPlotterSimulator::cmdLB(QStringView text) {
  PlotSurface &s = surf();
  crX_ = float(s.currentX());
  crY_ = float(s.currentY());
  // Raise the print position so that the text stands on the pen position (y grows upwards).
  double h = 0;
  // If the height cannot be measured, h stays 0 and the characters are printed at the height of
  // the pen itself.
  attempt([&] { h = -0.75 * s.textHeight(QStringLiteral("B")); });
  std::int32_t lineX = 0, lineY = 0;
  attempt([&] { lineX = toInt32(crX_); });
  attempt([&] { lineY = toInt32(crY_); });
  attempt([&] { s.moveTo(lineX, lineY); });
  const bool proportional = isProportionalFont();

  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == 13) {
      s.setCurrentX(lineX);
    } else if (c == 10) {
      // When the sum overflows, lineY keeps its old value and the label goes on in the same line.
      attempt([&] { lineY = addLong(lineY, -std::int64_t(lineSpacing_)); });
      s.setCurrentY(lineY);
    } else if (c == 11) {
      attempt([&] { lineY = addLong(lineY, lineSpacing_); });
      s.setCurrentY(lineY);
    } else {
      // One character; a surrogate pair stays together.
      qsizetype n = 1;
      if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) n = 2;
      const QString one = text.sliced(i, n).toString();
      i += n - 1;
      s.setCurrentY(s.currentY() + h);
      if (proportional) {
        attempt([&] { s.print(one); });
      } else {
        // In other fonts the step is run_, counted from the position before printing, so the width
        // of the printed character does not matter and a failed print still leaves its gap.
        const double x = s.currentX();
        attempt([&] { s.print(one); });
        s.setCurrentX(x + run_);
      }
      // Takes the lift back after each character; otherwise the text would climb by h with every
      // one.
      s.setCurrentY(s.currentY() - h);
    }
  }
}

void clsPlotterSimulator::cmdSR(QStringView p) {
  double w = 0.75, h = 1.5;
  const qsizetype comma = p.indexOf(u',');
  if (comma >= 0) {
    w = val(p.first(comma));
    h = val(p.sliced(comma + 1));
  }
  applyRelativeSize(w, h);
}

// Sizes are percentages of the distance between the corners. With corners 0,0 and 6000,5000 and
// the values 0.75 and 1.5, the width is 45, the height 75, the line spacing 150 and the advance
// 67.5. The corners must therefore be set before this runs.
void clsPlotterSimulator::applyRelativeSize(double widthPercent, double heightPercent) {
  charHeight_ = toSingle(checkedFinite((double(y2_) - y1_) * heightPercent / 100.0));
  charWidth_ = toSingle(checkedFinite((double(x2_) - x1_) * widthPercent / 100.0));
  lineSpacing_ = toInt32(2.0 * charHeight_);
  advance_ = toSingle(1.5 * charWidth_);
  // Empty parameters set run_ back to the new advance_, so an earlier DR factor does not outlive a
  // change of size.
  cmdDR(QStringView());
  PlotSurface &s = surf();
  const QString probe = QStringLiteral("BJMO");
  // Takes the largest size, in half steps from 24 down, at which the four probe letters fit into
  // four character widths (180 for a width of 45). If none fits, size 5 stays set.
  for (double size = 24; size >= 5; size -= 0.5) {
    s.setFontSize(size);
    if (s.textWidth(probe) <= 4.0 * charWidth_) break;
  }
}

void clsPlotterSimulator::cmdSI(QStringView p) {
  try {
    const qsizetype comma = p.indexOf(u',');
    if (comma >= 0) {
      // The factor 0.394 turns centimetres into inches, which then become percentages of a 7.5 by
      // 10 inch area. A width of 0.5 gives 0.197 inches and so about 2.63 percent.
      const double widthInches = val(p.first(comma)) * 0.394;
      const double heightInches = val(p.sliced(comma + 1)) * 0.394;
      applyRelativeSize(widthInches * 100.0 / 7.5, heightInches * 100.0 / 10.0);
    } else {
      applyRelativeSize(0.75, 1.5);
    }
  } catch (const std::exception &) {
    logFailure();
    applyRelativeSize(0.75, 1.5);
  }
}

void clsPlotterSimulator::cmdDR(QStringView p) {
  PlotSurface &s = surf();
  crX_ = float(s.currentX());
  crY_ = float(s.currentY());
  // A text of up to two characters means the plain advance; a longer one such as "1,0" gives its
  // leading number as the factor, here 1.
  if (p.size() <= 2)
    run_ = advance_;
  else
    run_ = toSingle(advance_ * val(p));  // the second number has no effect: no rotated labels
}

void clsPlotterSimulator::cmdCP(QStringView p) {
  PlotSurface &s = surf();
  // Short parameters mean a new line: back to the stored x and one line spacing below the stored
  // y. From y 1000 with a spacing of 150 this gives 850.
  if (p.size() < 3) {
    s.setCurrentX(crX_);
    s.setCurrentY(double(crY_) - lineSpacing_);
  } else {
    const Fields f(p);
    const double spaces = val(f[0]);
    if (f.size() < 2) raise(rterr::kSubscriptOutOfRange);
    const double lines = val(f[1]);
    s.setCurrentX(checkedFinite(s.currentX() + double(charWidth_) * 2.0 * spaces));
    s.setCurrentY(checkedFinite(s.currentY() - double(lineSpacing_) * 2.0 * lines));
  }
  // Storing the new y lets repeated CP commands step down line by line, while crX_ keeps the left
  // edge.
  crY_ = toSingle(s.currentY());
}

void clsPlotterSimulator::cmdSM(QStringView p) {
  // Only the first character counts; empty parameters switch the symbol off.
  symbol_ = p.isEmpty() ? QString() : p.first(1).toString();
}

void clsPlotterSimulator::plotSymbol(QStringView p) {
  if (symbol_.isEmpty()) return;
  PlotSurface &s = surf();
  double x = 0, y = 0;
  const qsizetype comma = p.indexOf(u',');
  if (comma >= 0) {
    x = val(p.first(comma)) - 0.5 * s.textWidth(symbol_);
    y = val(p.sliced(comma + 1)) - 0.25 * (-1.0 * s.textHeight(symbol_));
  }
  s.moveTo(x, y);
  // cmdLB receives only a view, so the local copy keeps the text alive whatever happens to
  // symbol_.
  const QString symbol = symbol_;
  cmdLB(symbol);
}

}  // namespace norvik::plotter
