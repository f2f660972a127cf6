// The older add-in builds by deliverable name: each module serves its family's contract class.
#include "addins/common/module.h"
#include "addins/legacy/core/legacy.h"

namespace norvik::legacy {

namespace {
constexpr const Family &(*kFamilies[])() = {kelpaFamily, jorvoFamily, lindoFamily, morvuFamily};
}  // namespace

const Family &buildFamily() {
  static const Family &f = addin::familyNamed<Family>(kFamilies, addin::moduleDeliverable());
  return f;
}

}  // namespace norvik::legacy

std::span<const norvik::addin::Build> norvik::addin::generationBuilds() {
  using namespace norvik::legacy;
  static const std::vector<Build> builds = [] {
    std::vector<Build> list;
    for (auto family : kFamilies) list.push_back(contractBuild<INorvik, LegacyModule>(family));
    return list;
  }();
  return builds;
}
