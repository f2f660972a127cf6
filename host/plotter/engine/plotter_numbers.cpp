/*
 * Reads the numbers in plotter parameters and splits parameter lists into views of the original
 * text. parseNumber copies a field into a canonical form and lets convert turn that into a double,
 * while val and toInt32 rely on the runtime and turn its empty result into an Overflow error.
 * parseNumber itself does not throw PlotterError: its callers decide which error an unreadable
 * field means.
 */
#include "host/plotter/engine/plotter_numbers.h"

#include "host/plotter/engine/plotter_error.h"
#include "platform/runtime/runtime.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace norvik::plotter::detail {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Builds the canonical form "[-]digits[.digits][e[-]digits]" of a number read from the text and
// converts it without regard to the C library's locale.
struct NumberText {
  // Holds no plus sign before the number, since std::from_chars does not accept one.
  std::string s;
  bool negative = false;
  // Counts zeros too, so "0" is a number while "-" and "." are not.
  int mantissaDigits = 0;
  int intDigitsSignificant = 0;  // digits before the point, leading zeros dropped
  int fracLeadingZeros = 0;      // zeros after the point before the first other digit
  bool fracNonZeroSeen = false;
  long long exponent = 0;
};

// The number, or nullopt when it is beyond the range of a double (a tiny one reads as 0).
std::optional<double> convert(const NumberText &n) {
  if (n.mantissaDigits == 0) return 0.0;
  double v = 0.0;
  const char *b = n.s.data();
  const char *e = b + n.s.size();
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  // std::from_chars reports too large and too small alike. The decimal magnitude tells them apart:
  // "1e400" has magnitude 400 and gives nullopt, "0.001e-400" has -403 and reads as 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    long long magnitude = n.intDigitsSignificant > 0 ? n.intDigitsSignificant - 1 + n.exponent
                                                     : -(n.fracLeadingZeros + 1) + n.exponent;
    if (!n.fracNonZeroSeen && n.intDigitsSignificant == 0) return 0.0;  // zero with a big exponent
    if (magnitude < 0) return 0.0;
    return std::nullopt;
  }
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

double val(QStringView text) {
  const std::optional<double> v = rt::valChecked(text);
  if (!v) raise(rterr::kOverflow);
  return *v;
}

std::optional<double> parseNumber(QStringView text) {
  qsizetype b = 0, e = text.size();
  auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  NumberText n;
  qsizetype i = b;
  // Past the end this yields 0, which matches no sign, digit or point, so the scan below needs no
  // bounds checks.
  auto at = [&](qsizetype k) -> char16_t { return k < e ? text[k].unicode() : char16_t(0); };
  if (at(i) == u'-' || at(i) == u'+') {
    n.negative = at(i) == u'-';
    ++i;
  }
  if (n.negative) n.s.push_back('-');
  bool leading = true;
  while (isDigit(at(i))) {
    // Leading zeros are copied but not counted as significant: "007" has three mantissa digits and
    // one significant digit.
    if (!(leading && at(i) == u'0')) {
      leading = false;
      ++n.intDigitsSignificant;
    }
    n.s.push_back(char(at(i)));
    ++n.mantissaDigits;
    ++i;
  }
  if (at(i) == u'.') {
    n.s.push_back('.');
    ++i;
    while (isDigit(at(i))) {
      if (!n.fracNonZeroSeen) {
        if (at(i) == u'0')
          ++n.fracLeadingZeros;
        else
          n.fracNonZeroSeen = true;
      }
      n.s.push_back(char(at(i)));
      ++n.mantissaDigits;
      ++i;
    }
  }
  if (n.mantissaDigits == 0) return std::nullopt;
  if (at(i) == u'e' || at(i) == u'E') {
    ++i;
    bool expNegative = false;
    if (at(i) == u'-' || at(i) == u'+') {
      expNegative = at(i) == u'-';
      ++i;
    }
    // An exponent mark needs at least one digit, so "1e" and "1e+" are refused.
    if (!isDigit(at(i))) return std::nullopt;
    long long ev = 0;
    while (isDigit(at(i))) {
      // Stops growing after at most nine significant digits, which prevents overflow; further
      // digits are still consumed, and the exponent is far outside the range of a double anyway.
      if (ev < 100000000) ev = ev * 10 + (at(i) - u'0');
      ++i;
    }
    n.exponent = expNegative ? -ev : ev;
    n.s.push_back('e');
    n.s += std::to_string(n.exponent);
  }
  // Anything left over, as in "12 3" or "5x", makes the whole field no number.
  if (i != e) return std::nullopt;
  return convert(n);
}

double roundHalfEven(double v) { return rt::roundHalfEven(v); }

std::int32_t toInt32(double v) {
  const std::optional<std::int32_t> r = rt::toLong(v);
  if (!r) raise(rterr::kOverflow);
  return *r;
}

double checkedFinite(double v) {
  if (!std::isfinite(v)) raise(rterr::kOverflow);
  return v;
}

// Empty fields are kept: "1,,3" gives three fields and "1," gives two, the last one empty.
void splitFields(QStringView text, QChar sep, std::vector<QStringView> &out) {
  out.clear();
  if (text.isEmpty()) return;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == sep) {
      out.push_back(text.sliced(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.sliced(start));
}

// The first 16 fields go into inline_ and later ones into more_, so field 16 is more_[0]; n_
// counts both. Reading an index at or beyond size() is not checked here.
Fields::Fields(QStringView text, QChar sep) {
  if (text.isEmpty()) return;
  qsizetype start = 0;
  auto add = [&](QStringView f) {
    if (n_ < qsizetype(inline_.size()))
      inline_[n_] = f;
    else
      more_.push_back(f);
    ++n_;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == sep) {
      add(text.sliced(start, i - start));
      start = i + 1;
    }
  }
  add(text.sliced(start));
}

}  // namespace norvik::plotter::detail
