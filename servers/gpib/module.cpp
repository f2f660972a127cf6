// The module file QvrNI488.so: the GPIB I/O server's session class, filed under the component
// category through which the I/O manager finds GPIB servers.
#include "platform/components/module.h"
#include "platform/io/gpib_servers.h"
#include "servers/gpib/session.h"

NORVIK_MODULE({
    {.clsid = norvik::gpib::kSessionClsid,
     .progId = norvik::gpib::kProgId,
     .versionIndependentProgId = norvik::gpib::kVersionIndependentProgId,
     .description = QStringLiteral("QvrNI488 Class"),
     .threadingModel = QStringLiteral("Both"),
     .categories = {{norvik::io::gpib::kIoServersCategory,
                     norvik::io::gpib::kIoServersCategoryName}},
     .create = [] { return norvik::gpib::createSession(); }},
})
