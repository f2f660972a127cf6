#include "addins/scope/panels/settings_files.h"

#include "addins/scope/core/scope_addin.h"

namespace norvik::scope::modSettings {

QString OpenSettingsFile(AddinModule &, QWidget *, QString &path, const QString &) { path.clear(); return path; }
QString SaveSettingsToFile(AddinModule &, QWidget *, QString &path, const QString &) { path.clear(); return path; }

}  // namespace norvik::scope::modSettings
