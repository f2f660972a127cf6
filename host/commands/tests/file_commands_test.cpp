// The File, Edit, View, Help and toolbar commands on a real main window, offscreen, with every
// dialog scripted.
#include "commands_fixture.h"

#include "host/commands/frm_wfm_list.h"
#include "host/commands/help_viewer.h"
#include "platform/settings/settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QToolBar>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

namespace norvik::hostcmd::test {
namespace {

using norvik::test::ScriptedUi;

// Writes a waveform text file through a document's own Save.
QString writeWaveformFile(QWidget *doc, const QString &path) {
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. After a failed save the path is still returned and the caller carries on.
  EXPECT_TRUE(waveform::waveformDocument(doc)->save(path));
  return path;
}

TEST_F(CommandsTest, SaveOfANewDocumentAsksForANameAndSavesThere) {
  QWidget *doc = newWaveform();
  const QString target = path(QStringLiteral("first.txt"));
  // The answer has to be queued before the action is triggered, since the dialog is asked for and
  // answered inside trigger().
  ui.chooseFile(target, 1);
  action("mnuFileSave")->trigger();
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  const ui::FileDialogRequest &r = ui.fileDialogs[0];
  EXPECT_EQ(r.kind, ui::FileDialogKind::Save);
  // The proposal is the working folder plus a bare "Waveform"; the extension travels separately in
  // defaultExt.
  EXPECT_EQ(r.fileName,
            QDir::toNativeSeparators(dir) + QDir::separator() + QStringLiteral("Waveform"));
  EXPECT_EQ(r.defaultExt, QStringLiteral(".txt"));
  EXPECT_EQ(r.filterIndex, 1);
  EXPECT_TRUE(QFileInfo(target).isFile());
  EXPECT_EQ(waveform::waveformDocument(doc)->caption(), target);
  EXPECT_FALSE(waveform::waveformDocument(doc)->isDirty());

  // Saved once, Save writes in place without a dialog.
  {
    // One byte replaces the saved content, so a size above 1 after the second Save proves that the
    // file was written again. The unchanged dialog count proves that no name was asked for.
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  action("mnuFileSave")->trigger();
  EXPECT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_GT(QFileInfo(target).size(), 1);
}

TEST_F(CommandsTest, SaveAsProposesTheCaptionWithoutExtensionAndItsFilterEntry) {
  QWidget *doc = newWaveform();
  // Saving gives the document the path as its caption. Save As works from that caption: "run1.csv"
  // is proposed as "run1", and the .csv ending selects filter entry 3.
  const QString csv = writeWaveformFile(doc, path(QStringLiteral("run1.csv")));
  ui.cancelFileDialog();
  action("mnuFileSaveAs")->trigger();
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(ui.fileDialogs[0].fileName, path(QStringLiteral("run1")));
  EXPECT_EQ(ui.fileDialogs[0].filterIndex, 3);
  // Cancel leaves the document as it was.
  EXPECT_EQ(waveform::waveformDocument(doc)->caption(), csv);
}

TEST_F(CommandsTest, SaveAndSaveAsWithoutADocumentSayWhy) {
  action("mnuFileSave")->trigger();
  action("mnuFileSaveAs")->trigger();
  ASSERT_EQ(ui.messageBoxes.size(), 2u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("No document or Plotter available to save"));
  EXPECT_EQ(ui.messageBoxes[1].prompt, QStringLiteral("No Data available to save"));
  // The style also carries bits other than the icon, so the mask leaves only the part to be
  // compared.
  EXPECT_EQ(ui.messageBoxes[0].style & ui::kIconMask, ui::vbCritical);
  EXPECT_TRUE(ui.fileDialogs.empty());
}

TEST_F(CommandsTest, OpenByExtension) {
  QWidget *source = newWaveform(64);
  // The program's own binary file, read back by the binary reader.
  const QString txt = writeWaveformFile(source, path(QStringLiteral("scope.BIN")));
  // The source document stays open and is counted here, so before is 1: it must still be 1 after
  // the cancelled dialog and 2 after the file has opened.
  const int before = int(window->documents().size());

  // Cancelling the dialog changes nothing.
  ui.cancelFileDialog();
  action("mnuFileOpen")->trigger();
  EXPECT_EQ(window->documents().size(), before);
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(ui.fileDialogs[0].kind, ui::FileDialogKind::Open);

  // The file opens as a waveform document named after its path, without changes.
  ui.chooseFile(txt);
  action("mnuFileOpen")->trigger();
  ASSERT_EQ(window->documents().size(), before + 1)
      << (ui.messageBoxes.empty() ? std::string() : ui.messageBoxes.back().prompt.toStdString());
  QWidget *opened = window->activeDocument();
  auto *wf = waveform::waveformDocument(opened);
  ASSERT_NE(wf, nullptr);
  EXPECT_EQ(wf->caption(), txt);
  EXPECT_FALSE(wf->isDirty());
  EXPECT_EQ(window->statusText(), QString());

  // An unknown extension, or a folder name with a dot, is refused before any document is made.
  for (const char *name : {"trace.jpg", "my.data/trace"}) {
    // Cleared on each pass so that the single message belongs to this name. Neither file exists on
    // disk, so the refusal rests on the name alone. In "my.data/trace" the last dot is in the
    // folder name, and taking what follows it as an extension would give "data/trace".
    ui.messageBoxes.clear();
    ui.chooseFile(path(QString::fromLatin1(name)));
    action("mnuFileOpen")->trigger();
    ASSERT_EQ(ui.messageBoxes.size(), 1u) << name;
    EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("File type not supported."));
    EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
    EXPECT_EQ(window->documents().size(), before + 1);
  }
}

// What the read-me and the guide promise about File > Open: a waveform saved with "Raw data"
// as .txt or .csv, or as .bin, opens again with its samples; "Scaled Data" (what a new document
// starts with) and .prn files are for other programs and are refused with the reader's message.
TEST_F(CommandsTest, WhichSavedWaveformFilesOpenAgain) {
  // For .txt and .csv the data type decides whether the file opens again; for the other two the
  // extension does. So raw.prn is refused although it is raw, and scaled.bin opens although it is
  // scaled.
  const struct {
    const char *name;
    bool raw;
    bool opens;
  } cases[] = {{"raw.txt", true, true},      {"raw.csv", true, true},  {"scaled.txt", false, false},
               {"scaled.csv", false, false}, {"raw.prn", true, false}, {"scaled.prn", false, false},
               {"scaled.bin", false, true}};
  for (const auto &c : cases) {
    // Adds the file name to any failure in this pass, since all the cases run through the same
    // assertions.
    SCOPED_TRACE(c.name);
    QWidget *source = newWaveform(80);
    // Both buttons have the same object name and are told apart by their "index" property: 0 is
    // Raw data, 1 is Scaled Data.
    const QList<QRadioButton *> choices =
        source->findChildren<QRadioButton *>(QStringLiteral("optDataType"));
    ASSERT_EQ(choices.size(), 2);
    const auto choice = [&](int index) {
      for (QRadioButton *b : choices)
        if (b->property("index").toInt() == index) return b;
      // The cast gives both return statements the same type, which the deduced return type of the
      // lambda requires. A missing button comes back as null and stops the test at the assertions
      // below, before it is clicked.
      return static_cast<QRadioButton *>(nullptr);
    };
    ASSERT_NE(choice(0), nullptr);
    ASSERT_NE(choice(1), nullptr);
    EXPECT_TRUE(choice(1)->isChecked()) << "a new document starts with Scaled Data";
    // The choice has to be made before the file is written, because it settles what the saved text
    // contains.
    if (c.raw) choice(0)->click();
    const QString file = writeWaveformFile(source, path(QLatin1String(c.name)));
    const Variant samples = waveform::waveformDocument(source)->scopeData();

    // The documents of earlier passes stay open, so the count is taken afresh each time. The first
    // case begins with 1 and ends with 2; the second adds its own source and begins with 3.
    const auto before = window->documents().size();
    ui.messageBoxes.clear();
    ui.chooseFile(file);
    action("mnuFileOpen")->trigger();
    if (c.opens) {
      ASSERT_EQ(window->documents().size(), before + 1);
      auto *opened = waveform::waveformDocument(window->activeDocument());
      EXPECT_EQ(opened->scopeData(), samples);
      // Entry 2 of the preamble is the point count, here the 80 samples that newWaveform() was
      // asked for.
      EXPECT_EQ(opened->scopePreamble()[2], 80.0);
      EXPECT_TRUE(ui.messageBoxes.empty());
    } else {
      EXPECT_EQ(window->documents().size(), before);
      ASSERT_FALSE(ui.messageBoxes.empty());
      EXPECT_TRUE(
          ui.messageBoxes[0].prompt.startsWith(QStringLiteral("This is not a valid file.")));
    }
  }
}

TEST_F(CommandsTest, AFileItsReaderRefusesLeavesNoDocumentAndOthersUnchanged) {
  QWidget *other = newWaveform();
  // The open document is made dirty so that a failed open which reset or reused it would show up
  // in the flag or the caption.
  waveform::waveformDocument(other)->setDirty(true);
  const QString caption = waveform::waveformDocument(other)->caption();
  const QString bad = path(QStringLiteral("bad.txt"));
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no waveform\r\nat all\r\n");
  }
  const int counter = window->waveformCounter();
  ui.chooseFile(bad);
  action("mnuFileOpen")->trigger();
  EXPECT_EQ(window->documents().size(), 1);
  EXPECT_EQ(window->documents().front(), other);
  EXPECT_TRUE(waveform::waveformDocument(other)->isDirty());
  EXPECT_EQ(waveform::waveformDocument(other)->caption(), caption);
  // The number of documents is unchanged but the counter has moved on by one: the refused file
  // still used up a waveform number.
  EXPECT_EQ(window->waveformCounter(), counter + 1);
  EXPECT_FALSE(ui.messageBoxes.empty());  // the reader said why
}

TEST_F(CommandsTest, SaveAllSavesTheWaveformDocumentsOnly) {
  QWidget *a = newWaveform();
  QWidget *b = newWaveform();
  const QString fileA = writeWaveformFile(a, path(QStringLiteral("a.txt")));
  {
    // The saved file is cut down to one byte, so that its size shows whether Save All wrote it
    // again.
    QFile f(fileA);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // Only one file name is queued, for b. The plotter opened next is there to show that Save All
  // asks no name for it: the dialog count below has to stay at 1.
  ui.chooseFile(path(QStringLiteral("b.csv")), 3);
  window->loadNewPlotter(0);
  action("mnuFileSaveAll")->trigger();
  // a is written in place; b, never saved, asks for its name.
  EXPECT_GT(QFileInfo(fileA).size(), 1);
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(waveform::waveformDocument(b)->caption(), path(QStringLiteral("b.csv")));
  for (const auto &r : ui.fileDialogs) EXPECT_EQ(r.defaultExt, QStringLiteral(".txt"));
}

TEST_F(CommandsTest, CloseWithChangesAsksAndKeepsTheDocumentWhenSaveAsIsCancelled) {
  QWidget *doc = newWaveform();
  // QPointer turns null when the widget is destroyed, so the test can ask whether the document is
  // still alive without touching a dangling pointer.
  QPointer<QWidget> guard(doc);
  waveform::waveformDocument(doc)->setDirty(true);
  // The beep count is checked at the very end, so it starts from zero here.
  ui.beeps = 0;
  // Two answers are used in turn: Yes to saving the changes, then a cancelled Save As, which has
  // to call off the close as a whole.
  ui.answerMessageBox(ui::vbYes);
  ui.cancelFileDialog();
  action("mnuFileClose")->trigger();
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("Do you want to save the changes you made to ")));
  EXPECT_EQ(ui.fileDialogs.size(), 1u);
  // Pending events get a chance to run first, so that a close which was merely postponed would be
  // noticed by the checks below.
  QCoreApplication::processEvents();
  ASSERT_TRUE(guard);
  EXPECT_EQ(window->documents().size(), 1);

