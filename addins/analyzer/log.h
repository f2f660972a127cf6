#pragma once
// The logging category of the analyzer add-ins: norvik.analyzer. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.analyzer=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAnalyzer)

namespace norvik::analyzer {
NORVIK_COMPONENT_LOG(lcAnalyzer)
}  // namespace norvik::analyzer
