/*
 * Drives CErrorHandler against a scripted user interface and a fresh program folder, then compares
 * the recorded message boxes and the bytes of the support log. The fixture installs a two-row
 * string table and fixed regional settings, and its host() and addin() options select the variant
 * under test. Destroying a handler can itself write a record, so several tests close it in an
 * inner block before reading the log, or switch logging off first.
 */
#include "shared/error_handler.h"

#include "platform/runtime/runtime.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;

namespace {

// The title runs straight into the date with no separator. The time is the scripted clock's start,
// so a record written after ui.advance needs another header.
const QByteArray kHeader = "New stack,Quelvar Norvik3/5/2024  2:07:09 PM\r\n";

class ErrorHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::setRegional(rt::Regional{});  // M/d/yyyy and h:mm:ss AP
    folder = norvik::test::makeTempDir("prog");
    CErrorHandler::setMessageLookup([](int32_t id) -> std::optional<QString> {
      switch (id) {
        case 111:
          return QStringLiteral("Help is available.");
        case 201:
          return QStringLiteral("Error saving file");
        default:
          return std::nullopt;
      }
    });
    clearErrorInfo();
  }
  // The lookup and the regional settings outlive a test, so both are put back here.
  void TearDown() override {
    CErrorHandler::setMessageLookup({});
    rt::resetRegional();
  }
  CErrorHandler::Options host() const {
    return {CErrorHandler::Variant::Host, "Quelvar Norvik", folder, "NorvikHost"};
  }
  CErrorHandler::Options addin() const {
    return {CErrorHandler::Variant::AddIn, "qvrNVFenwy", folder, "qvrNVFenwy"};
  }
  static QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString logFile() const { return folder + "/ErrorNorvikHost.txt"; }

  norvik::test::ScopedScriptedUi ui;
  QString folder;
};

// The micro and euro signs show the log's encoding: they are expected as the single bytes B5 and
// 80, as in Windows-1252. Latin-1 has no euro sign, and UTF-8 would take several bytes for each.
const ErrorInfo kFileNotFound{runtimeError(53), "NorvikHost",
                              QString::fromUtf8("File not found: µs €")};

}  // namespace

TEST_F(ErrorHandler, SupportLogRecordAndEndOfProgramByteForByte) {
  {
    CErrorHandler eh(host());
    EXPECT_EQ(eh.logPath(), logFile());
    EXPECT_TRUE(eh.saveLogToFile());
    EXPECT_EQ(eh.helpFileName(), "NorvikHost.hlp");
    eh.addToStack("frmMain_Load");
    eh.addToStack("x");  // one character: not written
    eh.addToStack(QString::fromUtf8("mnuFileOpen_Click 3000 Punkte ä"));
    eh.handleError("mnuFileSave_Click", CErrorHandler::kLogOnly, -1, kFileNotFound);
    EXPECT_TRUE(ui.messageBoxes.empty());
    EXPECT_EQ(eh.stack(), QStringList(15, QString()));
    // Moves the clock from 2:07:09 to 2:07:11, so the record written by the destructor can be told
    // apart by its time.
    ui.advance(2000);
  }
  // Entries are numbered by their place in the stack, 1 being the newest, and written oldest
  // first. The entry "x" holds place 2 and is left out without renumbering, so 3 is followed by 1.
  const QByteArray want = kHeader +
                          "3: frmMain_Load\r\n"
                          "1: mnuFileOpen_Click 3000 Punkte \xE4\r\n"
                          "Error in procedure mnuFileSave_Click, Error in mnuFileSave_Click\r\n"
                          " 53,  File not found: \xB5s \x80\r\n"
                          "Error Source; NorvikHost\r\n"
                          "New stack,Quelvar Norvik3/5/2024  2:07:11 PM\r\n"
                          "Error in procedure End of Program\r\n";
  EXPECT_EQ(read(logFile()), want);
}

TEST_F(ErrorHandler, NegativeNumbersAndNoCurrentError) {
  {
    CErrorHandler eh(host());
    eh.handleError("p", CErrorHandler::kLogOnly, -1, ErrorInfo{E_FAIL, "src", "Unspecified error"});
    eh.handleError("", CErrorHandler::kLogOnly, -1);  // nothing current: number 0, empty texts
    eh.saveLogToFile(false);
  }
  // Zero and positive numbers have a space where a negative one has its minus sign, hence " 0"
  // beside "-2147467259". The latter is E_FAIL read as a signed 32-bit value.
  const QByteArray want = kHeader +
                          "Error in procedure p, Error in p\r\n"
                          "-2147467259,  Unspecified error\r\n"
                          "Error Source; src\r\n" +
                          kHeader +
                          "Error in procedure , Error in \r\n"
                          " 0,  \r\n"
                          "Error Source; \r\n";
  EXPECT_EQ(read(logFile()), want);  // logging off at the end: no End of Program record
}

