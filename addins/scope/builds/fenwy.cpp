// Family values of the Fenwy build.
#include "addins/scope/core/family.h"

namespace norvik::scope {

// Supplies the constant values that set the Fenwy build apart, from names and version to class
// identifiers and model list. It names no strategies or measurement set, so those keep the
// defaults of Family.
const Family &fenwyFamily() {
  // The models and channels lists pair up by position, so an entry added to one needs its partner
  // at the same place in the other: FW5132 is 14th and has 2 channels, FW5504 is 15th and has 4.
  static const Family f{
      .deliverable = QStringLiteral("qvrNVFenwy"),
      .menuName = QStringLiteral("Quelvar Fenwy Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Fenwy Series"),
      .major = 1,
      .minor = 2,
      .revision = 38,
      .typeLib = QUuid(QStringLiteral("{97C51CB4-6E6E-4FC7-8557-E574C362768A}")),
      .clsid = QUuid(QStringLiteral("{D1EC8B51-7FE1-475B-95DB-74DAF6F86F91}")),
      .iid = QUuid(QStringLiteral("{CCCB3CEB-0C4A-4878-AEBF-0B19B4B0B3BC}")),
      .typeLibDescription = QStringLiteral("Norvik 4.2 Add-in for Quelvar Fenwy Series"),
      .models =
          QStringLiteral("FW5002,FW5012,FW5022,FW5032,FW5042,FW5052,FW5062,FW5072,FW5082,FW5092,"
                         "FW5102,FW5112,FW5122,FW5132,FW5504,FW5514,FW5524,FW5534,FW5544,FW5554,"
                         "FW5564,FW5574,FW5584,FW5594,FW5604,FW5614,FW5624,FW5634,FW5644,FW5654"),
      .channels = QStringLiteral("2,2,2,2,2,2,2,2,2,2,2,2,2,2,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4"),
      .longPointList = false,
      .scopeClsid = QUuid(QStringLiteral("{C20BF6CA-BC42-4C89-80C4-F9FC5EDAD0FE}")),
  };
  return f;
}

}  // namespace norvik::scope
