// The exports of one family build: its INorvik class by the build's class id and ProgID
// "<deliverable>.INorvik", its public scope session class "<deliverable>.CScope", and the
// module-wide state every object of the build shares.
#include "addins/scope/core/scope_addin.h"
#include "platform/components/module.h"

// Connects one family profile, chosen at build time by a macro, to the entry points through which
// COM finds, registers and creates the build's classes. The class list supplies the identities and
// the creating functions, and the objects they create receive the same module state.
const norvik::scope::Family &norvik::scope::buildFamily() { return NORVIK_SCOPE_FAMILY(); }

namespace {

using norvik::components::ModuleClass;
using norvik::scope::AddinModule;
using norvik::scope::buildFamily;

const std::vector<ModuleClass> &classes();

// Made when the first object is created, and shared by both classes, so a settings key or session
// set through one is seen by the other. The address of a function in this module serves to find
// the module's own path.
std::shared_ptr<AddinModule> moduleState() {
  static const std::shared_ptr<AddinModule> state = std::make_shared<AddinModule>(
      buildFamily(), norvik::components::modulePathOf(reinterpret_cast<const void *>(&classes)));
  return state;
}

const std::vector<ModuleClass> &classes() {
  static const std::vector<ModuleClass> list = [] {
    const auto &f = buildFamily();
    ModuleClass c;
    c.clsid = f.clsid;
    c.progId = f.deliverable + QStringLiteral(".INorvik");
    c.description = f.typeLibDescription;
    // The state is requested inside the function, so listing or registering the classes does not
    // create it.
    c.create = [] {
      return norvik::ComPtr<norvik::IUnknown>(
          norvik::makeObject<norvik::scope::INorvik>(moduleState()));
    };
    ModuleClass scope;
    scope.clsid = f.scopeClsid;
    scope.progId = f.deliverable + QStringLiteral(".CScope");
    scope.description = f.deliverable + QStringLiteral(" CScope");
    scope.create = [] {
      return norvik::ComPtr<norvik::IUnknown>(
          norvik::makeObject<norvik::scope::CScopeObject>(moduleState()));
    };
    return std::vector<ModuleClass>{c, scope};
  }();
  return list;
}

}  // namespace

NORVIK_MODULE_EXPORT norvik::HRESULT DllGetClassObject(const QUuid *clsid, const QUuid *iid,
                                                       void **out) {
  return norvik::components::moduleGetClassObject(classes(), clsid, iid, out);
}
// Never agrees to be unloaded, which keeps the static state and class list in place between
// objects.
NORVIK_MODULE_EXPORT norvik::HRESULT DllCanUnloadNow() { return norvik::S_FALSE; }
NORVIK_MODULE_EXPORT norvik::HRESULT DllRegisterServer() {
  return norvik::components::moduleRegisterServer(classes(),
                                                  reinterpret_cast<const void *>(&classes));
}
NORVIK_MODULE_EXPORT norvik::HRESULT DllUnregisterServer() {
  return norvik::components::moduleUnregisterServer(classes());
}
