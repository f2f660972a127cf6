#pragma once
// The rules behind the main window's commands, free of windows so that they can be checked as
// tables: the extension of a path and the document it opens into, the Save dialog's filters,
// preselected entries and proposed names, which entries a menu enables, and the short document
// names of the print dialog.
#include <QString>

namespace norvik::hostcmd {

// The kind of the active child window.
enum class DocKind { None, Waveform, Screen, Other };

// The text from the last "." of the path to its end, upper-cased; empty without a ".".
QString extensionOf(const QString &path);

// What Open does with a file, chosen by its upper-cased extension.
enum class OpenAction {
  ScreenBitmap,    // ".WMF", ".BMP": LoadFileBMP
  ScreenPng,       // ".PNG": converted to a bitmap, then LoadFileBMP
  ScreenHpg,       // ".HPG": loadFileHpg
  ScreenHgl,       // ".HGL": loadFileHgl
  WaveformRaw,     // ".TXT": the raw-text reader
  WaveformBinary,  // ".BIN": one document per waveform of the file
  WaveformText,    // ".PRN", ".CSV": the text reader
  Unsupported,
};
OpenAction openActionOf(const QString &upperExtension);

// Filters of the dialogs, in the "description|pattern|" form of the file dialogs.
QString openFilter();
QString waveformSaveFilter();
QString screenSaveFilter(bool hpgl2Picture);
inline constexpr const char *kQvbFilter = "QVB File (*.qvb)|*.qvb|";
inline constexpr const char *kWaveformDefaultExt = ".txt";
inline constexpr const char *kScreenDefaultExt = "bmp";
inline constexpr const char *kQvbDefaultExt = ".qvb";

// The filter entry (from 1) that Save As preselects for a document whose caption has this
// upper-cased extension.
int saveAsFilterIndex(DocKind kind, const QString &upperExtension);

// The name Save As proposes and the extension taken off it.
struct ProposedName {
  QString name;       // without extension
  QString extension;  // upper-cased, with its dot; empty when there was none
};
// caption: the document's caption; captionIsFile: it names an existing file; folder: the
// current working folder.
ProposedName proposedSaveName(const QString &caption, bool captionIsFile, const QString &folder);

// The folder followed by one separator and "Waveform".
QString defaultWaveformName(const QString &folder);

// Which File menu entries are enabled when the menu opens.
struct FileMenuState {
  bool save = false, saveAs = false, saveAll = false, exportQvb = false, close = false;
  bool print = false, printPreview = false;
  int beeps = 0;
  bool operator==(const FileMenuState &) const = default;
};
FileMenuState fileMenuState(DocKind active, bool anyWaveformOpen, bool printerAvailable);

// Which Edit menu entries are enabled when the menu opens.
struct EditMenuState {
  bool copy = false, paste = false, duplicate = false, undo = false;
  int beeps = 0;
  bool operator==(const EditMenuState &) const = default;
};
EditMenuState editMenuState(DocKind active, bool rubberBand, bool canUndo, bool clipboardHasBitmap);

// The print dialog's short name of a caption: without its extension, and a long path cut in
// the middle to " . . . /" and the file name.
QString shortDocumentName(const QString &caption);

}  // namespace norvik::hostcmd
