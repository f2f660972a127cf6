#include "host/plotter/engine/plotter_error.h"

namespace norvik::plotter {

PlotterError::PlotterError(int number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number) {}

QString errorDescription(int number) {
  switch (number) {
    case err::InvalidProcedureCall:
      return QStringLiteral("Invalid procedure call or argument");
    case err::Overflow:
      return QStringLiteral("Overflow");
    case err::OutOfMemory:
      return QStringLiteral("Out of memory");
    case err::SubscriptOutOfRange:
      return QStringLiteral("Subscript out of range");
    case err::DivisionByZero:
      return QStringLiteral("Division by zero");
    case err::TypeMismatch:
      return QStringLiteral("Type mismatch");
    case err::ObjectNotSet:
      return QStringLiteral("Object variable or With block variable not set");
    case err::InvalidPropertyValue:
      return QStringLiteral("Invalid property value");
    default:
      return QStringLiteral("Application-defined or object-defined error");
  }
}

void raise(int number) { throw PlotterError(number, errorDescription(number)); }

}  // namespace norvik::plotter
