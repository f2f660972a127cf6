// Numeric conversions, general number texts, str, val and CDbl/CBool of texts.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/runtime/internal.h"
#include "platform/runtime/runtime.h"

namespace norvik::rt {

using detail::Decimal;
using detail::OutBuf;

// ----- rounding and numeric conversions ------------------------------------------------------

double roundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  const double f = std::floor(v);
  const double d = v - f;  // exact: v and floor(v) share the grid of v's exponent
  if (d > 0.5) return f + 1.0;
  if (d < 0.5) return f;
  // Exactly halfway: keep the floor when it is even, otherwise step up. For -2.5 the floor is -3,
  // which is odd, so the result is -2.
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

namespace {
template <typename T>
std::optional<T> roundedInRange(double v, double lo, double hi) {
  const double r = roundHalfEven(v);
  // The range is tested after rounding, so for an Integer 32767.4 passes as 32767, while 32767.5
  // rounds to 32768 and fails.
  if (!(r >= lo && r <= hi)) return std::nullopt;  // also NaN and infinities
  return static_cast<T>(r);
}
}  // namespace

std::optional<int16_t> toInteger(double v) { return roundedInRange<int16_t>(v, -32768.0, 32767.0); }
std::optional<int32_t> toLong(double v) {
  return roundedInRange<int32_t>(v, -2147483648.0, 2147483647.0);
}
std::optional<uint8_t> toByte(double v) { return roundedInRange<uint8_t>(v, 0.0, 255.0); }

std::optional<float> toSingle(double v) {
  if (std::isnan(v)) return static_cast<float>(v);
  if (std::fabs(v) <= double(FLT_MAX)) return static_cast<float>(v);
  // Values within half a unit of FLT_MAX still round to it.
  constexpr double limit = double(FLT_MAX) + 0x1p103;
  // The comparison is strict because a value exactly at the limit is a tie that would round up to
  // 2^128, outside a float. Infinity fails both tests and ends as nullopt.
  if (std::fabs(v) < limit) return v < 0 ? -FLT_MAX : FLT_MAX;
  return std::nullopt;
}

// ----- decimal digits --------------------------------------------------------------------------

namespace detail {

void Decimal::roundTo(int keep) {
  if (keep >= count) return;
  // A negative keep puts the rounding place more than one position above the leading digit, so the
  // value is below half a unit and vanishes. With keep 0 the first digit still decides: 0.6
  // rounded to whole units becomes 1.
  if (keep < 0) {
    count = 0;
    return;
  }
  const bool up = digits[keep] >= '5';
  count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') --i;
    if (i < 0) {  // all nines (or nothing kept): becomes 1 at the next power
      digits[0] = '1';
      count = 1;
      ++exp;
      return;
    }
    ++digits[i];
    // Nines passed by the carry have become zeros, so they are cut off: 12996 kept to 4 digits
    // turns into 13 with the same exp.
    count = i + 1;
  }
  while (count > 0 && digits[count - 1] == '0') --count;
}

namespace {

// Digits and exponent of to_chars' scientific text ("d.ddde+XX").
void readScientific(const char *p, const char *end, Decimal &d) {
  d.count = 0;
  for (; p < end && *p != 'e'; ++p) {
    // The point is skipped, not stored. Scientific text has one digit before it, so the printed
    // exponent is already the position of digits[0].
    if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
  }
  int ex = 0;
  bool neg = false;
  if (p < end) ++p;  // 'e'
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  for (; p < end; ++p) ex = ex * 10 + (*p - '0');
  d.exp = neg ? -ex : ex;
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
}

}  // namespace

Decimal toDecimal(double a, int precision) {
  Decimal d;
  if (a == 0.0) return d;
  char buf[48];
  if (precision == 15 && a >= DBL_MIN) {
    // Fast path from the shortest round-trip digits (at most 17). For a normal double, rounding
    // them to 15 digits gives the rounding of the exact value, except where they end exactly in
    // the half digit: a shorter or closer text would otherwise have been the shortest.
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    readScientific(buf, r.ptr, d);
    if (d.count <= precision) return d;
    // Trailing zeros are gone by now, so a tie means exactly 16 digits ending in 5. Such a text
    // does not tell whether the binary value lies just below or just above the half, so the call
    // further down rounds from the value itself.
    bool tie = d.digits[precision] == '5';
    for (int i = precision + 1; tie && i < d.count; ++i) tie = d.digits[i] == '0';
    if (!tie) {
      d.roundTo(precision);
      return d;
    }
  }
  // The precision argument counts digits after the point; with the one before it this gives
  // `precision` significant digits. Single values, subnormal values and the ties from above come
  // this way.
  const auto r =
      std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision - 1);
  readScientific(buf, r.ptr, d);
  return d;
}

