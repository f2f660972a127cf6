/*
 * Runs the dialog helpers against queued answers of a scripted user interface, then checks both
 * what each call returned and the request it handed over. Answers are used in the order they were
 * queued, so the script at the top of a test has to match the calls below it. The text helpers are
 * tested without the fixture, since they open no dialog.
 */
#include "shared/file_dialogs.h"

#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::modComDlg32;

namespace {
const QChar NUL(0);

class FileDialogs : public ::testing::Test {
 protected:
  // The index outlives a test, so without this the first Open dialog could start from an earlier
  // test's choice.
  void SetUp() override { OpenFilterIndex = 0; }
  norvik::test::ScopedScriptedUi ui;
};
}  // namespace

TEST(FileDialogText, FilterToNullsAndTrimAtNull) {
  EXPECT_EQ(filterToNulls("A|*.a|"), QString("A") + NUL + "*.a" + NUL + NUL);
  EXPECT_EQ(filterToNulls(""), QString(NUL));
  EXPECT_EQ(trimAtNull("no nul here"), "no nul here");
  EXPECT_EQ(trimAtNull(QString("/tmp/a.txt") + NUL + NUL + "junk"), "/tmp/a.txt");
  EXPECT_EQ(trimAtNull(QString(NUL) + "x"), "");
}

// Each answer feeds the next request: entry 1 at first, then 3, then 2 even though that dialog was
// cancelled.
TEST_F(FileDialogs, OpenPreselectsEntryOneFirstAndThenTheLastChoice) {
  ui.chooseFile("/data/a.csv", 3);
  ui.cancelFileDialog(2);  // the user picked entry 2 and then cancelled
  ui.chooseFile("/data/b.txt");
  bool cancelled = false;
  const QString filter = "Text|*.txt|CSV|*.csv|All|*.*|";

  EXPECT_EQ(showOpen(nullptr, filter, "/data", cancelled), "/data/a.csv");
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(OpenFilterIndex, 3);
  EXPECT_EQ(showOpen(nullptr, filter, "/data", cancelled), "");
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(OpenFilterIndex, 2);
  EXPECT_EQ(showOpen(nullptr, filter, "/data", cancelled), "/data/b.txt");
  EXPECT_FALSE(cancelled);

  ASSERT_EQ(ui.fileDialogs.size(), 3u);
  const auto &first = ui.fileDialogs[0];
  EXPECT_EQ(first.kind, ui::FileDialogKind::Open);
  EXPECT_EQ(first.filterIndex, 1);
  EXPECT_EQ(first.flags, 0x1004u);
  EXPECT_EQ(first.filter, filterToNulls(filter));
  EXPECT_EQ(first.initialDir, "/data");
  EXPECT_TRUE(first.fileName.isEmpty());
  EXPECT_TRUE(first.defaultExt.isEmpty());
  EXPECT_EQ(ui.fileDialogs[1].filterIndex, 3);
  EXPECT_EQ(ui.fileDialogs[2].filterIndex, 2);
}

TEST_F(FileDialogs, SaveHandsOverNameExtensionAndEntryAndReportsCancel) {
  ui.chooseFile("/data/w1.qvb", 1);
  ui.cancelFileDialog();
  bool cancelled = true;
  EXPECT_EQ(showSave(nullptr, "QVB|*.qvb|", "Waveform1", ".qvb", cancelled, 2), "/data/w1.qvb");
  EXPECT_FALSE(cancelled);
  // Without the last argument entry 1 is preselected, and the extension goes over as given, with
  // no dot added.
  EXPECT_EQ(showSave(nullptr, "QVB|*.qvb|", "Waveform1", "bmp", cancelled), "");
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(ui.fileDialogs.size(), 2u);
  const auto &save = ui.fileDialogs[0];
  EXPECT_EQ(save.kind, ui::FileDialogKind::Save);
  EXPECT_EQ(save.flags, 0x0006u);
  EXPECT_EQ(save.fileName, "Waveform1");
  EXPECT_EQ(save.defaultExt, ".qvb");
  EXPECT_EQ(save.filterIndex, 2);
  EXPECT_TRUE(save.initialDir.isEmpty());
  EXPECT_EQ(ui.fileDialogs[1].defaultExt, "bmp");
  EXPECT_EQ(ui.fileDialogs[1].filterIndex, 1);
  EXPECT_EQ(OpenFilterIndex, 0);  // Save dialogs leave the Open entry alone
}

// Only the proposal is limited: 300 characters go over as 254, while the chosen path of 310 comes
// back whole.
TEST_F(FileDialogs, LongProposedNamesAreCutAndLongChosenPathsKept) {
  const QString longName = QString(300, QLatin1Char('n'));
  const QString longPath = "/data/" + QString(300, QLatin1Char('p')) + ".txt";
  ui.chooseFile(longPath);
  bool cancelled = true;
  EXPECT_EQ(showSave(nullptr, "T|*.txt|", longName, ".txt", cancelled), longPath);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(ui.fileDialogs[0].fileName, longName.left(254));
}

// The path starts with a NUL, so trimming leaves nothing and the acceptance is turned into a
// cancel. The flag starts as false to show that the call sets it.
TEST_F(FileDialogs, AcceptedDialogWithoutAPathCountsAsCancel) {
  ui.answerFileDialog({true, QString(NUL) + "x", 1});
  bool cancelled = false;
  EXPECT_EQ(showOpen(nullptr, "A|*.a|", "", cancelled), "");
  EXPECT_TRUE(cancelled);
}
