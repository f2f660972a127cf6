#pragma once
// The logging category of the error utilities: norvik.errors. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.errors=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcErrors)

namespace norvik::errors {
NORVIK_COMPONENT_LOG(lcErrors)
}  // namespace norvik::errors
