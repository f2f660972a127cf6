// The exports of one build: its INorvik class by the build's class id and ProgID
// "<deliverable>.INorvik", and the module state every object of the build shares.
#include "addins/legacy/core/legacy.h"
#include "platform/components/module.h"

// Serves the class of one build to its callers from a list built on first use out of the build's
// family. Registration, unregistration and object requests all start from that list; its create
// function makes each object over one shared LegacyModule.
const norvik::legacy::Family &norvik::legacy::buildFamily() { return NORVIK_LEGACY_FAMILY(); }

namespace {

using norvik::components::ModuleClass;
using norvik::legacy::buildFamily;
using norvik::legacy::LegacyModule;

// Declared ahead because moduleState() takes this function's address while the list's create
// function calls moduleState().
const std::vector<ModuleClass> &classes();

std::shared_ptr<LegacyModule> moduleState() {
  // The address of a function in this module lets modulePathOf find the module's own path, beside
  // which the support log may go.
  static const std::shared_ptr<LegacyModule> state = std::make_shared<LegacyModule>(
      buildFamily(), norvik::components::modulePathOf(reinterpret_cast<const void *>(&classes)));
  return state;
}

const std::vector<ModuleClass> &classes() {
  static const std::vector<ModuleClass> list = [] {
    const auto &f = buildFamily();
    ModuleClass c;
    c.clsid = f.clsid;
    c.progId = norvik::addin::progIdOf(f.deliverable);
    c.description = f.deliverable + QStringLiteral(" INorvik");
    c.create = [] {
      // Runs per object, so registering alone builds no module state.
      return norvik::ComPtr<norvik::IUnknown>(
          norvik::makeObject<norvik::legacy::INorvik>(moduleState()));
    };
    return std::vector<ModuleClass>{c};
  }();
  return list;
}

}  // namespace

NORVIK_MODULE_EXPORT norvik::HRESULT DllGetClassObject(const QUuid *clsid, const QUuid *iid,
                                                       void **out) {
  return norvik::components::moduleGetClassObject(classes(), clsid, iid, out);
}
// S_FALSE tells COM to keep the module loaded, so the static state stays valid.
NORVIK_MODULE_EXPORT norvik::HRESULT DllCanUnloadNow() { return norvik::S_FALSE; }
NORVIK_MODULE_EXPORT norvik::HRESULT DllRegisterServer() {
  return norvik::components::moduleRegisterServer(classes(),
                                                  reinterpret_cast<const void *>(&classes));
}
NORVIK_MODULE_EXPORT norvik::HRESULT DllUnregisterServer() {
  return norvik::components::moduleUnregisterServer(classes());
}
