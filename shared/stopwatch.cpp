#include "shared/stopwatch.h"

#include "platform/ui/ui.h"

namespace norvik::modTime {

namespace {
uint32_t g_start = 0;
}

void startStopwatch() { g_start = ui::services().tickCount(); }

double elapsedMs() {
  const uint32_t now = ui::services().tickCount();
  return double(uint32_t(now - g_start));  // modulo 2^32
}

void delay(int32_t ms) {
  startStopwatch();
  // Waits on the seam's sleep instead of spinning: no window events run either way, and the
  // wait ends as soon as the clock has gone past the given time.
  for (double elapsed = elapsedMs(); elapsed <= ms; elapsed = elapsedMs())
    ui::services().sleep(uint32_t(double(ms) - elapsed) + 1);
}

}  // namespace norvik::modTime
