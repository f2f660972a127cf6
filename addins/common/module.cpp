/*
 * Fills in what add-in modules hand to the shared component and error-handling code: the entry of
 * the contract class, and an error handler that uses the deliverable's name as both title and
 * program name.
 */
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

std::unique_ptr<CErrorHandler> moduleErrorHandler(std::function<QString(int32_t id)> text,
                                                  const QString &deliverable,
                                                  const QString &logFolder,
                                                  CErrorHandler::Variant variant) {
  // The lookup is set on the class, not on the handler returned, and before that handler is built.
  // It takes over `text`, so whatever `text` refers to must outlive this call.
  CErrorHandler::setMessageLookup([text = std::move(text)](int32_t id) -> std::optional<QString> {
    QString s = text(id);
    if (s.isEmpty()) return std::nullopt;
    return s;
  });
  CErrorHandler::Options o;
  o.variant = variant;
  o.programTitle = deliverable;
  o.programName = deliverable;
  o.programFolder = logFolder;
  return std::make_unique<CErrorHandler>(o);
}

}  // namespace norvik::addin
