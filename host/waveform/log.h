#pragma once
// The logging category of waveform documents and files: norvik.waveform. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.waveform=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWaveform)

namespace norvik::waveform {
NORVIK_COMPONENT_LOG(lcWaveform)
}  // namespace norvik::waveform
