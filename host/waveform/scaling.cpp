/*
 * Cuts a preamble down to a cursor range and finds the list separator from how the locale reads a
 * number.
 */
#include "host/waveform/scaling.h"

#include "platform/runtime/runtime.h"

#include <utility>

namespace norvik::waveform {

void rangePreamble(Preamble &p, bool raw, bool includeX, int32_t &first, int32_t &last) {
  p[kDataType] = (raw ? 1 : 0) + (includeX ? 4 : 0);
  if (last < first) std::swap(first, last);
  // Done in double, because the difference of two int32 indexes can overflow int32.
  if (static_cast<double>(last) - static_cast<double>(first) == p[kPoints] - 1.0) return;
  p[kPoints] = static_cast<double>(last) - static_cast<double>(first) + 1.0;
  p[kXorigin] = static_cast<double>(first) * p[kXincrement] + p[kXorigin];
}

QChar listSeparator() {
  const std::optional<double> v = rt::parseNumber(u"1.3");
  if (!v || *v > 2.0) return QLatin1Char(';');
  return QLatin1Char(',');
}

}  // namespace norvik::waveform
