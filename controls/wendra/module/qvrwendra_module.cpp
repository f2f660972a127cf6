// The general purpose I/O control's module file: serves the control "QvrWendraLib.QvrWendra" and
// its two property pages, registered with regsvr QvrWendra.so.
#include "controls/wendra/control/pages.h"
#include "controls/wendra/control/wendra_object.h"
#include "platform/components/module.h"

// Hands the module macro a table of three classes, the control first and its two property pages
// after it. An entry pairs a class id with a function that creates the object, so setting up the
// table builds no widget; that happens when the function is called. All three are marked
// Apartment, COM's model in which an object is called on the thread that created it.
NORVIK_MODULE({
    {.clsid = norvik::wendra::kWendraClsid,
     .progId = norvik::wendra::kWendraProgId,
     .description = norvik::wendra::kWendraDescription,
     .threadingModel = QStringLiteral("Apartment"),
     .create = [] { return norvik::wendra::createWendra(); }},
    {.clsid = norvik::wendra::kSessionPropertiesClsid,
     .progId = QStringLiteral("QvrWendraLib.SessionProperties"),
     .description = QStringLiteral("SessionProperties"),
     .threadingModel = QStringLiteral("Apartment"),
     .create = [] { return norvik::wendra::createSessionPropertiesPage(); }},
    {.clsid = norvik::wendra::kInstrumentCommPageClsid,
     .progId = QStringLiteral("QvrWendraLib.InstrumentCommPage"),
     .description = QStringLiteral("InstrumentCommPage"),
     .threadingModel = QStringLiteral("Apartment"),
     .create = [] { return norvik::wendra::createInstrumentCommPage(); }},
})
