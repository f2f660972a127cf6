// Date serials, CStr of a Date and date patterns.
#include <gtest/gtest.h>

#include <limits>

#include "platform/runtime/runtime.h"
#include "platform/runtime/tests/qstring_print.h"

namespace norvik::rt {
namespace {

// The regional settings outlive a test, so they are set before and reset after each one. A test
// that installs its own Regional then leaves nothing behind for the next.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override { setRegional(Regional{}); }  // United States English
  void TearDown() override { resetRegional(); }
};

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST_F(Dates, SerialsCountDaysFrom1899_12_30) {
  const struct {
    QDateTime dt;
    double serial;
  } cases[] = {
      {at(1899, 12, 30), 0},           {at(1899, 12, 31), 1},          {at(1900, 1, 1), 2},
      {at(2000, 1, 1), 36526},         {at(2023, 3, 15, 12), 45000.5}, {at(1899, 12, 30, 6), 0.25},
      {at(1899, 12, 29, 6), -1.25},  // the fraction counts forward from the day, whatever the sign
      {at(1800, 1, 1, 18), -36522.75}, {at(100, 1, 1), -657434},       {at(9999, 12, 31), 2958465},
  };
  // Both directions are checked for each row. In -1.25 the whole part -1 is 29 December 1899 and
  // the fraction .25 is 6:00 on that day, not 18:00 on the 28th.
  for (const auto &c : cases) {
    EXPECT_DOUBLE_EQ(toOleDate(c.dt), c.serial) << c.dt.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(fromOleDate(c.serial), c.dt) << c.serial;
  }
  // The whole part is zero, so -0.5 means the same noon as 0.5. Two serials for one moment cannot
  // both round-trip, which keeps this case out of the table.
  EXPECT_EQ(fromOleDate(-0.5), at(1899, 12, 30, 12));
  // A day has 86400000 milliseconds, so this is 0.4 ms after midnight and rounds down to it.
  EXPECT_EQ(fromOleDate(1.0 / 86400000 * 0.4), at(1899, 12, 30));
  EXPECT_EQ(fromOleDate(0.99999999999), at(1899, 12, 31));  // rounds into the next day
  // The first two lie one day outside the limits in the table: -657434 is 1 January 100 and
  // 2958465 is 31 December 9999.
  for (double bad : {-657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(fromOleDate(bad).isValid()) << bad;
  }
  // An invalid date gives 0, which is also the serial of 30 December 1899. The result alone does
  // not tell the two apart.
  EXPECT_EQ(toOleDate(QDateTime()), 0.0);
}

TEST_F(Dates, GeneralDateDropsTheEmptyPart) {
  EXPECT_EQ(generalDate(45000), QStringLiteral("3/15/2023"));
  EXPECT_EQ(generalDate(45000.75), QStringLiteral("3/15/2023 6:00:00 PM"));
  EXPECT_EQ(generalDate(0.5), QStringLiteral("12:00:00 PM"));
  EXPECT_EQ(generalDate(0), QStringLiteral("12:00:00 AM"));
  // The zero whole part drops the date, and the fraction counts forward, so the text equals that
  // of 0.5.
  EXPECT_EQ(generalDate(-0.5), QStringLiteral("12:00:00 PM"));
  EXPECT_EQ(generalDate(1), QStringLiteral("12/31/1899"));
  // The serial lies 0.6 s after midnight and rounds to the nearest second. It therefore shows a
  // time part although it is less than a second from a bare date.
  EXPECT_EQ(generalDate(45000 + 1.0 / 86400 * 0.6), QStringLiteral("3/15/2023 12:00:01 AM"));
  // Beyond the date range the serial is written as a number.
  EXPECT_EQ(generalDate(1e10), QStringLiteral("10000000000"));
  EXPECT_EQ(generalDate(std::numeric_limits<double>::infinity()), QStringLiteral("1.#INF"));
}

TEST_F(Dates, NamedFormats) {
  // The 999 ms must not show: the expected texts stay at second 09 instead of rounding up to 10.
  const QDateTime dt = at(2024, 1, 5, 17, 4, 9, 999);
  const struct {
    const char16_t *pattern;
    const char *text;
  } cases[] = {
      {u"General Date", "1/5/2024 5:04:09 PM"},
      {u"", "1/5/2024 5:04:09 PM"},
      {u"Long Date", "Friday, January 5, 2024"},
      {u"long date", "Friday, January 5, 2024"},
      {u"Short Date", "1/5/2024"},
      {u"Medium Date", "05-Jan-24"},
      {u"Long Time", "5:04:09 PM"},
      {u"Medium Time", "05:04 PM"},
      {u"Short Time", "17:04"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(formatDate(dt, QStringView(c.pattern)), QLatin1String(c.text))
        << QString::fromUtf16(c.pattern).toStdString();
  }
  EXPECT_EQ(formatDate(QDateTime(), u"Long Date"), QString());
}

TEST_F(Dates, CustomTokens) {
  // Day, month, hour, minute and second are all single digits, so padded and unpadded tokens give
  // different texts.
  const QDateTime dt = at(2024, 1, 5, 7, 4, 9);  // a Friday
  const struct {
    const char16_t *pattern;
    const char *text;
  } cases[] = {
      {u"yyyy-mm-dd hh:nn:ss", "2024-01-05 07:04:09"},
      {u"d/m/yy", "5/1/24"},
      {u"ddd dddd", "Fri Friday"},
      {u"mmm mmmm", "Jan January"},
      {u"DD.MM.YYYY", "05.01.2024"},
      {u"h:mm", "7:04"},  // m right after an hour token is minutes
      {u"hh:mm:ss", "07:04:09"},
      {u"mm/dd", "01/05"},
      {u"h:nn AM/PM", "7:04 AM"},
      {u"h:nn am/pm", "7:04 am"},
      {u"h:nn A/P", "7:04 A"},
      {u"h:nn a/p", "7:04 a"},
      {u"h AMPM", "7 AM"},
      {u"w ww q y", "6 1 1 5"},
      {u"ddddd", "1/5/2024"},
      {u"dddddd", "Friday, January 5, 2024"},
      {u"ttttt", "7:04:09 AM"},
      {u"c", "1/5/2024 7:04:09 AM"},
      {u"\"Day\" d", "Day 5"},
      {u"\\d d", "d 5"},
      {u"yyyy;dd", "2024"},
  };
  // "w ww q y" gives 6 1 1 5: Friday is the sixth day counted from Sunday, in week 1, quarter 1,
  // and the fifth day of the year. An m with no hour token before it is the month, as in "mm/dd",
  // and a pattern stops at an unquoted semicolon.
  for (const auto &c : cases) {
    EXPECT_EQ(formatDate(dt, QStringView(c.pattern)), QLatin1String(c.text))
        << QString::fromUtf16(c.pattern).toStdString();
  }
  // On the 12-hour clock hour 0 is written as 12, and noon below stays 12 instead of becoming 0.
  EXPECT_EQ(formatDate(at(2024, 1, 5, 0, 30), u"h:nn AM/PM"), QStringLiteral("12:30 AM"));
  EXPECT_EQ(formatDate(at(2024, 1, 5, 12, 30), u"hh:nn AM/PM"), QStringLiteral("12:30 PM"));
  // 2024 is a leap year, hence day 366. Weeks start on Sunday and week 1 holds 1 January, so
  // Sunday 29 December opens week 53.
  EXPECT_EQ(formatDate(at(2024, 12, 31), u"ww y q"), QStringLiteral("53 366 4"));
}

TEST_F(Dates, RegionalPatternsAndSeparators) {
  Regional r;
  r.shortDate = QStringLiteral("dd.MM.yyyy");
  r.longDate = QStringLiteral("dddd, d. MMMM yyyy");
  r.longTime = QStringLiteral("HH:mm:ss");
  r.dateSeparator = u'.';
  r.timeSeparator = u':';
  r.names = QLocale(QLocale::German, QLocale::Germany);
  setRegional(r);
  const QDateTime dt = at(2024, 3, 5, 17, 4, 9);
  EXPECT_EQ(formatDate(dt, u"General Date"), QStringLiteral("05.03.2024 17:04:09"));
  EXPECT_EQ(formatDate(dt, u"Long Date"), QStringLiteral("Dienstag, 5. März 2024"));
  // The slashes stand for the regional date separator and come out as points, while the month name
  // comes from the names locale.
  EXPECT_EQ(formatDate(dt, u"d/m/yyyy mmmm"), QStringLiteral("5.3.2024 März"));
  // The time is not an exact binary fraction of a day, so this passes only if the way back from
  // the serial rounds to the second.
  EXPECT_EQ(generalDate(toOleDate(dt)), QStringLiteral("05.03.2024 17:04:09"));
}

TEST_F(Dates, RegionalFromLocale) {
  const Regional us = Regional::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(us.decimal, QChar(u'.'));
  EXPECT_EQ(us.thousands, QChar(u','));
  EXPECT_EQ(us.list, QChar(u','));
  EXPECT_EQ(us.currencySymbol, QStringLiteral("$"));
  EXPECT_TRUE(us.currencyFirst);
  EXPECT_EQ(us.currencyDigits, 2);
  EXPECT_FALSE(us.longTime.contains(u't'));  // no time zone in the runtime's time texts
  const Regional de = Regional::fromLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(de.decimal, QChar(u','));
  EXPECT_EQ(de.thousands, QChar(u'.'));
  // The comma is already the decimal separator here, so lists need another character.
  EXPECT_EQ(de.list, QChar(u';'));
  EXPECT_EQ(de.dateSeparator, QChar(u'.'));
  EXPECT_FALSE(de.currencyFirst);
}

}  // namespace
}  // namespace norvik::rt
