#pragma once
// RS-232 settings: the settings object (baud rate, parity, data bits, handshake, as codes). The
// control that edits them on screen is in controls/io.
#include "platform/io/interfaces.h"

namespace norvik::io {

// Defaults of a new settings object: 9600 baud, parity 1 (none), 8 data bits, handshake 1 (none).
ComPtr<IRS232Settings> createRs232Settings();

}  // namespace norvik::io
