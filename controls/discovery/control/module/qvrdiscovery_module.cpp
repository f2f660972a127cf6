// The discovery control's module file: serves QvrDiscoveryCtl ("QvrDiscovery.QvrDiscoveryCtl") and
// CIOSettings ("QvrDiscovery.CIOSettings"), registered with regsvr QvrDiscovery.so.
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/components/module.h"

// Lists the two classes the module serves, each with its ids, threading model and a factory that
// makes a new object per call; the settings factory converts its ICIOSettings pointer to IUnknown,
// which createDiscoveryControl already returns.
NORVIK_MODULE({
    {.clsid = norvik::discovery::kDiscoveryCtlClsid,
     .progId = norvik::discovery::kDiscoveryCtlProgId,
     .description = QStringLiteral("QvrDiscoveryCtl"),
     .threadingModel = QStringLiteral("Apartment"),
     .create = [] { return norvik::discovery::createDiscoveryControl(); }},
    {.clsid = norvik::discovery::kIOSettingsClsid,
     .progId = norvik::discovery::kIOSettingsProgId,
     .description = QStringLiteral("CIOSettings"),
     .threadingModel = QStringLiteral("Apartment"),
     .create =
         [] { return norvik::ComPtr<norvik::IUnknown>(norvik::discovery::CIOSettings::create()); }},
})
