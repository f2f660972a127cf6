// QvrLocale.so: the resource manager, the resource collection and the empty resource and
// resource-client classes, registered under their ProgIDs by regsvr.
#include "platform/components/module.h"
#include "servers/locale/manager/empty_classes.h"
#include "servers/locale/manager/resource_collection.h"
#include "servers/locale/manager/resource_manager.h"

using namespace norvik::locale;
using norvik::components::factoryOf;

// Each entry ties a CLSID to a class factory and two ProgIDs, for example
// "QvrLocale.ResourceManager" and the versioned "QvrLocale.ResourceManager.1". The manager and the
// collection are "Apartment": they change fonts_ and entries_ without a lock. The two empty
// classes are "Free" and have no data members; giving them state would call for locking or another
// model. No entry names a category, unlike those of the language modules. Mind the similar names:
// kResourcesClsid is the collection, kResourceClsid the empty resource.
NORVIK_MODULE({
    {.clsid = kResourceManagerClsid,
     .progId = kResourceManagerProgId + QStringLiteral(".1"),
     .versionIndependentProgId = kResourceManagerProgId,
     .description = QStringLiteral("QvrResourceManager Class"),
     .threadingModel = QStringLiteral("Apartment"),
     .create = factoryOf<QvrResourceManager>()},
    {.clsid = kResourcesClsid,
     .progId = kResourcesProgId + QStringLiteral(".1"),
     .versionIndependentProgId = kResourcesProgId,
     .description = QStringLiteral("QvrResources Class"),
     .threadingModel = QStringLiteral("Apartment"),
     .create = factoryOf<QvrResources>()},
    {.clsid = kResourceClsid,
     .progId = kResourceProgId + QStringLiteral(".1"),
     .versionIndependentProgId = kResourceProgId,
     .description = QStringLiteral("QvrResource Class"),
     .threadingModel = QStringLiteral("Free"),
     .create = factoryOf<QvrResource>()},
    {.clsid = kResourceClientClsid,
     .progId = kResourceClientProgId + QStringLiteral(".1"),
     .versionIndependentProgId = kResourceClientProgId,
     .description = QStringLiteral("QvrResourceClient Class"),
     .threadingModel = QStringLiteral("Free"),
     .create = factoryOf<QvrResourceClient>()},
})
