#pragma once
// The logging category of screen documents: the HP-GL/2 and PCL engines and the plotter document: norvik.plotter. Steps passed over after a failure are logged there
// (attempt(), logFailure()); turn it on with QT_LOGGING_RULES="norvik.plotter=true".
#include "platform/automation/attempt.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlotter)

namespace norvik::plotter {
NORVIK_COMPONENT_LOG(lcPlotter)
}  // namespace norvik::plotter
