// In-process registration of the library's classes: a program that links the library creates
// them by ProgID or class id without the module file being registered. The RS-232 control
// registers itself the same way from controls/io.
#include "platform/io/interfaces.h"
#include "platform/io/rs232.h"

#include "platform/components/components.h"

#include <mutex>

namespace norvik::io {

ComPtr<IUnknown> makeClassObject(const QUuid &clsid);

void registerInProcessClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    using components::registerInProcessClass;
    for (const auto &[clsid, progId] :
         std::vector<std::pair<QUuid, QString>>{{kManagerClsid, kManagerProgId},
                                                {kUtilitiesClsid, kUtilitiesProgId},
                                                {kReaderClsid, kReaderProgId},
                                                {kWriterClsid, kWriterProgId},
                                                {kSerialSessionClsid, kSerialSessionProgId},
                                                {kSocketSessionClsid, kSocketSessionProgId}}) {
      const QUuid id = clsid;
      registerInProcessClass(clsid, progId, [id] { return makeClassObject(id); });
    }
    registerInProcessClass(kRs232SettingsClsid, kRs232SettingsProgId,
                           [] { return ComPtr<IUnknown>(createRs232Settings()); });
  });
}

namespace {
// Runs when the library is loaded.
const bool g_registered = (registerInProcessClasses(), true);
}  // namespace

}  // namespace norvik::io
