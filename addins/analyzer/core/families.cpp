// What the analyzer add-ins share beside the families' own tables (builds/).
#include "addins/analyzer/core/analyzer.h"
#include "platform/io/io_error.h"

namespace norvik::analyzer {

QString errorText(const std::exception &e) {
  if (auto *ce = dynamic_cast<const ComError *>(&e)) return ce->info().description;
  if (auto *io = dynamic_cast<const io::IoError *>(&e)) return io->message();
  return QString::fromLocal8Bit(e.what());
}

}  // namespace norvik::analyzer
