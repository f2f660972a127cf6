// Number conversion of the numeric entry box: notations, prefix parsing, the pattern path, errors.
#include "controls/numberbox/conversion/numberconv.h"
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace norvik::numberbox;
namespace rt = norvik::rt;

// Sits at global scope because googletest finds PrintTo by argument-dependent lookup and QString
// is a global type. Moved into the unnamed namespace below, it would no longer be found and failed
// comparisons would fall back to generic printing.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The regional settings are shared state that both formatting and parsing read, so each test
// starts from the defaults and puts them back afterwards. RegionalDecimalSeparator replaces them
// in mid-test and relies on TearDown for the cleanup.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override { rt::setRegional(rt::Regional{}); }  // "." and ","
  void TearDown() override { rt::resetRegional(); }
};

// A refused value becomes a marker text that none of the expected strings equals, so the
// comparison fails readably instead of dereferencing an empty optional.
QString fmt(double v, const char *format) {
  const auto s = formatNumber(v, QString::fromUtf8(format));
  return s ? *s : QStringLiteral("<error 6>");
}

}  // namespace

TEST_F(Conversion, PrefixTableHoldsThirteenLettersAtExponentPlus18) {
  initPrefixTable();
  initPrefixTable();  // refilling changes nothing
  const auto &t = prefixTable();
  // Exponents run in steps of three and a letter's slot is its exponent plus 18: "a" at -18 lands
  // in slot 0, "k" at 3 in slot 21, "E" at 18 in slot 36.
  const std::pair<int, const char *> filled[] = {{-18, "a"}, {-15, "f"}, {-12, "p"}, {-9, "n"},
                                                 {-6, "u"},  {-3, "m"},  {3, "k"},   {6, "M"},
                                                 {9, "G"},   {12, "T"},  {15, "P"},  {18, "E"}};
  int letters = 0;
  // Counts over the whole table, so a stray letter at an exponent without a prefix, such as 1 or
  // 2, pushes the total past 12 even though the loop below does not look there.
  for (const auto &s : t) letters += s.isEmpty() ? 0 : 1;
  EXPECT_EQ(letters, 12);  // slot 18 (exponent 0) is the thirteenth, filled with ""
  for (const auto &[exponent, letter] : filled) {
    EXPECT_EQ(t[exponent + 18], QString::fromLatin1(letter)) << exponent;
    EXPECT_EQ(prefixOf(exponent), QString::fromLatin1(letter));
  }
  EXPECT_TRUE(prefixOf(0).isEmpty());
  // An exponent inside the table but not a multiple of three has no letter. Beyond the ends, -21
  // would work out as slot -3, so prefixOf has to answer with an empty text rather than index with
  // whatever it is given.
  EXPECT_TRUE(prefixOf(1).isEmpty());
  EXPECT_TRUE(prefixOf(19).isEmpty());
  EXPECT_TRUE(prefixOf(21).isEmpty());
  EXPECT_TRUE(prefixOf(-21).isEmpty());
}

