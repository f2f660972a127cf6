#pragma once
// Arithmetic of the waveform document's chart, cursors and read-outs, kept apart from the widgets.
#include <QString>

#include <cstddef>
#include <cstdint>

namespace norvik::waveform {

// A chart shows at most this many rows; longer records are thinned evenly.
inline constexpr int kMaxChartRows = 3000;

struct ChartRows {
  int rows = 0;       // N
  double step = 1.0;  // samples per row
};
ChartRows chartRows(std::size_t n);
// Sample index shown at row k (1-based): (k - 1) x step, halves to even.
std::size_t chartSampleIndex(int k, double step);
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
