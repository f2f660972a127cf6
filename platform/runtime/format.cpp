// Format: named number formats and the custom pattern engine (see runtime.h for the language).
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/runtime/internal.h"
#include "platform/runtime/runtime.h"

namespace norvik::rt {

using detail::Decimal;
using detail::OutBuf;

namespace {

enum class Kind : uint8_t { Literal, IntDigit, Point, FracDigit, Exponent, Percent };

struct Item {
  Kind kind;
  char16_t ch;  // '0'/'#' for digits, 'E'/'e' for the exponent
  int32_t a;    // literal: start in the pool; exponent: 1 when the sign is always written
  int32_t b;    // literal: length; exponent: minimum number of exponent digits
};

struct Section {
  std::vector<Item> items;
  int intCount = 0, minInt = 0, fracCount = 0, minFrac = 0;
  int scale3 = 0, percent = 0;
  bool grouping = false, exponent = false, anyDigit = false, isDate = false, empty = true;
  QString text;
};

enum class Named { Custom, General, Currency, YesNo, TrueFalse, OnOff, Date };

}  // namespace

struct NumberPattern::Compiled {
  Named named = Named::Custom;
  QString pattern;
  std::array<Section, 4> sections;
  int count = 0;
  QString pool;  // literal characters of every section
};

namespace {

using Compiled = NumberPattern::Compiled;

void parseSection(QStringView s, Section &sec, QString &pool) {
  sec.text = s.toString();
  sec.empty = s.isEmpty();
  enum Zone { Int, Frac, ExpDigits, After } zone = Int;
  int pendingCommas = 0;
  auto literal = [&](QStringView t) {
    if (t.isEmpty()) return;
    const auto start = int32_t(pool.size());
    pool.append(t);
    if (!sec.items.empty() && sec.items.back().kind == Kind::Literal &&
        sec.items.back().a + sec.items.back().b == start) {
      sec.items.back().b += int32_t(t.size());
    } else {
      sec.items.push_back({Kind::Literal, 0, start, int32_t(t.size())});
    }
  };
  // Commas after the last digit placeholder of a part divide by 1000 each.
  auto flushScale = [&] {
    if (pendingCommas && sec.anyDigit) sec.scale3 += pendingCommas;
    pendingCommas = 0;
  };
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = s[i];
    if (c == u'"') {
      qsizetype j = s.indexOf(u'"', i + 1);
      if (j < 0) j = n;
      literal(s.mid(i + 1, j - i - 1));
      i = j;
      continue;
    }
    if (c == u'\\') {
      if (i + 1 < n) literal(s.mid(++i, 1));
      continue;
    }
    if (zone == ExpDigits) {
      if (c == u'0' || c == u'#') {
        if (c == u'0') ++sec.items.back().b;
        continue;
      }
      zone = After;
    }
    if ((c == u'0' || c == u'#') && (zone == Int || zone == Frac)) {
      if (zone == Int) {
        if (pendingCommas && sec.intCount > 0) sec.grouping = true;
        pendingCommas = 0;
        sec.items.push_back({Kind::IntDigit, c.unicode(), 0, 0});
        ++sec.intCount;
      } else {
        pendingCommas = 0;
        sec.items.push_back({Kind::FracDigit, c.unicode(), 0, 0});
        ++sec.fracCount;
      }
      sec.anyDigit = true;
      continue;
    }
    if (c == u'.' && zone == Int) {
      flushScale();
      sec.items.push_back({Kind::Point, 0, 0, 0});
      zone = Frac;
      continue;
    }
    if (c == u',' && (zone == Int || zone == Frac)) {
      ++pendingCommas;
      continue;
    }
    if (c == u'%') {
      ++sec.percent;
      sec.items.push_back({Kind::Percent, 0, 0, 0});
      continue;
    }
    if ((c == u'E' || c == u'e') && i + 1 < n && (s[i + 1] == u'+' || s[i + 1] == u'-') &&
        (zone == Int || zone == Frac)) {
      flushScale();
      sec.items.push_back({Kind::Exponent, c.unicode(), s[i + 1] == u'+' ? 1 : 0, 0});
      sec.exponent = true;
      zone = ExpDigits;
      ++i;
      continue;
    }
    literal(s.mid(i, 1));
  }
  flushScale();
  int idx = 0, firstZero = -1, lastZero = -1;
  for (const Item &it : sec.items) {
    if (it.kind == Kind::IntDigit) {
      if (it.ch == u'0' && firstZero < 0) firstZero = idx;
      ++idx;
    }
  }
  sec.minInt = firstZero < 0 ? 0 : sec.intCount - firstZero;
  idx = 0;
  for (const Item &it : sec.items) {
    if (it.kind == Kind::FracDigit) {
      if (it.ch == u'0') lastZero = idx;
      ++idx;
    }
  }
  sec.minFrac = lastZero + 1;
  sec.isDate = !sec.anyDigit && detail::hasDateTokens(s);
}

// Splits at ';' outside quotes and escapes.
void parseSections(QStringView p, Compiled &c) {
  qsizetype start = 0;
  bool quoted = false;
  for (qsizetype i = 0; i <= p.size(); ++i) {
    if (i < p.size()) {
      const QChar ch = p[i];
      if (ch == u'"') quoted = !quoted;
      if (quoted) continue;
      if (ch == u'\\') {
        if (i + 1 < p.size()) ++i;
        continue;
      }
      if (ch != u';') continue;
    }
    if (c.count == 4) break;  // text after a fourth ';' is ignored
    parseSection(p.mid(start, std::min(i, p.size()) - start), c.sections[size_t(c.count)], c.pool);
    ++c.count;
    start = i + 1;
  }
}

bool is(QStringView a, const char *b) {
  return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

std::shared_ptr<Compiled> compile(QStringView pattern) {
  auto c = std::make_shared<Compiled>();
  c->pattern = pattern.toString();
  QStringView custom = pattern;
  if (pattern.isEmpty() || is(pattern, "General Number"))
    c->named = Named::General;
  else if (is(pattern, "Currency"))
    c->named = Named::Currency;
  else if (is(pattern, "Fixed"))
    custom = u"0.00";
  else if (is(pattern, "Standard"))
    custom = u"#,##0.00";
  else if (is(pattern, "Percent"))
    custom = u"0.00%";
  else if (is(pattern, "Scientific"))
    custom = u"0.00E+00";
  else if (is(pattern, "Yes/No"))
    c->named = Named::YesNo;
  else if (is(pattern, "True/False"))
    c->named = Named::TrueFalse;
  else if (is(pattern, "On/Off"))
    c->named = Named::OnOff;
  else if (detail::isNamedDateFormat(pattern))
    c->named = Named::Date;
  if (c->named == Named::Custom) parseSections(custom, *c);
  return c;
}

// A few compiled patterns per thread: writers format millions of values with one or two patterns.
std::shared_ptr<const Compiled> compiledFor(QStringView pattern) {
  struct Slot {
    std::shared_ptr<const Compiled> c;
  };
  thread_local std::array<Slot, 8> cache;
  thread_local size_t next = 0;
  for (const Slot &s : cache) {
    if (s.c && QStringView(s.c->pattern) == pattern) return s.c;
  }
  auto c = compile(pattern);
  cache[next].c = c;
  next = (next + 1) % cache.size();
  return c;
}

void writeNumber(OutBuf &out, const Section &sec, const QString &pool, double mag, bool minus,
                 int precision) {
  const Regional &r = regional();
  Decimal d = detail::toDecimal(mag, precision);
  // Beyond a thousand places every Double is all zeros or all digits: the limit only keeps a
  // pattern of endless '%' or ',' from asking for endless digits.
  if (!d.isZero()) d.exp += std::clamp(2 * sec.percent - 3 * sec.scale3, -1000, 1000);
  const int P = sec.intCount;
  const int F = sec.fracCount;
  int expValue = 0;
  if (sec.exponent) {
    if (!d.isZero()) {
      d.roundTo(std::max(P > 0 ? P + F : F, 1));
      expValue = P > 0 ? d.exp - (P - 1) : d.exp + 1;
      d.exp = P > 0 ? P - 1 : -1;
    }
  } else {
    d.roundTo(d.exp + 1 + F);
  }
  const int nIntSig = d.isZero() ? 0 : std::max(d.exp + 1, 0);
  const int total = std::max(nIntSig, sec.minInt);
  const int fracSig = d.isZero() ? 0 : std::max(d.count - std::max(d.exp + 1, 0), 0);
  const char16_t thousands = r.thousands.unicode();
  auto intDigit = [&](int p) {
    out.put(char16_t(d.at(p)));
    if (sec.grouping && p > 0 && p % 3 == 0) out.put(thousands);
  };
  if (minus) out.put(u'-');
  int intIdx = 0, fracIdx = 0;
  for (const Item &it : sec.items) {
    switch (it.kind) {
      case Kind::Literal:
        out.put(QStringView(pool).mid(it.a, it.b));
        break;
      case Kind::IntDigit: {
        const int pos = P - 1 - intIdx;
        if (intIdx == 0) {
          for (int p = total - 1; p > pos; --p) intDigit(p);
        }
        if (pos < total) intDigit(pos);
        ++intIdx;
        break;
      }
      case Kind::Point:
        if (P == 0) {
          for (int p = total - 1; p >= 0; --p) intDigit(p);
        }
        out.put(r.decimal.unicode());
        break;
      case Kind::FracDigit: {
        const int j = fracIdx++;
        if (j < sec.minFrac || j < fracSig) out.put(char16_t(d.at(-(j + 1))));
        break;
      }
      case Kind::Exponent: {
        out.put(it.ch);
        if (expValue < 0)
          out.put(u'-');
        else if (it.a)
          out.put(u'+');
        char digits[12];
        int n = 0;
        for (int e = std::abs(expValue); e > 0 || n == 0; e /= 10) digits[n++] = char('0' + e % 10);
        for (int k = n; k < it.b; ++k) out.put(u'0');
        while (n > 0) out.put(char16_t(digits[--n]));
        break;
      }
      case Kind::Percent:
        out.put(u'%');
        break;
    }
  }
}

void writeLiterals(OutBuf &out, const Section &sec, const QString &pool) {
  for (const Item &it : sec.items) {
    if (it.kind == Kind::Literal)
      out.put(QStringView(pool).mid(it.a, it.b));
    else if (it.kind == Kind::Percent)
      out.put(u'%');
  }
}

QString currencyPattern(const Regional &r) {
  QString num = QStringLiteral("#,##0");
  if (r.currencyDigits > 0) num += u'.' + QString(r.currencyDigits, u'0');
  QString sym = u'"' + QString(r.currencySymbol).remove(u'"') + u'"';
  if (r.currencySpace) sym = r.currencyFirst ? sym + u' ' : u' ' + sym;
  const QString pos = r.currencyFirst ? sym + num : num + sym;
  return pos + u';' + (r.currencyNegativeParens ? u'(' + pos + u')' : u'-' + pos);
}

void writeFormatted(OutBuf &out, const Compiled &c, double v, int precision) {
  if (!std::isfinite(v)) {
    out.putAscii(detail::nonFiniteText(v));
    return;
  }
  switch (c.named) {
    case Named::General:
      detail::writeGeneral(out, v, precision, regional().decimal.unicode(), false);
      return;
    case Named::Currency: {
      const auto cur = compiledFor(currencyPattern(regional()));
      writeFormatted(out, *cur, v, precision);
      return;
    }
    case Named::YesNo:
      out.put(v != 0 ? u"Yes" : u"No");
      return;
    case Named::TrueFalse:
      out.put(v != 0 ? u"True" : u"False");
      return;
    case Named::OnOff:
      out.put(v != 0 ? u"On" : u"Off");
      return;
    case Named::Date:
      detail::writeDateSerial(out, v, c.pattern);
      return;
    case Named::Custom:
      break;
  }
  const Section *sec = &c.sections[0];
  bool minus = false;
  if (v < 0) {
    if (c.count >= 2 && !c.sections[1].empty)
      sec = &c.sections[1];
    else
      minus = true;
  } else if (v == 0 && c.count >= 3 && !c.sections[2].empty) {
    sec = &c.sections[2];
  }
  if (sec->empty) {
    detail::writeGeneral(out, v, precision, regional().decimal.unicode(), false);
  } else if (sec->isDate) {
    detail::writeDateSerial(out, v, sec->text);
  } else if (!sec->anyDigit) {
    writeLiterals(out, *sec, c.pool);
  } else {
    writeNumber(out, *sec, c.pool, std::fabs(v), minus, precision);
  }
}

}  // namespace

QString Format(double v, QStringView pattern) {
  OutBuf out;
  writeFormatted(out, *compiledFor(pattern), v, 15);
  return out.toString();
}

QString formatSingle(float v, QStringView pattern) {
  OutBuf out;
  writeFormatted(out, *compiledFor(pattern), double(v), 7);
  return out.toString();
}

QString formatNull(QStringView pattern) {
  const auto c = compiledFor(pattern);
  if (c->named != Named::Custom || c->count < 4 || c->sections[3].empty) return {};
  OutBuf out;
  writeLiterals(out, c->sections[3], c->pool);
  return out.toString();
}

namespace {

// Powers of ten in extended precision, 10^-kPowRange .. 10^kPowRange.
constexpr int kPowRange = 340;
const std::array<long double, 2 * kPowRange + 1> &powersOfTen() {
  static const auto table = [] {
    std::array<long double, 2 * kPowRange + 1> t{};
    for (int k = -kPowRange; k <= kPowRange; ++k) t[size_t(k + kPowRange)] = std::pow(10.0L, k);
    return t;
  }();
  return table;
}

// The first `digits` significant digits of a (positive, normal) as Format gives them: the value
// rounded to 15 significant digits, then half away from zero to `digits`. One multiplication in
// extended precision finds them unless the value lies within the error of that product of a
// rounding edge: then false, and the decimal steps decide.
bool fastSignificantDigits(double a, int digits, uint64_t &mantissa, int &exp10) {
  if constexpr (std::numeric_limits<long double>::digits < 64) return false;
  if (digits < 1 || digits > 12 || !(a >= DBL_MIN) || !std::isfinite(a)) return false;
  // floor(log10(2^b)) for the binary exponent b of a, then one step up where a reaches the next
  // power of ten.
  const int b = int((std::bit_cast<uint64_t>(a) >> 52) & 0x7ff) - 1023;
  int e = (b * 78913) >> 18;
  const auto &pow10 = powersOfTen();
  if (e + 1 > kPowRange || digits - 1 - e > kPowRange || digits - 1 - e < -kPowRange) return false;
  if ((long double)a >= pow10[size_t(e + 1 + kPowRange)]) ++e;
  const int k = digits - 1 - e;
  if (k > kPowRange || k < -kPowRange) return false;
  const long double q = (long double)a * pow10[size_t(k + kPowRange)];
  const long double low = pow10[size_t(digits - 1 + kPowRange)], high = low * 10;
  if (q < low || q >= high) return false;
  // The 15-digit rounding moves q by at most half a unit of its 15th digit; the product is off
  // by a few units of its last bit. Outside that band around a half, rounding q is the answer.
  const long double band = pow10[size_t(digits - 15 + kPowRange)] + q * 1e-17L;
  const long long nearest = std::llrint(q);
  if (std::fabs(std::fabs(q - (long double)nearest) - 0.5L) <= band) return false;
  mantissa = uint64_t(nearest);
  exp10 = e;
  if (mantissa == uint64_t(high)) {  // 9.99...95 became 10.0...0
    mantissa = uint64_t(low);
    ++exp10;
  }
  return true;
}

// "00" .. "99".
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// Powers of ten that a double holds exactly, 10^0 .. 10^22.
constexpr std::array<double, 23> kExactPow10 = [] {
  std::array<double, 23> t{};
  double p = 1;
  for (auto &x : t) {
    x = p;
    p *= 10;
  }
  return t;
}();

// 10^-n for n = 0 .. 14 (nearest doubles).
constexpr std::array<double, 15> kPow10Neg = {1,    1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6, 1e-7,
                                              1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14};

// fastSignificantDigits in double precision, for at most 9 digits and values whose scaling power
// of ten is exact (10^0 .. 10^22: from about 1e-14 up to 1e8 for 9 digits, the X values of a
// capture among them). The one rounding of the product moves it by at most 2^-53 of itself;
// near a half by that much and the 15-digit band, false.
bool doubleSignificantDigits(double a, int digits, uint64_t &mantissa, int &exp10) {
  if (digits < 1 || digits > 9 || !(a >= DBL_MIN) || !(a < 1e300)) return false;
  const int b = int((std::bit_cast<uint64_t>(a) >> 52) & 0x7ff) - 1023;
  const int e = (b * 78913) >> 18;  // floor(log10(2^b)): a's exponent or one less
  const int k = digits - 1 - e;
  if (k < 0 || k > 22) return false;
  double q = a * kExactPow10[size_t(k)];
  const double low = kExactPow10[size_t(digits - 1)], high = kExactPow10[size_t(digits)];
  int exp = e;
  if (q >= high) {  // a's exponent is e + 1: the power one less, exact as well
    if (k == 0) return false;
    q = a * kExactPow10[size_t(k - 1)];
    ++exp;
  }
  if (q < low || q >= high) return false;
  // q + 0.5 rounds only where q lies within the band of a half, which is refused below.
  const auto whole = uint64_t(q + 0.5);
  const double nearest = double(whole);
  const double band = kPow10Neg[size_t(15 - digits)] + q * 0x1p-52;
  if (std::fabs(std::fabs(q - nearest) - 0.5) <= band) return false;
  mantissa = whole;
  exp10 = exp;
  if (mantissa == uint64_t(high)) {  // 9.99...95 became 10.0...0
    mantissa = uint64_t(low);
    ++exp10;
  }
  return true;
}

// Powers of ten that fit 64 bits.
constexpr std::array<uint64_t, 20> kPow10 = [] {
  std::array<uint64_t, 20> t{};
  uint64_t p = 1;
  for (auto &x : t) {
    x = p;
    p *= 10;
  }
  return t;
}();

// fastSignificantDigits in integers, exact: a = m * 2^e2, and a * 10^k is m * 10^k shifted right
// by -e2 in 128 bits, its integer part and its fraction both exact. Where the 15-digit rounding
// could move that product across a half (its fraction within 10^-(15 - digits) of one half),
// false. Covers the values whose `digits`-digit mantissa needs a multiplication by at most 10^19
// and a shift of at most 127 bits: the times and volts of a waveform, among others.
bool exactSignificantDigits(double a, int digits, uint64_t &mantissa, int &exp10) {
  if (digits < 1 || digits > 14) return false;
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = int((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) return false;
  const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  const int shift = 1075 - biased;  // a = m / 2^shift
  if (shift < 1 || shift > 127) return false;
  // The decimal exponent of a is e or e + 1.
  int e = ((biased - 1023) * 78913) >> 18;
  using u128 = unsigned __int128;
  for (int tries = 0; tries < 2; ++tries, ++e) {
    const int k = digits - 1 - e;
    if (k < 0 || k > 19) return false;
    const u128 product = u128(m) * kPow10[size_t(k)];
    const u128 whole = product >> shift;
    if (whole >= kPow10[size_t(digits)]) continue;  // the exponent is e + 1
    if (whole < kPow10[size_t(digits - 1)]) return false;
    const u128 one = u128(1) << shift;
    const u128 fraction = product & (one - 1), half = one >> 1;
    const u128 fromHalf = fraction > half ? fraction - half : half - fraction;
    // 2^-band is at least 10^-(15 - digits), the most the 15-digit rounding can move the product.
    const int band = int((15 - digits) * 3.321928094887362);
    if (fromHalf <= (one >> band)) return false;
    mantissa = uint64_t(whole) + (fraction > half ? 1 : 0);
    exp10 = e;
    if (mantissa == kPow10[size_t(digits)]) {  // 9.99...95 became 10.0...0
      mantissa = kPow10[size_t(digits - 1)];
      ++exp10;
    }
    return true;
  }
  return false;
}

}  // namespace

char *writeScientificAnsi(char *p, double v, int fracDigits) {
  const char16_t decimal = regional().decimal.unicode();
  if (decimal >= 0x80 || fracDigits < 0 || fracDigits > 20) return nullptr;
  if (!std::isfinite(v)) {
    const char *text = detail::nonFiniteText(v);
    const size_t n = std::min(std::strlen(text), size_t(kScientificAnsiMax));
    std::memcpy(p, text, n);
    return p + n;
  }
  // The steps of writeNumber for one integer digit, `fracDigits` fraction digits and an exponent
  // of at least two digits written with a sign only when negative.
  if (v < 0) *p++ = '-';
  const int count = 1 + fracDigits;
  int expValue = 0;
  uint64_t mantissa = 0;
  if (doubleSignificantDigits(std::fabs(v), count, mantissa, expValue) ||
      exactSignificantDigits(std::fabs(v), count, mantissa, expValue) ||
      fastSignificantDigits(std::fabs(v), count, mantissa, expValue)) {
    // The digits two at a time from the right, one place on; then the first one moves before
    // the separator.
    char *d = p + 1 + count;
    while (mantissa >= 100) {
      d -= 2;
      std::memcpy(d, kDigitPairs + 2 * (mantissa % 100), 2);
      mantissa /= 100;
    }
    if (mantissa >= 10) {
      d -= 2;
      std::memcpy(d, kDigitPairs + 2 * mantissa, 2);
    } else {
      *--d = char('0' + mantissa);
    }
    p[0] = p[1];
    p[1] = char(decimal);
    p += 1 + count;
  } else {
    Decimal d = detail::toDecimal(std::fabs(v), 15);
    if (!d.isZero()) {
      d.roundTo(count);
      expValue = d.exp;
    }
    d.exp = 0;
    *p++ = d.at(0);
    *p++ = char(decimal);
    for (int j = 1; j <= fracDigits; ++j) *p++ = d.at(-j);
  }
  *p++ = 'E';
  if (expValue < 0) *p++ = '-';
  int e = std::abs(expValue);  // at most 324
  if (e >= 100) {
    *p++ = char('0' + e / 100);
    e %= 100;
  }
  std::memcpy(p, kDigitPairs + 2 * e, 2);
  return p + 2;
}

bool appendScientificAnsi(std::string &out, double v, int fracDigits) {
  char buf[kScientificAnsiMax];
  const char *end = writeScientificAnsi(buf, v, fracDigits);
  if (!end) return false;
  out.append(buf, size_t(end - buf));
  return true;
}

NumberPattern::NumberPattern(QStringView pattern) : d_(compiledFor(pattern)) {}
NumberPattern::~NumberPattern() = default;
NumberPattern::NumberPattern(const NumberPattern &) = default;
NumberPattern &NumberPattern::operator=(const NumberPattern &) = default;

QString NumberPattern::format(double v) const {
  OutBuf out;
  writeFormatted(out, *d_, v, 15);
  return out.toString();
}

void NumberPattern::appendTo(QString &out, double v) const {
  OutBuf buf;
  writeFormatted(buf, *d_, v, 15);
  buf.appendTo(out);
}

}  // namespace norvik::rt
