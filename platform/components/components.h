#pragma once
// Components: the per-user class registry, creation of objects by ProgID or CLSID, and
// component categories.
//
// The registry is one JSON file, $XDG_CONFIG_HOME/Quelvar/registry.json (~/.config when the
// variable is unset): classes (CLSID -> module path, threading model, ProgIDs, description),
// ProgIDs (-> CLSID) and categories (CATID -> description and member classes). Writes go through
// a lock file and a temporary file renamed over the old one, so another process (regsvr) may
// register while a program runs; a lookup notices a changed file and re-reads it, and a lookup
// that misses re-reads it once more before it fails.
//
// Classes implemented in a library linked into the program register in process
// (registerInProcessClass); creation by ProgID or CLSID finds them before the registry.
#include "platform/automation/error.h"
#include "platform/automation/object.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace norvik::components {

struct ClassInfo {
  QUuid clsid;
  QString progId = {};                                   // e.g. "QvrIONI488.GPIB.1"
  QString modulePath = {};                               // absolute path of the module file
  QString threadingModel = QStringLiteral("Apartment");  // "Apartment", "Both", "Free"
  QString description = {};
  QString versionIndependentProgId = {};  // e.g. "QvrIONI488.GPIB"
  bool operator==(const ClassInfo &) const = default;
};

// Text form of a CLSID as the registry writes it: braces, upper-case hex digits.
QString clsidText(const QUuid &clsid);
// A CLSID from its text in braces, hex digits in any case; nullopt when malformed.
std::optional<QUuid> parseClsid(QStringView text);

QString registryPath();

// ---- Registry -------------------------------------------------------------------------------
// Writers throw ComError (REGDB_E_WRITEREGDB, with the reason) when the file cannot be written.

// Adds or replaces a class; its ProgIDs now name it (a ProgID held by another class moves).
void registerClass(const ClassInfo &info);
// Removes a class, the ProgIDs that name it and its category memberships. Categories stay.
// Removing a class that is not registered does nothing.
void unregisterClass(const QUuid &clsid);
std::optional<ClassInfo> classInfo(const QUuid &clsid);

// Creates or renames a category (the description is cut at 127 characters).
void registerCategory(const QUuid &catid, const QString &description);
// Files a class under a category (created without description when new); filing twice is one.
void addToCategory(const QUuid &clsid, const QUuid &catid);
void removeFromCategory(const QUuid &clsid, const QUuid &catid);
// Classes of a category in the order they were filed (in-process classes after registered ones).
std::vector<QUuid> classesOfCategory(const QUuid &catid);
std::optional<QString> categoryDescription(const QUuid &catid);

// ProgID lookups in any letter case; a text in braces is not a ProgID.
std::optional<QUuid> clsidFromProgId(QStringView progId);
QString progIdFromClsid(const QUuid &clsid);  // empty when unknown

// ---- Creation -------------------------------------------------------------------------------

using Factory = std::function<ComPtr<IUnknown>()>;

// A class implemented inside this program: created by its ProgID or CLSID like any other, and
// listed in the categories given. Registering a CLSID again replaces it.
void registerInProcessClass(const QUuid &clsid, const QString &progId, Factory factory,
                            std::vector<QUuid> categories = {});

// Registers an in-process class when a library is loaded:
//   static const norvik::components::InProcessClass reg{kClsid, "QvrIOUtils.IOManager", factoryOf<Manager>()};
struct InProcessClass {
  InProcessClass(const QUuid &clsid, const QString &progId, Factory factory,
                 std::vector<QUuid> categories = {}) {
    registerInProcessClass(clsid, progId, std::move(factory), std::move(categories));
  }
};

// Creates an object by ProgID or by CLSID text ("{...}"). A class that is not registered, a
// module that cannot be loaded or that does not serve the class is runtime error 429 ("ActiveX
// component can't create object"), with the cause and its HRESULT in the description. An error
// raised by the class itself while it is made comes out as it was raised.
ComPtr<IUnknown> createObject(QStringView progIdOrClsid);
ComPtr<IUnknown> createObject(const QUuid &clsid);

// The same, asking the new object for interface T (E_NOINTERFACE when it has none).
template <class T>
ComPtr<T> createObject(QStringView progIdOrClsid) {
  auto obj = query<T>(createObject(progIdOrClsid));
  if (!obj) throw ComError(E_NOINTERFACE);
  return obj;
}
template <class T>
ComPtr<T> createObject(const QUuid &clsid) {
  auto obj = query<T>(createObject(clsid));
  if (!obj) throw ComError(E_NOINTERFACE);
  return obj;
}

template <class T>
Factory factoryOf() {
  return [] { return ComPtr<IUnknown>(makeObject<T>()); };
}

// ---- Modules --------------------------------------------------------------------------------

// The four exports of a module file (see module.h); a null pointer for one it lacks.
struct ModuleExports {
  QString path;
  HRESULT (*getClassObject)(const QUuid *clsid, const QUuid *iid, void **out) = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
};

// Loads a module file once (dlopen with RTLD_NOW | RTLD_LOCAL) and keeps it loaded for the
// life of the program: modules own widgets and objects that outlive any one call. A file that
// cannot be loaded throws ComError (HRESULT_MOD_NOT_FOUND when it is not there, CO_E_ERRORINDLL
// otherwise) with the loader's reason.
const ModuleExports &loadModule(const QString &path);

}  // namespace norvik::components
