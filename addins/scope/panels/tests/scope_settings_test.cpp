// The Scope Settings frame and the settings-file dialogs against the simulated oscilloscope.
#include "addins/common/setup_file.h"
#include "addins/scope/panels/scope_settings.h"
#include "addins/scope/panels/settings_files.h"
#include "addins/scope/panels/tests/panels_rig.h"
#include "testing/main/test_env.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLoggingCategory>
#include <QRadioButton>

using namespace norvik;
using namespace norvik::scope;
using namespace norvik::scope::test;

using norvik::test::readFile;
using norvik::test::writeFile;

namespace {

// Each test starts with a connected rig and a new frame. A test queues the answer of the next file
// dialog in rig.ui, ticks an option, calls runSelected, and then compares what the scripted UI
// recorded and what the simulated instrument received.
class ScopeSettingsTest : public ::testing::Test {
 protected:
  // The rig is connected before the frame is built on its module, so the tests begin with a live
  // session; the one about a missing session has to release it first.
  void SetUp() override {
    rig.connect();
    frame = std::make_unique<ScopeSettingsFrame>(*rig.module);
    owner.setObjectName(QStringLiteral("owner"));
  }
  // Writes a settings file for the given model. The learn string must bring its own block header:
  // in "#14ABCD" the 1 says that one digit of length follows, and the 4 counts the bytes of ABCD.
  void writeSetup(const QString &path, const QString &model, const QByteArray &learn) {
    CSetupFile f;
    f.Model = model;
    f.LearnString = learn;
    f.writeTo(path);
  }

