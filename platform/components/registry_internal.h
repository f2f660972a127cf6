#pragma once
// Inside the components library: the registry file's contents and its transactions.
#include "platform/components/components.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace norvik::components {

struct Category {
  QString description;
  std::vector<QUuid> classes;  // in the order they were filed
};

struct RegistryData {
  std::map<QString, ClassInfo> classes;    // CLSID text -> class
  std::map<QString, QString> progIds;      // ProgID as registered -> CLSID text
  std::map<QString, Category> categories;  // CATID text -> category
  QHash<QString, QString> progIdIndex;     // case-folded ProgID -> CLSID text

  void reindex();
  void removeClass(const QUuid &clsid);
  void setProgId(const QString &progId, const QUuid &clsid);
};

// Calls fn with the current contents (re-read first when the file changed, or always when
// forceReread).
void readRegistry(const std::function<void(const RegistryData &)> &fn, bool forceReread = false);
// Read-modify-write under the registry's lock file; the file is replaced atomically.
void updateRegistry(const std::function<void(RegistryData &)> &fn);

// Registry-file answers only (no in-process classes); a miss re-reads the file once.
std::vector<QUuid> registeredClassesOfCategory(const QUuid &catid);
std::optional<QUuid> registeredClsidFromProgId(QStringView progId);
QString registeredProgIdFromClsid(const QUuid &clsid);

}  // namespace norvik::components