TEST_F(ErrorHandler, TheCurrentErrorComesFromTheCaughtExceptionOrTheThreadRecord) {
  CErrorHandler eh(host());
  eh.saveLogToFile(false);
  // Inside the catch block the report is taken from the exception in flight. It carries no source
  // name, so the last line of the box ends after the semicolon and a space.
  try {
    throw ComError::runtime(13);
  } catch (...) {
    eh.handleError("cmdOK_Click", CErrorHandler::kShowDetails, -1);
  }
  setErrorInfo(ErrorInfo{runtimeError(429), "qvrNVFenwy", "ActiveX component can't create object"});
  eh.handleError("CreateAddin", CErrorHandler::kShowDetails, -1);
  ASSERT_EQ(ui.messageBoxes.size(), 2u);
  EXPECT_EQ(ui.messageBoxes[0].prompt,
            "Error in cmdOK_Click\r\n 13,  Type mismatch\r\nError Source; ");
  EXPECT_EQ(ui.messageBoxes[1].prompt,
            "Error in CreateAddin\r\n 429,  ActiveX component can't create object\r\nError Source; "
            "qvrNVFenwy");
}

TEST_F(ErrorHandler, DisplayModesChooseTheBox) {
  const QString tech = CErrorHandler::technicalText("P", kFileNotFound);
  struct Case {
    int32_t sendType, msgTag;
    bool shown;
    QString prompt;
    int32_t style, helpContext;
  };
  // Modes 1 to 3 give a box for each tag tried here; the other modes give one only with tag 111,
  // the help message. Tag 0 yields an empty prompt, not the failure that a missing row causes in
  // the host. In mode 2 the row and its two line ends are followed by two more, then the technical
  // text.
  const std::vector<Case> table = {
      {1, 201, true, "Error saving file\r\n\r\n", 16, 1},
      {2, 201, true, "Error saving file\r\n\r\n\r\n\r\n" + tech + "\r\n", 16, 1},
      {3, -1, true, tech, 16, 1},
      {3, 201, true, tech, 16, 1},
      {1, 0, true, "", 16, 1},
      {0, 111, true, "Help is available.\r\n\r\n", 16400, 0},
      {4, 111, true, "Help is available.\r\n\r\n", 16400, 0},
      {0, -1, false, {}, 0, 0},
      {4, 201, false, {}, 0, 0},
      {-1, 201, false, {}, 0, 0},
  };
  for (const auto &c : table) {
    for (auto options : {host(), addin()}) {
      CErrorHandler eh(options);
      eh.saveLogToFile(false);
      ui.messageBoxes.clear();
      eh.handleError("P", c.sendType, c.msgTag, kFileNotFound);
      const std::string what = std::to_string(c.sendType) + "/" + std::to_string(c.msgTag);
      ASSERT_EQ(ui.messageBoxes.size(), c.shown ? 1u : 0u) << what;
      if (!c.shown) continue;
      const auto &box = ui.messageBoxes[0];
      EXPECT_EQ(box.prompt, c.prompt) << what;
      EXPECT_EQ(box.style, c.style) << what;
      EXPECT_EQ(box.title, options.programTitle) << what;
      EXPECT_EQ(box.helpFile, options.programName + ".hlp") << what;
      EXPECT_EQ(box.helpContext, c.helpContext) << what;
    }
  }
}

// A row the table lacks makes the host show an untitled failure box in place of the requested one,
// while an add-in takes it as empty text and still appends the two line ends.
TEST_F(ErrorHandler, AMissingStringRowFailsInTheHostAndIsEmptyInAnAddIn) {
  {
    CErrorHandler eh(host());
    eh.handleError("P", CErrorHandler::kShowMessage, 999, kFileNotFound);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].prompt,
              "Error Handler failed\r\nResource with identifier '999' not found");
    EXPECT_EQ(ui.messageBoxes[0].style, ui::vbOKOnly);
    EXPECT_EQ(ui.messageBoxes[0].title, "");
    EXPECT_TRUE(read(logFile()).startsWith(kHeader));  // the record was written first
    eh.saveLogToFile(false);
  }
  ui.messageBoxes.clear();
  CErrorHandler::setMessageLookup({});  // nothing installed: every row is missing
  CErrorHandler eh(addin());
  eh.handleError("P", CErrorHandler::kShowMessage, 115, kFileNotFound);
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, "\r\n\r\n");
}

