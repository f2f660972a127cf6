/*
 * Turns a runtime error number into a thrown exception that carries both the number and its usual
 * description as UTF-8 text.
 */
#include "host/plotter/engine/plotter_error.h"

#include "platform/automation/error.h"

namespace norvik::plotter {

PlotterError::PlotterError(int number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number) {}

QString errorDescription(int number) { return runtimeErrorText(number); }

void raise(int number) { throw PlotterError(number, errorDescription(number)); }

}  // namespace norvik::plotter
