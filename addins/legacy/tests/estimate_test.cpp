// The transfer-time estimate the Kelpa and Jorvo add-ins show before a maximal transfer: seconds
// from the interface table, and the message the user may cancel.
#include "addins/legacy/core/legacy.h"
#include "platform/ui/ui.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::legacy;

namespace {

TEST(LegacyEstimate, SecondsFollowTheInterfaceTable) {
  const struct {
    int32_t points, baud;
    bool serial;
    int32_t seconds;
  } rows[] = {
      // LAN and GPIB: 65 us per point and half a second; 10 000 points = 1.15 s.
      {10000, 0, false, 1},
      {100000, 0, false, 7},        // 6.5 + 0.5
      {4000000, 9600, false, 260},  // 260.5 rounds to the even 260
      // Serial: three seconds plus a rate per point chosen by the baud rate, bounds inclusive.
      {1000, 0, true, 6},        // 3 + 2.5
      {1000, 1500, true, 6},     // 5.5 rounds to the even 6
      {1000, 3000, true, 6},     // still 0.0025
      {1000, 3001, true, 5},     // 3 + 2.35
      {1000, 11000, true, 5},    // 5.35
      {1000, 11001, true, 4},    // 3 + 1.185
      {1000, 24000, true, 4},    // 4.185
      {1000, 24001, true, 4},    // 3 + 0.7
      {10000, 48000, true, 10},  // 3 + 7
      {10000, 48001, true, 8},   // 3 + 5.4
      {10000, 96000, true, 8},
      {10000, 96001, true, 10},  // above the table: 0.0007
      {10000, -1, true, 10},     // a negative rate likewise
      {2000, 0, true, 8},        // 3 + 5 = 8
      {500, 0, true, 4},         // 3 + 1.25 = 4.25
  };
  for (const auto &r : rows)
    EXPECT_EQ(MUtilities::estimateSeconds(r.points, QStringLiteral("x"), r.baud, r.serial),
              r.seconds)
        << r.points << " points at " << r.baud << (r.serial ? " baud" : " (not serial)");
}

TEST(LegacyEstimate, LongTransfersAskAndCancelAborts) {
  test::ScopedScriptedUi ui;
  // A module file in the test's folder: the Kelpa build writes its support log beside it.
  LegacyModule m(kelpaFamily(),
                 test::makeTempDir(QStringLiteral("module")) + QStringLiteral("/qvrNVKelpa.so"));
  const QString lan = QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET");

  // Under six seconds: no question, no abort.
  bool abort = true;
  MUtilities::timeForWaveform(m, 50000, lan, false, abort);
  EXPECT_FALSE(abort);
  EXPECT_TRUE(ui.messageBoxes.empty());

  // 62 500 points over LAN take 4.56 s, doubled for an averaged source: 10 s (half to even).
  ui.answerMessageBox(ui::vbOK);
  MUtilities::timeForWaveform(m, 62500, lan, true, abort);
  EXPECT_FALSE(abort);
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt,
            QStringLiteral("Loading the data will take approximately 10 seconds \r\n\r\n"
                           "There are 62.5 thousand points available."));
  EXPECT_EQ(ui.messageBoxes[0].style, ui::vbInformation | ui::vbOKCancel);
  EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));

  // Minutes round up past twenty seconds; millions read with one decimal. 3 M points at
  // 9600 baud: 3 + 7050 s = 117 min 33 s.
  const QString com = QStringLiteral("COM1::BAUD=9600");
  ui.answerMessageBox(ui::vbCancel);
  MUtilities::timeForWaveform(m, 3000000, com, false, abort);
  EXPECT_TRUE(abort);
  ASSERT_EQ(ui.messageBoxes.size(), 2u);
  EXPECT_EQ(ui.messageBoxes[1].prompt,
            QStringLiteral("Loading the data will take approximately 118 Minutes \r\n\r\n"
                           "There are 3.0 million points available."));
}

}  // namespace
