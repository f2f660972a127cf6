#pragma once
// The logging category of the GPIB I/O server: norvik.gpib. Steps passed over after a failure are
// logged there (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.gpib=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcGpib)

namespace norvik::gpib {
NORVIK_COMPONENT_LOG(lcGpib)
}  // namespace norvik::gpib
