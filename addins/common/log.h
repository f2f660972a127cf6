#pragma once
// The logging category of the layer every add-in shares (contract, setup file, find-instrument
// window, module exports): norvik.addin. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.addin=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

namespace norvik::addin {
const QLoggingCategory &lcAddin();
NORVIK_COMPONENT_LOG(lcAddin)
}  // namespace norvik::addin