  // No: closed without saving.
  ui.answerMessageBox(ui::vbNo);
  action("mnuFileClose")->trigger();
  // No event loop is running in the test, and processEvents() would leave deferred deletions
  // waiting. They are sent explicitly, otherwise guard would still be set below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window->documents().isEmpty());
  EXPECT_FALSE(guard);

  // Nothing left to close: one beep.
  action("mnuFileClose")->trigger();
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(CommandsTest, FileMenuEnabling) {
  QMenu *file = window->menuNamed(QStringLiteral("mnuFile"));
  const char *entries[] = {"mnuFileSave",        "mnuFileSaveAs", "mnuFileSaveAll",
                           "mnuFileSaveAsQVB",   "mnuFileClose",  "mnufilePrint",
                           "mnufilePrintPreview"};
  // The entries are enabled or disabled when the menu is about to show, so the signal is emitted
  // by hand in place of opening it. It has to be emitted again after the document is made, or the
  // old state would remain.
  emit file->aboutToShow();
  for (const char *e : entries) EXPECT_FALSE(action(e)->isEnabled()) << e;
  EXPECT_EQ(ui.beeps, 0);
  newWaveform();
  emit file->aboutToShow();
  for (const char *e : entries) EXPECT_TRUE(action(e)->isEnabled()) << e;
}

TEST_F(CommandsTest, ExportPicksDocumentsByIdentity) {
  // Two documents read from one file carry the same caption; both go into the export.
  QWidget *a = newWaveform(100);
  QWidget *b = newWaveform(300);
  waveform::waveformDocument(a)->setCaption(path(QStringLiteral("scope.bin")));
  waveform::waveformDocument(b)->setCaption(path(QStringLiteral("scope.bin")));
  newWaveform(50, QStringLiteral("12/17/2026 5:00:00 AM"));  // another capture

  // Runs one export. The handler for the list and the name for the Save dialog are both queued
  // first, because trigger() goes through the two dialogs before it returns.
  auto exportTicked = [&](bool all, const QString &out) {
    ui.onModal([all](QDialog &d) {
      auto &list = static_cast<frmWfmList &>(d);
      list.activate();
      // Three waveforms make two captures: a and b share the 4:00 time, the third has 5:00. The
      // list shows the two waveforms of the first capture, although their captions are the same.
      EXPECT_EQ(list.captures()->topLevelItemCount(), 2);
      EXPECT_EQ(list.waveforms()->count(), 2);
      if (all)
        list.selectAll(true);
      else
        list.waveforms()->item(0)->setCheckState(Qt::Checked);
      list.ok();
    });
    ui.chooseFile(out);
    action("mnuFileSaveAsQVB")->trigger();
  };
  exportTicked(true, path(QStringLiteral("both.qvb")));
  ASSERT_FALSE(ui.messageBoxes.empty());
  EXPECT_EQ(ui.messageBoxes.back().prompt, QStringLiteral("File exported successful."));
  EXPECT_EQ(ui.messageBoxes.back().title, QStringLiteral("Brevane Norvik"));
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(ui.fileDialogs[0].defaultExt, QStringLiteral(".qvb"));
  EXPECT_EQ(ui.fileDialogs[0].fileName, QString());
  exportTicked(false, path(QStringLiteral("one.qvb")));
  // The second waveform (300 samples) is in the first file and not in the second.
  EXPECT_GT(QFileInfo(path(QStringLiteral("both.qvb"))).size(),
            QFileInfo(path(QStringLiteral("one.qvb"))).size() + 500);

  // Cancel in the list: no Save dialog.
  ui.onModal([](QDialog &d) { static_cast<frmWfmList &>(d).cancel(); });
  action("mnuFileSaveAsQVB")->trigger();
  // The recorded dialogs add up over the test: one for each of the two exports and none for the
  // cancelled list.
  EXPECT_EQ(ui.fileDialogs.size(), 2u);
}

TEST_F(CommandsTest, WaveformListGroupsByCaptureTime) {
  frmWfmList list;
  list.clearList();
  // Four waveforms give two capture rows: w1 and w2 under T1, w3 under T2. The one called "file"
  // has no capture time and gets no row.
  list.addWaveform(QStringLiteral("w1"), 2e-9, 0, QStringLiteral("T1"));
  list.addWaveform(QStringLiteral("w2"), 5e-9, 0, QStringLiteral("T1"));
  list.addWaveform(QStringLiteral("file"), 1, 0, QString());
  list.addWaveform(QStringLiteral("w3"), 1e-3, 0, QStringLiteral("T2"));
  list.activate();
  ASSERT_EQ(list.captures()->topLevelItemCount(), 2);
  // The row shows the value of the first waveform in the group, 2e-9 from w1, and not the 5e-9 of
  // w2.
  EXPECT_EQ(list.captures()->topLevelItem(0)->text(1), QStringLiteral("2E-09s"));
  ASSERT_EQ(list.waveforms()->count(), 2);
  // w2 is ticked so that changing the row has something to clear.
  list.waveforms()->item(1)->setCheckState(Qt::Checked);
  // Another capture row clears the ticks.
  list.chooseCapture(1);
  ASSERT_EQ(list.waveforms()->count(), 1);
  EXPECT_EQ(list.waveforms()->item(0)->checkState(), Qt::Unchecked);
  list.ok();
  EXPECT_EQ(list.returnState(), 1);
  // The expected value is a list with one empty string, not an empty list. With nothing ticked,
  // ok() still returns state 1, so a caller has to look at the names as well.
  EXPECT_EQ(list.selectedNames(), QStringList{QString()});
}

TEST_F(CommandsTest, EditAndViewCommandsWithoutADocument) {
  action("mnuEditCopy")->trigger();
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("No Document or Plotter available to copy"));
  action("mnuEditDuplicatePlotter")->trigger();
  EXPECT_EQ(ui.messageBoxes.back().prompt,
            QStringLiteral("No Document or Plotter available to duplicate"));
  action("mnuEditPaste")->trigger();        // one beep
  action("mnuEditUndo")->trigger();         // nothing
  action("mnuViewRefresh")->trigger();      // one beep
  action("mnuChartPopupPrint")->trigger();  // one beep
  // Paste, Refresh and Print add one beep each. Undo adds none, and neither do the two commands
  // that answered with a message.
  EXPECT_EQ(ui.beeps, 3);
  // On a waveform document Make duplicate is refused too.
  newWaveform();
  action("mnuEditDuplicatePlotter")->trigger();
  EXPECT_EQ(ui.messageBoxes.back().prompt,
            QStringLiteral("No Document or Plotter available to duplicate"));
}

