// The oscilloscope builds by deliverable name: each module serves its family's contract class
// and its public scope session class.
#include "addins/common/module.h"
#include "addins/scope/core/scope_addin.h"

namespace norvik::scope {

namespace {

// Turns a table of family functions into build records, each pairing a deliverable name with a
// callable that maps a module path to the family's two COM classes through classesOf. A family
// missing from this table gets no build.
constexpr const Family &(*kFamilies[])() = {fenwyFamily,  lumarFamily, kestaFamily, dravoFamily,
                                            pellinFamily, velixFamily, halvoFamily};

std::vector<components::ModuleClass> classesOf(const Family &f, const QString &modulePath) {
  // One module state per call: both create lambdas hold this pointer, so contract and scope
  // objects made from the same call work on the same state.
  auto state = std::make_shared<AddinModule>(f, modulePath);
  components::ModuleClass scope;
  scope.clsid = f.scopeClsid;
  scope.progId = f.deliverable + QStringLiteral(".CScope");
  scope.description = f.deliverable + QStringLiteral(" CScope");
  scope.create = [state] { return ComPtr<IUnknown>(makeObject<CScopeObject>(state)); };
  return {addin::contractClass(f.clsid, f.deliverable, f.typeLibDescription,
                               [state] { return ComPtr<IUnknown>(makeObject<INorvik>(state)); }),
          scope};
}

}  // namespace

}  // namespace norvik::scope

std::span<const norvik::addin::Build> norvik::addin::generationBuilds() {
  // Filled once, on the first call; the returned span views this static vector and so stays valid
  // after the return.
  static const std::vector<Build> builds = [] {
    std::vector<Build> list;
    for (auto family : norvik::scope::kFamilies)
      list.push_back({family().deliverable, [family](const QString &path) {
                        return norvik::scope::classesOf(family(), path);
                      }});
    return list;
  }();
  return builds;
}
