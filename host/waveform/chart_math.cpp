/*
 * Turns sample positions and values into the pixels, tick spacing and short texts of the waveform
 * window. readoutText rounds first and then lets scaleToPrefix pick the unit, while pointerLeft
 * and draggedPoint map between samples and pixels in opposite directions. No state is kept between
 * calls.
 */
#include "host/waveform/chart_math.h"

#include "platform/runtime/runtime.h"

#include <cmath>

namespace norvik::waveform {

int tickInterval(int rows) { return static_cast<int>(std::floor((rows + 0.01) / 10.0)); }

double scaleToPrefix(double v, QString &prefix) {
  const double a = std::fabs(v);
  if (a < 1e-6) {
    prefix = QStringLiteral("n");
    return v * 1e9;
  }
  if (a < 0.001) {
    prefix = QStringLiteral("u");
    return v * 1e6;
  }
  if (a < 1) {
    prefix = QStringLiteral("m");
    return v * 1e3;
  }
  if (a < 1e3) {
    prefix.clear();
    return v;
  }
  if (a < 1e6) {
    prefix = QStringLiteral("k");
    return v * 0.001;
  }
  if (a < 1e9) {
    prefix = QStringLiteral("M");
    return v * 1e-6;
  }
  prefix.clear();
  return v;
}

QString readoutText(double v) {
  // Rounding comes before the choice of prefix: 0.0009996 becomes 1.00E-3 and reads "1 m", where
  // the unrounded value would still fall under "u".
  const std::optional<double> rounded = rt::parseNumber(rt::Format(v, u"0.00E+0"));
  QString prefix;
  const double scaled = scaleToPrefix(rounded.value_or(v), prefix);
  return rt::numberText(scaled) + QLatin1Char(' ') + prefix;
}

double chartValue(double v) { return rt::parseNumber(rt::Format(v, u"0.000E-00")).value_or(v); }

double pointerLeft(double chartWidth, double leftMargin, double rightMargin, std::size_t n,
                   double p, double labelWidth) {
  const double w = (chartWidth - rightMargin - leftMargin) / static_cast<double>(n);
  return w * rt::roundHalfEven(p) + leftMargin - labelWidth / 2 + w * 0.5;
}

int32_t draggedPoint(double stripWidth, double leftMargin, double rightMargin, double labelLeft,
                     double labelWidth, std::size_t n) {
  const double w = rt::roundHalfEven(stripWidth - leftMargin - rightMargin);
  const double pos = rt::roundHalfEven(labelLeft + labelWidth / 2 - leftMargin);
  if (w <= 0 || n == 0) return 0;
  // With 10 samples on 1000 pixels, position 996 gives 9.96, rounds to 10 and is clamped to 9, the
  // last index.
  const double p = rt::roundHalfEven(pos / w * static_cast<double>(n));
  if (p < 1) return 0;
  if (p >= static_cast<double>(n)) return static_cast<int32_t>(n - 1);
  return static_cast<int32_t>(p);
}

}  // namespace norvik::waveform