TEST_F(Conversion, ThreeNotations) {
  struct Case {
    double value;
    const char *units, *engineering, *scientific;
  };
  // Engineering exponents are multiples of three, so 0.3 becomes 300E-003, while scientific keeps
  // one digit before the point and gives 3E-001. Both write a sign and at least three exponent
  // digits. Units puts a letter in place of the exponent as long as one exists: 1e19 is still 10E,
  // but 1e21 would need exponent 21 and 1e-19 would need -21, so these come out as plain numbers.
  const Case cases[] = {
      {1500, "1.5k", "1.5E+003", "1.5E+003"},
      {-0.0022, "-2.2m", "-2.2E-003", "-2.2E-003"},
      {0.3, "300m", "300E-003", "3E-001"},
      {4.7e-7, "470n", "470E-009", "4.7E-007"},
      {5, "5", "5E+000", "5E+000"},
      {0, "0", "0E+000", "0E+000"},
      {1e18, "1E", "1E+018", "1E+018"},
      {1e19, "10E", "10E+018", "1E+019"},
      {1000, "1k", "1E+003", "1E+003"},
      {999.9999, "999.9999", "999.9999E+000", "9.999999E+002"},
      {0.001, "1m", "1E-003", "1E-003"},
      {-1500, "-1.5k", "-1.5E+003", "-1.5E+003"},
      {-1.5e-16, "-150a", "-150E-018", "-1.5E-016"},
      {1e-18, "1a", "1E-018", "1E-018"},
      {4.7e-9, "4.7n", "4.7E-009", "4.7E-009"},  // mantissa a little below 4.7; 15 digits hide it
      {2.2e6, "2.2M", "2.2E+006", "2.2E+006"},
      {1e21, "1E+21", "1E+021", "1E+021"},  // beyond the prefixes: whole, no letter
      {1e-19, "1E-19", "100E-021", "1E-019"},
      {123456789, "123.456789M", "123.456789E+006", "1.23456789E+008"},
      {1e300, "1E+300", "1000E+297",
       "1E+300"},  // 100 divisions leave 999.99...: 15 digits read 1000
      {-2.5e-20, "-2.5E-20", "-25E-021", "-2.5E-020"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fmt(c.value, "Engineering Units"), QString::fromLatin1(c.units)) << c.value;
    EXPECT_EQ(fmt(c.value, "Engineering Notation"), QString::fromLatin1(c.engineering)) << c.value;
    EXPECT_EQ(fmt(c.value, "Scientific Notation"), QString::fromLatin1(c.scientific)) << c.value;
  }
}

TEST_F(Conversion, FormatNamesIgnoreCaseButNotBlanks) {
  EXPECT_EQ(fmt(1500, "engineering units"), "1.5k");
  EXPECT_EQ(fmt(1500, "ENGINEERING UNITS"), "1.5k");
  EXPECT_EQ(fmt(1500, "sCiEnTiFiC nOtAtIoN"), "1.5E+003");
  // With a leading blank it is a pattern, handed to the formatter trimmed.
  EXPECT_EQ(fmt(1500, " Engineering Units"), rt::Format(1500, u"Engineering Units"));
  // Rules out that the pattern formatter happens to give the same text as the notation, in which
  // case the comparison above would prove nothing about the path taken.
  EXPECT_NE(fmt(1500, " Engineering Units"), "1.5k");
}

TEST_F(Conversion, OtherFormatsGoToThePatternFormatter) {
  struct Case {
    double value;
    const char *format, *text;
  };
  // A comma directly before the point divides by a thousand, so 1500 under "0,.0" reads 1.5.
  // Semicolons separate the sections for positive, negative and zero values, and the negative
  // section supplies its own sign, here the parentheses. The empty format writes a two-digit
  // exponent, 4.7E-07, unlike the three digits of the named notations.
  const Case cases[] = {
      {1234.5, "#,##0.00", "1,234.50"},
      {1234.5, "  #,##0.00  ", "1,234.50"},  // trimmed
      {0.25, "0%", "25%"},
      {1500, "0,.0", "1.5"},
      {-3, "0.0;(0.0)", "(3.0)"},
      {0, "0.0;(0.0);\"zero\"", "zero"},
      {1500, "0.00E+00", "1.50E+03"},
      {5, "0 \\V", "5 V"},
      {3, "000", "003"},
      {-3, "000", "-003"},
      {1234.5, "Fixed", "1234.50"},
      {1234.5, "Standard", "1,234.50"},
      {0.5, "Percent", "50.00%"},
      {1234.5, "General Number", "1234.5"},
      {1234.5, "", "1234.5"},  // a newly placed box: empty Format
      {4.7e-7, "", "4.7E-07"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fmt(c.value, c.format), QString::fromLatin1(c.text)) << c.format;
}

TEST_F(Conversion, NotFiniteValuesAreRefused) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  // Each route has to refuse these values by returning an empty optional, including the pattern
  // and the empty format, which do not go through the scaling functions' notations.
  for (double v : bad) {
    EXPECT_FALSE(toEngineeringUnits(v));
    EXPECT_FALSE(toScientific(v));
    for (const char *f :
         {"Engineering Units", "Engineering Notation", "Scientific Notation", "0.00", ""})
      EXPECT_FALSE(formatNumber(v, QString::fromLatin1(f))) << f;
  }
}

