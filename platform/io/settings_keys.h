#pragma once
// The settings key of the I/O library: serial port paths, the LAN resource list and the
// broadcast search of VXI-11 instruments are kept under it.
namespace norvik::io {

inline constexpr const char *kIoSettingsKey = "Quelvar\\QvrIOUtils";

}  // namespace norvik::io
