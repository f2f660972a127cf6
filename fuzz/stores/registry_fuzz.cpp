// The component registry ("registry.json") as another program may have left it: lookups by
// ProgID, class id and category, and a registration on top of it.
#include "fuzz/fuzz_file.h"
#include "platform/automation/error.h"
#include "platform/components/components.h"

#include <cstdlib>

using namespace norvik;
using namespace norvik::components;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("XDG_CONFIG_HOME", QFile::encodeName(fuzzFolder()).constData(), 1);
  QDir().mkpath(fuzzFolder() + QStringLiteral("/Quelvar"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  fuzzFile(QStringLiteral("Quelvar/registry.json"), data, size);
  const QUuid scope{QStringLiteral("{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}")};
  const QUuid ioServers{QStringLiteral("{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}")};
  if (const auto clsid = clsidFromProgId(u"QvrIONI488.GPIB")) classInfo(*clsid);
  classInfo(scope);
  progIdFromClsid(scope);
  for (const QUuid &c : classesOfCategory(ioServers)) classInfo(c);
  categoryDescription(ioServers);
  if (size && (data[0] & 1)) {
    try {
      registerClass(
          ClassInfo{scope, QStringLiteral("Fuzz.Class"), QStringLiteral("/nonexistent/m.so")});
    } catch (const ComError &) {
      // a registry that cannot be written is reported
    }
  }
  return 0;
}
