#pragma once
// The Open and Save dialogs for the Scope Settings files: instrument setups (".scp"), mask-test
// data (".msk") and trace pictures (".tif").
#include <QString>

class QWidget;

namespace norvik::scope {
class AddinModule;
namespace modSettings {
// Open dialog for the kind of `extension`; path and result are the chosen file, "" when
// cancelled. A file of none of the three kinds is reported ("Incorrect file type") and
// still returned.
QString openSettingsFile(AddinModule &m, QWidget *owner, QString &path, const QString &extension);
// Save dialog for ".scp" or ".msk" (with overwrite prompt); "" when cancelled.
QString saveSettingsToFile(AddinModule &m, QWidget *owner, QString &path, const QString &extension);
}  // namespace modSettings
}  // namespace norvik::scope