  // Declared before frame and therefore destroyed after it: the frame is built on *rig.module.
  PanelsRig rig;
  std::unique_ptr<ScopeSettingsFrame> frame;
  QWidget owner;
  QString dir = ::norvik::test::makeTempDir(QStringLiteral("files"));
};

TEST_F(ScopeSettingsTest, FrameCarriesTheControlNamesCaptionsAndTag) {
  EXPECT_EQ(frame->Frame1->objectName(), QStringLiteral("Frame1"));
  EXPECT_EQ(frame->Frame1->property("tag").toString(), QStringLiteral("1015"));
  // The trailing blanks are part of the expected caption.
  EXPECT_EQ(frame->optSendToScope->text(), QStringLiteral("Recall setup to scope   "));
  EXPECT_EQ(frame->findChild<QRadioButton *>(QStringLiteral("optSendToScopeTIFF")),
            frame->optSendToScopeTIFF);
  // Saving to a file is the option ticked at the start; SaveSetupAndTraceUnderOneName relies on
  // this and ticks nothing itself.
  EXPECT_TRUE(frame->optSaveToFile->isChecked());
  // The switch reaches the two mask options and leaves the others as they are, shown here by
  // optLoadTIFF.
  frame->setMaskOptionsEnabled(false);
  EXPECT_FALSE(frame->optSaveMask->isEnabled());
  EXPECT_FALSE(frame->optLoadMask->isEnabled());
  EXPECT_TRUE(frame->optLoadTIFF->isEnabled());
  frame->setMaskOptionsEnabled(true);
  EXPECT_TRUE(frame->optSaveMask->isEnabled());
}

TEST_F(ScopeSettingsTest, SaveSetupAndTraceUnderOneName) {
  const QString path = dir + "/bench.scp";
  rig.ui.chooseFile(path);
  frame->runSelected(&owner);

  ASSERT_EQ(rig.ui.fileDialogs.size(), 1u);
  EXPECT_EQ(rig.ui.fileDialogs[0].kind, ui::FileDialogKind::Save);
  EXPECT_EQ(rig.ui.fileDialogs[0].owner, &owner);
  EXPECT_EQ(rig.ui.fileDialogs[0].defaultExt, QStringLiteral(".scp"));
  EXPECT_EQ(rig.ui.fileDialogs[0].fileName, QDir::currentPath() + QStringLiteral("/Norvik"));
  EXPECT_EQ(ui::parseFilter(rig.ui.fileDialogs[0].filter).value(0).description,
            QStringLiteral("Scope settings (*.scp)"));

  ASSERT_TRUE(CSetupFile::isACompatibleFile(path));
  CSetupFile f;
  f.readFrom(path);
  EXPECT_EQ(f.Model, QStringLiteral("FW5504"));
  // Stops the test here when the file holds no learn string, since the next check dereferences it.
  ASSERT_TRUE(f.LearnString);
  // The header is stored along with the data: 4 digits of length, reading 1000, then the 1000
  // bytes.
  EXPECT_EQ(*f.LearnString, QByteArray("#41000") + QByteArray(1000, 'S'));
  EXPECT_EQ(readFile(dir + "/bench.tif"), QByteArray("TRACE-PICTURE\n"));
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
  EXPECT_EQ(owner.cursor().shape(), Qt::ArrowCursor);
}

// Runs the five options other than the default one, each first with a chosen file and then with a
// cancelled dialog. good.scp and good.tif share a base name because the last row sends both after
// only good.scp is chosen.
TEST_F(ScopeSettingsTest, EachOptionRunsItsTransfer) {
  writeSetup(dir + "/good.scp", QStringLiteral("FW5504"), "#14ABCD");
  writeFile(dir + "/good.tif", "TIFFDATA\n");
  writeFile(dir + "/good.msk", "MASKDATA\n");
  writeFile(dir + "/trace.tif", "T\n");
  struct Case {
    // A pointer to member, so that a row can name its button and the loop can look it up in the
    // frame of this test.
    QRadioButton *ScopeSettingsFrame::*option;
    const char *file;
    ui::FileDialogKind kind;
    const char *filter;
    QStringList sent;  // what the instrument receives, in order
    // Stays null in rows that only send, and the file check is then skipped.
    const char *written = nullptr;
    QByteArray contents = {};
  } cases[] = {
      {&ScopeSettingsFrame::optSaveMask,
       "saved.msk",
       ui::FileDialogKind::Save,
       "Mask Test data file (*.msk)",
       {":MTESt:DATA?"},
       "saved.msk",
       "MASK-DEFINITION\n"},
      {&ScopeSettingsFrame::optLoadMask,
       "good.msk",
       ui::FileDialogKind::Open,
       "Mask Test data file (*.msk)",
       {":MTEST:DATA #800000009MASKDATA\n"}},
      {&ScopeSettingsFrame::optSendToScope,
       "good.scp",
       ui::FileDialogKind::Open,
       "Scope settings (*.scp)",
       {"Syst:Set #14ABCD"}},
      {&ScopeSettingsFrame::optLoadTIFF,
       "trace.tif",
       ui::FileDialogKind::Open,
       "Trace (*.tif)",
       {"DISP:DATA TIFF, #800000002T\n"}},
      {&ScopeSettingsFrame::optSendToScopeTIFF,
       "good.scp",
       ui::FileDialogKind::Open,
       "Scope settings (*.scp)",
       {"Syst:Set #14ABCD", "DISP:DATA TIFF, #800000009TIFFDATA\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    (frame.get()->*c.option)->setChecked(true);
    // The instrument log and the dialog list are emptied so that the exact comparisons below see
    // this row alone.
    rig.instrument->clearLog();
    rig.ui.fileDialogs.clear();
    rig.ui.chooseFile(dir + "/" + c.file);
    frame->runSelected(&owner);
    ASSERT_EQ(rig.ui.fileDialogs.size(), 1u);
    EXPECT_EQ(rig.ui.fileDialogs[0].kind, c.kind);
    EXPECT_EQ(ui::parseFilter(rig.ui.fileDialogs[0].filter).value(0).description,
              QString::fromLatin1(c.filter));
    // The uploads carry the whole file in the counted block.
    EXPECT_EQ(rig.syncedLog(), c.sent);
    if (c.written) {
      EXPECT_EQ(readFile(dir + "/" + c.written), c.contents);
    }
    // A cancelled dialog: nothing is read, written or sent.
    rig.instrument->clearLog();
    rig.ui.cancelFileDialog();
    frame->runSelected(&owner);
    EXPECT_TRUE(rig.syncedLog().isEmpty());
  }
  // The message boxes are not cleared between rows, so this covers every row, cancelled runs
  // included.
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
}

// The two refusals differ: other.scp is a well-formed settings file of another model, while
// fake.scp is no settings file at all. The prompts are expected in that order.
TEST_F(ScopeSettingsTest, RefusedSetupsAreReportedAndNotSent) {
  writeSetup(dir + "/other.scp", QStringLiteral("ZZ9000"), "#12AB");
  writeFile(dir + "/fake.scp", "not a setup file");
  frame->optSendToScope->setChecked(true);
  for (const char *file : {"other.scp", "fake.scp"}) {
    rig.ui.chooseFile(dir + "/" + file);
    frame->runSelected(&owner);
  }
  EXPECT_EQ(rig.prompts(), (QStringList{"Not a compatible instrument", "Not a compatible file"}));
  // The log was not cleared after connecting, so the check looks for the setup command instead of
  // an empty log.
  EXPECT_TRUE(rig.syncedLog().filter(QStringLiteral("Syst:Set")).isEmpty());
}

TEST_F(ScopeSettingsTest, WithoutASessionTheUserIsToldBeforeChoosingAFile) {
  rig.module->utilities.releaseSession();
  for (QRadioButton *o : {frame->optSaveToFile, frame->optLoadMask, frame->optSendToScopeTIFF}) {
    o->setChecked(true);
    frame->runSelected(&owner);
  }
  // One prompt for each of the three options, with no dialog shown before it.
  EXPECT_EQ(rig.prompts(), QStringList(3, QStringLiteral("No connection.")));
  EXPECT_TRUE(rig.ui.fileDialogs.empty());
  EXPECT_TRUE(rig.syncedLog().isEmpty());
}

// The messages of the norvik.* categories while it lives, as QT_LOGGING_RULES="norvik.*=true"
// turns them on.
class NorvikLog {
 public:
  // The list is shared by all instances, so it is emptied before the handler is installed; only
  // one instance should live at a time.
  NorvikLog() {
    QLoggingCategory::setFilterRules(QStringLiteral("norvik.*=true"));
    messages_().clear();
    // Qt takes a plain function pointer here, so the lambda captures nothing and reaches the list
    // through the static messages_().
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &text) {
          messages_() << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
        });
  }
  ~NorvikLog() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  QStringList messages() const { return messages_(); }

 private:
  static QStringList &messages_() {
    static QStringList m;
    return m;
  }
  QtMessageHandler previous_ = nullptr;
};

TEST_F(ScopeSettingsTest, AFailedSetupTransferLeavesItsStepAndErrorInTheLog) {
  // The instrument drops the connection instead of sending its setup: the transfer is passed
  // over (no file is written) and the log tells which step failed and why.
  rig.instrument->injectFault(
      {.kind = sim::Fault::Kind::DropConnection, .command = "SYSTem:SETup?", .times = 1});
  const QString path = dir + "/lost.scp";
  rig.ui.chooseFile(path);
  // Created after the fixture has connected, so it collects the messages of the transfer and not
  // those of the set-up.
  NorvikLog log;
  frame->runSelected(&owner);
  EXPECT_FALSE(CSetupFile::isACompatibleFile(path));
  const QStringList lines = log.messages().filter(QStringLiteral("read the setup"));
  ASSERT_EQ(lines.size(), 1) << log.messages().join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("norvik.scope: "))) << lines[0].toStdString();
  // The error as the I/O library reports it follows the step.
  EXPECT_TRUE(lines[0].contains(QStringLiteral("closed the connection"))) << lines[0].toStdString();
  EXPECT_EQ(owner.cursor().shape(), Qt::ArrowCursor);
}