TEST_F(Conversion, ScalingReachesEveryFiniteMagnitude) {
  const double extremes[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::max()};
  for (double v : extremes) {
    const auto e = toEngineeringUnits(v);
    ASSERT_TRUE(e);
    // Compared exactly: a number without a fitting prefix must come back unscaled, so no rounding
    // is allowed for.
    EXPECT_EQ(e->mantissa, v) << "beyond the prefixes the number comes back whole";
    EXPECT_EQ(e->exponent, 0);
    const auto s = toScientific(v);
    ASSERT_TRUE(s);
    // The magnitude must be at least 1 and below 10; fabs lets the negative extreme share the
    // check.
    EXPECT_GE(std::fabs(s->mantissa), 1.0);
    EXPECT_LT(std::fabs(s->mantissa), 10.0);
  }
  // The smallest subnormal does not collapse to 0.
  EXPECT_NE(fmt(std::numeric_limits<double>::denorm_min(), "Engineering Units"), "0");
  // Checks the leading digits and the exponent and leaves the digits between them open, since
  // scaling up from 1e-324 takes steps that can round.
  const QString tiny = fmt(std::numeric_limits<double>::denorm_min(), "Scientific Notation");
  EXPECT_TRUE(tiny.startsWith(u"4.940656458") && tiny.endsWith(u"E-324")) << tiny.toStdString();
}

TEST_F(Conversion, ParsesNumbersWithOnePrefixLetter) {
  struct Case {
    const char *text;
    double value;
    int exponent;
  };
  // The exponent reported is that of the prefix letter, not of the number: "1.5k" and "1.5E+003"
  // are both 1500, but the first gives 3 and the second 0. Case decides between milli and mega, so
  // 2.2m and 2.2M lie nine powers of ten apart.
  const Case cases[] = {
      {"1.5k", 1500, 3},      {"1.5 k", 1500, 3},   {"1.5    k", 1500, 3}, {"2.2m", 0.0022, -3},
      {"2.2M", 2.2e6, 6},     {"12", 12, 0},        {"22u", 22e-6, -6},    {"470n", 470e-9, -9},
      {"-2.2m", -0.0022, -3}, {"  1.5k", 1500, 3},  {"10k", 10000, 3},     {"1a", 1e-18, -18},
      {"3f", 3e-15, -15},     {"3p", 3e-12, -12},   {"3G", 3e9, 9},        {"3T", 3e12, 12},
      {"3P", 3e15, 15},       {"1,500k", 1.5e6, 3}, {"1.5E+003", 1500, 0}, {"-1.5", -1.5, 0},
      {" 42 ", 42, 0},        {"1E-19", 1e-19, 0},  {"-5 k", -5000, 3},
  };
  for (const Case &c : cases) {
    const Parsed p = parseNumber(QString::fromLatin1(c.text));
    ASSERT_EQ(p.status, ParseStatus::Number) << c.text;
    // Allows a few units in the last place, because factors such as 1e-6 have no exact binary
    // form.
    EXPECT_DOUBLE_EQ(p.value, c.value) << c.text;
    EXPECT_EQ(p.exponent, c.exponent) << c.text;
  }
}

TEST_F(Conversion, PrefixLetterExaAfterAWholeNumber) {
  // "3E" is taken by the runtime's own conversion when it reads it as a number; otherwise the E
  // is the exa prefix.
  const Parsed p = parseNumber(u"3E");
  ASSERT_TRUE(p.ok());
  // Either reading is accepted here; what is fixed is that the box follows the runtime's
  // conversion whenever that one takes the whole text.
  if (rt::parseNumber(u"3E")) {
    EXPECT_EQ(p.value, 3);
  } else {
    EXPECT_DOUBLE_EQ(p.value, 3e18);
    EXPECT_EQ(p.exponent, 18);
  }
}

