/*
 * Checks the rules behind the document commands: which action a path's extension selects, what
 * Save As proposes, which menu entries are enabled and how long names are shortened. The tests
 * call free functions with literal input and set up no window, printer or file; whether a printer
 * or a saved file exists is passed in as a flag. Several tests loop over a table of cases, so a
 * changed rule needs its rows changed too. They share no state and can run in any order.
 */
#include "host/commands/command_rules.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// must stay in QString's own namespace, the global one, and not move into the unnamed namespace
// below.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::hostcmd {
namespace {

// The last dot is sought in the whole path, not just in the file name: "/d/my.data/trace" yields
// ".DATA/TRACE", which matches no action. A path without a dot yields an empty extension, and a
// trailing dot yields "." alone; both are Unsupported.
TEST(ExtensionDispatch, ExtensionIsFromTheLastDotUpperCased) {
  const struct {
    const char *path, *ext;
    OpenAction action;
  } cases[] = {
      {"/d/scope.TXT", ".TXT", OpenAction::WaveformRaw},
      {"/d/scope.txt", ".TXT", OpenAction::WaveformRaw},
      {"/d/scope.prn", ".PRN", OpenAction::WaveformText},
      {"/d/scope.csv", ".CSV", OpenAction::WaveformText},
      {"/d/scope.bin", ".BIN", OpenAction::WaveformBinary},
      {"/d/a.b.bmp", ".BMP", OpenAction::ScreenBitmap},
      {"/d/x.wmf", ".WMF", OpenAction::ScreenBitmap},
      {"/d/x.Png", ".PNG", OpenAction::ScreenPng},
      {"/d/x.hpg", ".HPG", OpenAction::ScreenHpg},
      {"/d/x.hgl", ".HGL", OpenAction::ScreenHgl},
      {"/d/my.data/trace", ".DATA/TRACE", OpenAction::Unsupported},
      {"/d/trace", "", OpenAction::Unsupported},
      {"/d/trace.", ".", OpenAction::Unsupported},
      {"/d/x.jpg", ".JPG", OpenAction::Unsupported},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extensionOf(QString::fromLatin1(c.path)), QString::fromLatin1(c.ext));
    EXPECT_EQ(openActionOf(extensionOf(QString::fromLatin1(c.path))), c.action);
  }
}

