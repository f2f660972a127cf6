// The scripted services that every other test relies on.
#include "testing/ui/scripted_ui.h"

#include "testing/main/test_env.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

TEST(ScriptedUi, InstallsItselfAndAnswersMessageBoxesInOrder) {
  // Kept as an address, so the last check can tell that the service in place before the block is
  // back once the scripted one is destroyed.
  ui::UiServices *before = &ui::services();
  {
    ScopedScriptedUi ui;
    EXPECT_EQ(&ui::services(), &ui);
    // Queued for one call only: the first box takes Retry, and the second finds the queue empty.
    // Its style offers Yes and No, and vbDefaultButton2 picks the second, so it answers No.
    ui.answerMessageBox(ui::vbRetry);
    EXPECT_EQ(ui::msgBox("Retry?", ui::vbRetryCancel | ui::vbExclamation, "T", "h.hlp", 3),
              ui::vbRetry);
    // Nothing scripted: the default button answers and the call is noted.
    EXPECT_EQ(ui::msgBox("Sure?", ui::vbYesNo | ui::vbDefaultButton2), ui::vbNo);
    ASSERT_EQ(ui.messageBoxes.size(), 2u);
    const auto &first = ui.messageBoxes[0];
    EXPECT_EQ(first.prompt, "Retry?");
    EXPECT_EQ(first.style, ui::vbRetryCancel | ui::vbExclamation);
    EXPECT_EQ(first.title, "T");
    EXPECT_EQ(first.helpFile, "h.hlp");
    EXPECT_EQ(first.helpContext, 3);
    // A call that takes a scripted answer leaves no entry here; only the one that fell back to its
    // default does.
    EXPECT_EQ(ui.unanswered, QStringList({"messageBox: Sure?"}));
    ui::beep();
    ui::beep();
    EXPECT_EQ(ui.beeps, 2);
  }
  EXPECT_EQ(&ui::services(), before);
}

TEST(ScriptedUi, FileDialogsRecordTheRequestAndReturnTheScriptedChoice) {
  ScopedScriptedUi ui;
  // Outcomes are used up in the order they were queued: the first call gets this path and entry 2
  // in place of the requested 1, the second call the cancel.
  ui.chooseFile("/data/w.txt", 2);
  ui.cancelFileDialog();
  ui::FileDialogRequest req;
  req.kind = ui::FileDialogKind::Save;
  req.filter = "Text|*.txt|";
  req.filterIndex = 1;
  auto r = ui::services().fileDialog(req);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.path, "/data/w.txt");
  EXPECT_EQ(r.filterIndex, 2);
  req.filterIndex = 3;
  r = ui::services().fileDialog(req);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.filterIndex, 3);  // unchanged when the script leaves it open
  ASSERT_EQ(ui.fileDialogs.size(), 2u);
  EXPECT_EQ(ui.fileDialogs[0].kind, ui::FileDialogKind::Save);
  r = ui::services().fileDialog(req);  // nothing scripted: cancel
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(ui.unanswered, QStringList({"fileDialog"}));
}

TEST(ScriptedUi, ModalDialogIsShownFilledAndClosedByTheScript) {
  ScopedScriptedUi ui;
  QDialog dialog;
  dialog.setObjectName("frmTest");
  auto *edit = new QLineEdit(&dialog);
  edit->setObjectName("txtAddress");
  auto *hidden = new QLineEdit(&dialog);
  // Showing a dialog also shows its children, except those hidden explicitly; this one must stay
  // hidden while the script runs.
  hidden->hide();
  new QVBoxLayout(&dialog);
  bool wasVisible = false;
  ui.onModal([&](QDialog &d) {
    // Sampled inside the script because the dialog is closed again by the time runModal() returns.
    wasVisible = d.isVisible() && edit->isVisible() && !hidden->isVisible();
    d.findChild<QLineEdit *>("txtAddress")->setText("GPIB0::7::INSTR");
    d.accept();
  });
  EXPECT_EQ(ui::services().runModal(dialog), QDialog::Accepted);
  EXPECT_TRUE(wasVisible);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(edit->text(), "GPIB0::7::INSTR");

  // A script that leaves the dialog open, and no script at all, both end in a reject.
  int rejected = 0;
  // Connected after the accepted run, so the count covers just the two runs below.
  QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
  ui.onModal([](QDialog &) {});
  EXPECT_EQ(ui::services().runModal(dialog), QDialog::Rejected);
  EXPECT_EQ(ui::services().runModal(dialog), QDialog::Rejected);
  EXPECT_EQ(rejected, 2);
  ASSERT_EQ(ui.modals.size(), 3u);
  EXPECT_EQ(ui.modals[0].objectName, "frmTest");
  EXPECT_EQ(ui.modals[0].result, QDialog::Accepted);
  // The empty script still counts as an answer; only the third run, which had none, is noted.
  EXPECT_EQ(ui.unanswered.size(), 1);
}

