// What the analyzer add-ins share beside the families' own tables (builds/).
#include "addins/analyzer/core/analyzer.h"
#include "platform/io/io_error.h"
#include "platform/ui/ui.h"

namespace norvik::analyzer {

// Turns caught exceptions into text for the user: ComError and IoError give their own description,
// and other exceptions their what() text read as local 8-bit.
QString errorText(const std::exception &e) {
  if (auto *ce = dynamic_cast<const ComError *>(&e)) return ce->info().description;
  if (auto *io = dynamic_cast<const io::IoError *>(&e)) return io->message();
  return QString::fromLocal8Bit(e.what());
}

// Only logs and tells the user; stopping the capture is left to the caller, as capture::ostel does
// by setting Cancel.
void reportCut(const QString &what, const QString &address, const std::exception &e) {
  qCWarning(lcAnalyzer) << what << "from" << address << "cut:" << e.what();
  ui::msgBox(QStringLiteral("The ") + what + QStringLiteral(" from ") + address +
                 QStringLiteral(" did not arrive whole.\r\n") + errorText(e),
             ui::vbCritical, kTitle);
}

}  // namespace norvik::analyzer
