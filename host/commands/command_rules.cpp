/*
 * Decides what the host's file and edit commands offer, as plain functions that keep no state and
 * open no files. Extensions travel between them in one form, upper case with the leading dot:
 * extensionOf and proposedSaveName produce it, openActionOf and saveAsFilterIndex compare against
 * it exactly. The active document's kind and a few flags select the menu states. The filter texts
 * and the filter index depend on each other through the order of their entries.
 */
#include "host/commands/command_rules.h"

#include <QDir>
#include <QStringList>

namespace norvik::hostcmd {

// "trace.csv" gives ".CSV"; a name without a dot gives an empty string, which openActionOf answers
// with Unsupported.
QString extensionOf(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return path.mid(dot).toUpper();
}

OpenAction openActionOf(const QString &ext) {
  if (ext == QLatin1String(".WMF") || ext == QLatin1String(".BMP")) return OpenAction::ScreenBitmap;
  if (ext == QLatin1String(".PNG")) return OpenAction::ScreenPng;
  if (ext == QLatin1String(".HPG")) return OpenAction::ScreenHpg;
  if (ext == QLatin1String(".HGL")) return OpenAction::ScreenHgl;
  if (ext == QLatin1String(".TXT")) return OpenAction::WaveformRaw;
  if (ext == QLatin1String(".BIN")) return OpenAction::WaveformBinary;
  if (ext == QLatin1String(".PRN") || ext == QLatin1String(".CSV")) return OpenAction::WaveformText;
  return OpenAction::Unsupported;
}

QString openFilter() {
  return QStringLiteral("Text (Tab delimited) (*.txt)|*.txt|Binary (*.bin)|*.bin|") +
         QStringLiteral(
             "HPGL2 files (*.hpg)|*.hpg|Bit Map (*.bmp)|*.bmp|PNG (*.png)|*.png|All Files "
             "(*.*)|*.*|");
}

QString waveformSaveFilter() {
  return QStringLiteral(
      "Text (Tab delimited) (*.txt)|*.txt|Text (space delimited) (*.prn)|*.prn|CSV (*.csv)|*.csv|"
      "Binary (*.bin)|*.bin|All (*.*)|*.*");
}

QString screenSaveFilter(bool hpgl2Picture) {
  return hpgl2Picture
             ? QStringLiteral(
                   "PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|hpg (*.hpg)|*.hpg|All Files "
                   "(*.*)|*.*")
             : QStringLiteral("PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*");
}

// The index counts from 1 in the order of the save filters' entries, so reordering
// waveformSaveFilter or screenSaveFilter means changing the numbers here. Other extensions, the
// empty one included, fall back to the first entry: text for waveforms, PNG for screens.
int saveAsFilterIndex(DocKind kind, const QString &ext) {
  if (kind == DocKind::Waveform) {
    if (ext == QLatin1String(".PRN")) return 2;
    if (ext == QLatin1String(".CSV")) return 3;
    if (ext == QLatin1String(".BIN")) return 4;
    return 1;
  }
  if (ext == QLatin1String(".BMP")) return 2;
  if (ext == QLatin1String(".HPG")) return 3;
  return 1;
}

QString defaultWaveformName(const QString &folder) {
  QString f = QDir::toNativeSeparators(folder);
  if (!f.endsWith(QDir::separator())) f += QDir::separator();
  return f + QStringLiteral("Waveform");
}

// The name and its extension come back apart: the file caption "run1.csv" gives "run1" and ".CSV".
ProposedName proposedSaveName(const QString &caption, bool captionIsFile, const QString &folder) {
  ProposedName p;
  p.name = caption;
  if (caption.isEmpty() || !captionIsFile) p.name = defaultWaveformName(folder);
  const qsizetype dot = p.name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    p.extension = p.name.mid(dot).toUpper();
    p.name.truncate(dot);
  }
  return p;
}

FileMenuState fileMenuState(DocKind active, bool anyWaveformOpen, bool printerAvailable) {
  FileMenuState s;
  switch (active) {
    case DocKind::None:
      return s;
    case DocKind::Other:
      s.beeps = 2;
      return s;
    case DocKind::Waveform:
      s.save = s.saveAs = s.saveAll = s.close = true;
      break;
    case DocKind::Screen:
      s.save = s.saveAs = s.saveAll = true;
      break;
  }
  // Reached for waveforms and screens only, as the other kinds have returned. Export depends on
  // any open waveform, so it can be on while a screen is active.
  s.print = s.printPreview = printerAvailable;
  s.exportQvb = anyWaveformOpen;
  return s;
}

EditMenuState editMenuState(DocKind active, bool rubberBand, bool canUndo,
                            bool clipboardHasBitmap) {
  EditMenuState s;
  switch (active) {
    case DocKind::None:
      break;
    case DocKind::Other:
      s.beeps = 2;
      break;
    case DocKind::Waveform:
      s.copy = true;
      break;
    case DocKind::Screen:
      s.copy = true;
      s.duplicate = !rubberBand;
      s.undo = canUndo;
      s.paste = clipboardHasBitmap;
      break;
  }
  return s;
}

QString shortDocumentName(const QString &caption) {
  QString name = caption;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  constexpr int kLongest = 35;
  if (name.size() <= kLongest) return name;
  const QChar sep = QDir::separator();
  const QStringList parts = name.split(sep);
  const QString last = parts.last();
  const QString ellipsis = QStringLiteral(" . . . ") + sep;
  // The ellipsis takes 8 characters, so a last part of 4 leaves 35 - 4 - 8 = 23 for leading
  // folders. "/home/user/measurements/2024/scope/run1" keeps "/home/user/" (11), since
  // "measurements/" would make 24, and becomes "/home/user/ . . . /run1".
  const qsizetype room = kLongest - last.size() - ellipsis.size();
  if (parts.size() < 2) return name;
  // A last part of more than 24 characters is returned alone and uncut, so the result can exceed
  // kLongest.
  if (room < 3) return last;
  QString taken;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    if (taken.size() + parts[i].size() + 1 > room) break;
    taken += parts[i] + sep;
  }
  return taken + ellipsis + last;
}

}  // namespace norvik::hostcmd