const char *nonFiniteText(double v) {
  if (std::isinf(v)) return v > 0 ? "1.#INF" : "-1.#INF";
  return std::signbit(v) ? "-1.#IND" : "1.#QNAN";
}

void OutBuf::grow(qsizetype need) {
  qsizetype cap = std::max<qsizetype>(cap_ * 2, need);
  auto mem = std::make_unique<char16_t[]>(size_t(cap));
  // Copy before heap_ is reassigned: after an earlier growth p_ points into the block that heap_
  // owns, and the assignment frees it.
  std::memcpy(mem.get(), p_, size_t(n_) * sizeof(char16_t));
  heap_ = std::move(mem);
  p_ = heap_.get();
  cap_ = cap;
}

void writeGeneral(OutBuf &out, double v, int precision, char16_t decimal, bool forStr) {
  if (!std::isfinite(v)) {
    // The blank stands where a minus would, so only the texts without a minus sign get it.
    if (forStr && (std::isinf(v) ? v > 0 : !std::signbit(v))) out.put(u' ');
    out.putAscii(nonFiniteText(v));
    return;
  }
  const bool neg = v < 0;  // -0 prints as 0
  const Decimal d = toDecimal(std::fabs(v), precision);
  if (neg)
    out.put(u'-');
  else if (forStr)
    out.put(u' ');
  if (d.isZero()) {
    out.put(u'0');
    return;
  }
  // The choice looks at the exponent after rounding. 999999999999999.9 rounds at 15 digits to a
  // single 1 with exp 15 and is therefore written as 1E+15.
  if (d.exp < -4 || d.exp >= precision) {
    out.put(char16_t(d.digits[0]));
    if (d.count > 1) {
      out.put(decimal);
      for (int i = 1; i < d.count; ++i) out.put(char16_t(d.digits[i]));
    }
    out.put(u'E');
    out.put(d.exp < 0 ? u'-' : u'+');
    const int ax = std::abs(d.exp);
    if (ax >= 100) out.put(char16_t(u'0' + ax / 100));
    out.put(char16_t(u'0' + ax / 10 % 10));
    out.put(char16_t(u'0' + ax % 10));
    return;
  }
  if (d.exp >= 0) {
    // at() supplies the zeros that were stripped from the digits: 1200 is stored as 12 with exp 3
    // and comes out as 1, 2, 0, 0.
    for (int x = d.exp; x >= 0; --x) out.put(char16_t(d.at(x)));
    if (d.count > d.exp + 1) {
      out.put(decimal);
      for (int i = d.exp + 1; i < d.count; ++i) out.put(char16_t(d.digits[i]));
    }
  } else {
    if (!forStr) out.put(u'0');
    out.put(decimal);
    // Zeros between the point and the first stored digit: 0.00012 has exp -4, so three are written
    // before 12.
    for (int x = -1; x > d.exp; --x) out.put(u'0');
    for (int i = 0; i < d.count; ++i) out.put(char16_t(d.digits[i]));
  }
}

}  // namespace detail

// ----- number texts ----------------------------------------------------------------------------

QString numberText(double v) {
  OutBuf b;
  detail::writeGeneral(b, v, 15, regional().decimal.unicode(), false);
  return b.toString();
}

QString numberTextSingle(float v) {
  OutBuf b;
  // Widening to double is exact but exposes the float's binary error (0.1f is about
  // 0.100000001490116); seven digits hide it again and give 0.1.
  detail::writeGeneral(b, double(v), 7, regional().decimal.unicode(), false);
  return b.toString();
}

QString str(double v) {
  OutBuf b;
  detail::writeGeneral(b, v, 15, u'.', true);
  return b.toString();
}

QString strSingle(float v) {
  OutBuf b;
  detail::writeGeneral(b, double(v), 7, u'.', true);
  return b.toString();
}

