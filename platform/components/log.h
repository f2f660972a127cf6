#pragma once
// The logging category of the class registry, module loading and regsvr: norvik.components. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.components=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcComponents)

namespace norvik::components {
NORVIK_COMPONENT_LOG(lcComponents)
}  // namespace norvik::components
