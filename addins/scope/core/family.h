#pragma once
// The values that make one family build of the oscilloscope add-in: names, version, class
// identities and the built-in model table.
#include <QString>
#include <QUuid>

namespace norvik::scope {

struct Family {
  QString deliverable;  // module name, "qvrNVFenwy"; the ProgID is deliverable + ".INorvik"
  QString menuName;  // family name: menu name, settings key part, address value name, .ini section
  QString defaultKey;  // settings key before the host hands its own
  int major = 0, minor = 0, revision = 0;
  QUuid typeLib, clsid, iid;
  QString typeLibDescription;
  QString models;              // built-in model list, comma-separated
  QString channels;            // analog channel counts, one per model
  bool longPointList = false;  // "2M", "5M", "8M" after "1M" in the dialog's list
  int setupBufferBytes = 50000;
  QUuid scopeClsid;              // the public scope session class, ProgID deliverable + ".CScope"
  bool ver52BeforeVer3 = false;  // IsVer52 takes the slot (and dispatch id) before IsVer3
};

// The family profiles of the builds (addins/scope/builds).
const Family &fenwyFamily();
const Family &lumarFamily();
const Family &kestaFamily();

// The family of the module this code is built into (its exports define it).
const Family &buildFamily();

}  // namespace norvik::scope
