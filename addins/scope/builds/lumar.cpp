// Family values of the Lumar build.
#include "addins/scope/core/family.h"

namespace norvik::scope {

// Describes the Lumar build as plain data, with the long point list and the ver52BeforeVer3 switch
// turned on; members left out here keep the defaults of Family.
const Family &lumarFamily() {
  // Designated initializers must follow the order in which Family declares its members, so a new
  // value has to go in at its declared place. Channels pair with models by position: LM3072 is
  // eighth with 2, LM3504 ninth with 4.
  static const Family f{
      .deliverable = QStringLiteral("qvrNVLumar"),
      .menuName = QStringLiteral("Quelvar Lumar Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Lumar Series"),
      .major = 0,
      .minor = 0,
      .revision = 145,
      .typeLib = QUuid(QStringLiteral("{BD5431B2-ECF4-4697-A2E5-E3A3E34A77E0}")),
      .clsid = QUuid(QStringLiteral("{DB8E6FC1-B637-4F28-82F1-AE55A9F6D5B9}")),
      .iid = QUuid(QStringLiteral("{5DEF7458-7195-4C71-AB1C-0BE3202E6D59}")),
      .typeLibDescription = QStringLiteral("Norvik 4.2 Add-in for Quelvar Lumar Series"),
      .models =
          QStringLiteral("LM3002,LM3012,LM3022,LM3032,LM3042,LM3052,LM3062,LM3072,LM3504,LM3514,"
                         "LM3524,LM3534,LM3544,LM3554,LM3564,LM3574,LM3584,LM3594,LM3604"),
      .channels = QStringLiteral("2,2,2,2,2,2,2,2,4,4,4,4,4,4,4,4,4,4,4"),
      .longPointList = true,
      .scopeClsid = QUuid(QStringLiteral("{56CC97E8-B098-4F04-8586-AAF0FC3CE357}")),
      .ver52BeforeVer3 = true,
      .formName = QStringLiteral("FNVdlgMsoDso"),
  };
  return f;
}

}  // namespace norvik::scope
