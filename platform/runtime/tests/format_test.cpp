// Format: the patterns the suite writes with, named formats and the pattern engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/tests/qstring_print.h"

namespace norvik::rt {
namespace {

// Runs each test under a default Regional and resets it afterwards, because the expected texts
// depend on separators and currency settings that some tests replace.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { setRegional(Regional{}); }  // United States English
  void TearDown() override { resetRegional(); }
};

// One row: a value, the pattern to apply and the exact text expected. Both strings are UTF-16 so
// that a row can hold characters such as the euro sign.
struct Case {
  double v;
  const char16_t *pattern;
  const char16_t *text;
};

// Uses EXPECT, so one failing row does not hide the rows after it; the message names the value and
// the pattern because all rows share this source line.
void expectAll(std::initializer_list<Case> cases) {
  for (const Case &c : cases) {
    EXPECT_EQ(Format(c.v, QStringView(c.pattern)), QString::fromUtf16(c.text))
        << c.v << " with " << QString::fromUtf16(c.pattern).toStdString();
  }
}

TEST_F(FormatTest, WaveformFilePatterns) {
  // "E-" writes a sign for negative exponents alone, while "E+" writes one either way. The zeros
  // after it set a least width, so 1e-100 still gets three digits. 123456789.987654321 keeps nine
  // digits, and 1.23456789987 rounds up to 1.23456790. Zero is written with exponent 0.
  expectAll({
      {2500, u"0.00000000E-00", u"2.50000000E03"},
      {0.0000125, u"0.00000000E-00", u"1.25000000E-05"},
      {-0.0005, u"0.00000000E-00", u"-5.00000000E-04"},
      {0, u"0.00000000E-00", u"0.00000000E00"},
      {1e-100, u"0.00000000E-00", u"1.00000000E-100"},
      {123456789.987654321, u"0.00000000E-00", u"1.23456790E08"},
      {0, u"0.000E-00", u"0.000E00"},
      {1.23456, u"0.000E-00", u"1.235E00"},
      {-0.0123456, u"0.000E-00", u"-1.235E-02"},
      {9.9996, u"0.000E-00", u"1.000E01"},  // the mantissa carries into the exponent
      {0.00123, u"0.00E+0", u"1.23E-3"},
      {12345, u"0.00E+0", u"1.23E+4"},
      {0.0012345, u"0.00E+0", u"1.23E-3"},
      {0.0012355, u"0.00E+0", u"1.24E-3"},
      {1e21, u"0.00E+0", u"1.00E+21"},
      {0, u"0.00E+0", u"0.00E+0"},
  });
}

TEST_F(FormatTest, FixedPatterns) {
  // A '0' forces a digit, while a '#' drops a needless zero. The decimal point stays even with
  // nothing after it, so "#.##" turns 1 into "1." and 0 into ".". Digits beyond the integer
  // placeholders are kept, as in 12345 with "000". A '%' multiplies by 100 before rounding: 0.125
  // becomes 12.5 and then 13%.
  expectAll({
      {1.25, u"0.0", u"1.3"},  // half away from zero
      {-1.25, u"0.0", u"-1.3"},
      {0.05, u"0.0", u"0.1"},
      {2.5, u"0", u"3"},  // unlike CInt
      {3.5, u"0", u"4"},
      {0.5, u"0", u"1"},
      {0.4, u"0", u"0"},
      {1.005, u"0.00", u"1.01"},  // rounded from the 15-digit decimal, not the binary value
      {2.675, u"0.00", u"2.68"},
      {1.0, u"0.000", u"1.000"},
      {-12.3, u"##0.00", u"-12.30"},
      {0.25, u"##0.00", u"0.25"},
      {1234567.891, u"#,##0.00", u"1,234,567.89"},
      {-1234.5, u"#,##0.00", u"-1,234.50"},
      {0, u"#,##0.00", u"0.00"},
      {999.999, u"#,##0.00", u"1,000.00"},
      {0.5, u"0%", u"50%"},
      {0.125, u"0%", u"13%"},
      {0.07, u"0.0%", u"7.0%"},
      {2048, u"###,###", u"2,048"},
      {0, u"###,###", u""},
      {1234567, u"###,###", u"1,234,567"},
      {-13, u"000", u"-013"},
      {5, u"000", u"005"},
      {12345, u"000", u"12345"},
      {2.5, u"#.0", u"2.5"},
      {0.5, u"#.0", u".5"},
      {1, u"#.##", u"1."},
      {0, u"#.##", u"."},
      {1.5, u"#.##", u"1.5"},
      {0.5, u"0.##", u"0.5"},
      {1, u"0.0#", u"1.0"},
      {1.25, u"0.0#", u"1.25"},
      {5, u"0.", u"5."},
      {12.5, u".00", u"12.50"},
      {0.5, u".00", u".50"},
      {1e20, u"0", u"100000000000000000000"},
      {123456789012345678.0, u"0", u"123456789012346000"},
      {0.1, u"0.00000000000000000000", u"0.10000000000000000000"},
  });
}

TEST_F(FormatTest, ThousandsScalingAndGrouping) {
  // A comma between digit placeholders asks for grouping; one at the end of the integer
  // placeholders, or after the last placeholder, divides by 1000. "0.00,," takes 1234567890 to
  // 1234.56789 and so to 1234.57. "#,##0," does both: 1234567 becomes 1234.567, rounds to 1235 and
  // is grouped as 1,235.
  expectAll({
      {1500, u"0,.0", u"1.5"},
      {1234567, u"#,##0,", u"1,235"},
      {1234567890, u"0.00,,", u"1234.57"},
      {1500000, u"0.0,,", u"1.5"},
      {123, u"#,#", u"123"},
      {1234, u"#,#", u"1,234"},
      {-1234567, u"#,##0", u"-1,234,567"},
  });
}

TEST_F(FormatTest, ExponentForms) {
  // The integer placeholders decide how many digits stand before the point, and the exponent
  // adjusts to them. 12345 with "00.0E+0" is 12.345 times 10 to the 3, giving 12.3E+3. With no
  // integer placeholder 1234 becomes .1234 times 10 to the 4, giving .12E+04. The case of the E is
  // kept, and text after the exponent is literal.
  expectAll({
      {1234.5, u"0.00E+00", u"1.23E+03"},
      {1234.5, u"0.00e-00", u"1.23e03"},
      {0.00012, u"0.0E+000", u"1.2E-004"},
      {12345, u"00.0E+0", u"12.3E+3"},
      {1234, u".00E+00", u".12E+04"},
      {1500, u"0.##E+00", u"1.5E+03"},
      {1e300, u"0E+0", u"1E+300"},
      {5, u"0.0E+0 V", u"5.0E+0 V"},
  });
}

TEST_F(FormatTest, LiteralsQuotesAndEscapes) {
  // The minus sign goes before the whole text, so -5 gives "-$5.00" and not "$-5.00". Digits fill
  // the placeholders from the right across literals, which puts 5 at the end of 000-00-0005. In
  // "\\00" the first zero is escaped and printed as it stands, and the second takes the 7. A
  // backslash at the very end prints nothing.
  expectAll({
      {5, u"$0.00", u"$5.00"},
      {-5, u"$0.00", u"-$5.00"},
      {5, u"(0)", u"(5)"},
      {5, u"+0", u"+5"},
      {123456789, u"000-00-0000", u"123-45-6789"},
      {5, u"000-00-0000", u"000-00-0005"},
      {2.5, u"0.0\" V\"", u"2.5 V"},
      {2.5, u"0.0 \\V", u"2.5 V"},
      {7, u"\"#\"0", u"#7"},
      {7, u"\\00", u"07"},
      {7, u"0\\", u"7"},
      {7, u"\"0", u"0"},  // an unterminated quote runs to the end
  });
}

// Two sections split into non-negative and negative; a third takes zero, and negative zero counts
// as zero. A negative section receives the magnitude, so its text must supply its own sign: "0;0"
// prints -5 as 5.
TEST_F(FormatTest, Sections) {
  // An empty section falls back to the first one, or to the general number if the first is empty
  // too. Sections past the fourth have no effect on the result: 1 with "0;1;2;3;4;5" is still
  // written by the first.
  expectAll({
      {5, u"0;(0)", u"5"},
      {-5, u"0;(0)", u"(5)"},
      {0, u"0;(0)", u"0"},
      {-5, u"0;0", u"5"},
      {0, u"0;-0;\\Z\\e\\r\\o", u"Zero"},
      {-0.0, u"0;-0;\\Z\\e\\r\\o", u"Zero"},
      {-5, u"0;-0;\\Z\\e\\r\\o", u"-5"},
      {-5, u"$#,##0;;\\Z\\e\\r\\o", u"-$5"},  // empty negative section uses the first, with "-"
      {0, u"$#,##0;;\\Z\\e\\r\\o", u"Zero"},
      {0, u"0.0;-0.0;", u"0.0"},  // empty zero section uses the first
      {5, u";(0)", u"5"},         // empty first section is the general number
      {-5, u";(0)", u"(5)"},
      {-2.5, u";", u"-2.5"},
      {5, u"0;0;0;\"null\"", u"5"},
      {5, u"0\";\"0", u"0;5"},  // a quoted ';' does not split
      {5, u"0\\;0", u"0;5"},
      {1, u"0;1;2;3;4;5", u"1"},
  });
}

// With three sections -0.001 gives "(0.00)" and not "zero", although no digit of it remains.
// Rounding first and choosing the section afterwards would break these rows.
TEST_F(FormatTest, NegativeValuesRoundingToZero) {
  // The section follows the sign of the value before rounding, and the sign stays.
  expectAll({
      {-0.001, u"0.00", u"-0.00"},
      {-0.4, u"0", u"-0"},
      {-0.001, u"0.00;(0.00)", u"(0.00)"},
      {-0.001, u"0.00;(0.00);\"zero\"", u"(0.00)"},
      {0.001, u"0.00;(0.00);\"zero\"", u"0.00"},
  });
}

TEST_F(FormatTest, NamedFormats) {
  // Names match in any letter case, and an empty pattern means General Number. The two-word
  // formats test for a value other than zero without rounding it first, so 0.5 is Yes. "Fixed"
  // keeps a zero before the point, and "Currency" takes its symbol and its parentheses for
  // negative amounts from the regional settings.
  expectAll({
      {1234.5, u"General Number", u"1234.5"},
      {1e-7, u"general number", u"1E-07"},
      {0.5, u"", u"0.5"},
      {1234.567, u"Fixed", u"1234.57"},
      {-0.5, u"Fixed", u"-0.50"},
      {1234.567, u"Standard", u"1,234.57"},
      {0.1234, u"Percent", u"12.34%"},
      {1234.5, u"Scientific", u"1.23E+03"},
      {0, u"Yes/No", u"No"},
      {-1, u"Yes/No", u"Yes"},
      {0.5, u"YES/NO", u"Yes"},
      {0, u"True/False", u"False"},
      {2, u"True/False", u"True"},
      {0, u"On/Off", u"Off"},
      {1, u"On/Off", u"On"},
      {1234.5, u"Currency", u"$1,234.50"},
      {-1234.5, u"Currency", u"($1,234.50)"},
      {0, u"Currency", u"$0.00"},
  });
}

TEST_F(FormatTest, RegionalSeparatorsAndCurrency) {
  // The pattern language does not change with the region: '.' and ',' keep their meaning in the
  // pattern and are swapped for the regional characters on output. A quoted point is plain text,
  // so 1.5 with the last pattern gives "1,5." with a comma and a point.
  Regional r;
  r.decimal = u',';
  r.thousands = u'.';
  r.currencySymbol = QStringLiteral("€");
  r.currencyFirst = false;
  r.currencySpace = true;
  // Without parentheses a negative amount takes a leading minus, and the other two flags put the
  // symbol last after a space.
  r.currencyNegativeParens = false;
  setRegional(r);
  expectAll({
      {2500, u"0.00000000E-00", u"2,50000000E03"},
      {1234567.891, u"#,##0.00", u"1.234.567,89"},
      {0.5, u"General Number", u"0,5"},
      {1234.5, u"Currency", u"1.234,50 €"},
      {-1234.5, u"Currency", u"-1.234,50 €"},
      {1.5, u"0.0\".\"", u"1,5."},
  });
}

// In the last row -1 selects the second section, which is a date pattern. It is then read with its
// sign, as the day before 30 December 1899; the magnitude would give the 31st.
TEST_F(FormatTest, DatePatternsOnNumbers) {
  // A number formatted with a date pattern is a date serial.
  expectAll({
      {45000.5, u"yyyy-mm-dd hh:nn", u"2023-03-15 12:00"},
      {45000, u"Short Date", u"3/15/2023"},
      {0.75, u"Long Time", u"6:00:00 PM"},
      {-1, u"0;dd/mm/yyyy", u"29/12/1899"},
  });
}

TEST_F(FormatTest, SingleUsesSevenDigits) {
  // Widened to double, 0.1f is about 0.10000000149. Seven digits reduce it to 0.1 and the pattern
  // pads with zeros, while the double form below keeps 15 digits and shows the trailing 1.
  EXPECT_EQ(formatSingle(0.1f, u"0.000000000"), QStringLiteral("0.100000000"));
  EXPECT_EQ(Format(double(0.1f), u"0.000000000"), QStringLiteral("0.100000001"));
  EXPECT_EQ(formatSingle(2.5f, u"General Number"), QStringLiteral("2.5"));
  EXPECT_EQ(formatSingle(1.0f / 3, u""), QStringLiteral("0.3333333"));
}

TEST_F(FormatTest, NullUsesTheFourthSection) {
  // A null has no value to print, so without a fourth section the result is empty, for named
  // formats and the empty pattern too.
  EXPECT_EQ(formatNull(u"0;-0;\"zero\";\"nothing\""), QStringLiteral("nothing"));
  EXPECT_EQ(formatNull(u"0;-0;\"zero\""), QString());
  EXPECT_EQ(formatNull(u"Fixed"), QString());
  EXPECT_EQ(formatNull(u""), QString());
}

TEST_F(FormatTest, NonFiniteValuesIgnoreThePattern) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Format(inf, u"0.000E-00"), QStringLiteral("1.#INF"));
  // Neither the parentheses of the negative section nor its grouping apply; the text carries its
  // own minus sign.
  EXPECT_EQ(Format(-inf, u"#,##0.00;(#,##0.00)"), QStringLiteral("-1.#INF"));
  // Negating the NaN sets its sign bit, and that bit selects "-1.#IND".
  EXPECT_EQ(Format(-std::numeric_limits<double>::quiet_NaN(), u"Currency"),
            QStringLiteral("-1.#IND"));
  EXPECT_EQ(Format(inf, u"Long Date"), QStringLiteral("1.#INF"));
}