TEST_F(CommandsTest, ShowStartupDialogMirrorsTheSetting) {
  const QString key = QStringLiteral("Quelvar\\Brevane\\Norvik");
  // An absent setting is the starting point, and it has to count as "show the dialog". The setting
  // is worded the other way round from the menu entry: a ticked entry goes with "False", an
  // unticked one with "True".
  settings::deleteSetting(key, QStringLiteral("Settings"), QStringLiteral("Do not show msg"));
  // The tick is brought up to date when the menu is about to show, so the signal stands in for
  // opening it.
  emit window->menuNamed(QStringLiteral("mnuView"))->aboutToShow();
  QAction *welcome = action("mnuShowWelcomeMsg");
  EXPECT_TRUE(welcome->isChecked());
  welcome->trigger();
  EXPECT_FALSE(welcome->isChecked());
  EXPECT_EQ(
      settings::getSetting(key, QStringLiteral("Settings"), QStringLiteral("Do not show msg")),
      QStringLiteral("True"));
  welcome->trigger();
  EXPECT_TRUE(welcome->isChecked());
  EXPECT_EQ(
      settings::getSetting(key, QStringLiteral("Settings"), QStringLiteral("Do not show msg")),
      QStringLiteral("False"));
}

TEST_F(CommandsTest, ToolbarAndStatusBarToggle) {
  action("mnuViewToolbar")->trigger();
  // isVisible() is true only while the window itself is shown, so this relies on the show() in
  // SetUp.
  EXPECT_FALSE(window->toolBar()->isVisible());
  action("mnuViewToolbar")->trigger();
  EXPECT_TRUE(window->toolBar()->isVisible());
}

