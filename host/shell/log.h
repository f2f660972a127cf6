#pragma once
// The logging category of the host program: main window, add-in manager, capture and delivery: norvik.host. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.host=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace norvik::host {
NORVIK_COMPONENT_LOG(lcHost)
}  // namespace norvik::host
