#pragma once
// Failures of the plotter engine. Each carries the runtime error number that the callers of the
// screen document report (9 subscript out of range, 380 invalid property value, ...), so a caller
// that crosses an automation boundary can pass the number on unchanged (rterr:: names them).
#include "platform/automation/errors.h"

#include <QString>

#include <stdexcept>

namespace norvik::plotter {

class PlotterError : public std::runtime_error {
 public:
  PlotterError(int number, const QString &description);
  int number() const noexcept { return number_; }
  QString description() const { return QString::fromUtf8(what()); }

 private:
  int number_;
};

// The usual description of a runtime error number ("Overflow", "Subscript out of range", ...).
QString errorDescription(int number);

// Throws PlotterError with the usual description of the number.
[[noreturn]] void raise(int number);

}  // namespace norvik::plotter