TEST(ScriptedUi, FakeClockMovesOnlyBySleepAndAdvanceAndWraps) {
  ScopedScriptedUi ui;
  const QDateTime t0 = ui::services().now();
  // Sixteen milliseconds below the 32-bit wrap. Sleeping 100 and advancing 16 adds 116 (0x74): the
  // first 16 reach zero and the other 100 leave 0x64.
  ui.setTick(0xFFFFFFF0u);
  const uint32_t a = ui::tickCount();
  EXPECT_EQ(ui::tickCount(), a);  // no time passes by itself
  ui::services().sleep(100);
  ui.advance(0x10);
  EXPECT_EQ(ui::tickCount(), 0x64u);  // wrapped
  // Unsigned subtraction is modulo 2^32, so the elapsed time comes out right across the wrap.
  EXPECT_EQ(uint32_t(ui::tickCount() - a), 0x74u);
  EXPECT_EQ(ui.sleeps, std::vector<uint32_t>({100}));
  // The date was read before setTick(), so a difference of just 0x74 shows that setting the tick
  // leaves the date alone.
  EXPECT_EQ(t0.msecsTo(ui::services().now()), 0x74);
  // From here each reading moves the clock, so code that polls for a timeout can finish without
  // sleeping.
  ui.setTickStep(5);
  const uint32_t b = ui::tickCount();
  EXPECT_EQ(ui::tickCount() - b, 5u);
}

TEST(ScriptedUi, DoEventsRunsTheHookAndTwipsFollowTheFakeScreen) {
  ScopedScriptedUi ui;
  int hooked = 0;
  ui.onDoEvents([&] { ++hooked; });
  ui::doEvents();
  ui::doEvents();
  EXPECT_EQ(ui.doEventsCalls, 2);
  EXPECT_EQ(hooked, 2);
  // The fake screen starts at 15 twips per pixel (1440 / 96 dpi), so 100 pixels make 1500 twips.
  EXPECT_DOUBLE_EQ(ui::pixelsToTwipsX(100), 1500.0);
  EXPECT_DOUBLE_EQ(ui::twipsToPixelsY(1440), 96.0);
  ui.setTwipsPerPixel(12, 12);  // 120 dpi
  EXPECT_DOUBLE_EQ(ui::twipsToPixelsX(1440), 120.0);
}

TEST(ScriptedUi, PrintDialogChoiceCanPrintToAPdfFileWithoutAPrinter) {
  ScopedScriptedUi ui;
  const QString pdf = norvik::test::makeTempDir("print") + "/page.pdf";
  QPrinter printer;
  EXPECT_FALSE(ui::services().printDialog(printer));  // nothing scripted: cancel
  // The hook works on the caller's own printer, and its return value becomes the dialog's answer.
  ui.onPrintDialog([&](QPrinter &p) {
    p.setOutputFileName(pdf);
    p.setPageOrientation(QPageLayout::Landscape);
    return true;
  });
  ASSERT_TRUE(ui::services().printDialog(printer));
  // Qt switches the printer to PDF output by itself when the output file name ends in .pdf.
  EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
  {
    QPainter painter;
    ASSERT_TRUE(painter.begin(&printer));
    painter.drawText(100, 100, "Waveform 1");
    // Ending the painter finishes the document; the file is read back only after that.
    painter.end();
  }
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  // The cancelled call at the start counts too.
  EXPECT_EQ(ui.printDialogs, 2);
}

TEST(ScriptedUi, LaunchesAreRecordedWithTheirArguments) {
  ScopedScriptedUi ui;
  EXPECT_TRUE(ui::services().startProgram("regsvr", {"/s", "/opt/x y/qvrNVFenwy.so"}));
  EXPECT_FALSE(ui::services().openDocument("http://example.invalid/readme.txt"));
  EXPECT_TRUE(ui::services().openHelp("Norvik.hlp", 111));
  // The refused web address is recorded as well, which puts the help call at index 2.
  ASSERT_EQ(ui.launches.size(), 3u);
  EXPECT_EQ(ui.launches[0].arguments, QStringList({"/s", "/opt/x y/qvrNVFenwy.so"}));
  EXPECT_EQ(ui.launches[2].context, 111);
}
