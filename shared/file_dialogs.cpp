/*
 * Turns an Open or Save request into one call of the UI services' file dialog and reduces the
 * answer to a path and a cancelled flag. showOpen and showSave both go through showFileDialog,
 * which prepares the texts with filterToNulls and trimAtNull and picks the flags by dialog type.
 * Only showOpen reads and updates OpenFilterIndex, so an Open call depends on the ones before it,
 * while a Save dialog gets its entry from its caller.
 */
#include "shared/file_dialogs.h"

#include "platform/ui/ui.h"

namespace norvik::modComDlg32 {

int32_t OpenFilterIndex = 0;

// A filter that already ends in "|" closes with two NULs: "A|*.a|" becomes A, NUL, *.a, NUL, NUL.
QString filterToNulls(const QString &filter) {
  QString out = filter;
  out.replace(QLatin1Char('|'), QChar(0));
  out.append(QChar(0));
  return out;
}

QString trimAtNull(const QString &text) {
  const qsizetype nul = text.indexOf(QChar(0));
  return nul < 0 ? text : text.left(nul);
}

QString showFileDialog(DialogType type, QWidget *owner, const QString &filter,
                       const QString &initialDir, const QString &fileName,
                       const QString &defaultExt, int32_t filterIndex, bool &cancelled,
                       int32_t *selectedFilterIndex) {
  ui::FileDialogRequest request;
  request.kind = type == DialogType::Open ? ui::FileDialogKind::Open : ui::FileDialogKind::Save;
  request.owner = owner;
  request.filter = filterToNulls(filter);
  request.initialDir = initialDir;
  // The proposed name fills a buffer of 254 characters: longer names are cut.
  request.fileName = trimAtNull(fileName.left(kMaxFileName));
  request.defaultExt = defaultExt;
  request.filterIndex = filterIndex;
  request.flags = type == DialogType::Open ? kOpenFlags : kSaveFlags;

  const ui::FileDialogResult result = ui::services().fileDialog(request);
  // Reported before the outcome is tested, so a cancelled dialog still hands back its entry.
  if (selectedFilterIndex) *selectedFilterIndex = result.filterIndex;
  const QString path = trimAtNull(result.path);
  // An accepted dialog whose path is empty once trimmed counts as cancelled.
  if (result.accepted && !path.isEmpty()) {
    cancelled = false;
    return path;
  }
  cancelled = true;
  return {};
}

QString showOpen(QWidget *owner, const QString &filter, const QString &initialDir,
                 bool &cancelled) {
  if (OpenFilterIndex == 0) OpenFilterIndex = 1;
  int32_t selected = OpenFilterIndex;
  const QString path = showFileDialog(DialogType::Open, owner, filter, initialDir, {}, {},
                                      OpenFilterIndex, cancelled, &selected);
  // Kept whatever the outcome, so the next Open dialog preselects the entry last chosen.
  OpenFilterIndex = selected;
  return path;
}

QString showSave(QWidget *owner, const QString &filter, const QString &fileName,
                 const QString &defaultExt, bool &cancelled, int32_t filterIndex) {
  return showFileDialog(DialogType::Save, owner, filter, {}, fileName, defaultExt, filterIndex,
                        cancelled);
}

}  // namespace norvik::modComDlg32
