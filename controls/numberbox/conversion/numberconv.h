#pragma once
// Number conversion of the numeric entry box: a Double to the text the box shows, and that text
// back to a Double.
//
// Notations (the Format text is upper-cased, not trimmed, and compared with these names):
//   "ENGINEERING UNITS"     mantissa in [1, 1000) followed directly by an SI prefix letter:
//                           1500 -> "1.5k", -0.0022 -> "-2.2m", 4.7e-7 -> "470n", 1e18 -> "1E".
//                           A number beyond the prefixes (below 1e-18 or from 1e21 on) shows in the
//                           general form with no letter: 1e21 -> "1E+21".
//   "ENGINEERING NOTATION"  mantissa in [1, 1000), then "E", "+" for exponents >= 0, and the
//                           exponent (a multiple of 3) formatted with the pattern "000":
//                           1500 -> "1.5E+003", 0.3 -> "300E-003", 1e21 -> "1E+021".
//   "SCIENTIFIC NOTATION"   mantissa in [1, 10) in the same "E" form: 0.3 -> "3E-001".
//   anything else           the runtime's pattern formatter norvik::rt::Format with the Format text
//                           trimmed of leading and trailing blanks as its pattern (also for "").
// Mantissas are reached by repeated multiplication or division by 1000 or 10 in IEEE double, so a
// mantissa may be off in its last bits; the general form's 15 significant digits hide that.
//
// The general form is the runtime's named format "General Number" (norvik::rt::Format(v,
// "General Number"), the same text as numberText): at most 15 significant digits, rounded to
// nearest, trailing zeros dropped, the regional decimal separator, no thousands separators, "-" for
// negatives. Plain digits while the rounded value's decimal exponent lies in -4..14, otherwise the
// exponent form with a sign and at least two digits: 0.0001 -> "0.0001", 4.7E-07 -> "4.7E-07",
// 1E+15 -> "1E+15", 1E+21 -> "1E+21".
//
// The pattern formatter is norvik::rt::Format (its header documents the full language). Named
// formats: "General Number", "Currency", "Fixed" (0.00), "Standard" (#,##0.00), "Percent"
// (0.00%), "Scientific" (0.00E+00), "Yes/No", "True/False", "On/Off"; an empty pattern is
// "General Number". Custom patterns have sections separated by ';' (one for all values; positive
// and zero;negative; positive;negative;zero) made of '0' (digit or 0), '#' (digit or nothing),
// '.' (regional decimal separator), ',' between integer placeholders (regional thousands grouping)
// or right after the last placeholder of a part (divide by 1000 per comma), '%' (times 100, shown),
// "E+ E- e+ e-" with digit placeholders after it (exponent form; "E+" always writes the sign),
// and literals: "\x" writes x, "..." writes the quoted text, other characters are written as they
// are. Values are first taken to 15 significant digits and then rounded half away from zero.
// Examples, with "." and "," as regional separators:
//   Format(1234.5, "#,##0.00") = "1,234.50"   Format(0.25, "0%") = "25%"
//   Format(1500, "0,.0") = "1.5"               Format(-3, "0.0;(0.0)") = "(3.0)"
//   Format(1500, "0.00E+00") = "1.50E+03"      Format(5, "0 \V") = "5 V"
//   Format(3, "000") = "003"                   Format(-3, "000") = "-003"
//
// Parsing accepts every text the runtime's numeric conversion (norvik::rt::parseNumber) accepts,
// and in addition a number, optional blanks and exactly one prefix letter: "1.5k", "1.5 k", "22u",
// "3E" (when "3E" is not itself a number). "k", "1.5kk", "1.5kV", "1.5x" and "" are refused.
// Letters are case-sensitive ("m" milli, "M" mega); micro is the plain letter "u".
//
// Errors: a value or text that overflows the Double range, and a value that is not finite (NaN or
// infinite: the scaling would never end), come back as Overflow; the box raises the runtime's
// error 6 "Overflow" for them. A text that is not a number is not an error.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace norvik::numberbox {

// Prefix table: slot = decimal exponent + 18 (slots 0..37); thirteen slots hold a letter.
inline constexpr int kPrefixSlots = 38;
inline constexpr int kPrefixSlotOffset = 18;

// Fills the process-wide prefix table; refilling changes nothing. Every other function here fills
// it on first use as well, so calling this is only needed by code that reads prefixTable().
void initPrefixTable();
const std::array<QString, kPrefixSlots> &prefixTable();

// The letter of a decimal exponent (-18..18 in steps of 3; "" for 0 and every other exponent).
QString prefixOf(int exponent);

struct Scaled {
  double mantissa = 0;   // signed
  int32_t exponent = 0;  // power of ten removed from the value
  QString prefix;        // engineering units only: the exponent's letter, or ""
};

// Engineering units: mantissa in [1, 1000) with the exponent a multiple of 3 and its letter.
// A value beyond the prefixes comes back whole with exponent 0 and no letter. nullopt: not finite.
std::optional<Scaled> toEngineeringUnits(double value);
// Scientific: mantissa in [1, 10). nullopt: not finite.
std::optional<Scaled> toScientific(double value);

// The general form ("General Number").
QString generalNumber(double value);

// The text the box shows for a value in a Format. nullopt: the value is not finite (error 6).
std::optional<QString> formatNumber(double value, QStringView format);

enum class ParseStatus { Number, NotANumber, Overflow };
struct Parsed {
  ParseStatus status = ParseStatus::NotANumber;
  double value = 0;      // the number when status is Number
  int32_t exponent = 0;  // 0 for a plain number, the prefix's exponent otherwise
  bool ok() const { return status == ParseStatus::Number; }
};

// A text typed into the box -> number. Overflow: the number (or number times prefix) exceeds the
// Double range; the box raises error 6 for it.
Parsed parseNumber(QStringView text);

}  // namespace norvik::numberbox