TEST_F(FormatTest, CompiledPatternAndCacheGiveTheSameTexts) {
  // Both patterns are parsed once and then reused, so this also checks that formatting one value
  // leaves nothing behind that alters the next.
  const NumberPattern x(u"0.00000000E-00");
  const NumberPattern y(u"0.000E-00");
  QString line;
  for (int i = 0; i < 3; ++i) {
    x.appendTo(line, i * 1e-6);
    line += u'\t';
    // The minus applies to the int, so the first pass gives plain zero and the text "0.000E00".
    // Negating a double zero would give -0.0 instead.
    y.appendTo(line, -i * 0.5);
    line += u'\n';
  }
  EXPECT_EQ(line, QStringLiteral("0.00000000E00\t0.000E00\n1.00000000E-06\t-5.000E-01\n"
                                 "2.00000000E-06\t-1.000E00\n"));
  // More patterns than the per-thread cache holds still format correctly.
  for (int i = 0; i < 20; ++i) {
    // The index runs through ten patterns twice, so the second round asks again for patterns that
    // others have followed in the meantime.
    const QString pattern = QStringLiteral("0.") + QString(i % 10 + 1, u'0');
    EXPECT_EQ(Format(1.0, pattern), QStringLiteral("1.") + QString(i % 10 + 1, u'0'));
  }
  NumberPattern copy = x;
  EXPECT_EQ(copy.format(2500), QStringLiteral("2.50000000E03"));
}