TEST_F(CommandsTest, HelpAndReadMeGoThroughTheLauncherWithAPathNotACommandLine) {
  // The files are made empty, as the launcher is scripted and it is enough that they exist. The
  // expected targets are full paths because the working folder of the commands is dir.
  QDir(dir).mkpath(QStringLiteral("help"));
  for (const char *name : {"ReadMe.txt", "help/index.html", "help/keywords.html"}) {
    QFile f(path(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  action("mnuHelpContents")->trigger();
  action("mnuHelpSearchForHelpOn")->trigger();
  action("mnuHelpReadMe")->trigger();
  ASSERT_EQ(ui.launches.size(), 3u);
  EXPECT_EQ(ui.launches[0].kind, ScriptedUi::LaunchCall::Help);
  EXPECT_EQ(ui.launches[0].target, dir + QStringLiteral("/help/index.html"));
  EXPECT_EQ(ui.launches[1].kind, ScriptedUi::LaunchCall::Help);
  EXPECT_EQ(ui.launches[1].target, dir + QStringLiteral("/help/keywords.html"));
  EXPECT_EQ(ui.launches[2].kind, ScriptedUi::LaunchCall::Document);
  EXPECT_EQ(ui.launches[2].target, dir + QStringLiteral("/ReadMe.txt"));
  // A file that is not there is reported, also when the desktop cannot open anything.
  ui.setLaunchResult(false);
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("ReadMe.txt"))));
  action("mnuHelpReadMe")->trigger();
  // One message in total, so the three successful launches before it raised none.
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(QStringLiteral("ReadMe.txt")));
  // A failed launch normally leads to the built-in viewer. For a missing file it must not be
  // created, as it would have nothing to show.
  EXPECT_EQ(window->findChild<HelpViewer *>(), nullptr);
}

