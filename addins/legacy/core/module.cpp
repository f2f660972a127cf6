// Module state of one loaded build.
#include "addins/legacy/core/legacy.h"
#include "addins/common/module.h"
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
  // Kelpa, Lindo and Morvu write the support log beside the module; Jorvo writes none.
  errors_ = addin::moduleErrorHandler(
      [f](int32_t id) { return legacyString(*f, id); }, family_.deliverable,
      modulePath_.isEmpty() ? QString() : QFileInfo(modulePath_).absolutePath(),
      family_.hostHandler ? CErrorHandler::Variant::Host : CErrorHandler::Variant::AddIn);
}

QString LegacyModule::setting(const QString &name, const QString &fallback) const {
  return settings::getSetting(settingsKey, kSection, name, fallback);
}

void LegacyModule::saveSetting(const QString &name, const QString &value) const {
  settings::saveSetting(settingsKey, kSection, name, value);
}

void LegacyModule::setDialog(std::unique_ptr<QDialog> d) { dialog_.reset(std::move(d)); }

}  // namespace norvik::legacy
