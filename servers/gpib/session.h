#pragma once
// The GPIB I/O server's session class QvrNI488: IIO and IIOGpib over an NI-488.2-compatible
// driver library (driver.h), with its initializer (IInitialize). Sessions are made by the
// module's class factory; the I/O manager finds the class through the component category
// "ActiveX I/O for Instruments".
#include "platform/automation/object.h"

#include <QString>
#include <QUuid>

namespace norvik::gpib {

inline const QUuid kSessionClsid{QStringLiteral("{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}")};
inline const QString kProgId = QStringLiteral("QvrIONI488.GPIB.1");
inline const QString kVersionIndependentProgId = QStringLiteral("QvrIONI488.GPIB");

// A new session, closed. Throws ComError ("Could not load NI-488.2 Library.") when the driver
// library cannot be loaded.
ComPtr<IUnknown> createSession();

}  // namespace norvik::gpib
