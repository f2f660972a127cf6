// The module file QvrIOUtils: registers the I/O library's classes and the RS-232 control in the
// per-user registry (regsvr) and serves them to programs that do not link the libraries.
#include "platform/components/module.h"
#include "platform/io/interfaces.h"
#include "controls/io/rs232_control.h"
#include "platform/io/rs232.h"

namespace norvik::io {
// The declaration is repeated here by hand, so its name, namespace and parameter must match the
// definition, or the module fails to link.
ComPtr<IUnknown> makeClassObject(const QUuid &clsid);
}

namespace {
using norvik::io::makeClassObject;
// Turns a class id into a factory that creates nothing until it is called. The lambda keeps its
// own copy of the id, so the factory does not depend on how long the argument lives.
norvik::components::Factory of(const QUuid &clsid) {
  return [clsid] { return makeClassObject(clsid); };
}
}  // namespace

// Six entries name their class id twice, in clsid and in the call to of(). The two must agree, or
// a request for one class would be answered with an object of another. The last two entries have
// creation functions of their own and bypass makeClassObject; the settings one converts its result
// to IUnknown explicitly.
NORVIK_MODULE({
    {.clsid = norvik::io::kManagerClsid,
     .progId = norvik::io::kManagerProgId,
     .description = QStringLiteral("QvrIOManager Class"),
     .create = of(norvik::io::kManagerClsid)},
    {.clsid = norvik::io::kUtilitiesClsid,
     .progId = norvik::io::kUtilitiesProgId,
     .description = QStringLiteral("QvrUtilsObject Class"),
     .create = of(norvik::io::kUtilitiesClsid)},
    {.clsid = norvik::io::kReaderClsid,
     .progId = norvik::io::kReaderProgId,
     .description = QStringLiteral("QvrRead Class"),
     .create = of(norvik::io::kReaderClsid)},
    {.clsid = norvik::io::kWriterClsid,
     .progId = norvik::io::kWriterProgId,
     .description = QStringLiteral("QvrWrite Class"),
     .create = of(norvik::io::kWriterClsid)},
    {.clsid = norvik::io::kSerialSessionClsid,
     .progId = norvik::io::kSerialSessionProgId,
     .description = QStringLiteral("SerialIO Class"),
     .create = of(norvik::io::kSerialSessionClsid)},
    {.clsid = norvik::io::kSocketSessionClsid,
     .progId = norvik::io::kSocketSessionProgId,
     .description = QStringLiteral("SocketIO Class"),
     .create = of(norvik::io::kSocketSessionClsid)},
    {.clsid = norvik::io::kRs232SettingsClsid,
     .progId = norvik::io::kRs232SettingsProgId,
     .description = QStringLiteral("RS232Settings Class"),
     .create = [] { return norvik::ComPtr<norvik::IUnknown>(norvik::io::createRs232Settings()); }},
    {.clsid = norvik::io::kRs232ControlClsid,
     .progId = norvik::io::kRs232ControlProgId,
     .description = QStringLiteral("QvrRS232Ctl Class"),
     .create = [] { return norvik::io::createRs232Control(); }},
})