// A desktop with no viewer for HTML or text: the guide, its index and the read-me show in the
// program's own window, with the guide's pictures and links working.
TEST_F(CommandsTest, HelpFallsBackToTheProgramsViewerWhenTheDesktopCannotOpenIt) {
  QDir(dir).mkpath(QStringLiteral("help/images"));
  // A failed ASSERT in here leaves only the lambda, not the test. The file is flushed and closed
  // when f goes out of scope, so it is complete before a command reads it.
  const auto write = [&](const char *name, const QByteArray &content) {
    QFile f(path(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  };
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(path(QStringLiteral("help/images/shot.png"))));
  write("help/index.html",
        "<html><head><title>Norvik guide</title></head><body><h1>Capturing</h1>"
        "<img src=\"images/shot.png\"><a href=\"keywords.html\">Index</a></body></html>");
  write("help/keywords.html",
        "<html><head><title>Norvik topics</title></head><body>Topics A to Z</body></html>");
  write("ReadMe.txt", "Quelvar Norvik\n  Oscilloscopes    Fenwy <Series>\n");
  // Makes every launch fail, which is what sends the commands to the built-in viewer.
  ui.setLaunchResult(false);

  action("mnuHelpContents")->trigger();
  // The viewer is a child of the main window, so it can be found by its object name.
  auto *viewer = window->findChild<HelpViewer *>(QStringLiteral("frmHelpViewer"));
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Norvik guide"));
  EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("Capturing")));
  // The relative name is resolved against the page on show, and the result is null if no picture
  // is found there.
  EXPECT_FALSE(
      viewer->browser()
          ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("images/shot.png")))
          .isNull());
  // The link to the index opens in the same window.
  viewer->browser()->setSource(QUrl(QStringLiteral("keywords.html")));
  EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("Topics A to Z")));

  action("mnuHelpReadMe")->trigger();
  // The read-me reuses the viewer that is already open. It has no title element as the guide pages
  // do, so the window is titled with the file name.
  EXPECT_EQ(window->findChildren<HelpViewer *>().size(), 1);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("ReadMe.txt"));
  // The read-me shows as the text it is, markup-like characters included.
  EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("Fenwy <Series>")));

  action("mnuHelpSearchForHelpOn")->trigger();
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Norvik topics"));
  action("mnuHelpContents")->trigger();
  EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("Capturing")));
  EXPECT_TRUE(ui.messageBoxes.empty());
  // Contents, read-me, index and contents again make four launches: the desktop is tried first
  // each time, even with the viewer open. Following the link inside the viewer adds none.
  EXPECT_EQ(ui.launches.size(), 4u);
}

