#include "controls/numberbox/conversion/numberconv.h"

#include "platform/runtime/runtime.h"

#include <cmath>
#include <mutex>

namespace norvik::numberbox {

namespace {

std::array<QString, kPrefixSlots> g_table;
std::once_flag g_tableOnce;

void fillTable() {
  static const char *const letters[] = {
      "a", "", "",  "f", "", "",  "p", "", "",  "n", "", "",  "u", "", "",  "m", "", "",  "",
      "",  "", "k", "",  "", "M", "",  "", "G", "",  "", "T", "",  "", "P", "",  "", "E", ""};
  for (int i = 0; i < kPrefixSlots; ++i) g_table[i] = QString::fromLatin1(letters[i]);
}

const std::array<QString, kPrefixSlots> &table() {
  std::call_once(g_tableOnce, fillTable);
  return g_table;
}

// Trims blanks (U+0020) only, as the box's Format and prefix rules do.
QStringView trimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return s.mid(b, e - b);
}

// The runtime's single-character numeric test: the character on its own converts to a number.
bool isNumericChar(QChar c) {
  if (c.isDigit() && c.unicode() < 0x80) return true;  // the common case, without a conversion
  return rt::parseNumber(QStringView(&c, 1)).has_value();
}

// Whole-text conversion with the runtime's locale-aware rules, telling overflow from "not a number".
Parsed wholeText(QStringView text) {
  Parsed r;
  const rt::ParsedNumber n = rt::parseNumberEx(text);
  if (n.error == rt::ConvError::Overflow || (n && !std::isfinite(n.value))) {
    r.status = ParseStatus::Overflow;
  } else if (n) {
    r.status = ParseStatus::Number;
    r.value = n.value;
  }
  return r;
}

QString exponentForm(double mantissa, int32_t exponent) {
  QString s = generalNumber(mantissa);
  s += u'E';
  if (exponent >= 0) s += u'+';
  s += rt::Format(double(exponent), u"000");
  return s;
}

}  // namespace

void initPrefixTable() { (void)table(); }

const std::array<QString, kPrefixSlots> &prefixTable() { return table(); }

QString prefixOf(int exponent) {
  const int slot = exponent + kPrefixSlotOffset;
  if (slot < 0 || slot >= kPrefixSlots) return {};
  return table()[slot];
}

namespace {

// Mantissa in [1, 1000) and the multiple of 3 removed, by repeated division or multiplication by
// 1000; each step stores its result as a Double before the next comparison. Finite values only.
Scaled scaleBy1000(double value) {
  Scaled r;
  const double sign = value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0);
  double m = std::fabs(value);
  if (m == 0) return r;
  int32_t exponent = 0;
  while (m >= 1e3) {
    m = m / 1e3;
    exponent += 3;
  }
  while (m < 1) {
    m = m * 1e3;
    exponent -= 3;
  }
  r.mantissa = sign * m;
  r.exponent = exponent;
  return r;
}

}  // namespace

std::optional<Scaled> toEngineeringUnits(double value) {
  // Non-finite values would scale forever; refuse them.
  if (!std::isfinite(value)) return std::nullopt;
  Scaled r = scaleBy1000(value);
  const int slot = r.exponent + kPrefixSlotOffset;
  if (slot < 0 || slot > 36) {
    // Beyond the prefixes: the full unprefixed number. Taken from the value itself rather than
    // 10^exponent * m, which underflows to 0 for the smallest subnormal values.
    return Scaled{value, 0, QString()};
  }
  r.prefix = table()[slot];
  return r;
}

std::optional<Scaled> toScientific(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  Scaled r;
  const double sign = value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0);
  double m = std::fabs(value);
  if (m == 0) return r;
  int32_t exponent = 0;
  while (m >= 10) {
    m = m / 10;
    exponent += 1;
  }
  while (m < 1) {
    m = m * 10;
    exponent -= 1;
  }
  r.mantissa = sign * m;
  r.exponent = exponent;
  return r;
}

QString generalNumber(double value) { return rt::Format(value, u"General Number"); }

std::optional<QString> formatNumber(double value, QStringView format) {
  if (!std::isfinite(value)) return std::nullopt;
  const QString key = format.toString().toUpper();
  if (key == u"ENGINEERING UNITS") {
    const auto s = toEngineeringUnits(value);
    return generalNumber(s->mantissa) + s->prefix;
  }
  if (key == u"SCIENTIFIC NOTATION") {
    const auto s = toScientific(value);
    return exponentForm(s->mantissa, s->exponent);
  }
  if (key == u"ENGINEERING NOTATION") {
    // The exponent form needs no letter, so it is not limited to the prefixes: 1e21 shows as
    // "1E+021" (a whole "1E+21" followed by "E+000" could not be read back).
    const Scaled s = scaleBy1000(value);
    return exponentForm(s.mantissa, s.exponent);
  }
  return rt::Format(value, trimBlanks(format));
}

Parsed parseNumber(QStringView text) {
  table();
  Parsed whole = wholeText(text);
  if (whole.status != ParseStatus::NotANumber) return whole;

  // Walk from the last character to the first: trailing digits are allowed (they belong to the
  // number), the first non-digit after them must be a prefix letter preceded by a number.
  // The head before a character is the text up to it, trimmed of blanks. Its bounds are kept
  // across steps so that a long run of blanks costs one trim and one conversion.
  qsizetype lead = 0;
  while (lead < text.size() && text[lead] == u' ') ++lead;
  qsizetype headEnd = -1;  // end of the head before position i + 1, or -1 when not yet known
  Parsed head;
  bool headKnown = false;
  bool digitSeen = false;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    const QChar c = text[i];
    if (isNumericChar(c)) {
      digitSeen = true;
      continue;
    }
    if (i == 0) break;
    if (digitSeen) return {};
    if (headEnd < 0 || headEnd > i) {
      headEnd = i;
      while (headEnd > lead && text[headEnd - 1] == u' ') --headEnd;
      headKnown = false;
    }
    if (headEnd <= lead || !isNumericChar(text[headEnd - 1])) return {};
    if (!headKnown) {
      head = parseNumber(text.mid(lead, headEnd - lead));
      headKnown = true;
    }
    if (head.status == ParseStatus::Overflow) return head;
    if (!head.ok()) return {};
    for (int exponent = -18; exponent <= 18; exponent += 3) {
      const QString &letter = table()[exponent + kPrefixSlotOffset];
      if (letter.size() != 1 || letter[0] != c) continue;
      Parsed r;
      const double v = std::pow(10.0, exponent) * head.value;
      if (!std::isfinite(v)) {
        r.status = ParseStatus::Overflow;
        return r;
      }
      r.status = ParseStatus::Number;
      r.value = v;
      r.exponent = exponent;
      return r;
    }
  }
  return {};
}

}  // namespace norvik::numberbox
