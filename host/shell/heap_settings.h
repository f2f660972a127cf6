// How the program's heap treats the large arrays of captured and loaded waveforms.
#pragma once

#include <malloc.h>

namespace norvik::host {

// Captured and loaded waveforms are arrays of tens of megabytes. Served from the heap and kept
// there after release, the next capture or file reuses pages already mapped instead of faulting in
// fresh ones, which costs more than the transfer or the parse itself. Closing large documents
// gives the memory back to the system through a deferred trim.
inline constexpr int kMmapThreshold = 512 << 20;
inline constexpr int kTrimThreshold = 1024 << 20;

inline void keepLargeBlocksInHeap() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace norvik::host
