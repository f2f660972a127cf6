#pragma once
// modTime: a millisecond stopwatch and a busy wait on the UI seam's 32-bit tick clock.
#include <cstdint>

namespace norvik::modTime {

// Stores the clock as the start (one start per program or add-in).
void startStopwatch();
// Milliseconds since the last start, across the clock's 32-bit wrap.
double elapsedMs();
// Restarts the stopwatch and waits until more than `ms` milliseconds have passed, without
// letting window events run.
void delay(int32_t ms);

}  // namespace norvik::modTime
