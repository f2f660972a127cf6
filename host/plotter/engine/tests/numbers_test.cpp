// Number readers of plotter parameters.
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/engine/plotter_numbers.h"

#include <QLocale>

#include <clocale>
#include <gtest/gtest.h>

namespace norvik::plotter::detail {
namespace {

// Blanks, tabs and line feeds are skipped even between digits, so " 1 2 3" is 123. Reading stops
// at the first character that cannot continue the number, such as a comma or a second point. D
// works like E as exponent mark, and an exponent without digits is dropped: "1e" is 1.
TEST(PlotterNumbers, ValReadsTheLeadingNumber) {
  struct Case {
    const char16_t *text;
    double value;
  } cases[] = {
      {u"", 0},          {u"abc", 0},        {u"12", 12},      {u" 1 2 3", 123}, {u"-1.5", -1.5},
      {u"+7", 7},        {u".5", 0.5},       {u"-.25", -0.25}, {u"1.2.3", 1.2},  {u"10,20", 10},
      {u"1e3", 1000},    {u"2.5E-1x", 0.25}, {u"1e", 1},       {u"3d2", 300},    {u"- 4", -4},
      {u"7\t8\n9", 789}, {u"1e-400", 0},     {u"0e999", 0},
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(val(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

// Only values too large throw; one too small, such as 1e-400, becomes 0.
TEST(PlotterNumbers, ValOverflowFails) { EXPECT_THROW(val(u"1e400"), PlotterError); }

TEST(PlotterNumbers, ParseNumberTakesWholeFieldsWithADecimalPoint) {
  EXPECT_EQ(parseNumber(u" 12.5 "), 12.5);
  EXPECT_EQ(parseNumber(u"-3e2"), -300.0);
  EXPECT_EQ(parseNumber(u"+.5"), 0.5);
  // Unlike val(), a field with anything left over gives no value instead of its leading part, and
  // an overflow gives no value instead of an exception.
  for (const char16_t *bad : {u"", u" ", u"1,5", u"12a", u"e5", u"1e", u"--1", u"1e999"})
    EXPECT_FALSE(parseNumber(QStringView(bad)).has_value())
        << QString::fromUtf16(bad).toStdString();
}

TEST(PlotterNumbers, DecimalPointWhateverTheLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const char *old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale() call may overwrite the string that old points to.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; the check holds either way
  EXPECT_EQ(parseNumber(u"100.5"), 100.5);
  EXPECT_FALSE(parseNumber(u"100,5").has_value());
  EXPECT_DOUBLE_EQ(val(u"2.25"), 2.25);
  std::setlocale(LC_NUMERIC, saved.c_str());
  QLocale::setDefault(before);
}

TEST(PlotterNumbers, RoundingHalvesToEven) {
  EXPECT_EQ(roundHalfEven(2.5), 2);
  EXPECT_EQ(roundHalfEven(3.5), 4);
  EXPECT_EQ(roundHalfEven(-2.5), -2);
  EXPECT_EQ(roundHalfEven(2.6), 3);
  EXPECT_EQ(toInt32(100.5), 100);
  // 3e9 is above the largest 32-bit integer, 2147483647.
  EXPECT_THROW(toInt32(3e9), PlotterError);
  EXPECT_THROW(toInt32(std::nan("")), PlotterError);
}

TEST(PlotterNumbers, SplitLikeTheRuntime) {
  std::vector<QStringView> f;
  // Empty text gives no fields at all, not one empty field. In "1,,3," the doubled comma and the
  // trailing comma each add an empty one, which makes four.
  splitFields(u"", u',', f);
  EXPECT_TRUE(f.empty());
  splitFields(u"1,,3,", u',', f);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], u"");
  EXPECT_EQ(f[3], u"");
  std::u16string many;
  // The trailing comma makes 41 fields out of 40 numbers, the last one empty.
  for (int i = 0; i < 40; ++i) many += u"7,";
  const Fields big{QStringView(many)};
  EXPECT_EQ(big.size(), 41);
  EXPECT_EQ(big[39], u"7");
  EXPECT_EQ(big[40], u"");
}

}  // namespace
}  // namespace norvik::plotter::detail
