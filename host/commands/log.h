#pragma once
// The commands log through the host's category, norvik.host (see host/shell/log.h).
#include "host/shell/log.h"

namespace norvik::hostcmd {
NORVIK_COMPONENT_LOG(lcHost)
}  // namespace norvik::hostcmd