void appendNumberText(QString &out, double v) {
  OutBuf b;
  detail::writeGeneral(b, v, 15, regional().decimal.unicode(), false);
  b.appendTo(out);
}

void appendNumberTextSingle(QString &out, float v) {
  OutBuf b;
  detail::writeGeneral(b, double(v), 7, regional().decimal.unicode(), false);
  b.appendTo(out);
}

// ----- reading numbers -------------------------------------------------------------------------

namespace {

// ASCII text for from_chars: inline storage, heap only for very long digit runs.
class CharBuf {
 public:
  void put(char c) {
    if (n_ < sizeof inl_)
      inl_[n_] = c;
    else {
      // At the first character that no longer fits, the inline part is copied over, so from then
      // on spill_ holds the whole text. n_ counts all characters in both states, and data() uses
      // it to pick the storage; with exactly 80 the inline array is still complete.
      if (n_ == sizeof inl_) spill_.assign(inl_, sizeof inl_);
      spill_.push_back(c);
    }
    ++n_;
  }
  void putInt(long v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    for (char *p = tmp; p < r.ptr; ++p) put(*p);
  }
  const char *data() const { return n_ <= sizeof inl_ ? inl_ : spill_.data(); }
  size_t size() const { return n_; }

 private:
  char inl_[80];
  size_t n_ = 0;
  std::string spill_;
};

// Digits of a decimal number collected for conversion: mantissa digits without leading zeros,
// the decimal exponent of the last collected digit, and whether any digit was seen.
struct DecimalText {
  CharBuf mant;
  long scale = 0;  // value = mant * 10^scale * 10^exponent
  long exponent = 0;
  int sigDigits = 0;  // digits in mant
  bool anyDigit = false;

