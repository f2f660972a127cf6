// Module state of one loaded build.
#include "addins/legacy/core/legacy.h"
#include "platform/settings/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace norvik::legacy {

LegacyModule::LegacyModule(const Family &family, QString modulePath)
    : family_(family), modulePath_(std::move(modulePath)) {
  newErrorHandler();
}

LegacyModule::~LegacyModule() {
  // Without the application object the program's services (clock, message boxes) the error
  // handler's last entry needs are gone.
  if (!QCoreApplication::instance() && errors_) errors_->saveLogToFile(false);
}

void LegacyModule::newErrorHandler() {
  const Family *f = &family_;
  CErrorHandler::setMessageLookup([f](int32_t id) -> std::optional<QString> {
    QString s = legacyString(*f, id);
    if (s.isEmpty()) return std::nullopt;
    return s;
  });
  CErrorHandler::Options o;
  // Kelpa, Lindo and Morvu write the support log beside the module; Jorvo writes none.
  o.variant = family_.hostHandler ? CErrorHandler::Variant::Host : CErrorHandler::Variant::AddIn;
  o.programTitle = family_.deliverable;
  o.programName = family_.deliverable;
  o.programFolder = modulePath_.isEmpty() ? QString() : QFileInfo(modulePath_).absolutePath();
  errors_ = std::make_unique<CErrorHandler>(o);
}

QString LegacyModule::setting(const QString &name, const QString &fallback) const {
  return settings::getSetting(settingsKey, kSection, name, fallback);
}

void LegacyModule::saveSetting(const QString &name, const QString &value) const {
  settings::saveSetting(settingsKey, kSection, name, value);
}

void LegacyModule::setDialog(std::unique_ptr<QDialog> d) { dialog_.reset(std::move(d)); }

}  // namespace norvik::legacy