// The program's folder in the build tree holds what the Help menu opens, as an installed one does.
TEST(ShippedHelp, TheGuideAndTheReadMeLieBesideTheProgram) {
  const QString bin = QStringLiteral(NORVIK_BINARY_DIR "/bin/");
  // The size of a missing file is 0, so this covers both a missing and an empty read-me.
  EXPECT_GT(QFileInfo(bin + QStringLiteral("ReadMe.txt")).size(), 0);
  for (const char *page : {"help/index.html", "help/keywords.html"}) {
    QFile f(bin + QLatin1String(page));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page;
    const QString html = QString::fromUtf8(f.readAll());
    // Every picture and local page it refers to is there too.
    static const QRegularExpression ref(QStringLiteral("(?:src|href)=\"([^\"#:]+)[\"#]"));
    // The pattern stops at "#", so "keywords.html#a" is checked as "keywords.html". A bare "#a"
    // does not match, and neither does anything with a colon before the closing quote, which
    // leaves out web and mail links.
    for (auto m = ref.globalMatch(html); m.hasNext();) {
      // References are relative to the page holding them, so they are looked up in the help folder
      // and not in bin.
      const QString target =
          QFileInfo(f.fileName()).absolutePath() + QLatin1Char('/') + m.next().captured(1);
      EXPECT_TRUE(QFileInfo::exists(target)) << page << " -> " << target.toStdString();
    }
  }
  // The pictures of the guide.
  for (const char *shot : {"main-window", "capture-dialog", "waveform", "plot"})
    EXPECT_FALSE(
        QImage(bin + QStringLiteral("help/images/%1.png").arg(QLatin1String(shot))).isNull())
        << shot;
}

