/*
 * Asks the user for the file of a transfer, either to open or to save, and hands the path back
 * both as the result and through a reference parameter. The requested extension selects the
 * dialog's filter, and both dialogs start from the same proposed location. Nothing is read or
 * written here; callers go on only when the path is not empty.
 */
#include "addins/scope/panels/settings_files.h"
#include "addins/scope/log.h"
#include "shared/product.h"

#include "addins/scope/core/scope_addin.h"
#include "platform/ui/ui.h"
#include "shared/file_dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace norvik::scope::modSettings {

namespace {

// The current folder with "Norvik" appended: the starting folder of the Open dialog and the
// proposed name of the Save dialog.
QString norvikInCurrentFolder() {
  // The slash is added only where it is missing: "/home/me" gives "/home/me/Norvik", and the root
  // "/" gives "/Norvik" instead of "//Norvik".
  QString dir = QDir::currentPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + QStringLiteral("Norvik");
}

}  // namespace

QString openSettingsFile(AddinModule &m, QWidget *owner, QString &path, const QString &extension) {
  m.errors().addToStack(QStringLiteral("OpenDocument"));
  try {
    QString filter;
    // Whatever is neither ".scp" nor ".tif" gets the mask filter.
    if (extension == QLatin1String(".scp"))
      filter = QStringLiteral("Scope settings (*.scp)|*.scp|");
    else if (extension == QLatin1String(".tif"))
      filter = QStringLiteral("Trace (*.tif)|*.tif|");
    else
      filter = QStringLiteral("Mask Test data file (*.msk)|*.msk|");
    bool cancelled = true;
    path = modComDlg32::showOpen(owner, filter, norvikInCurrentFolder(), cancelled);
    // The extension of the file name itself (a point in a folder name does not count).
    const QString name = QFileInfo(path).fileName();
    // The last point counts and case does not: "setup.v2.SCP" has it at index 8, which yields
    // ".scp". A name without a point yields an empty extension, which matches none of the three
    // kinds.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    if (!cancelled && ext != QLatin1String(".scp") && ext != QLatin1String(".tif") &&
        ext != QLatin1String(".msk"))
      ui::services().messageBox(QStringLiteral("Incorrect file type"),
                                ui::vbCritical | ui::vbOKOnly, QString::fromLatin1(kProgramTitle));
    return path;
  } catch (...) {
    logFailure();
    m.errors().handleError(QStringLiteral("OpenSettingsFile"), CErrorHandler::kLogOnly, -1);
    // An exception ends here instead of reaching the caller, which sees an empty path and
    // transfers nothing.
    path.clear();
    return path;
  }
}

QString saveSettingsToFile(AddinModule &m, QWidget *owner, QString &path,
                           const QString &extension) {
  m.errors().addToStack(QStringLiteral("SaveSettingsToFile"));
  // There is no trace filter: every extension other than ".scp" gets the mask one.
  const QString filter = extension == QLatin1String(".scp")
                             ? QStringLiteral("Scope settings (*.scp)|*.scp|")
                             : QStringLiteral("Mask Test data file (*.msk)|*.msk|");
  bool cancelled = true;
  path = modComDlg32::showSave(owner, filter, norvikInCurrentFolder(), extension, cancelled);
  // Callers look only at whether the path is empty, so a cancelled dialog must leave nothing in
  // it.
  if (cancelled) path.clear();
  return path;
}

}  // namespace norvik::scope::modSettings
