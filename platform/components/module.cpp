// What a module's four exports do, from its table of classes.
#include "platform/components/module.h"
#include "platform/components/log.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace norvik::components {

namespace {

class ClassFactory final : public Implements<IClassFactory> {
 public:
  explicit ClassFactory(Factory create) : create_(std::move(create)) {}
  ComPtr<IUnknown> createInstance(const QUuid &iid) override {
    ComPtr<IUnknown> obj = create_();
    if (!obj) throw ComError(E_UNEXPECTED);
    // The query is only a test that the object answers `iid`. The object goes back as IUnknown,
    // and the caller queries it again for the interface.
    if (iid != IUnknown::iid() && !obj->queryInterface(iid)) throw ComError(E_NOINTERFACE);
    return obj;
  }

 private:
  Factory create_;
};

}  // namespace

QString modulePathOf(const void *address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  // The loader may hold the name as it was given to it, relative included, while the registry
  // needs an absolute path.
  return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

HRESULT moduleGetClassObject(std::span<const ModuleClass> classes, const QUuid *clsid,
                             const QUuid *iid, void **out) noexcept {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  try {
    for (const ModuleClass &c : classes) {
      // An entry without a factory can be registered but not served: the search passes over it and
      // ends in CLASS_E_CLASSNOTAVAILABLE.
      if (c.clsid != *clsid || !c.create) continue;
      auto factory = makeObject<ClassFactory>(c.create);
      void *p = factory->queryInterface(*iid);
      if (!p) return E_NOINTERFACE;
      // `factory` drops its own reference when it leaves scope, so without this one the pointer in
      // `out` would dangle.
      factory->addRef();  // the caller's reference
      *out = p;
      return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  } catch (...) {
    logFailure();
    return errorToHresult(std::current_exception());
  }
}

HRESULT moduleRegisterServer(std::span<const ModuleClass> classes,
                             const void *addressInModule) noexcept {
  try {
    const QString path = modulePathOf(addressInModule);
    if (path.isEmpty())
      throw ComError(E_UNEXPECTED, QStringLiteral("The module cannot find its own file"));
    // Each registerClass() is a transaction of its own: if the third class fails, the first two
    // stay registered.
    for (const ModuleClass &c : classes)
      registerClass(ClassInfo{c.clsid, c.progId, path, c.threadingModel, c.description,
                              c.versionIndependentProgId});
  } catch (...) {
    logFailure();
    return errorToHresult(std::current_exception());
  }
  // A separate try block, so that a failure here answers SELFREG_E_CLASS while one above answers
  // its own code.
  try {
    for (const ModuleClass &c : classes) {
      for (const ModuleCategory &cat : c.categories) {
        registerCategory(cat.catid, cat.description);
        addToCategory(c.clsid, cat.catid);
      }
    }
  } catch (...) {
    logFailure();
    // Called for the error info it sets. The code in it is then changed to the one returned,
    // because regsvr prints the description only when the two agree.
    errorToHresult(std::current_exception());
    if (auto info = getErrorInfo()) {
      info->hr = SELFREG_E_CLASS;
      setErrorInfo(*info);
    }
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT moduleUnregisterServer(std::span<const ModuleClass> classes) noexcept {
  try {
    for (const ModuleClass &c : classes) unregisterClass(c.clsid);
  } catch (...) {
    logFailure();
    return errorToHresult(std::current_exception());
  }
  try {
    // unregisterClass() has already taken each class out of every category, so this pass writes
    // only where a membership was filed since.
    for (const ModuleClass &c : classes)
      for (const ModuleCategory &cat : c.categories) removeFromCategory(c.clsid, cat.catid);
  } catch (...) {
    logFailure();
    errorToHresult(std::current_exception());
    if (auto info = getErrorInfo()) {
      info->hr = SELFREG_E_CLASS;
      setErrorInfo(*info);
    }
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

}  // namespace norvik::components
