#pragma once
// The logging category of the oscilloscope add-in: norvik.scope. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.scope=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScope)

namespace norvik::scope {
NORVIK_COMPONENT_LOG(lcScope)
}  // namespace norvik::scope
