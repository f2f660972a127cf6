// Setup files (".scp"): header fields and the learn string, as the add-in opens them.
#include "addins/common/setup_file.h"
#include "fuzz/fuzz_file.h"
#include "platform/automation/error.h"

using namespace norvik;
using namespace norvik::addin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const QString path = fuzzFile(QStringLiteral("s.scp"), data, size);
  CSetupFile::isACompatibleFile(path);
  CSetupFile setup;
  try {
    setup.readFrom(path);
  } catch (const ComError &) {
    return 0;  // refused: the reader says why
  }
  return 0;
}
