// The error utilities' module file: serves ZKError and ErrorFormatting and registers them under
// their ProgIDs (regsvr ZKErrorUtilities.so), so other programs create them by name.
#include "platform/components/module.h"
#include "servers/errors/errors.h"

NORVIK_MODULE({
    {.clsid = norvik::errors::kZKErrorClsid,
     .progId = norvik::errors::kZKErrorProgId,
     .versionIndependentProgId = norvik::errors::kZKErrorVersionIndependentProgId,
     .description = norvik::errors::kZKErrorDescription,
     .threadingModel = QStringLiteral("Apartment"),
     .create = [] { return norvik::ComPtr<norvik::IUnknown>(norvik::errors::newZKError()); }},
    {.clsid = norvik::errors::kErrorFormattingClsid,
     .progId = norvik::errors::kErrorFormattingProgId,
     .versionIndependentProgId = norvik::errors::kErrorFormattingVersionIndependentProgId,
     .description = norvik::errors::kErrorFormattingDescription,
     .threadingModel = QStringLiteral("Apartment"),
     .create =
         [] { return norvik::ComPtr<norvik::IUnknown>(norvik::errors::newErrorFormatting()); }},
})