// The chosen files are never created: the check goes by name. A.TIF shows that case does not
// matter, and the .abc row that an unknown extension gets the mask filter.
TEST_F(ScopeSettingsTest, OpenDialogFiltersAndFileTypeCheck) {
  struct Case {
    const char *asked;
    const char *filter;
    const char *chosen;  // nullptr: cancelled
    bool warned;
  } cases[] = {
      {".scp", "Scope settings (*.scp)", "a.scp", false},
      {".msk", "Mask Test data file (*.msk)", "a.tif", false},  // any of the three kinds passes
      {".tif", "Trace (*.tif)", "A.TIF", false},
      {".scp", "Scope settings (*.scp)", "noextension", true},
      {".msk", "Mask Test data file (*.msk)", "notes.txt", true},
      {".abc", "Mask Test data file (*.msk)", "x.y/file",
       true},  // a point in a folder name is no extension
      {".scp", "Scope settings (*.scp)", nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen ? c.chosen : "cancelled");
    rig.ui.fileDialogs.clear();
    rig.ui.messageBoxes.clear();
    const QString chosen = c.chosen ? dir + "/" + c.chosen : QString();
    if (c.chosen)
      rig.ui.chooseFile(chosen);
    else
      rig.ui.cancelFileDialog();
    // A starting value that no row expects, so a path left untouched would show, also after a
    // cancelled dialog, where both the path and the result must be empty.
    QString path = QStringLiteral("before");
    const QString result =
        modSettings::openSettingsFile(*rig.module, &owner, path, QString::fromLatin1(c.asked));
    // Holds for the warned rows too: the user is told of the wrong type, but the chosen path is
    // still handed back.
    EXPECT_EQ(result, chosen);
    EXPECT_EQ(path, chosen);
    ASSERT_EQ(rig.ui.fileDialogs.size(), 1u);
    const ui::FileDialogRequest &r = rig.ui.fileDialogs[0];
    EXPECT_EQ(r.kind, ui::FileDialogKind::Open);
    EXPECT_EQ(r.initialDir, QDir::currentPath() + QStringLiteral("/Norvik"));
    EXPECT_NE(r.flags & ui::OFN_FILEMUSTEXIST, 0u);
    EXPECT_EQ(ui::parseFilter(r.filter).value(0).description, QString::fromLatin1(c.filter));
    if (c.warned) {
      ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
      EXPECT_EQ(rig.ui.messageBoxes[0].prompt, QStringLiteral("Incorrect file type"));
      EXPECT_EQ(rig.ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
      // The mask leaves just the icon bits of the style, so other bits do not affect the
      // comparison.
      EXPECT_EQ(rig.ui.messageBoxes[0].style & ui::kIconMask, ui::vbCritical);
    } else {
      EXPECT_TRUE(rig.ui.messageBoxes.empty());
    }
  }
}

}  // namespace
