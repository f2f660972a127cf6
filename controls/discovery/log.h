#pragma once
// The logging category of the instrument discovery control and its resources: norvik.discovery. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.discovery=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

namespace norvik::discovery {
NORVIK_COMPONENT_LOG(lcDiscovery)
}  // namespace norvik::discovery
