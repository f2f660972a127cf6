#include "addins/common/module.h"
#include "addins/common/contract.h"

namespace norvik::addin {

components::ModuleClass contractClass(const QUuid &clsid, const QString &deliverable,
                                      const QString &description, components::Factory create) {
  components::ModuleClass c;
  c.clsid = clsid;
  c.progId = progIdOf(deliverable);
  c.description = description;
  c.create = std::move(create);
  return c;
}

}  // namespace norvik::addin
