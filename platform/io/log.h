#pragma once
// The logging category of the instrument I/O library: sessions, transports, discovery, remote I/O managers: norvik.io. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.io=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcIo)

namespace norvik::io {
NORVIK_COMPONENT_LOG(lcIo)
}  // namespace norvik::io
