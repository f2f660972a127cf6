#pragma once
// Language-runtime conversions: the texts and numbers of the classic BASIC runtime, reproduced
// exactly so that files, clipboard texts, labels and instrument commands read and write as they
// always did.
//
// All functions are pure apart from the regional settings (see Regional). Failing conversions
// return std::optional (nullopt) or a ConvError; the automation layer turns those into the
// runtime's errors 6 (Overflow) and 13 (Type mismatch).
//
// Non-finite doubles never fail and never recurse. They print as the old C runtime printed them:
//   +infinity "1.#INF", -infinity "-1.#INF", a NaN with the sign bit set "-1.#IND", any other NaN
//   "1.#QNAN". numberText/str/Format of such a value give that text (str puts its blank before the
//   positive forms; Format ignores the pattern). Integer conversions of them fail with Overflow.
//
// ---------------------------------------------------------------------------------------------
// General number text (numberText, CStr of a Double; "General Number"; an empty Format pattern)
//   At most 15 significant digits (7 for Single), rounded to nearest; trailing zeros dropped; the
//   regional decimal separator; no grouping; "-" for negatives and nothing for others; -0 is "0".
//   Exponent form when the decimal exponent x of the rounded value is x < -4 or x >= 15 (7 for
//   Single): mantissa, "E", the exponent's sign and at least two digits: 1E-07, 1.5E+16, 1E-05,
//   1E+100. So 0.0001 -> "0.0001", 123456789012345 -> "123456789012345", 1E15 -> "1E+15".
// str: the same digits, always "." as decimal point, no "0" before the point (" .5", "-.5",
//   " 1E-07"), and a leading blank for zero and positive values.
//
// ---------------------------------------------------------------------------------------------
// Format pattern language (Format, formatSingle, NumberPattern)
//   Named formats (any letter case): "General Number" (as numberText), "Currency" (regional
//   currency symbol and digits, grouped; negatives in parentheses or with "-" as the region says),
//   "Fixed" (= "0.00"), "Standard" (= "#,##0.00"), "Percent" (= "0.00%"), "Scientific"
//   (= "0.00E+00"), "Yes/No", "True/False", "On/Off" (zero gives the second word, anything else the
//   first), and the date names of formatDate (the number is taken as a date serial).
//   An empty pattern formats as "General Number".
//
//   Custom patterns have up to four sections separated by ';':
//     1 section   used for every value; negatives get a leading "-".
//     2 sections  positive and zero; negative (the absolute value, no "-" unless written).
//     3 sections  positive; negative; zero (exactly 0; -0 counts as 0).
//     4 sections  ...; the fourth is used for Null only (formatNull).
//   An empty section (";;") is replaced by the first; an empty first section is "General Number".
//   The section is chosen by the value's sign before rounding, and a negative value that rounds to
//   zero keeps its sign: Format(-0.001, "0.00") = "-0.00", Format(-0.001, "0.00;(0.00)") =
//   "(0.00)".
//
//   Within a section:
//     0      digit placeholder: a digit or a 0. Integer placeholders are filled from the right;
//            digits beyond them go into the leftmost one; a 0 also forces every integer position
//            to its right ("0##" shows 5 as "005"; "000" shows -13 as "-013", the exponent form
//            of the numeric entry box).
//     #      digit placeholder: a digit or nothing (0 with "#" is ""; "#.##" shows 1 as "1.").
//     .      the decimal point, written with the regional decimal separator. Later points are
//            literal.
//     ,      between integer placeholders: group thousands with the regional separator, in threes.
//            After the last digit placeholder of the integer (or fraction) part, e.g. right
//            before the point: divide by 1000 once per comma ("0,.0" shows 1500 as "1.5").
//     %      multiplies by 100 (once per %) and is written where it stands.
//     E- E+ e- e+   scientific form. The mantissa has as many integer digits as there are integer
//            placeholders (none: ".12E+04"), the fraction placeholders follow; the exponent has
//            at least as many digits as there are 0s after the sign; "E+" always writes the
//            exponent's sign, "E-" only a "-". 2500 with "0.00000000E-00" is "2.50000000E03";
//            0 with "0.000E-00" is "0.000E00". A mantissa that rounds up to the next power of
//            ten moves the exponent (9.9996 with "0.000E-00" is "1.000E01").
//     "text" quoted literal; \x writes x; every other character (- + $ ( ) space, letters, ...)
//            is written as it is.
//   Rounding: the value is first taken to 15 significant digits (7 for Single), exactly as the
//   general number text does, and that decimal is rounded half away from zero to the digits shown
//   (Format(2.5, "0") = "3", Format(1.005, "0.00") = "1.01"); scaling by %, commas and the
//   exponent happen on those decimal digits, so they add no binary error.
//   A section without digit placeholders that holds date tokens (d m y h n s w q c ttttt AM/PM
//   A/P AMPM) formats the value as a date serial (formatDate); any other section without digit
//   placeholders writes its literals only.
//
// ---------------------------------------------------------------------------------------------
// Date texts (formatDate)
//   Date serials count days since 1899-12-30; the fraction is the time of day (for negative
//   serials the fraction's absolute value: -1.25 is 1899-12-29 06:00). No time zones: a QDateTime's
//   own date() and time() are used.
//   Named (any case): "General Date" (as generalDate), "Long Date", "Short Date", "Long Time" (the
//   regional patterns), "Medium Date" ("dd-mmm-yy"), "Medium Time" ("hh:nn AMPM"), "Short Time"
//   ("hh:nn", 24 hours). An empty pattern is "General Date".
//   Custom tokens (any letter case): d dd ddd dddd (day, 2 digits, short and long day name),
//   ddddd (short date), dddddd (long date), w (weekday, Sunday = 1), ww (week of the year, the week
//   of 1 January being 1), m mm mmm mmmm (month, or minutes right after an hour token h/hh),
//   q (quarter), y (day of the year), yy, yyyy, h hh (24 hours, 12 when the pattern has an AM/PM
//   token), n nn (minutes), s ss (seconds), ttttt (long time), c (general date), AM/PM and am/pm
//   (as written), A/P and a/p, AMPM (the region's AM and PM texts), / and : (the regional date and
//   time separators), "text" and \x literals; anything else is written as it is. Only the first
//   ';' section is used. Seconds are truncated, not rounded, from a QDateTime; a serial is rounded
//   to the nearest second.
//
// ---------------------------------------------------------------------------------------------
// Regional settings
//   Taken from QLocale::system() on first use; tests and callers may replace them (setRegional).
//   The date and time patterns of Regional are in QLocale's format syntax ("M/d/yyyy",
//   "dddd, MMMM d, yyyy", "h:mm:ss AP") and are written with the names of Regional::names.
//   setRegional is not synchronised with concurrent readers: call it before other threads format.

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norvik::rt {

// ----- rounding and numeric conversions ------------------------------------------------------

// Round half to even (banker's rounding): 2.5 -> 2, 3.5 -> 4, -2.5 -> -2. Non-finite unchanged.
double roundHalfEven(double v);

std::optional<int16_t> toInteger(double v);  // CInt: half to even, -32768..32767
std::optional<int32_t> toLong(double v);     // CLng: half to even, 32-bit range
std::optional<uint8_t> toByte(double v);     // CByte: half to even, 0..255
std::optional<float> toSingle(double v);  // CSng: |v| <= FLT_MAX (infinity overflows; NaN passes)

// Error numbers of the runtime, as a failing conversion reports them.
enum class ConvError : uint8_t { None = 0, Overflow = 6, TypeMismatch = 13 };

// ----- number texts ----------------------------------------------------------------------------

QString numberText(double v);       // CStr of a Double
QString numberTextSingle(float v);  // CStr of a Single
QString str(double v);              // str: " .5", "-.5", " 12.5"
QString strSingle(float v);

// Appending forms for writers of large files: no allocation beyond the growth of `out`.
void appendNumberText(QString &out, double v);
void appendNumberTextSingle(QString &out, float v);

// ----- reading numbers -------------------------------------------------------------------------

// val: the number at the start of a text, always with "." as decimal point. Blanks, tabs and line
// feeds are skipped anywhere; an optional sign; digits, one point, an exponent "E" or "D" (either
// case) with an optional sign; reading stops at the first character that cannot continue the
// number; 0 when there is none. "&H" and "&O" read hexadecimal and octal: a value up to FFFF is a
// 16-bit Integer (&HFFFF = -1), up to FFFFFFFF a 32-bit Long (&HFFFFFFFF = -1).
// val never fails: where the runtime raised Overflow (a decimal beyond the Double range, &H/&O
// beyond 32 bits) it returns 0; valChecked returns nullopt there instead.
double val(QStringView text);
std::optional<double> valChecked(QStringView text);

// CDbl of a text, with the regional decimal and thousands separators: surrounding white space,
// a leading or trailing sign, parentheses for negatives, the regional currency symbol before or
// after, thousands separators anywhere in the integer part, an exponent "E" with optional sign,
// and "&H"/"&O" as for val. Anything else (also "True") is a Type mismatch; a value beyond the
// Double range is Overflow (beyond 32 bits for &H/&O).
struct ParsedNumber {
  double value = 0;
  ConvError error = ConvError::None;
  explicit operator bool() const { return error == ConvError::None; }
};
ParsedNumber parseNumberEx(QStringView text);
std::optional<double> parseNumber(QStringView text);  // nullopt on either error

// CBool of a text: "True"/"False" in any case, or a number (non-zero is true). nullopt -> 13.
std::optional<bool> parseBool(QStringView text);
QString boolText(bool b);  // "True" / "False"

// ----- Format ------------------------------------------------------------------------------------

QString Format(double v, QStringView pattern);
QString formatSingle(float v, QStringView pattern);  // 7 significant digits before rounding
QString formatNull(QStringView pattern);             // Format(Null): 4th section, else ""

// Format(v, "0.000E-00") with `fracDigits` zeros after the point, appended as ANSI bytes to
// `out`, byte for byte what Format gives, without a UTF-16 text between. False (nothing
// appended) when the regional decimal separator is not an ASCII character.
bool appendScientificAnsi(std::string &out, double v, int fracDigits);
// The same text written at `p` (room for kScientificAnsiMax bytes); the end of what was written,
// or nullptr (nothing written) when the decimal separator is not an ASCII character.
inline constexpr int kScientificAnsiMax = 48;
char *writeScientificAnsi(char *p, double v, int fracDigits);

// A compiled pattern for formatting many values with one pattern (Format keeps a small
// per-thread cache of compiled patterns, so this is only a convenience for hot loops).
class NumberPattern {
 public:
  explicit NumberPattern(QStringView pattern);
  ~NumberPattern();
  NumberPattern(const NumberPattern &);
  NumberPattern &operator=(const NumberPattern &);
  QString format(double v) const;
  void appendTo(QString &out, double v) const;

  struct Compiled;

 private:
  std::shared_ptr<const Compiled> d_;
};

// ----- dates -----------------------------------------------------------------------------------

double toOleDate(const QDateTime &dt);
QDateTime fromOleDate(double oleDate);  // invalid outside 100-01-01 .. 9999-12-31 or not finite
QString generalDate(double oleDate);    // CStr of a Date
QString formatDate(const QDateTime &dt, QStringView pattern);
QString formatDate(double oleDate, QStringView pattern);

// ----- regional settings -------------------------------------------------------------------------

struct Regional {
  QChar decimal{u'.'};
  QChar thousands{u','};
  QChar list{u','};
  QString shortDate{QStringLiteral("M/d/yyyy")};
  QString longDate{QStringLiteral("dddd, MMMM d, yyyy")};
  QString longTime{QStringLiteral("h:mm:ss AP")};
  QChar dateSeparator{u'/'};
  QChar timeSeparator{u':'};
  QString currencySymbol{QStringLiteral("$")};
  bool currencyFirst = true;   // symbol before the number
  bool currencySpace = false;  // a blank between symbol and number
  int currencyDigits = 2;
  bool currencyNegativeParens = true;                      // ($1.00) rather than -$1.00
  QLocale names{QLocale::English, QLocale::UnitedStates};  // month and day names, AM/PM texts

  // Defaults are United States English; fromLocale reads a QLocale.
  static Regional fromLocale(const QLocale &locale);
};

const Regional &regional();
void setRegional(const Regional &r);
void resetRegional();  // back to QLocale::system()

// ----- Windows-1252 -----------------------------------------------------------------------------

// Code page 1252 with its 27 printable characters in 0x80..0x9F; the five undefined bytes 0x81,
// 0x8D, 0x8F, 0x90, 0x9D map to the C1 code points of the same value and back. A character the
// code page cannot hold becomes '?' (one per code point; a surrogate pair is one character).
QByteArray toAnsi(QStringView text);
void appendAnsi(QByteArray &out, QStringView text);
QString fromAnsi(QByteArrayView bytes);
char16_t ansiToUnicode(uint8_t byte);
std::optional<uint8_t> unicodeToAnsi(char32_t codePoint);

}  // namespace norvik::rt