  void intDigit(char c) {
    anyDigit = true;
    if (c == '0' && sigDigits == 0) return;
    mant.put(c);
    ++sigDigits;
  }
  void fracDigit(char c) {
    anyDigit = true;
    // Each digit after the point lowers the scale, even a leading zero that is not stored: 0.005
    // gives mant 5 and scale -3.
    --scale;
    if (c == '0' && sigDigits == 0) return;
    mant.put(c);
    ++sigDigits;
  }
  void expDigit(char c) {
    // Digits are ignored once the exponent has reached 100000000, which keeps it below 10^9 and
    // within a 32-bit long.
    if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
  }
  // Converts; nullopt on overflow. Underflow gives 0.
  std::optional<double> value(bool negative, bool negativeExponent) {
    // Zero stays zero whatever the exponent says, so 0E999 does not overflow.
    if (sigDigits == 0) return 0.0;
    const long e = scale + (negativeExponent ? -exponent : exponent);
    // Decimal exponent of the leading digit decides overflow before any conversion.
    const long lead = e + sigDigits - 1;
    if (lead > 400) return std::nullopt;
    if (lead < -400) return 0.0;
    // The exponent is appended to mant itself, so value() can be called only once per object.
    mant.put('e');
    mant.putInt(e);
    double v = 0;
    auto r = std::from_chars(mant.data(), mant.data() + mant.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars reports too large and too small with the same error and leaves v untouched; the
      // sign of lead tells them apart.
      if (lead > 0) return std::nullopt;
      v = 0;
    } else if (r.ec != std::errc()) {
      return 0.0;
    }
    return negative ? -v : v;
  }
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hexValue(char16_t c, int radix) {
  int v = -1;
  if (c >= u'0' && c <= u'9')
    v = c - u'0';
  else if (c >= u'a' && c <= u'f')
    v = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F')
    v = c - u'A' + 10;
  // The radix test comes last, so 8, 9 and the letters are refused for octal.
  return v < radix ? v : -1;
}

// &H / &O value: up to 16 bits an Integer, up to 32 bits a Long.
double radixValue(uint64_t acc) {
  // The size of the value, not the number of digits written, picks the width: &H0000FFFF is -1 as
  // well, and &H10000 is 65536. Callers must have limited acc to 32 bits.
  if (acc <= 0xFFFF) return double(int16_t(uint16_t(acc)));
  return double(int32_t(uint32_t(acc)));
}

}  // namespace

std::optional<double> valChecked(QStringView text) {
  const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
  const char16_t *end = p + text.size();
  auto skip = [&] {
    while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\n')) ++p;
  };
  skip();
  if (p < end && *p == u'&') {
    ++p;
    skip();
    int radix = 0;
    if (p < end && (*p == u'H' || *p == u'h'))
      radix = 16;
    else if (p < end && (*p == u'O' || *p == u'o'))
      radix = 8;
    if (!radix) return 0.0;
    ++p;
    uint64_t acc = 0;
    for (;;) {
      // Blanks are skipped before every digit, so "&H F F" reads as 255. The decimal loops below
      // do the same, and "1 2" is 12.
      skip();
      if (p >= end) break;
      const int dv = hexValue(*p, radix);
      if (dv < 0) break;
      acc = acc * uint64_t(radix) + uint64_t(dv);
      // Checking after each digit keeps acc within 32 bits, so the next multiplication cannot wrap
      // the 64-bit accumulator.
      if (acc > 0xFFFFFFFFull) return std::nullopt;
      ++p;
    }
    return radixValue(acc);
  }
  bool negative = false;
  if (p < end && (*p == u'-' || *p == u'+')) {
    negative = *p == u'-';
    ++p;
  }
  DecimalText t;
  for (;;) {
    skip();
    if (p < end && isDigit(*p))
      t.intDigit(char(*p++));
    else
      break;
  }
  if (p < end && *p == u'.') {
    ++p;
    for (;;) {
      skip();
      if (p < end && isDigit(*p))
        t.fracDigit(char(*p++));
      else
        break;
    }
  }
  bool negExp = false;
  // An exponent needs a digit before it, so "E5" is 0. It is read through q, and a letter without
  // digits after it counts for nothing: "5E-" gives 5.
  if (t.anyDigit && p < end && (*p == u'E' || *p == u'e' || *p == u'D' || *p == u'd')) {
    const char16_t *q = p + 1;
    auto skipQ = [&] {
      while (q < end && (*q == u' ' || *q == u'\t' || *q == u'\n')) ++q;
    };
    skipQ();
    if (q < end && (*q == u'-' || *q == u'+')) {
      negExp = *q == u'-';
      ++q;
    }
    bool expDigits = false;
    for (;;) {
      skipQ();
      if (q < end && isDigit(*q)) {
        t.expDigit(char(*q++));
        expDigits = true;
      } else {
        break;
      }
    }
    if (!expDigits) negExp = false;
  }
  const std::optional<double> v = t.value(negative, negExp);
  // Drops the sign of a zero, which a negative number gets when it underflows, as in "-1E-390".
  if (v && *v == 0.0) return 0.0;
  return v;
}

double val(QStringView text) { return valChecked(text).value_or(0.0); }

namespace {

bool isWhite(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
         c == 0x00A0;
}

bool isSpaceLike(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F; }

bool equalsIgnoreCase(QStringView a, const char *b) {
  return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

ParsedNumber mismatch() { return {0.0, ConvError::TypeMismatch}; }

}  // namespace

// Works inward from both ends: white space is trimmed, "&" forms are handled on their own, then
// come the leading marks, the digits, the exponent and the trailing marks. Unlike valChecked, it
// must use up the whole text; a leftover character is a mismatch.
ParsedNumber parseNumberEx(QStringView text) {
  const Regional &r = regional();
  const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
  const char16_t *end = p + text.size();
  while (p < end && isWhite(*p)) ++p;
  while (end > p && isWhite(end[-1])) --end;
  if (p == end) return mismatch();

  if (*p == u'&' && end - p >= 3) {
    int radix = 0;
    if (p[1] == u'H' || p[1] == u'h')
      radix = 16;
    else if (p[1] == u'O' || p[1] == u'o')
      radix = 8;
    if (!radix) return mismatch();
    uint64_t acc = 0;
    bool overflow = false;
    for (const char16_t *q = p + 2; q < end; ++q) {
      const int dv = hexValue(*q, radix);
      if (dv < 0) return mismatch();
      acc = acc * uint64_t(radix) + uint64_t(dv);
      // The scan goes on after an overflow so that a bad character further on still gives a
      // mismatch, as in "&HFFFFFFFFFZ". Pinning acc keeps it from wrapping meanwhile.
      if (acc > 0xFFFFFFFFull) {
        overflow = true;
        acc = 0xFFFFFFFFull;
      }
    }
    if (overflow) return {0.0, ConvError::Overflow};
    return {radixValue(acc), ConvError::None};
  }

  const char16_t dec = r.decimal.unicode();
  const char16_t grp = r.thousands.unicode();
  // When the region groups with a plain, no-break or narrow no-break space, each of the three is
  // accepted, so a typed "1 234" reads as 1234.
  const bool grpSpace = isSpaceLike(grp);
  const QStringView cur(r.currencySymbol);
  // These flags are shared by the leading and trailing loops, so a sign or currency symbol may
  // stand on either side but not on both: "5-" is -5, "-5-" is a mismatch.
  bool paren = false, closeParen = false, sign = false, negative = false, currency = false;

  auto skipWhite = [&] {
    while (p < end && isWhite(*p)) ++p;
  };
  auto takeCurrency = [&]() -> bool {
    if (currency || cur.isEmpty() || end - p < cur.size()) return false;
    if (QStringView(p, cur.size()) != cur) return false;
    p += cur.size();
    currency = true;
    return true;
  };
  // Leading: '(' / sign / currency symbol, each at most once, blanks between.
  for (;;) {
    skipWhite();
    if (p >= end) return mismatch();
    // A parenthesis after a sign is not taken here, so "-(5)" stops the loop and fails for lack of
    // digits. "(-5)" gets through and is refused at the end.
    if (*p == u'(' && !paren && !sign) {
      paren = true;
      ++p;
    } else if ((*p == u'-' || *p == u'+') && !sign) {
      sign = true;
      negative = *p == u'-';
      ++p;
    } else if (!takeCurrency()) {
      break;
    }
  }
  DecimalText t;
  bool point = false;
  for (; p < end; ++p) {
    const char16_t c = *p;
    if (isDigit(c)) {
      if (point)
        t.fracDigit(char(c));
      else
        t.intDigit(char(c));
    } else if (c == dec && !point) {
      point = true;
    } else if (!point && t.anyDigit && (c == grp || (grpSpace && isSpaceLike(c))) && c != dec) {
      // thousands separator inside the integer part
    } else {
      break;
    }
  }
  if (!t.anyDigit) return mismatch();
  bool negExp = false;
  if (p < end && (*p == u'E' || *p == u'e')) {
    ++p;
    if (p < end && (*p == u'-' || *p == u'+')) negExp = *p++ == u'-';
    // Stricter than valChecked: the exponent's digits must follow directly, so "5E" and "5E 3" are
    // mismatches.
    if (p >= end || !isDigit(*p)) return mismatch();
    while (p < end && isDigit(*p)) t.expDigit(char(*p++));
  }
  // Trailing: currency symbol / sign / ')', each at most once, blanks between.
  for (;;) {
    skipWhite();
    if (p >= end) break;
    if (*p == u')' && paren && !closeParen) {
      closeParen = true;
      ++p;
    } else if ((*p == u'-' || *p == u'+') && !sign) {
      sign = true;
      negative = *p == u'-';
      ++p;
    } else if (!takeCurrency()) {
      return mismatch();
    }
  }
  // Catches a parenthesis that was opened but not closed, such as "(5".
  if (paren != closeParen) return mismatch();
  if (paren && sign) return mismatch();
  const std::optional<double> v = t.value(negative || paren, negExp);
  if (!v) return {0.0, ConvError::Overflow};
  // An underflowed negative would be -0 here; it is returned as plain 0.
  return {*v == 0.0 ? 0.0 : *v, ConvError::None};
}

std::optional<double> parseNumber(QStringView text) {
  const ParsedNumber n = parseNumberEx(text);
  if (!n) return std::nullopt;
  return n.value;
}

std::optional<bool> parseBool(QStringView text) {
  const QStringView word = text.trimmed();
  if (equalsIgnoreCase(word, "true")) return true;
  if (equalsIgnoreCase(word, "false")) return false;
  // Only the two words are matched before the number is tried. A number that overflows, such as
  // 1E999, gives nullopt just like a text that is no number.
  const ParsedNumber n = parseNumberEx(text);
  if (!n) return std::nullopt;
  return n.value != 0.0;
}

QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace norvik::rt
