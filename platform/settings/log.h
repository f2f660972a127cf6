#pragma once
// The logging category of the per-user settings store: norvik.settings. Steps passed over after a
// failure are logged there (attempt(), logFailure()); turn it on with
// QT_LOGGING_RULES="norvik.settings=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace norvik::settings {
NORVIK_COMPONENT_LOG(lcSettings)
}  // namespace norvik::settings
