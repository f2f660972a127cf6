// Family values of the Kesta build.
#include "addins/scope/core/family.h"

namespace norvik::scope {

// Holds the Kesta values in one object, created on the first call and shared with later callers
// through the returned reference.
const Family &kestaFamily() {
  // Models and channels match by position, three two-channel entries before three four-channel
  // ones: KS7022 is third and has 2, KS7504 is fourth and has 4.
  static const Family f{
      .deliverable = QStringLiteral("qvrNVKesta"),
      .menuName = QStringLiteral("Quelvar Kesta Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Kesta Series"),
      .major = 0,
      .minor = 0,
      .revision = 156,
      .typeLib = QUuid(QStringLiteral("{2DF49954-1CD2-4F1B-B714-6DEEF295630B}")),
      .clsid = QUuid(QStringLiteral("{81B48615-4113-4364-964D-605027102851}")),
      .iid = QUuid(QStringLiteral("{00AE60A0-764F-464E-9D84-8574306CA17F}")),
      .typeLibDescription = QStringLiteral("Norvik 4.2 Add-in for Quelvar Kesta Series"),
      .models = QStringLiteral("KS7002,KS7012,KS7022,KS7504,KS7514,KS7524"),
      .channels = QStringLiteral("2,2,2,4,4,4"),
      .longPointList = false,
      .scopeClsid = QUuid(QStringLiteral("{0F0213C2-B04C-4637-A854-076D4BCB600F}")),
      .formName = QStringLiteral("FNVdlgKesta"),
  };
  return f;
}

}  // namespace norvik::scope