// Indexes count from 1. An extension without an entry of its own, such as ".QVB" or an empty one,
// falls back to entry 1.
TEST(SaveAsRules, PreselectedFilterEntryFollowsTheCaptionsExtension) {
  const struct {
    DocKind kind;
    const char *ext;
    int index;
  } cases[] = {
      {DocKind::Waveform, ".TXT", 1}, {DocKind::Waveform, ".PRN", 2},
      {DocKind::Waveform, ".CSV", 3}, {DocKind::Waveform, ".BIN", 4},
      {DocKind::Waveform, ".QVB", 1}, {DocKind::Waveform, "", 1},
      {DocKind::Screen, ".BMP", 2},   {DocKind::Screen, ".HPG", 3},
      {DocKind::Screen, ".PNG", 1},   {DocKind::Screen, "", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(saveAsFilterIndex(c.kind, QString::fromLatin1(c.ext)), c.index);
  }
}

TEST(SaveAsRules, ProposedNames) {
  const QString sep = QDir::separator();
  // A file's caption loses its extension, which selects the filter entry.
  ProposedName p =
      proposedSaveName(QStringLiteral("/data/run1.csv"), true, QStringLiteral("/work"));
  EXPECT_EQ(p.name, QStringLiteral("/data/run1"));
  EXPECT_EQ(p.extension, QStringLiteral(".CSV"));
  // A never saved document: the working folder and "Waveform".
  p = proposedSaveName(QStringLiteral("Waveform3"), false, QStringLiteral("/work"));
  EXPECT_EQ(p.name, QStringLiteral("/work") + sep + QStringLiteral("Waveform"));
  EXPECT_EQ(p.extension, QString());
  // A folder that already ends in a slash must not produce a doubled separator.
  p = proposedSaveName(QString(), false, QStringLiteral("/work/"));
  EXPECT_EQ(p.name, QStringLiteral("/work") + sep + QStringLiteral("Waveform"));
  // A caption naming a file that no longer exists proposes the default too.
  p = proposedSaveName(QStringLiteral("/gone/run.bin"), false, QStringLiteral("/w"));
  EXPECT_EQ(p.name, QStringLiteral("/w") + sep + QStringLiteral("Waveform"));
}

// Entries are pairs of description and pattern split by '|', and the spaces around the PNG pattern
// are part of the expected text. The order matters as well: PNG, bitmap and hpg stand at the
// positions 1, 2 and 3 that the filter index test expects for screens.
TEST(SaveAsRules, FiltersAreKeptExactly) {
  EXPECT_EQ(screenSaveFilter(true),
            QStringLiteral(
                "PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|hpg (*.hpg)|*.hpg|All Files (*.*)|*.*"));
  EXPECT_EQ(screenSaveFilter(false),
            QStringLiteral("PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*"));
  EXPECT_FALSE(waveformSaveFilter().endsWith(QLatin1Char('|')));
  EXPECT_TRUE(openFilter().startsWith(
      QStringLiteral("Text (Tab delimited) (*.txt)|*.txt|Binary (*.bin)|*.bin|HPGL2")));
}

// The printer flag changes only print and preview, and for a screen the QVB entry follows whether
// any waveform is open. Without a document everything stays off, even with a waveform and a
// printer present. An Other document also has everything off but expects 2 beeps.
TEST(MenuEnabling, FileMenu) {
  using S = FileMenuState;
  //                 save  saveAs saveAll qvb   close print preview beeps
  const struct {
    DocKind kind;
    bool anyWaveform, printer;
    S expected;
  } cases[] = {
      {DocKind::None, false, true, S{}},
      {DocKind::None, true, true, S{}},
      {DocKind::Other, true, true, S{false, false, false, false, false, false, false, 2}},
      {DocKind::Waveform, true, true, S{true, true, true, true, true, true, true, 0}},
      {DocKind::Waveform, true, false, S{true, true, true, true, true, false, false, 0}},
      {DocKind::Screen, false, true, S{true, true, true, false, false, true, true, 0}},
      {DocKind::Screen, true, false, S{true, true, true, true, false, false, false, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(fileMenuState(c.kind, c.anyWaveform, c.printer), c.expected);
  }
}

TEST(MenuEnabling, EditMenu) {
  using S = EditMenuState;
  EXPECT_EQ(editMenuState(DocKind::None, false, true, true), S{});
  // The parentheses around S{...} are needed because the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(editMenuState(DocKind::Waveform, false, true, true), (S{true, false, false, false, 0}));
  EXPECT_EQ(editMenuState(DocKind::Screen, false, false, false), (S{true, false, true, false, 0}));
  // A rubber band drawn leaves Make duplicate off.
  EXPECT_EQ(editMenuState(DocKind::Screen, true, true, true), (S{true, true, false, true, 0}));
  EXPECT_EQ(editMenuState(DocKind::Other, false, false, false), (S{false, false, false, false, 2}));
}

TEST(ShortNames, CutLongPathsInTheMiddle) {
  // Expected paths are built with the platform's separator, since the shortened name is put
  // together with it.
  const QString sep = QDir::separator();
  // 35 characters before the extension stay whole.
  const QString name35 = QString(35, QLatin1Char('a'));
  EXPECT_EQ(shortDocumentName(name35 + QStringLiteral(".txt")), name35);
  // 36 or more without a separator stay whole too.
  const QString name40 = QString(40, QLatin1Char('b'));
  EXPECT_EQ(shortDocumentName(name40 + QStringLiteral(".txt")), name40);
  // A file name that leaves less than 3 characters of room stands alone.
  const QString longFile = QString(25, QLatin1Char('f'));
  // The mark " . . . " and its separator take 8 characters, so with a 25 character file name only
  // 35 - 8 - 25 = 2 remain for folders.
  EXPECT_EQ(shortDocumentName(QStringLiteral("/data/folder/") + longFile + QStringLiteral(".bin")),
            longFile);
  // A long path keeps its leading folders, then " . . . /" and the file name.
  const QString path = sep + QStringLiteral("home") + sep + QStringLiteral("user") + sep +
                       QStringLiteral("measurements") + sep + QStringLiteral("2026") + sep +
                       QStringLiteral("capture01.txt");
  // Without its extension the path has 38 characters, over the limit of 35. "/home/user/" (11),
  // the mark with its separator (8) and "capture01" (9) make 28; keeping "measurements" and its
  // separator as well would add 13 and reach 41.
  const QString s = shortDocumentName(path);
  EXPECT_EQ(s, sep + QStringLiteral("home") + sep + QStringLiteral("user") + sep +
                   QStringLiteral(" . . . ") + sep + QStringLiteral("capture01"));
  EXPECT_LE(s.size(), 35);
}

}  // namespace
}  // namespace norvik::hostcmd