// The waveform writer's ANSI form of the exponent patterns is byte for byte what Format gives:
// a table of the values where rounding, carries, signs and exponent widths change, and a spread
// of values over the whole range, under a point and a comma as decimal separator.
TEST_F(FormatTest, ScientificAnsiMatchesFormat) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Neighbours such as 9.9995 and 9.99949999 fall on either side of a carry at four digits. The
  // list also holds both zeros, subnormals, the largest double, infinities and NaNs of both signs.
  std::vector<double> values = {0.0,
                                -0.0,
                                1,
                                -1,
                                9.9995,
                                9.99949999,
                                9.9996,
                                0.00099995,
                                1.23449999999999996,
                                1.2345,
                                2.5e-9,
                                -0.004,
                                0.0078125,
                                123456789.987654321,
                                1e-100,
                                1e100,
                                1e-308,
                                4.9e-324,
                                -2.2e-310,
                                1.7976931348623157e308,
                                0.1,
                                0.3,
                                1e21,
                                999999999.5,
                                inf,
                                -inf,
                                nan,
                                -nan};
  // The fixed seed brings a failing value back on the next run.
  std::mt19937_64 rng(19);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    double v;
    const uint64_t b = bits(rng);
    // Random bits reach the whole exponent range, including subnormals, infinities and NaNs, which
    // a uniform distribution of values would hardly touch.
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
    // The remainder is 0 to 2000000, which gives -1 to 1 in steps of 1e-6. The cast to int64_t
    // must come before the subtraction, or small remainders would wrap around as unsigned numbers.
    values.push_back(double(int64_t(b % 2000001) - 1000000) * 1e-6);
  }
  // Values on and beside the rounding edges of 4 and 9 digits (a 5 after them, alone or with
  // more digits), the carries of 9.99..., and the X values of a capture.
  std::uniform_int_distribution<int64_t> m9(100000000, 999999999), m4(1000, 9999), tail(0, 99999);
  // Nine and four digits match the two precisions tested below: one digit before the point plus
  // eight or three after it.
  std::uniform_int_distribution<int> ex(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    for (const int64_t m : {m9(rng), m4(rng)}) {
      // Building the number as decimal text puts the 5 right behind the last digit kept. With m =
      // 1234 and exponent -3 the text is "12345e-3", whose mantissa 1.2345 is a tie at four
      // digits. Odd passes append more digits, which mostly moves the value above the tie.
      const std::string text = std::to_string(m) + "5" + (i % 2 ? std::to_string(tail(rng)) : "") +
                               "e" + std::to_string(ex(rng));
      values.push_back(std::strtod(text.c_str(), nullptr));
    }
    values.push_back(-0.004 + double(i) * 1e-9);
  }
  for (const double v : {9.999999995, 9.9999999949999, 0.99999999995, 99995.0, 9.9995e-5,
                         99999999.99999999, 99999999.9999999, 999999999.4999999, 1e-14,
                         9.999999995e-15, 1.0000000005e-14, 1.00000000049999e-14, 4.0000000005e-3,
                         0.0040000000049999995, 123456788.5, 123456787.50000001})
    values.push_back(v);
  // The thousands separator is switched along with the decimal one so that the two never coincide.
  for (const QChar decimal : {QChar(u'.'), QChar(u',')}) {
    Regional r;
    r.decimal = decimal;
    r.thousands = decimal == u'.' ? u',' : u'.';
    setRegional(r);
    for (const int digits : {3, 8}) {
      const QString pattern = QStringLiteral("0.") + QString(digits, u'0') + QStringLiteral("E-00");
      for (const double v : values) {
        // The leading "x" shows that the function appends and does not overwrite what the caller
        // already has.
        std::string out = "x";
        // About 100000 values run under two separators and two precisions, so the first mismatch
        // ends the test instead of flooding the log.
        ASSERT_TRUE(appendScientificAnsi(out, v, digits));
        ASSERT_EQ(QString::fromLatin1(out), u'x' + Format(v, pattern)) << v;
      }
    }
  }
  Regional arabic;
  // U+066B has no single-byte form in Windows-1252. The function then returns false and leaves the
  // output empty, with no half-written number in it.
  arabic.decimal = QChar(0x066B);
  setRegional(arabic);
  std::string out;
  EXPECT_FALSE(appendScientificAnsi(out, 1.5, 3));
  EXPECT_TRUE(out.empty());
}

