#pragma once
// The logging category of the helpers compiled into the host and the add-ins (error handler,
// temporary files, file dialogs): norvik.shared. Steps passed over after a failure are logged
// there (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.shared=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShared)

namespace norvik::shared {
NORVIK_COMPONENT_LOG(lcShared)
}  // namespace norvik::shared
