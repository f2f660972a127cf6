/*
 * Logs a failed step with the text of the exception being handled; the location overload builds a
 * step name and hands it to the other one.
 */
#include "platform/automation/attempt.h"

#include <QDebug>

#include <cstring>

namespace norvik {

namespace {
// Rethrows the current exception to learn its type; with none being handled, the bare throw would
// end the program.
QString currentError() {
  try {
    throw;
  } catch (const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("an exception that is no std::exception");
  }
}
}  // namespace

void logFailure(const QLoggingCategory &category, const char *step) noexcept {
  if (!category.isInfoEnabled()) return;
  QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote()
      << "passed over the failed step" << step << "-" << currentError();
}

void logFailure(const QLoggingCategory &category, const SourceLocation &where) noexcept {
  // Tested here as well, so that a disabled category costs no string building.
  if (!category.isInfoEnabled()) return;
  const char *file = std::strrchr(where.file_name(), '/');
  const QString step = QStringLiteral("%1 (%2:%3)")
                           .arg(QString::fromLatin1(where.function_name()),
                                QString::fromLatin1(file ? file + 1 : where.file_name()))
                           .arg(where.line());
  logFailure(category, step.toUtf8().constData());
}

}  // namespace norvik
