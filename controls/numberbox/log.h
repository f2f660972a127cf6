#pragma once
// The logging category of the numeric entry box: norvik.numberbox. Steps passed over after a
// failure are logged there (attempt(), logFailure()); turn it on with
// QT_LOGGING_RULES="norvik.numberbox=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNumberBox)

namespace norvik::numberbox {
NORVIK_COMPONENT_LOG(lcNumberBox)
}  // namespace norvik::numberbox
