#pragma once
// The host program's own version.
namespace norvik::host {
inline constexpr int kVersionMajor = 4;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionRevision = 0;
}  // namespace norvik::host
