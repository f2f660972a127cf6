// Numeric conversions, general number texts, str, val, CDbl and CBool of texts.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "platform/runtime/runtime.h"
#include "platform/runtime/tests/qstring_print.h"

namespace norvik::rt {
namespace {

// Installs a default Regional before each test and resets it afterwards, so a test may call
// useGerman() in its body without affecting the others.
class Numbers : public ::testing::Test {
 protected:
  void SetUp() override { setRegional(Regional{}); }  // United States English
  void TearDown() override { resetRegional(); }
  // Replaces the settings made by SetUp, so it must be called before the conversions it is meant
  // to influence. Fields not assigned here, such as the date patterns, keep their defaults.
  static void useGerman() {
    Regional r = Regional{};
    r.decimal = u',';
    r.thousands = u'.';
    r.list = u';';
    r.currencySymbol = QStringLiteral("€");
    r.currencyFirst = false;
    r.currencySpace = true;
    setRegional(r);
  }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 0.49999999999999994 is the largest double below one half; adding 0.5 and taking the floor would
// wrongly give 1. 4503599627370495.5 lies just under 2 to the 52nd, the last region where halves
// exist, and goes to the even neighbour.
TEST_F(Numbers, RoundHalfEven) {
  const struct {
    double in, out;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4, 2},
      {2.6, 3},
      {-2.6, -3},
      {1e300, 1e300},
      {4503599627370495.5, 4503599627370496},
      {0.49999999999999994, 0},
      {12345.5, 12346},
      {12344.5, 12344},
  };
  // -0.0 equals 0 in this comparison, so the row for -0.5 does not pin down the sign of the zero.
  for (const auto &c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
  // NaN is unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(roundHalfEven(kNaN)));
  EXPECT_EQ(roundHalfEven(kInf), kInf);
}

TEST_F(Numbers, IntegerConversionsRoundHalfEvenAndCheckRange) {
  EXPECT_EQ(toInteger(2.5), 2);
  EXPECT_EQ(toInteger(3.5), 4);
  EXPECT_EQ(toInteger(-2.5), -2);
  EXPECT_EQ(toInteger(32767.4), 32767);
  // The range applies to the rounded value, not the input: 32767.4 above passes because it rounds
  // to 32767.
  EXPECT_EQ(toInteger(32767.5), std::nullopt);  // rounds to 32768
  EXPECT_EQ(toInteger(-32768.5), -32768);       // rounds to the even -32768
  EXPECT_EQ(toInteger(-32769), std::nullopt);

  EXPECT_EQ(toLong(2147483647.0), 2147483647);
  EXPECT_EQ(toLong(2147483647.5), std::nullopt);
  // The tie goes to the even -2147483648, which just fits. The expected value is written as a
  // subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(toLong(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(toLong(-2147483649.0), std::nullopt);
  EXPECT_EQ(toLong(0.5), 0);
  EXPECT_EQ(toLong(1.5), 2);

  EXPECT_EQ(toByte(255.4), 255);
  EXPECT_EQ(toByte(255.5), std::nullopt);
  // The tie rounds to 0 and is accepted, while -0.6 rounds to -1 and falls below the range.
  EXPECT_EQ(toByte(-0.5), 0);
  EXPECT_EQ(toByte(-0.6), std::nullopt);

  // NaN compares false with both limits, so a check that looked only for "too small" or "too
  // large" would let it through to the integer cast.
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(toInteger(bad), std::nullopt);
    EXPECT_EQ(toLong(bad), std::nullopt);
    EXPECT_EQ(toByte(bad), std::nullopt);
  }
}

TEST_F(Numbers, SingleConversionChecksRange) {
  EXPECT_EQ(toSingle(0.1), 0.1f);
  EXPECT_EQ(toSingle(double(FLT_MAX)), FLT_MAX);
  // The excess is far less than half the step between floats at this size, so the nearest float is
  // still FLT_MAX. A plain comparison of the double with FLT_MAX would reject it.
  EXPECT_EQ(toSingle(-double(FLT_MAX) * (1 + 1e-9)), -FLT_MAX);  // still rounds to the limit
  EXPECT_EQ(toSingle(1e39), std::nullopt);
  EXPECT_EQ(toSingle(kInf), std::nullopt);
  // NaN has a Single form and passes, unlike infinity above and unlike the integer conversions.
  EXPECT_TRUE(std::isnan(*toSingle(kNaN)));
}

// Plain digits serve decimal exponents from -4 to 14 and the E form the rest, so 0.0001 stays
// plain while 0.00001 becomes 1E-05. Trailing zeros are dropped, the exponent has at least two
// digits, and negative zero loses its sign.
TEST_F(Numbers, GeneralNumberText) {
  const struct {
    double v;
    const char *text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {-0.5, "-0.5"},
      {100, "100"},
      {2500, "2500"},
      {12.5, "12.5"},
      {1e-7, "1E-07"},
      {1.5e-7, "1.5E-07"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-05"},
      {1.5e16, "1.5E+16"},
      {1e15, "1E+15"},
      {1e14, "100000000000000"},
      {123456789012345, "123456789012345"},
      {1234567890123456, "1.23456789012346E+15"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-1e-300, "-1E-300"},
      {1e100, "1E+100"},
      {DBL_MAX, "1.79769313486232E+308"},
      {5e-324, "4.94065645841247E-324"},
      {999999999999999.5, "1E+15"},  // rounding to 15 digits carries into the exponent
      {-2147483648.0, "-2147483648"},
  };
  for (const auto &c : cases) EXPECT_EQ(numberText(c.v), QLatin1String(c.text)) << c.text;
}

// The general number text is C's "%.15G" ("%.7G" for Single) of the exact binary value; the
// library takes a faster road, so compare against the C library on many values, including the
// texts that end exactly on a rounding half.
TEST_F(Numbers, GeneralNumberTextMatchesCorrectRounding) {
  // snprintf takes its decimal point from the C locale. Fixing it keeps the reference texts
  // independent of the environment, to match the point set by SetUp.
  std::setlocale(LC_NUMERIC, "C");
  std::mt19937_64 rng(20240105);
  char ref[64];
  // An ASSERT inside a lambda returns from the lambda alone, so the loops go on after a mismatch
  // and may report several.
  auto check = [&](double v) {
    std::snprintf(ref, sizeof ref, "%.15G", v);
    ASSERT_EQ(numberText(v), QLatin1String(ref)) << ref;
  };
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Infinities and NaNs are skipped because the runtime writes its own texts for them, such as
    // "1.#INF", which differ from those of C.
    if (std::isfinite(v)) check(v);
  }
  std::uniform_int_distribution<int> digit(0, 9), expo(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    char text[40];
    int n = 0;
    // The first digit is 1 to 9, so all 16 digits written are significant and the 5 really stands
    // in the sixteenth place.
    text[n++] = char('1' + digit(rng) % 9);
    text[n++] = '.';
    for (int k = 0; k < 14; ++k) text[n++] = char('0' + digit(rng));
    text[n++] = '5';  // 16th digit on the half
    std::snprintf(text + n, sizeof text - size_t(n), "e%d", expo(rng));
    // The nearest double to such a text usually lies slightly above or below the half. The exact
    // binary value decides the rounding, which a shortcut through a 16-digit text would get wrong.
    check(std::strtod(text, nullptr));
  }
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = uint32_t(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    // The float is widened to double for the call, which is exact, so the reference rounds the
    // same value.
    std::snprintf(ref, sizeof ref, "%.7G", double(f));
    ASSERT_EQ(numberTextSingle(f), QLatin1String(ref)) << ref;
  }
}

// The switch to the E form comes at seven digits here: 1234567 still fits, while 16777216 has
// eight and becomes 1.677722E+07.
TEST_F(Numbers, GeneralNumberTextOfSingle) {
  const struct {
    float v;
    const char *text;
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f / 3, "0.3333333"},
      {1234567.0f, "1234567"},
      {16777216.0f, "1.677722E+07"},
      {1e-7f, "1E-07"},
      {-2.5f, "-2.5"},
      {3.4028235e38f, "3.402823E+38"},
  };
  for (const auto &c : cases) EXPECT_EQ(numberTextSingle(c.v), QLatin1String(c.text)) << c.text;
}

TEST_F(Numbers, GeneralNumberTextFollowsRegionalDecimal) {
  useGerman();
  EXPECT_EQ(numberText(0.5), QStringLiteral("0,5"));
  EXPECT_EQ(numberText(-1234.25), QStringLiteral("-1234,25"));  // never grouped
  EXPECT_EQ(numberText(1.5e-7), QStringLiteral("1,5E-07"));
  EXPECT_EQ(numberTextSingle(0.25f), QStringLiteral("0,25"));
  QString line = QStringLiteral("x=");
  appendNumberText(line, 2.5);
  appendNumberTextSingle(line, 0.5f);
  // "2,5" and "0,5" follow each other directly; the append functions add no separator, so that is
  // left to the caller.
  EXPECT_EQ(line, QStringLiteral("x=2,50,5"));
  // str and val never follow the region.
  EXPECT_EQ(str(0.5), QStringLiteral(" .5"));
  EXPECT_EQ(val(u"1.5"), 1.5);
}

// A non-negative number gets a space where the minus would stand, and the zero before the point is
// dropped: 0.5 becomes " .5" and -0.5 becomes "-.5". Zero itself keeps its digit.
TEST_F(Numbers, StrText) {
  const struct {
    double v;
    const char *text;
  } cases[] = {
      {0.5, " .5"},         {-0.5, "-.5"},         {12.5, " 12.5"},
      {0.25, " .25"},       {-130, "-130"},        {0, " 0"},
      {-0.0, " 0"},         {1e16, " 1E+16"},      {1e-7, " 1E-07"},
      {0.00012, " .00012"}, {-0.00012, "-.00012"}, {123456789012345, " 123456789012345"},
  };
  for (const auto &c : cases) EXPECT_EQ(str(c.v), QLatin1String(c.text)) << c.text;
  EXPECT_EQ(strSingle(0.1f), QStringLiteral(" .1"));
  EXPECT_EQ(strSingle(-1.0f / 3), QStringLiteral("-.3333333"));
}

TEST_F(Numbers, NonFiniteValuesHaveDefinedTexts) {
  EXPECT_EQ(numberText(kInf), QStringLiteral("1.#INF"));
  EXPECT_EQ(numberText(-kInf), QStringLiteral("-1.#INF"));
  EXPECT_EQ(numberText(kNaN), QStringLiteral("1.#QNAN"));
  EXPECT_EQ(numberText(-kNaN), QStringLiteral("-1.#IND"));
  EXPECT_EQ(str(kInf), QStringLiteral(" 1.#INF"));
  EXPECT_EQ(str(-kInf), QStringLiteral("-1.#INF"));
  EXPECT_EQ(numberTextSingle(std::numeric_limits<float>::infinity()), QStringLiteral("1.#INF"));
  // Reading them back gives what the old runtime gave: the leading 1, or a type mismatch.
  EXPECT_EQ(val(u"1.#INF"), 1.0);
  EXPECT_EQ(parseNumberEx(u"1.#INF").error, ConvError::TypeMismatch);
}

// Reading stops at the first character that cannot continue the number. White space is skipped
// even between digits, so "1615 198th" yields 1615198. An exponent without digits is ignored,
// which makes "1e+" 1, and D works like E.
TEST_F(Numbers, ValReadsTheLeadingNumber) {
  // Hex and octal values that fit 16 bits are taken as signed 16-bit numbers, so &H8000 is -32768
  // and &o177777 is -1. Larger ones are signed 32-bit numbers, so &H10000 is 65536 and &HFFFFFFFF
  // is -1.
  const struct {
    const char16_t *text;
    double v;
  } cases[] = {
      {u"", 0},
      {u"abc", 0},
      {u"12.5", 12.5},
      {u"   1615 198th Street N.E.", 1615198},
      {u" 1 2\t3\n4", 1234},
      {u"-5", -5},
      {u"+5", 5},
      {u"- 5", -5},
      {u"--5", 0},
      {u".5", 0.5},
      {u"-.25", -0.25},
      {u"5.", 5},
      {u".", 0},
      {u"1.2.3", 1.2},
      {u"1,000", 1},
      {u"$5", 0},
      {u"1e3", 1000},
      {u"1E-3", 0.001},
      {u"1d3", 1000},
      {u"2.5D+2x", 250},
      {u"1e", 1},
      {u"1e+", 1},
      {u"1 e 2", 100},
      {u"1e3.5", 1000},
      {u"12abc", 12},
      {u"&H10", 16},
      {u"&hff", 255},
      {u"&HFFFF", -1},
      {u"&H8000", -32768},
      {u"&H10000", 65536},
      {u"&HFFFFFFFF", -1},
      {u"&H7FFFFFFF", 2147483647},
      {u"&O17", 15},
      {u"&o177777", -1},
      {u"&H1G", 1},
      {u"&X1", 0},
      {u"1.5\r\n", 1.5},
      {u"0.1", 0.1},
      {u"-0", 0},
      {u"1e-400", 0},
      {u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000001.5",
       1.5},
      {u"12.5E-01V", 1.25},
  };
  for (const auto &c : cases)
    EXPECT_EQ(val(QStringView(c.text)), c.v) << QString::fromUtf16(c.text).toStdString();
  // The table cannot show this, since -0.0 equals 0 in a comparison.
  EXPECT_FALSE(std::signbit(val(u"-0")));
}

// From val a 0 may mean an overflow, a text without a number or a real zero. valChecked sets the
// overflow apart by returning nullopt.
TEST_F(Numbers, ValOverflowGivesZeroAndCheckedFormSaysSo) {
  EXPECT_EQ(val(u"1e400"), 0.0);
  EXPECT_EQ(valChecked(u"1e400"), std::nullopt);
  // The exponent itself has too many digits for a 64-bit integer, so collecting it must not wrap
  // around to a harmless value.
  EXPECT_EQ(valChecked(u"-1e99999999999999999999"), std::nullopt);
  EXPECT_EQ(val(u"&H100000000"), 0.0);
  EXPECT_EQ(valChecked(u"&H100000000"), std::nullopt);
  EXPECT_EQ(valChecked(u"1e308"), 1e308);
  // With a zero mantissa no exponent can overflow.
  EXPECT_EQ(valChecked(u"0e99999"), 0.0);
  // A very long digit run is read exactly, however long.
  const QString longText = QStringLiteral("1") + QString(500, u'0') + QStringLiteral("e-500");
  // The digits alone stand for 1e500, beyond the range of a double. Overflow may be judged only
  // after the exponent has been applied.
  EXPECT_EQ(val(longText), 1.0);
}

// Unlike val, this parser needs the whole text to be a number, apart from white space at the ends.
// It accepts a currency symbol, and a negative may be written with parentheses or a trailing
// minus. Thousands separators may stand at odd places after the first digit, so "1,2,3" is 123.
TEST_F(Numbers, ParseNumberUsesRegionalSeparators) {
  const struct {
    const char16_t *text;
    double v;
  } ok[] = {
      {u"12.5", 12.5}, {u"  -3  ", -3}, {u"1,234.5", 1234.5},
      {u"1,2,3", 123}, {u"(5)", -5},    {u"5-", -5},
      {u"+5", 5},      {u"$5", 5},      {u"-$1,000.50", -1000.5},
      {u"($2)", -2},   {u"1e3", 1000},  {u"1.5E-3", 0.0015},
      {u".5", 0.5},    {u"5.", 5},      {u"&H10", 16},
      {u"&HFFFF", -1}, {u"&O10", 8},    {u"1\n", 1},
      {u"0", 0},       {u"-0", 0},
  };
  for (const auto &c : ok) {
    const ParsedNumber n = parseNumberEx(QStringView(c.text));
    EXPECT_TRUE(n) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(n.value, c.v) << QString::fromUtf16(c.text).toStdString();
  }
  // Several of these give val a number, such as "12abc", "1e" and "1d3". Two signs for one number,
  // as in "(-5)", are refused as well.
  const char16_t *bad[] = {u"",    u"  ", u"abc", u"1.5.2",    u"12abc", u"1e",  u".",
                           u"-",   u"(5", u"5)",  u"(-5)",     u"--5",   u"1d3", u"&H",
                           u"&HG", u",5", u"5 5", u"Infinity", u"NaN",   u"True"};
  for (const char16_t *t : bad) {
    EXPECT_EQ(parseNumberEx(QStringView(t)).error, ConvError::TypeMismatch)
        << QString::fromUtf16(t).toStdString();
    EXPECT_EQ(parseNumber(QStringView(t)), std::nullopt);
  }
  // Too large is reported apart from not a number. parseNumber drops that difference and returns
  // nullopt for both, while a value too small for a double counts as 0.
  EXPECT_EQ(parseNumberEx(u"1e400").error, ConvError::Overflow);
  EXPECT_EQ(parseNumberEx(u"-1e400").error, ConvError::Overflow);
  EXPECT_EQ(parseNumberEx(u"&H100000000").error, ConvError::Overflow);
  EXPECT_EQ(parseNumber(u"1e-400"), 0.0);
  EXPECT_EQ(parseNumber(u"1e400"), std::nullopt);
}

TEST_F(Numbers, ParseNumberInGermanRegion) {
  useGerman();
  EXPECT_EQ(parseNumber(u"1,3"), 1.3);
  // A point is a thousands separator here: the list-separator test of the waveform files
  // relies on "1.3" reading as 13.
  EXPECT_EQ(parseNumber(u"1.3"), 13.0);
  EXPECT_EQ(parseNumber(u"1.234,5 €"), 1234.5);
  EXPECT_EQ(parseNumber(u"-1,5E2"), -150.0);
  // The comma is the decimal separator here, and a number can hold just one.
  EXPECT_EQ(parseNumber(u"1,2,3"), std::nullopt);
}

TEST_F(Numbers, ParseNumberAcceptsSpaceGroupingWhereRegionUsesIt) {
  Regional r;
  r.decimal = u',';
  r.thousands = QChar(0x202F);
  setRegional(r);
  // The region groups with U+202F, a narrow no-break space, but an ordinary typed space must work
  // as well. Under the default settings "5 5" is a type mismatch.
  EXPECT_EQ(parseNumber(u"1 234,5"), 1234.5);
  EXPECT_EQ(parseNumber(u"1\u202F234"), 1234.0);
}

TEST_F(Numbers, ParseBoolAndBoolText) {
  // The words True and False match in any letter case; other texts go by their number, with
  // anything but zero being true. An empty text or a word such as "yes" gives nullopt, not false.
  const struct {
    const char16_t *text;
    std::optional<bool> v;
  } cases[] = {
      {u"True", true},        {u" True\r\n", true},  {u"true", true},    {u"FALSE", false},
      {u"1", true},           {u"-1", true},         {u"0", false},      {u"0.0", false},
      {u"2.5", true},         {u"1\n", true},        {u" 0\r\n", false}, {u"", std::nullopt},
      {u"yes", std::nullopt}, {u"on", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parseBool(QStringView(c.text)), c.v) << QString::fromUtf16(c.text).toStdString();
  EXPECT_EQ(boolText(true), QStringLiteral("True"));
  EXPECT_EQ(boolText(false), QStringLiteral("False"));
}

TEST_F(Numbers, GeneralTextReadsBackExactlyToFifteenDigits) {
  // Writers and readers of this system agree: CStr then CDbl, and str then val, give back the
  // value rounded to 15 significant digits.
  const double values[] = {0.1, 1.0 / 3, -2.5e-12, 6.02214076e23, 123456.789, 1e-7, -9.87654321e-5};
  for (double v : values) {
    // The expected value goes through QString::number, independently of numberText. A third has no
    // exact 15-digit form, so comparing with v itself would fail.
    const double r15 = *parseNumber(QString::number(v, 'g', 15));
    EXPECT_EQ(*parseNumber(numberText(v)), r15) << v;
    // str puts a space before positive numbers and drops the leading zero, and val has to accept
    // both.
    EXPECT_EQ(val(str(v)), r15) << v;
  }
}

}  // namespace
}  // namespace norvik::rt
