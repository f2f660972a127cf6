// The analyzer builds of both generations by deliverable name: each module serves its family's
// contract class.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/discovery/discovery.h"
#include "addins/common/module.h"

namespace norvik::analyzer {

namespace {

// Resolves the loaded module's deliverable name to its Family and lists the builds of both
// generations. The tables hold functions, so a Family is constructed when its function is first
// called, not when the tables are. A new family must be entered in the table of its generation,
// since both the lookup and generationBuilds read from there.
constexpr const Family &(*kFamilies[])() = {nuvraFamily, quessaFamily, rindalFamily, tulvoFamily,
                                            ostelFamily};
constexpr const disco::Family &(*kDiscoveryFamilies[])() = {disco::sovraFamily, disco::veskoFamily,
                                                            disco::parvoFamily};

}  // namespace

const Family &buildFamily() {
  static const Family &f = addin::familyNamed<Family>(kFamilies, addin::moduleDeliverable());
  return f;
}

const disco::Family &disco::buildFamily() {
  // Family here means disco::Family, because the body of a disco function looks names up in disco
  // first.
  static const Family &f =
      addin::familyNamed<Family>(kDiscoveryFamilies, addin::moduleDeliverable());
  return f;
}

}  // namespace norvik::analyzer

std::span<const norvik::addin::Build> norvik::addin::generationBuilds() {
  using namespace norvik::analyzer;
  // Filled once on the first call and not changed afterwards, so the returned span stays valid.
  static const std::vector<Build> builds = [] {
    std::vector<Build> list;
    for (auto family : kFamilies) list.push_back(contractBuild<INorvik, AnalyzerModule>(family));
    for (auto family : kDiscoveryFamilies)
      list.push_back(contractBuild<disco::INorvik, disco::DiscoveryModule>(family));
    return list;
  }();
  return builds;
}