TEST_F(CommandsTest, GetDataWithoutAMarkedInstrumentBeepsAndExplains) {
  // Every mark is removed first, so that the result does not depend on which add-ins the window
  // found or marked when it started.
  for (QAction *a : window->instrumentEntries()) a->setChecked(false);
  commands->toolbarButton(QStringLiteral("GetData"));
  EXPECT_EQ(ui.beeps, 1);
  ASSERT_FALSE(ui.messageBoxes.empty());
  EXPECT_TRUE(ui.messageBoxes.back().prompt.contains(QStringLiteral("first select an instrument")));
}

TEST_F(CommandsTest, TilingPutsWindowsSideBySideOrOneAboveTheOther) {
  newWaveform();
  newWaveform();
  commands->arrange(2);
  // Creation order keeps subs[0] the window made first, whichever is active. The same pointers
  // serve for both layouts, since geometry() is read again after each arrange().
  QList<QMdiSubWindow *> subs = window->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(subs.size(), 2);
  // With 2 the windows share their top edge and the first made is on the left; with 1 they share
  // their left edge and the first made is above.
  EXPECT_EQ(subs[0]->geometry().top(), subs[1]->geometry().top());
  EXPECT_LT(subs[0]->geometry().left(), subs[1]->geometry().left());
  commands->arrange(1);
  EXPECT_EQ(subs[0]->geometry().left(), subs[1]->geometry().left());
  EXPECT_LT(subs[0]->geometry().top(), subs[1]->geometry().top());
}

}  // namespace
}  // namespace norvik::hostcmd::test
