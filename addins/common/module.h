#pragma once
// The builds of the add-in generations and the module exports every add-in module shares.
//
// Each generation's library keeps a table of its builds (generationBuilds()): the deliverable
// name and the classes its module serves. A module is one build: the exports (module_exports.cpp,
// compiled into every add-in module with NORVIK_ADDIN_DELIVERABLE naming the build) look the
// build up in that table by name and serve its classes.
#include "platform/automation/object.h"
#include "platform/components/module.h"
#include "shared/error_handler.h"

#include <QString>
#include <QVersionNumber>

#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace norvik::addin {

struct Build {
  QString deliverable;  // the module's name; its contract class is "<deliverable>.INorvik"
  // The module's classes; `modulePath` is the module file's absolute path. Called once, when
  // the module is first asked for a class or registered.
  std::function<std::vector<components::ModuleClass>(const QString &modulePath)> classes;
};

// The builds of the generation this module links; each generation's library defines it once.
std::span<const Build> generationBuilds();

// The deliverable name of the module this code runs in, and the version of its file (defined by
// the module's exports).
const QString &moduleDeliverable();
const QVersionNumber &moduleVersion();

// The entry named `deliverable` of a generation's family table (functions returning families
// with a `deliverable` field). A module whose name is not in its generation's table is a build
// fault: it stops with a message naming the module.
template <class Family>
const Family &familyNamed(std::span<const Family &(*const)()> families,
                          const QString &deliverable) {
  for (auto family : families)
    if (family().deliverable == deliverable) return family();
  qFatal("add-in module %s is not in its generation's family table", qPrintable(deliverable));
}

// The contract class's entry in a module's class list: "<deliverable>.INorvik".
components::ModuleClass contractClass(const QUuid &clsid, const QString &deliverable,
                                      const QString &description, components::Factory create);

// The build of `family` whose module serves its contract class alone ("<deliverable> INorvik"):
// the objects share one module state, a Module made from the family (and from the module file's
// path, where Module takes it).
template <class INorvik, class Module, class Family>
Build contractBuild(const Family &(*family)()) {
  return {family().deliverable, [family](const QString &modulePath) {
            const Family &f = family();
            std::shared_ptr<Module> state;
            if constexpr (std::is_constructible_v<Module, const Family &, QString>)
              state = std::make_shared<Module>(f, modulePath);
            else
              state = std::make_shared<Module>(f);
            return std::vector<components::ModuleClass>{
                contractClass(f.clsid, f.deliverable, f.deliverable + QStringLiteral(" INorvik"),
                              [state] { return ComPtr<IUnknown>(makeObject<INorvik>(state)); })};
          }};
}

// A new error handler of the add-in module `deliverable`, named and titled after it, writing its
// support log into `logFolder` (empty: the application's folder), its messages looked up by
// `text` (an empty text: no such row).
std::unique_ptr<CErrorHandler> moduleErrorHandler(std::function<QString(int32_t id)> text,
                                                  const QString &deliverable,
                                                  const QString &logFolder,
                                                  CErrorHandler::Variant variant);

}  // namespace norvik::addin
