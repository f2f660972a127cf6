#include "shared/stopwatch.h"

#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

using namespace norvik::modTime;

TEST(Stopwatch, ElapsedCountsAcrossTheClockWrap) {
  norvik::test::ScopedScriptedUi ui;
  ui.setTick(0xFFFFFF00u);
  startStopwatch();
  ui.advance(0x180);
  EXPECT_EQ(elapsedMs(), 384.0);
  ui.advance(16);
  EXPECT_EQ(elapsedMs(), 400.0);
}

TEST(Stopwatch, DelayWaitsOnTheFakeClockUntilPastTheTime) {
  norvik::test::ScopedScriptedUi ui;
  for (int ms : {0, 1, 100, 500}) {
    const uint32_t before = ui.tickCount();
    delay(ms);
    EXPECT_EQ(ui.tickCount() - before, uint32_t(ms + 1)) << ms;  // strictly more than ms
  }
  EXPECT_EQ(ui.doEventsCalls, 0);  // no window events during a delay
  const uint32_t before = ui.tickCount();
  delay(-5);
  EXPECT_EQ(ui.tickCount(), before);
}

TEST(Stopwatch, DelayRestartsTheStopwatch) {
  norvik::test::ScopedScriptedUi ui;
  startStopwatch();
  ui.advance(1000);
  delay(20);
  EXPECT_EQ(elapsedMs(), 21.0);
}

TEST(Stopwatch, DelayAlsoEndsWhenTheClockRunsByItself) {
  norvik::test::ScopedScriptedUi ui;
  ui.setTickStep(3);
  const uint32_t before = ui.tickCount();
  delay(50);
  EXPECT_GT(ui.tickCount() - before, 50u);
}
