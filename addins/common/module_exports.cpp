// The exports of one add-in module: the classes of the build named NORVIK_ADDIN_DELIVERABLE in
// its generation's table. The module stays loaded while the program runs (its objects own
// widgets and module-wide state).
#include "addins/common/log.h"
#include "addins/common/module.h"

namespace {

using norvik::components::ModuleClass;

// The list is built on the first call and then kept, so the exports share one set of entries and
// the build's `classes` function runs once. The address of this function lies inside the module,
// which lets modulePathOf find the module's own file rather than the host program's.
const std::vector<ModuleClass> &classes() {
  static const std::vector<ModuleClass> list = [] {
    const QString &name = norvik::addin::moduleDeliverable();
    for (const norvik::addin::Build &b : norvik::addin::generationBuilds())
      if (b.deliverable == name)
        return b.classes(
            norvik::components::modulePathOf(reinterpret_cast<const void *>(&classes)));
    // The empty list is kept as well: later calls neither search nor log again, and the exports
    // work on no classes.
    qCCritical(norvik::addin::lcAddin) << "no build" << name << "in this module's generation";
    return std::vector<ModuleClass>{};
  }();
  return list;
}

}  // namespace

const QString &norvik::addin::moduleDeliverable() {
  static const QString name = QStringLiteral(NORVIK_ADDIN_DELIVERABLE);
  return name;
}

const QVersionNumber &norvik::addin::moduleVersion() {
  // Text that does not start with a number gives a null version, not an error.
  static const QVersionNumber version =
      QVersionNumber::fromString(QStringLiteral(NORVIK_ADDIN_VERSION));
  return version;
}

NORVIK_MODULE_EXPORT norvik::HRESULT DllGetClassObject(const QUuid *clsid, const QUuid *iid,
                                                       void **out) {
  return norvik::components::moduleGetClassObject(classes(), clsid, iid, out);
}
// S_FALSE tells COM that the module is still in use, whether or not objects remain.
NORVIK_MODULE_EXPORT norvik::HRESULT DllCanUnloadNow() { return norvik::S_FALSE; }
NORVIK_MODULE_EXPORT norvik::HRESULT DllRegisterServer() {
  return norvik::components::moduleRegisterServer(classes(),
                                                  reinterpret_cast<const void *>(&classes));
}
NORVIK_MODULE_EXPORT norvik::HRESULT DllUnregisterServer() {
  return norvik::components::moduleUnregisterServer(classes());
}