// Patterns come from users (the number box's Format property): any text must format without
// failing, for any value, through the cache and the compiled form alike.
TEST_F(FormatTest, ArbitraryPatternsAndValuesAreSafe) {
  // The alphabet mixes digit placeholders, date letters, quotes, escapes and section marks, so
  // that random strings hit unfinished and contradictory combinations.
  const char16_t alphabet[] = u"0#.,%Ee+-\"\\;dmyhnsqwcatAP/: x$()";
  // As date serials, -700000 and 3e6 lie outside the supported range and 45000.25 lies inside it,
  // which covers both outcomes when a random pattern turns out to be a date.
  const double values[] = {0,         -0.0,
                           1,         -1,
                           0.5,       -0.5,
                           1234.5678, -9.99e-300,
                           1.7e308,   5e-324,
                           45000.25,  -700000,
                           3e6,       std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 rng(7);
  // std::size counts the terminating zero of the literal, so the last usable index is size minus
  // 2. Length 0 keeps the empty pattern in the mix.
  std::uniform_int_distribution<int> len(0, 14), pick(0, int(std::size(alphabet)) - 2);
  for (int i = 0; i < 3000; ++i) {
    QString pattern;
    for (int k = len(rng); k > 0; --k) pattern += QChar(alphabet[pick(rng)]);
    const NumberPattern compiled(pattern);
    for (double v : values) {
      const QString text = Format(v, pattern);
      ASSERT_EQ(compiled.format(v), text) << pattern.toStdString();
      // The bound leaves room for the 309 digits of 1.7e308 plus separators and literals, yet
      // catches output that grows out of hand.
      ASSERT_LT(text.size(), 2000) << pattern.toStdString();
    }
    (void)formatNull(pattern);
    (void)formatDate(45000.5, pattern);
  }
  // Endless '%' or ',' do not ask for endless digits.
  EXPECT_LT(Format(1e300, QStringLiteral("0") + QString(100000, u'%')).size(), 100000 + 1400);
  // Each trailing comma divides by 1000, so 100000 of them push even 1e300 far below one half and
  // it rounds to 0.
  EXPECT_EQ(Format(1e300, QStringLiteral("0") + QString(100000, u',')), QStringLiteral("0"));
}

// The number box hands its Format text to this engine and prints exponents with "000".
TEST_F(FormatTest, PatternsOfTheNumberBox) {
  // The sign comes on top of the three digits, so -3 takes four characters. The quotient in the
  // last row may miss 4.7 by a binary digit; 15 significant digits hide that.
  expectAll({
      {3, u"000", u"003"},
      {-3, u"000", u"-003"},
      {18, u"000", u"018"},
      {-13, u"000", u"-013"},
      {1.5, u"General Number", u"1.5"},
      {4.7e-9 / 1e-9, u"General Number", u"4.7"},
  });
}

}  // namespace
}  // namespace norvik::rt
