#pragma once
// The logging category of the automation layer (objects, calls by name, errors):
// norvik.automation. Its code logs with norvik::logFailure(lcAutomation(), step).
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAutomation)
