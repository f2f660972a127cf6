// The numeric entry box's module file: serves the control class and registers it under its
// ProgID "QvrNumberBoxLib.QvrNumberBox" (regsvr QvrNumberBox.so), so containers create it by name.
#include "controls/numberbox/control/numberbox_object.h"
#include "platform/components/module.h"

NORVIK_MODULE({
    {.clsid = norvik::numberbox::kNumberBoxClsid,
     .progId = norvik::numberbox::kNumberBoxProgId,
     .description = QStringLiteral("QvrNumberBox"),
     .threadingModel = QStringLiteral("Apartment"),
     .create = [] { return norvik::numberbox::createNumberBox(); }},
})
