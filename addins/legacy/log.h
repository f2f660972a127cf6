#pragma once
// The logging category of the older oscilloscope and modulation-domain analyzer add-ins: norvik.legacy. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.legacy=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLegacy)

namespace norvik::legacy {
NORVIK_COMPONENT_LOG(lcLegacy)
}  // namespace norvik::legacy
