// Creation of objects by ProgID or CLSID: in-process classes first, then the registry and the
// class's module.
#include "platform/components/components.h"
#include "platform/components/log.h"
#include "platform/components/module.h"
#include "platform/components/registry_internal.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace norvik::components {

namespace {

// Creates objects from a ProgID, a CLSID or its text in braces. A ProgID is first resolved to a
// CLSID, in the in-process table and then in the registry. create() then runs the in-process
// factory for that CLSID, or else loads the module the registry names and asks it for a class
// factory. The table is shared by all threads under its mutex, and a class has to be registered
// there before a lookup can find it.
struct InProcessEntry {
  QString progId;
  Factory factory;
  std::vector<QUuid> categories;
};

// The mutex guards both maps, which change together: progIds leads to the keys of classes.
struct InProcessTable {
  std::mutex mutex;
  QHash<QUuid, InProcessEntry> classes;
  QHash<QString, QUuid> progIds;  // case-folded
};

// The table is built on the first call, so registrations run by static initializers find it ready
// whatever their order.
InProcessTable &inProcess() {
  static InProcessTable t;
  return t;
}

// The cast to uint32_t prints a negative HRESULT as its eight hex digits, so E_UNEXPECTED ends the
// text with (0x8000ffff). A detail that only repeats the text of the cause is dropped.
ComError cannotCreate(const QString &what, HRESULT cause, const QString &detail = {}) {
  QString text = QStringLiteral("%1 \"%2\": %3 (0x%4)")
                     .arg(runtimeErrorText(429), what, hresultText(cause))
                     .arg(uint32_t(cause), 8, 16, QLatin1Char('0'));
  if (!detail.isEmpty() && detail != hresultText(cause)) text += QStringLiteral(": ") + detail;
  return ComError(runtimeError(429), text);
}

ComPtr<IUnknown> create(const QUuid &clsid, const QString &what) {
  // The factory is copied out and runs after the lock is released. It may create or register other
  // classes, which would lock the same non-recursive mutex again.
  Factory factory;
  {
    InProcessTable &t = inProcess();
    std::lock_guard lock(t.mutex);
    if (auto it = t.classes.constFind(clsid); it != t.classes.cend()) factory = it->factory;
  }
  if (factory) {
    ComPtr<IUnknown> obj = factory();
    if (!obj) throw cannotCreate(what, E_UNEXPECTED);
    return obj;
  }

  const std::optional<ClassInfo> info = classInfo(clsid);
  if (!info) throw cannotCreate(what, REGDB_E_CLASSNOTREG);
  if (info->modulePath.isEmpty()) throw cannotCreate(what, CO_E_DLLNOTFOUND);
  const ModuleExports *exports = nullptr;
  try {
    exports = &loadModule(info->modulePath);
  } catch (const ComError &e) {
    throw cannotCreate(what, e.hr(), e.description());
  }
  if (!exports->getClassObject)
    throw cannotCreate(what, HRESULT_PROC_NOT_FOUND, QStringLiteral("DllGetClassObject"));

  // Error info left by an earlier call would otherwise be read below as this module's reason.
  clearErrorInfo();
  void *raw = nullptr;
  const QUuid factoryIid = IClassFactory::iid();
  HRESULT hr;
  try {
    hr = exports->getClassObject(&clsid, &factoryIid, &raw);
  } catch (...) {
    // An export that lets an exception out has failed.
    logFailure("call the module's DllGetClassObject");
    hr = errorToHresult(std::current_exception());
  }
  // A success code with a null pointer also counts as failure and is reported as E_POINTER.
  if (failed(hr) || !raw) {
    const auto info2 = getErrorInfo();
    throw cannotCreate(what, failed(hr) ? hr : E_POINTER, info2 ? info2->description : QString());
  }
  auto classFactory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory *>(raw));
  // This call stands outside the try block, so an error thrown while the object is made is not
  // turned into 429.
  return classFactory->createInstance(IUnknown::iid());
}

}  // namespace

void registerInProcessClass(const QUuid &clsid, const QString &progId, Factory factory,
                            std::vector<QUuid> categories) {
  InProcessTable &t = inProcess();
  std::lock_guard lock(t.mutex);
  // The old ProgID goes before the new one is inserted; in the reverse order, registering again
  // under the same ProgID would erase it.
  if (auto old = t.classes.constFind(clsid); old != t.classes.cend())
    t.progIds.remove(old->progId.toCaseFolded());
  if (!progId.isEmpty()) t.progIds.insert(progId.toCaseFolded(), clsid);
  t.classes.insert(clsid, InProcessEntry{progId, std::move(factory), std::move(categories)});
}

