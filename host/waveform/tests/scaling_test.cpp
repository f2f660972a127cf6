// Names, source kinds, range preamble, list separator and the chart and read-out arithmetic.
#include "host/waveform/chart_math.h"
#include "host/waveform/scaling.h"
#include "host/waveform/tests/test_support.h"

#include <gtest/gtest.h>

namespace norvik::waveform {
namespace {

// Sources 100 to 198 and 200 to 298 are single digital lines. The first group counts from D0 and
// the second from D8, so 207 gives 207 - 192 = D15. The cases 199 and 299 sit just past each group
// and fall back to "ydata", as 6, 17 and 300 do.
TEST(WaveformNames, ChannelNamesFollowTheSourceTable) {
  const std::pair<int, const char *> cases[] = {
      {0, "ch0"},          {1, "ch1"},     {3, "ch3"},        {4, "ch4"},
      {-2, "ch-2"},        {5, "Math"},    {8, "Pod1"},       {16, "Pod2"},
      {6, "ydata"},        {17, "ydata"},  {100, "Pod1[D0]"}, {105, "Pod1[D5]"},
      {198, "Pod1[D98]"},  {199, "ydata"}, {200, "Pod2[D8]"}, {207, "Pod2[D15]"},
      {298, "Pod2[D106]"}, {299, "ydata"}, {300, "ydata"}};
  for (const auto &[n, name] : cases) EXPECT_EQ(channelName(n), QString::fromLatin1(name)) << n;
}

TEST(WaveformNames, UnitNames) {
  // Codes outside 2 to 6 read as "Volt", which 0, 1 and 7 check on both sides of the table.
  const std::pair<int, const char *> cases[] = {{2, "sec"}, {3, "const"}, {4, "Amps"}, {5, "dB"},
                                                {6, "Hz"},  {0, "Volt"},  {1, "Volt"}, {7, "Volt"}};
  for (const auto &[code, name] : cases)
    EXPECT_EQ(unitName(code), QString::fromLatin1(name)) << code;
}

// The suffix and the digital flag are decided apart: 199, 299 and 450 count as digital but have no
// suffix, while 8.5 is not digital although it lies just above the pod source 8.
TEST(WaveformNames, CaptionSuffixAndDigitalKind) {
  const std::tuple<double, const char *, bool> cases[] = {{1, " - Channel 1", false},
                                                          {4, " - Channel 4", false},
                                                          {5, "", false},
                                                          {0, "", false},
                                                          {8, " - POD 1", true},
                                                          {16, " - POD 2", true},
                                                          {107, " - POD 1 [D7]", true},
                                                          {203, " - POD 2 [D11]", true},
                                                          {199, "", true},
                                                          {299, "", true},
                                                          {450, "", true},
                                                          {8.5, "", false},
                                                          {100, " - POD 1 [D0]", true},
                                                          {198, " - POD 1 [D98]", true}};
  for (const auto &[s, suffix, digital] : cases) {
    EXPECT_EQ(captionSuffix(s), QString::fromLatin1(suffix)) << s;
    EXPECT_EQ(isDigitalSource(s), digital) << s;
  }
}

TEST(WaveformScaling, ScaledXAndY) {
  Preamble p{};
  p[kXreference] = 0;
  p[kXincrement] = 1e-6;
  p[kXorigin] = -0.0005;
  // (500 - 0) x 1e-6 - 0.0005 cancels to zero, where a relative comparison would reject a tiny
  // rounding residue, so this check takes an absolute tolerance.
  EXPECT_NEAR(scaledX(p, 500), 0.0, 1e-18);
  EXPECT_DOUBLE_EQ(scaledX(p, 0), -0.0005);
  p[kYreference] = 128;
  p[kYincrement] = 0.01;
  p[kYorigin] = 0.5;
  // (228 - 128) x 0.01 + 0.5 = 1.5.
  EXPECT_DOUBLE_EQ(scaledY(p, 228), 1.5);
}

TEST(WaveformScaling, RangePreamble) {
  struct Case {
    bool raw, x;
    int32_t first, last;
    int32_t wantFirst, wantLast;
    double wantFlags, wantPoints, wantXorigin;
  };
  // 100 points, Xincrement 1e-6, Xorigin -0.0005.
  const Case cases[] = {
      {true, true, 19, 10, 10, 19, 5, 10, 10 * 1e-6 - 0.0005},
      {true, false, 10, 19, 10, 19, 1, 10, 10 * 1e-6 - 0.0005},
      {false, true, 99, 0, 0, 99, 4, 100, -0.0005},
      {false, false, 40, 40, 40, 40, 0, 1, 40 * 1e-6 - 0.0005},
  };
  for (const Case &c : cases) {
    // The preamble starts with 2 in element 0 and 100 Points, so both must be overwritten to
    // match. Raw counts 1 and the X column 4, which makes 5 for both. Points is last - first + 1,
    // so 10 to 19 gives 10 and 40 to 40 gives 1. The cursors are put in order in place, which is
    // why they are copied out of the const case first.
    Preamble p = test::samplePreamble(100);
    int32_t first = c.first, last = c.last;
    rangePreamble(p, c.raw, c.x, first, last);
    EXPECT_EQ(first, c.wantFirst);
    EXPECT_EQ(last, c.wantLast);
    EXPECT_EQ(p[kDataType], c.wantFlags);
    EXPECT_EQ(p[kPoints], c.wantPoints);
    EXPECT_DOUBLE_EQ(p[kXorigin], c.wantXorigin);
    EXPECT_EQ(p[kSource], 1);
  }
}

TEST(WaveformScaling, ListSeparatorFollowsTheDecimalSeparator) {
  {
    test::RegionalScope comma(true);
    EXPECT_EQ(listSeparator(), QLatin1Char(';'));
  }
  {
    test::RegionalScope point(false);
    EXPECT_EQ(listSeparator(), QLatin1Char(','));
  }
}

TEST(WaveformChart, RowsAndTheSamplesTheyTake) {
  auto ramp = [](std::size_t i) { return double(i); };
  const std::vector<std::size_t> all = chartSamples(3000, ramp);
  ASSERT_EQ(all.size(), 3000u);
  EXPECT_EQ(all[2999], 2999u);
  // Longer records: 1500 runs, each by its lowest and highest sample in their order.
  const std::vector<std::size_t> r4500 = chartSamples(4500, ramp);
  // 4500 samples in 1500 runs make runs of 3. On a rising ramp the first run gives 0 and 2, the
  // second 3 and 5.
  ASSERT_EQ(r4500.size(), 3000u);
  EXPECT_EQ((std::vector<std::size_t>(r4500.begin(), r4500.begin() + 4)),
            (std::vector<std::size_t>{0, 2, 3, 5}));
  EXPECT_EQ(r4500.back(), 4499u);
  // A falling run keeps the order of occurrence; a single spike in a run is never skipped.
  const std::vector<std::size_t> fall =
      chartSamples(4500, [](std::size_t i) { return i == 1234 ? 1e6 : -double(i); });
  // In a falling run the highest sample comes first, so the pair is still 0, 2. The spike at 1234
  // lies in the run 1233 to 1235 and must be kept as its highest sample.
  EXPECT_EQ(fall[0], 0u);
  EXPECT_EQ(fall[1], 2u);
  EXPECT_NE(std::find(fall.begin(), fall.end(), 1234u), fall.end());
  // The interval is a tenth of the count, rounded down, so fewer than 10 rows give 0 and a caller
  // has to expect that.
  EXPECT_EQ(tickInterval(3000), 300);
  EXPECT_EQ(tickInterval(2999), 299);
  EXPECT_EQ(tickInterval(9), 0);
}

TEST(WaveformChart, ReadoutTexts) {
  test::RegionalScope point(false);
  const std::pair<double, const char *> cases[] = {
      {0, "0 n"},       {0.00123, "1.23 m"},   {1500, "1.5 k"},        {2.5e9, "2500000000 "},
      {5, "5 "},        {-0.00123, "-1.23 m"}, {1.23456e-5, "12.3 u"}, {3.14159e-8, "31.4 n"},
      {2.2e6, "2.2 M"}, {999.4, "999 "},       {0.5, "500 m"}};
  // Three significant digits are kept beside a prefix. A value without a prefix still ends in the
  // space, as "5 " does, and 2.5e9 is beyond the largest prefix used here and is written out in
  // full.
  for (const auto &[v, text] : cases) EXPECT_EQ(readoutText(v), QString::fromLatin1(text)) << v;
  // This replaces the settings made by the first scope. Both destructors reset to the defaults,
  // and neither restores what was set before it.
  test::RegionalScope comma(true);
  EXPECT_EQ(readoutText(0.00123), QStringLiteral("1,23 m"));
}

TEST(WaveformChart, ChartValuesKeepFourDigits) {
  // Four significant digits must survive as a number under a decimal comma too, not only under a
  // decimal point.
  test::RegionalScope comma(true);
  EXPECT_DOUBLE_EQ(chartValue(1.23456), 1.235);
  EXPECT_DOUBLE_EQ(chartValue(-0.000123449), -0.0001234);
}

TEST(WaveformChart, PointerPlacementAndDrag) {
  // 100 samples on a plot area from 50 to 550 of a 600 wide chart; pointer labels 11 wide.
  // The tip of sample p sits at the middle of its share: left edge 5p + 47.
  EXPECT_DOUBLE_EQ(pointerLeft(600, 50, 50, 100, 0, 11), 47);
  EXPECT_DOUBLE_EQ(pointerLeft(600, 50, 50, 100, 37, 11), 232);
  // A dragged label reads the sample under its centre: (left + 5.5 - 50) / 500 x 100, halves to even.
  const std::pair<double, int32_t> drags[] = {{47, 0},   {52, 2},   {232, 38}, {44.5, 0},
                                              {-500, 0}, {532, 98}, {540, 99}, {5000, 99}};
  // Placing a label and reading it back are not exact inverses, because the centre falls on a
  // half: left 232, the place of sample 37, gives 187.5 / 5 = 37.5 and reads 38, while left 47
  // gives 0.5 and reads 0. Results are held within 0 to 99, so -500 and 5000 read the end samples.
  for (const auto &[left, p] : drags)
    EXPECT_EQ(draggedPoint(600, 50, 50, left, 11, 100), p) << left;
}

}  // namespace
}  // namespace norvik::waveform
