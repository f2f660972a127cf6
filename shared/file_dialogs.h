#pragma once
// modComDlg32: the common Open and Save file dialogs over the UI seam.
#include <QString>

#include <cstdint>

class QWidget;

namespace norvik::modComDlg32 {

// Filter entry (from 1) that the next Open dialog preselects; 0 until the first showOpen, then
// the entry the user last had selected in an Open dialog. One per program or add-in.
extern int32_t OpenFilterIndex;

enum class DialogType { Open = 1, Save = 2 };

// Flags of the two dialogs: file must exist + hide read-only; overwrite prompt + hide read-only.
constexpr uint32_t kOpenFlags = 0x1004;
constexpr uint32_t kSaveFlags = 0x0006;
// Longest proposed file name handed to a dialog.
constexpr int kMaxFileName = 254;

// The Open dialog with the filter ("desc|pattern|desc|pattern|") and initial folder.
// Returns the chosen full path with `cancelled` false, or the empty text with `cancelled` true.
QString showOpen(QWidget *owner, const QString &filter, const QString &initialDir, bool &cancelled);

// The Save dialog with the filter, a proposed file name, a default extension (as given, with or
// without its dot) and the filter entry to preselect. Results as showOpen.
QString showSave(QWidget *owner, const QString &filter, const QString &fileName,
                 const QString &defaultExt, bool &cancelled, int32_t filterIndex = 1);

// The common body: the proposed name cut to 254 characters, the filter in its NUL-separated
// form, the flags of the dialog type; reports the filter entry selected at the end.
QString showFileDialog(DialogType type, QWidget *owner, const QString &filter,
                       const QString &initialDir, const QString &fileName,
                       const QString &defaultExt, int32_t filterIndex, bool &cancelled,
                       int32_t *selectedFilterIndex = nullptr);

// Every "|" replaced by a NUL character, and one NUL appended.
QString filterToNulls(const QString &filter);
// The text up to (not including) its first NUL character; the whole text when it has none.
QString trimAtNull(const QString &text);

}  // namespace norvik::modComDlg32
