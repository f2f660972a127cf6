// The exports of one build: its INorvik class by the build's class id and ProgID
// "<deliverable>.INorvik", and the module state every object of the build shares.
// Builds of the discovery generation define NORVIK_DISCOVERY_FAMILY, the others
// NORVIK_ANALYZER_FAMILY.
#include "platform/components/module.h"

#ifdef NORVIK_DISCOVERY_FAMILY
#include "addins/analyzer/discovery/discovery.h"
// Publishes a single COM class for the build through the DLL entry points, which hand the same
// class list to the component helpers. The build's macro names the function that yields its
// Family, and both the class entry and the shared module state are made from that. The function
// must return an object that outlives the call, because only a reference is passed on.
const norvik::analyzer::disco::Family &norvik::analyzer::disco::buildFamily() {
  return NORVIK_DISCOVERY_FAMILY();
}
namespace generation = norvik::analyzer::disco;
using AnalyzerModule = generation::DiscoveryModule;
#else
#include "addins/analyzer/core/analyzer.h"
const norvik::analyzer::Family &norvik::analyzer::buildFamily() { return NORVIK_ANALYZER_FAMILY(); }
namespace generation = norvik::analyzer;
using AnalyzerModule = generation::AnalyzerModule;
#endif

namespace {

using generation::buildFamily;
using norvik::components::ModuleClass;

const std::vector<ModuleClass> &classes();

std::shared_ptr<AnalyzerModule> moduleState() {
  // Made on the first call and then kept, so every INorvik object created here works on the same
  // state.
  static const std::shared_ptr<AnalyzerModule> state =
      std::make_shared<AnalyzerModule>(buildFamily());
  return state;
}

const std::vector<ModuleClass> &classes() {
  static const std::vector<ModuleClass> list = [] {
    const auto &f = buildFamily();
    ModuleClass c;
    c.clsid = f.clsid;
    c.progId = norvik::addin::progIdOf(f.deliverable);
    c.description = f.deliverable + QStringLiteral(" INorvik");
    // moduleState() runs only when an object is created, so registering the class does not build
    // the state.
    c.create = [] {
      return norvik::ComPtr<norvik::IUnknown>(
          norvik::makeObject<generation::INorvik>(moduleState()));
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
// S_FALSE refuses unloading each time, so COM does not free the module while its static state is
// in place.
NORVIK_MODULE_EXPORT norvik::HRESULT DllCanUnloadNow() { return norvik::S_FALSE; }
NORVIK_MODULE_EXPORT norvik::HRESULT DllRegisterServer() {
  return norvik::components::moduleRegisterServer(classes(),
                                                  reinterpret_cast<const void *>(&classes));
}
NORVIK_MODULE_EXPORT norvik::HRESULT DllUnregisterServer() {
  return norvik::components::moduleUnregisterServer(classes());
}
