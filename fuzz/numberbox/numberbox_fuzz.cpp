// Number box conversion under arbitrary input: the parser takes any text, the formatter any double
// and any Format text. Checks that nothing crashes, that accepted numbers are finite, and that a
// finite value shown in one of the box's notations reads back as (nearly) the same number.
#include "controls/numberbox/conversion/numberconv.h"
#include "platform/runtime/runtime.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace norvik::numberbox;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  norvik::rt::setRegional(norvik::rt::Regional{});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  // Parser: the whole input as UTF-8 text.
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const Parsed p = parseNumber(text);
  if (p.ok() && !std::isfinite(p.value)) std::abort();

  // Formatter: the first 8 bytes are the value, one byte picks a notation, the rest is a pattern.
  if (size < 9) return 0;
  double v;
  std::memcpy(&v, data, sizeof v);
  static const char16_t *const names[] = {u"Engineering Units", u"engineering notation",
                                          u"SCIENTIFIC NOTATION", u"General Number"};
  const uint8_t pick = data[8];
  const QString pattern =
      pick < 4 ? QString::fromUtf16(names[pick])
               : QString::fromUtf8(reinterpret_cast<const char *>(data + 9), qsizetype(size - 9));
  const auto shown = formatNumber(v, pattern);
  if (!std::isfinite(v)) {
    if (shown) std::abort();  // not-finite values are refused
    return 0;
  }
  if (!shown) std::abort();
  // Within rounding of the largest double, 15 digits read back beyond the range.
  if (pick < 4 && std::fabs(v) < 1.7976931348623e308) {
    const Parsed back = parseNumber(*shown);
    if (!back.ok()) std::abort();
    // 15 significant digits shown; subnormals keep fewer.
    const double tolerance = std::fabs(v) * 1e-13 + 1e-300;
    if (std::fabs(back.value - v) > tolerance) std::abort();
  }
  return 0;
}
