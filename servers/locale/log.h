#pragma once
// The logging category of the localized resources (resource manager, language modules):
// norvik.locale. Steps passed over after a failure are logged there (attempt(), logFailure());
// turn it on with QT_LOGGING_RULES="norvik.locale=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLocale)

namespace norvik::locale {
NORVIK_COMPONENT_LOG(lcLocale)
}  // namespace norvik::locale
