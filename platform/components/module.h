#pragma once
// The module side: a shared library serving classes declares them once in a table and gets
// the four exports DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer.
//
//   NORVIK_MODULE({
//       {.clsid = QUuid("{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}"),
//        .progId = QStringLiteral("QvrIONI488.GPIB.1"),
//        .versionIndependentProgId = QStringLiteral("QvrIONI488.GPIB"),
//        .description = QStringLiteral("QvrNI488 Class"),
//        .threadingModel = QStringLiteral("Both"),
//        .categories = {{QUuid("{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}"),
//                        QStringLiteral("ActiveX I/O for Instruments")}},
//        .create = norvik::components::factoryOf<GpibSession>()},
//   })
//
// DllRegisterServer writes each class with the module's own absolute path, then files it under
// its categories (creating them with their descriptions); DllUnregisterServer removes the
// classes and their memberships and leaves the categories. A failed category step answers
// SELFREG_E_CLASS (0x80040201). Failures set the thread's error info.
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/components/components.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <span>
#include <vector>

namespace norvik::components {

class IClassFactory : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(0x00000001, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46); }
  // A new object of the class, which answers `iid` (E_NOINTERFACE when it does not). Errors of
  // the class's own construction are thrown as raised.
  virtual ComPtr<IUnknown> createInstance(const QUuid &iid) = 0;
};

struct ModuleCategory {
  QUuid catid;
  QString description;
};

struct ModuleClass {
  QUuid clsid;
  QString progId = {};
  QString versionIndependentProgId = {};
  QString description = {};
  QString threadingModel = QStringLiteral("Apartment");
  std::vector<ModuleCategory> categories = {};
  Factory create = {};
};

// What the exports do; `addressInModule` is any address inside the module file.
HRESULT moduleGetClassObject(std::span<const ModuleClass> classes, const QUuid *clsid,
                             const QUuid *iid, void **out) noexcept;
HRESULT moduleRegisterServer(std::span<const ModuleClass> classes,
                             const void *addressInModule) noexcept;
HRESULT moduleUnregisterServer(std::span<const ModuleClass> classes) noexcept;
// Absolute path of the file that holds `address` (empty when unknown).
QString modulePathOf(const void *address);

}  // namespace norvik::components

#define NORVIK_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Declares the module's classes and defines its four exports. Use once per module.
#define NORVIK_MODULE(...)                                                                       \
  static const std::vector<::norvik::components::ModuleClass> &norvikModuleClasses() {           \
    static const std::vector<::norvik::components::ModuleClass> classes = __VA_ARGS__;           \
    return classes;                                                                              \
  }                                                                                              \
  NORVIK_MODULE_EXPORT ::norvik::HRESULT DllGetClassObject(const QUuid *clsid, const QUuid *iid, \
                                                           void **out) {                         \
    return ::norvik::components::moduleGetClassObject(norvikModuleClasses(), clsid, iid, out);   \
  }                                                                                              \
  NORVIK_MODULE_EXPORT ::norvik::HRESULT DllCanUnloadNow() { return ::norvik::S_FALSE; }         \
  NORVIK_MODULE_EXPORT ::norvik::HRESULT DllRegisterServer() {                                   \
    return ::norvik::components::moduleRegisterServer(                                           \
        norvikModuleClasses(), reinterpret_cast<const void *>(&DllRegisterServer));              \
  }                                                                                              \
  NORVIK_MODULE_EXPORT ::norvik::HRESULT DllUnregisterServer() {                                 \
    return ::norvik::components::moduleUnregisterServer(norvikModuleClasses());                  \
  }