TEST_F(Conversion, RefusesTextsThatAreNotNumbers) {
  // Blanks may stand before the letter but not after it: "1.5k " is refused although " 42 "
  // without a letter is a number. A letter needs digits in front of it, a second letter is
  // refused, and neither a capital K nor the micro sign counts as a prefix.
  const char *refused[] = {"",      "k",    " k",   "1.5kk",  "1.5kV", "1.5x", "abc",
                           "1.5k ", "k1.5", "1k5",  "1.5 x",  "1..5k", "m",    "1.5 K",
                           "1.5µ",  "--1k", "(5)k", "1.5kk5", "  ",    "1 5k", "u5"};
  for (const char *t : refused) {
    // The micro sign takes two bytes in UTF-8; fromLatin1 would turn it into two characters and
    // test a different text.
    const Parsed p = parseNumber(QString::fromUtf8(t));
    EXPECT_EQ(p.status, ParseStatus::NotANumber) << t;
  }
}

TEST_F(Conversion, OverflowIsAnErrorNotARefusal) {
  // The range can be left at two points: 1e400 is too large by itself, whereas 1e300E starts from
  // a valid number and overflows when multiplied, giving 1e318.
  for (const char *t : {"1e400", "-1e400", "1e400k", "1e300E", "-1.7e308k"}) {
    EXPECT_EQ(parseNumber(QString::fromLatin1(t)).status, ParseStatus::Overflow) << t;
  }
  // Far below the Double range is 0, not an error.
  EXPECT_TRUE(parseNumber(u"1e-320a").ok());
}

TEST_F(Conversion, FormattedTextsParseBack) {
  // 1e18 and 1e19 are written as "1E" and "10E" in units, so this test needs the trailing E to be
  // read back as exa.
  const double values[] = {1500,    -0.0022,     0.3,   4.7e-7,        5,
                           0,       1e18,        1e19,  1e21,          1e-19,
                           123.456, -987654.321, 1e-15, 6.02214076e23, 2.5e-12};
  for (double v : values) {
    for (const char *f :
         {"Engineering Units", "Engineering Notation", "Scientific Notation", "General Number"}) {
      const QString text = fmt(v, f);
      const Parsed p = parseNumber(text);
      ASSERT_TRUE(p.ok()) << f << " " << text.toStdString();
      // Rounding to 15 significant digits costs at most 5 parts in 1e15, which the relative
      // tolerance covers. For 0 the tolerance is 0 as well, so that value has to return exactly.
      EXPECT_NEAR(p.value, v, std::fabs(v) * 1e-14) << f << " " << text.toStdString();
    }
  }
}

TEST_F(Conversion, RegionalDecimalSeparator) {
  rt::Regional r;
  r.decimal = u',';
  r.thousands = u'.';
  rt::setRegional(r);
  EXPECT_EQ(fmt(1500.5, "Engineering Units"), "1,5005k");
  EXPECT_EQ(fmt(0.3, "Scientific Notation"), "3E-001");
  EXPECT_EQ(fmt(-0.0022, "Engineering Notation"), "-2,2E-003");
  // With the comma as decimal separator this is one and a half thousand; read as a thousands
  // separator it would give 15000.
  const Parsed p = parseNumber(u"1,5 k");
  ASSERT_TRUE(p.ok());
  EXPECT_DOUBLE_EQ(p.value, 1500);
}

TEST_F(Conversion, LongBlankRunBeforeALetterIsRefusedQuickly) {
  // Each blank gives the same head; it is converted once, not once per blank.
  const QString text = QStringLiteral("1.5") + QString(200000, u' ') + QStringLiteral("x");
  EXPECT_FALSE(parseNumber(text).ok());
  const QString prefixed = QStringLiteral("1.5") + QString(200000, u' ') + QStringLiteral("k");
  EXPECT_DOUBLE_EQ(parseNumber(prefixed).value, 1500);
}
