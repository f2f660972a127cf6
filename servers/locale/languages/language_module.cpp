// The module code shared by the language modules (QvrDiscoveryResJP, ...TW, ...CN): one class,
// described by the linked data set, filed under the discovery control's resource category.
#include "platform/components/module.h"
#include "servers/locale/languages/language_resources.h"

using namespace norvik;
using namespace norvik::locale;

NORVIK_MODULE({
    {.clsid = languageModuleData().clsid,
     .progId = languageModuleData().progId + QStringLiteral(".1"),
     .versionIndependentProgId = languageModuleData().progId,
     .description = languageModuleData().className + QStringLiteral(" Class"),
     .threadingModel = QStringLiteral("Apartment"),
     .categories = {{kDiscoveryCategory, kDiscoveryCategoryDescription}},
     .create =
         [] { return ComPtr<IUnknown>(makeObject<LanguageResources>(languageModuleData())); }},
})