// In this variant the logging flag governs only whether names are kept. Even with it on, no file
// may come from a report with a box, a report without one, a direct saveStackToFile or the
// destructor.
TEST_F(ErrorHandler, TheAddInVariantNeverWritesTheLog) {
  {
    CErrorHandler eh(addin());
    EXPECT_FALSE(eh.saveLogToFile());
    EXPECT_EQ(eh.helpFileName(), "qvrNVFenwy.hlp");
    eh.addToStack("ignored while off");
    EXPECT_EQ(eh.stack()[0], "");
    eh.saveLogToFile(true);
    eh.addToStack("GetDataFromInstrument");
    EXPECT_EQ(eh.stack()[0], "GetDataFromInstrument");
    eh.handleError("GetDataFromInstrument", CErrorHandler::kShowMessage, 201, kFileNotFound);
    eh.handleError("GetDataFromInstrument", CErrorHandler::kLogOnly, -1, kFileNotFound);
    eh.saveStackToFile("direct");
    EXPECT_EQ(ui.messageBoxes.size(), 1u);
  }
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(
      QFile::exists(qEnvironmentVariable("XDG_STATE_HOME") + "/norvik/ErrorqvrNVFenwy.txt"));
}

TEST_F(ErrorHandler, StackKeepsTheLast15WhileLoggingIsOn) {
  CErrorHandler eh(host());
  // Sixteen pushes into 15 places drop proc1, so the list runs from proc16 down to proc2.
  for (int i = 1; i <= 16; ++i) eh.addToStack("proc" + QString::number(i));
  QStringList want;
  for (int i = 16; i >= 2; --i) want << "proc" + QString::number(i);
  EXPECT_EQ(eh.stack(), want);

  // Pushes while off change nothing; what was kept is written once logging is back on.
  eh.saveLogToFile(false);
  eh.addToStack("while off");
  EXPECT_EQ(eh.stack(), want);
  eh.saveLogToFile(true);
  // The first report writes the kept names and empties the stack, which leaves the second record
  // nothing to list.
  eh.handleError("first", CErrorHandler::kLogOnly, -1, kFileNotFound);
  eh.handleError("second", CErrorHandler::kLogOnly, -1, kFileNotFound);
  eh.saveLogToFile(false);

  const QByteArray log = read(logFile());
  EXPECT_TRUE(log.contains("15: proc2\r\n"));
  EXPECT_TRUE(log.contains("1: proc16\r\n"));
  // The line end is part of the search text because proc10 to proc16 also begin with proc1.
  EXPECT_FALSE(log.contains("proc1\r\n"));
  EXPECT_FALSE(log.contains("while off"));
  EXPECT_LT(log.indexOf("15: proc2"), log.indexOf("1: proc16"));  // oldest first
  // The second record follows the first with no stack lines.
  const qsizetype second = log.lastIndexOf("New stack,");
  EXPECT_TRUE(log.mid(second).startsWith(kHeader + "Error in procedure second, "));
}

TEST_F(ErrorHandler, LogLocationFallsBackToTheStateFolder) {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME") + "/norvik/ErrorNorvikHost.txt";
  {
    CErrorHandler eh({CErrorHandler::Variant::Host, "Quelvar Norvik", folder + "/", "NorvikHost"});
    EXPECT_EQ(eh.logPath(), logFile());  // no second separator
    eh.saveLogToFile(false);
  }
  {
    // A program folder that does not exist sends the log to the state folder, and the path is
    // already settled before anything is written.
    CErrorHandler eh(
        {CErrorHandler::Variant::Host, "Quelvar Norvik", folder + "/missing", "NorvikHost"});
    EXPECT_EQ(eh.logPath(), state);
    eh.handleError("P", CErrorHandler::kLogOnly, -1, kFileNotFound);
    eh.saveLogToFile(false);
  }
  EXPECT_TRUE(read(state).startsWith(kHeader + "Error in procedure P, "));
}

// Neither location can take the log here, the program folder being missing and the fallback
// blocked. A report must still reach the user, once per call, and the names stay on the stack
// because they were not written.
TEST_F(ErrorHandler, AnUnwritableLogStillShowsBoxesAndKeepsTheStack) {
  const QString stateHome = norvik::test::makeTempDir("badstate");
  {
    QFile blocker(stateHome + "/norvik");  // a file where the log folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  // Has to be set before the handler is built, since the constructor settles the log path, and is
  // put back only after the handler is gone.
  qputenv("XDG_STATE_HOME", stateHome.toLocal8Bit());
  {
    CErrorHandler eh(
        {CErrorHandler::Variant::Host, "Quelvar Norvik", folder + "/missing", "NorvikHost"});
    eh.addToStack("frmChart_Save");
    eh.handleError("SaveFile", CErrorHandler::kShowMessage, 201, kFileNotFound);
    eh.handleError("SaveFile", CErrorHandler::kShowMessage, 201, kFileNotFound);
    EXPECT_EQ(ui.messageBoxes.size(), 2u);  // one box per report, nothing about the log
    EXPECT_EQ(eh.stack()[0], "frmChart_Save");
  }  // the End of Program record fails quietly too
  qputenv("XDG_STATE_HOME", saved);
  EXPECT_EQ(ui.messageBoxes.size(), 2u);
}