std::optional<QUuid> clsidFromProgId(QStringView progId) {
  if (progId.isEmpty() || progId.startsWith(u'{')) return std::nullopt;
  {
    InProcessTable &t = inProcess();
    std::lock_guard lock(t.mutex);
    if (auto it = t.progIds.constFind(progId.toString().toCaseFolded()); it != t.progIds.cend())
      return *it;
  }
  return registeredClsidFromProgId(progId);
}

QString progIdFromClsid(const QUuid &clsid) {
  {
    InProcessTable &t = inProcess();
    std::lock_guard lock(t.mutex);
    // An in-process class answers even when its ProgID is empty; the registry is not asked then.
    if (auto it = t.classes.constFind(clsid); it != t.classes.cend()) return it->progId;
  }
  return registeredProgIdFromClsid(clsid);
}

std::vector<QUuid> classesOfCategory(const QUuid &catid) {
  // A class that is also filed in the registry keeps its place there and is listed once. The
  // in-process classes added after it follow the hash's order, not that of registration.
  std::vector<QUuid> out = registeredClassesOfCategory(catid);
  InProcessTable &t = inProcess();
  std::lock_guard lock(t.mutex);
  for (auto it = t.classes.cbegin(); it != t.classes.cend(); ++it) {
    const auto &cats = it->categories;
    if (std::find(cats.begin(), cats.end(), catid) != cats.end() &&
        std::find(out.begin(), out.end(), it.key()) == out.end())
      out.push_back(it.key());
  }
  return out;
}

ComPtr<IUnknown> createObject(QStringView progIdOrClsid) {
  const QString text = progIdOrClsid.trimmed().toString();
  if (text.startsWith(u'{')) {
    const auto clsid = parseClsid(text);
    if (!clsid) throw cannotCreate(text, CO_E_CLASSSTRING);
    return create(*clsid, text);
  }
  const auto clsid = clsidFromProgId(text);
  // Empty text also ends here, since clsidFromProgId gives nullopt for it.
  if (!clsid) throw cannotCreate(text, CO_E_CLASSSTRING);
  return create(*clsid, text);
}

ComPtr<IUnknown> createObject(const QUuid &clsid) { return create(clsid, clsidText(clsid)); }

const ModuleExports &loadModule(const QString &path) {
  static std::mutex mutex;
  // Entries are never erased, so the references handed out stay valid. A failed load adds no
  // entry, and the next call tries again.
  static std::map<QString, std::unique_ptr<ModuleExports>> loaded;  // never unloaded
  // A relative path would load whatever lies at that name in the current folder.
  if (!QDir::isAbsolutePath(path))
    throw ComError(HRESULT_MOD_NOT_FOUND,
                   QStringLiteral("The module \"%1\" is not named by an absolute path").arg(path));
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Held through dlopen and the insertion, so threads asking for the same path load it once.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(absolute); it != loaded.end()) return *it->second;
  // Tested before dlopen, whose failure would report a missing file as CO_E_ERRORINDLL.
  if (!QFileInfo(absolute).isFile())
    throw ComError(HRESULT_MOD_NOT_FOUND,
                   QStringLiteral("The module \"%1\" was not found").arg(absolute));
  void *handle = ::dlopen(QFile::encodeName(absolute).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = ::dlerror();
    throw ComError(CO_E_ERRORINDLL, why ? QString::fromLocal8Bit(why)
                                        : QStringLiteral("cannot load %1").arg(absolute));
  }
  auto e = std::make_unique<ModuleExports>();
  e->path = absolute;
  e->getClassObject =
      reinterpret_cast<decltype(e->getClassObject)>(::dlsym(handle, "DllGetClassObject"));
  e->canUnloadNow = reinterpret_cast<decltype(e->canUnloadNow)>(::dlsym(handle, "DllCanUnloadNow"));
  e->registerServer =
      reinterpret_cast<decltype(e->registerServer)>(::dlsym(handle, "DllRegisterServer"));
  e->unregisterServer =
      reinterpret_cast<decltype(e->unregisterServer)>(::dlsym(handle, "DllUnregisterServer"));
  return *loaded.emplace(absolute, std::move(e)).first->second;
}

}  // namespace norvik::components
