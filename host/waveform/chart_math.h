#pragma once
// Arithmetic of the waveform document's chart, cursors and read-outs, kept apart from the widgets.
#include <QString>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace norvik::waveform {

// A chart shows at most this many rows; longer records are thinned to it.
inline constexpr int kMaxChartRows = 3000;

// The samples a chart of a record of n samples draws, one per row. A record of up to
// kMaxChartRows samples draws every sample. A longer one is cut into kMaxChartRows / 2 equal
// runs, each drawn by its lowest and its highest sample in the order they occur, so that the
// drawing never misses a peak (skipping samples evenly would alias a periodic signal).
// `value(i)` is the value of sample i.
template <class Value>
std::vector<std::size_t> chartSamples(std::size_t n, Value &&value) {
  std::vector<std::size_t> out;
  if (n <= static_cast<std::size_t>(kMaxChartRows)) {
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i;
    return out;
  }
  constexpr std::size_t runs = kMaxChartRows / 2;
  out.reserve(2 * runs);
  for (std::size_t r = 0; r < runs; ++r) {
    const std::size_t from = r * n / runs, to = (r + 1) * n / runs;
    std::size_t lo = from, hi = from;
    double vlo = value(from), vhi = vlo;
    for (std::size_t i = from + 1; i < to; ++i) {
      const double v = value(i);
      if (v < vlo) {
        vlo = v;
        lo = i;
      } else if (v > vhi) {
        vhi = v;
        hi = i;
      }
    }
    out.push_back(std::min(lo, hi));
    out.push_back(std::max(lo, hi));
  }
  return out;
}
// Categories between x-axis ticks: Int((N + 0.01) / 10).
int tickInterval(int rows);

// Engineering prefix: returns the scaled value and sets the prefix ("n", "u", "m", "", "k", "M").
double scaleToPrefix(double v, QString &prefix);
// Read-out text: three significant digits, an engineering prefix, e.g. "1.23 m", "5 ", "0 n".
QString readoutText(double v);
// Value rounded to four significant digits as the scaled chart shows it ("0.000E-00").
double chartValue(double v);

// Left edge of a cursor pointer for sample p on a chart of width `chartWidth` whose plot area has the
// given margins: the tip sits over the middle of the sample's share of the plot area.
double pointerLeft(double chartWidth, double leftMargin, double rightMargin, std::size_t n,
                   double p, double labelWidth);
// Sample under a dragged pointer whose left edge is `labelLeft`, clamped to 0..n-1.
int32_t draggedPoint(double stripWidth, double leftMargin, double rightMargin, double labelLeft,
                     double labelWidth, std::size_t n);

}  // namespace norvik::waveform
