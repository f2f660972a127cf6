#pragma once
// The logging category of the general purpose I/O control: norvik.wendra. Steps passed over after
// a failure are logged there (attempt(), logFailure()); turn it on with
// QT_LOGGING_RULES="norvik.wendra=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWendra)

namespace norvik::wendra {
NORVIK_COMPONENT_LOG(lcWendra)
}  // namespace norvik::wendra
