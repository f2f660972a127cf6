#pragma once
// Scaling of samples to values in units, the preamble of a cursor range, and the list separator.
#include "host/waveform/waveform_types.h"

#include <QChar>

namespace norvik::waveform {

// X of point i: (i - Xreference) * Xincrement + Xorigin.
inline double scaledX(const Preamble &p, double i) {
  return (i - p[kXreference]) * p[kXincrement] + p[kXorigin];
}
// Y of a sample value: (sample - Yreference) * Yincrement + Yorigin.
inline double scaledY(const Preamble &p, double sample) {
  return (sample - p[kYreference]) * p[kYincrement] + p[kYorigin];
}

// Rewrites a copy of the preamble for the range first..last: element 0 becomes the file's format flags
// (1 raw layout, 4 X column), the points are put in ascending order, and unless the range is the whole
// waveform Points becomes the range's length and Xorigin the X of its first point.
void rangePreamble(Preamble &p, bool raw, bool includeX, int32_t &first, int32_t &last);

// The list separator of the user's locale: ";" where "1.3" does not read as 1.3 (a decimal comma), "," otherwise.
QChar listSeparator();

// Sample i as Y in units: the sample itself when the samples are values in units, else scaledY.
inline double yValue(const Preamble &p, const SampleView &s, std::size_t i, bool valuesInUnits) {
  const double v = s.at(i);
  return valuesInUnits ? v : scaledY(p, v);
}

}  // namespace norvik::waveform
