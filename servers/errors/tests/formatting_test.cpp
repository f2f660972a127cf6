// Texts of an error report: the short message and details byte for byte, the system texts,
// help references taken out of the details line by line, and the assertion box.
#include "servers/errors/formatting.h"
#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::errors;

// Checks the text functions behind an error report, mostly by comparing whole strings.
// formatMessage turns a report into a short message and details, and parseOutHelpInfo goes the
// other way for the help lines, taking them out of the details and returning them as references
// for the dialog. Other tests cover the system texts, the names allowed to reach the help launcher
// and the wording of the assertion box. Assertions are read from the message boxes that the
// scripted UI records.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
namespace norvik::errors {
// Stands in the namespace of HelpReference because the test framework finds PrintTo by
// argument-dependent lookup; elsewhere a failed comparison would not print file and context.
void PrintTo(const HelpReference &h, std::ostream *os) {
  *os << h.helpFile.toStdString() << '#' << h.helpContext;
}
}  // namespace norvik::errors

namespace {

class Formatting : public ::testing::Test {
 protected:
  norvik::test::ScopedScriptedUi ui;

  // Cuts the first line of each prompt, which holds the function and a line number that shifts
  // when the source is edited. The title check makes a box of another kind fail the test.
  QStringList assertions() const {
    QStringList out;
    for (const auto &box : ui.messageBoxes) {
      EXPECT_EQ(box.title, kAssertTitle);
      out << box.prompt.section(QLatin1Char('\n'), 1);
    }
    return out;
  }
};

// The report is filled by position: code, description, function, line, source file, help context,
// help file. Members left out at the end keep their defaults; name is only printed when a
// comparison fails.
struct TextCase {
  const char *name;
  ErrorReport report;
  const char *defaultHelpFile;
  const char *shortMessage;
  const char *details;
};

TEST_F(Formatting, ShortMessageAndDetailsByteForByte) {
  // The number stands as signed decimal and as hex: 0x80040501 less 2^32 is -2147220223. An empty
  // description or function drops its line, but the place for line and source file stays as a
  // blank line when both are missing. With a line alone it reads "Line: 7,   " and keeps its comma
  // and three blanks; with a file alone it holds just the file. The help line is there even when
  // no help file is known.
  const TextCase cases[] = {
      {"unspecified error, description only",
       {hresult(0x80004005u), "Bad thing"},
       "",
       "Bad thing\r\n",
       "Error Number: -2147467259, (0x80004005)\r\nUnspecified error\r\nBad thing\r\n\r\nHelp "
       "File: , Context: 0\r\n"},
      {"component code of the interface facility: no system text",
       {hresult(0x80040501u), "Timeout expired", "IIO::ReadString", 42, "gpibsession.cpp", 7,
        "QvrIOUtils.hlp"},
       "",
       "Timeout expired\r\nFunction: IIO::ReadString\r\n",
       "Error Number: -2147220223, (0x80040501)\r\nTimeout expired\r\nFunction: IIO::ReadString\r\n"
       "Line: 42,   File: gpibsession.cpp\r\nHelp File: QvrIOUtils.hlp, Context: 7\r\n"},
      {"runtime error with the runtime's text, line without file",
       {hresult(0x800A000Du), "Type mismatch in Value", {}, 7},
       "app.hlp",
       "Type mismatch in Value\r\n",
       "Error Number: -2146828275, (0x800a000d)\r\nType mismatch\r\nType mismatch in "
       "Value\r\nLine: 7,   \r\n"
       "Help File: app.hlp, Context: 0\r\n"},
      {"win32 code as HRESULT, file without line, own help file over the default",
       {hresult(0x80070057u), "Address", {}, 0, "addr.cpp", 12, "own.hlp"},
       "default.hlp",
       "Address\r\n",
       "Error Number: -2147024809, (0x80070057)\r\nThe parameter is incorrect.\r\nAddress\r\nFile: "
       "addr.cpp\r\n"
       "Help File: own.hlp, Context: 12\r\n"},
      {"no description: no description line, short message a bare line end",
       {hresult(0x80020009u), {}, "Capture"},
       "",
       "\r\nFunction: Capture\r\n",
       "Error Number: -2147352567, (0x80020009)\r\nException occurred.\r\nFunction: Capture\r\n\r\n"
       "Help File: , Context: 0\r\n"},
      {"code 0 and a code without system text",
       {0, "Done"},
       "",
       "Done\r\n",
       "Error Number: 0, (0x0)\r\nThe operation completed successfully.\r\nDone\r\n\r\nHelp File: "
       ", Context: 0\r\n"},
      {"I/O control code: interface facility",
       {hresult(0x800403EBu), "Connect failed"},
       "QvrWendra.hlp",
       "Connect failed\r\n",
       "Error Number: -2147220501, (0x800403eb)\r\nConnect failed\r\n\r\nHelp File: QvrWendra.hlp, "
       "Context: 0\r\n"},
      {"class not registered is of the interface facility too",
       {hresult(0x80040154u), "Cannot create"},
       "",
       "Cannot create\r\n",
       "Error Number: -2147221164, (0x80040154)\r\nCannot create\r\n\r\nHelp File: , Context: "
       "0\r\n"},
  };
  for (const auto &c : cases) {
    const FormattedMessage m = formatMessage(c.report, QString::fromUtf8(c.defaultHelpFile));
    EXPECT_EQ(m.shortMessage, QString::fromUtf8(c.shortMessage)) << c.name;
    EXPECT_EQ(m.details, QString::fromUtf8(c.details)) << c.name;
  }
}

TEST_F(Formatting, HelpFileOfTheMessageFallsBackToTheDefault) {
  // Only the file name falls back to the default: the report's context 9 stays with zk.hlp.
  auto m = formatMessage({hresult(0x80004005u), "x", {}, 0, {}, 9, {}}, QStringLiteral("zk.hlp"));
  EXPECT_EQ(m.helpFile, "zk.hlp");
  EXPECT_EQ(m.helpContext, 9);
  m = formatMessage({hresult(0x80004005u), "x", {}, 0, {}, 9, QStringLiteral("mine.hlp")},
                    QStringLiteral("zk.hlp"));
  EXPECT_EQ(m.helpFile, "mine.hlp");
}

TEST_F(Formatting, PriorErrorLines) {
  // The text opens with a line end of its own, which puts a blank line between it and the details
  // it is appended to. Two blanks follow "COM Object:".
  EXPECT_EQ(priorErrorText(QStringLiteral("QvrIONI488.GPIB.1"), QStringLiteral("Timeout")),
            "\r\nPrior Error:\r\nCOM Object:  QvrIONI488.GPIB.1\r\nTimeout\r\n");
}

TEST_F(Formatting, SystemTexts) {
  // The comparison includes the closing CR LF and the full stop that only some texts have. Code 2
  // is a bare system error number, while 0x80070057 wraps one (0x57, 87) in an HRESULT, and both
  // are found. 0x80040154 has a text here although the details of a report leave it out, so that
  // omission is not made by systemText.
  const std::pair<uint32_t, const char *> known[] = {
      {0x80004005u, "Unspecified error\r\n"},
      {0x80004001u, "Not implemented\r\n"},
      {0x80004002u, "No such interface supported\r\n"},
      {0x80004003u, "Invalid pointer\r\n"},
      {0x8000FFFFu, "Catastrophic failure\r\n"},
      {0x80070057u, "The parameter is incorrect.\r\n"},
      {0x8007000Eu, "Not enough storage is available to complete this operation.\r\n"},
      {0x80020003u, "Member not found.\r\n"},
      {0x8002000Eu, "Invalid number of parameters.\r\n"},
      {0x80040154u, "Class not registered\r\n"},
      {0x80040111u, "ClassFactory cannot supply requested class\r\n"},
      {0x800401F3u, "Invalid class string\r\n"},
      {0x800A01ADu, "ActiveX component can't create object\r\n"},
      {0x800A01B6u, "Object doesn't support this property or method\r\n"},
      {2u, "The system cannot find the file specified.\r\n"},
  };
  for (const auto &[code, text] : known)
    EXPECT_EQ(systemText(hresult(code)), QString::fromUtf8(text)) << std::hex << code;
  // The GPIB server's own codes, the I/O control's and unknown runtime numbers have none.
  for (uint32_t code :
       {0x80040500u, 0x80040501u, 0x80040502u, 0x80040503u, 0x800403EBu, 0x800A270Fu, 0x80000000u})
    EXPECT_FALSE(systemText(hresult(code))) << std::hex << code;
}

// Details go in; shown is what remains for the dialog, and help lists the references in the order
// they are met.
struct ParseCase {
  const char *name;
  const char *details;
  const char *shown;
  std::vector<HelpReference> help;
};

TEST_F(Formatting, HelpReferencesParsedOutLineByLine) {
  // A line that starts with the title leaves the shown text together with its line end, whether or
  // not it yields a reference. The context is read ten characters after the comma, the length of "
  // Context: ", without a look at what those characters are: in "c.hlp,XXXXXXXXXX7" the ten X are
  // skipped and 7 is read. The number may have leading blanks and a sign, stops at the first other
  // character, and is held at 2147483647 when too large.
  const ParseCase cases[] = {
      {"an empty name stands for the default help file",
       "Error Number: -2147467259, (0x80004005)\r\nUnspecified error\r\nBad thing\r\n\r\nHelp "
       "File: , Context: 0\r\n",
       "Error Number: -2147467259, (0x80004005)\r\nUnspecified error\r\nBad thing\r\n\r\n",
       {{"zk.hlp", 0}}},
      {"a description bringing an earlier reference comes first",
       "Error Number: 1, (0x1)\r\nHelp File: other.hlp, Context: 12\r\n\r\nHelp File: mine.hlp, "
       "Context: 3\r\n",
       "Error Number: 1, (0x1)\r\n\r\n",
       {{"other.hlp", 12}, {"mine.hlp", 3}}},
      {"a reference without a comma on its line makes no entry, and the name never spans lines",
       "A\r\nHelp File: lost.hlp\r\nnext, line\r\nHelp File: kept.hlp, Context: 4\r\n",
       "A\r\nnext, line\r\n",
       {{"kept.hlp", 4}}},
      {"a bare line feed ends a line without eating a character",
       "abc\nHelp File: x.hlp, Context: 5\nxyz\r\n",
       "abc\r\nxyz\r\n",
       {{"x.hlp", 5}}},
      {"the context is read from its own line only",
       "Help File: a.hlp,\r\n42\r\n",
       "42\r\n",
       {{"a.hlp", 0}}},
      {"the context reads like a C string-to-long conversion",
       "Help File: a.hlp, Context:  -12abc\r\nHelp File: b.hlp, Context: 99999999999\r\nHelp File: "
       "c.hlp,XXXXXXXXXX7\r\n",
       "",
       {{"a.hlp", -12}, {"b.hlp", 2147483647}, {"c.hlp", 7}}},
      {"the title counts only at the start of a line, in its own letter case",
       "See Help File: x.hlp, Context: 1\r\nhelp file: y.hlp, Context: 2\r\n",
       "See Help File: x.hlp, Context: 1\r\nhelp file: y.hlp, Context: 2\r\n",
       {}},
      {"text after the last line feed is not looked at",
       "one\r\nHelp File: tail.hlp, Context: 1",
       "one\r\n",
       {}},
      {"blank lines stay", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n", {}},
  };
  for (const auto &c : cases) {
    // The default file goes into each case, but only the one with an empty name shows it in the
    // result.
    const ParsedDetails p =
        parseOutHelpInfo(QString::fromUtf8(c.details), QStringLiteral("zk.hlp"));
    EXPECT_EQ(p.shownDetails, QString::fromUtf8(c.shown)) << c.name;
    EXPECT_EQ(p.help, c.help) << c.name;
  }
  // Even the malformed references above are handled without an assertion box.
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(Formatting, LongLinesShowCutTo256Characters) {
  // The line end is not counted in the limit: 300 characters become 256 plus CR LF, and the next
  // line is read from its own start, not from the 44 characters cut off.
  const QString line(300, QLatin1Char('x'));
  const ParsedDetails p = parseOutHelpInfo(line + QStringLiteral("\r\nend\r\n"), {});
  EXPECT_EQ(p.shownDetails, QString(256, QLatin1Char('x')) + QStringLiteral("\r\nend\r\n"));
}

TEST_F(Formatting, ReferenceLineWithTheTitleOnlyIsDroppedWithAnAssertion) {
  // The title "Help File: " is 11 characters long and so is this line, which leaves no room for a
  // name. Unlike a reference that merely lacks its comma, this one is reported.
  const ParsedDetails p = parseOutHelpInfo(QStringLiteral("a\r\nHelp File: \r\nb\r\n"), {});
  EXPECT_EQ(p.shownDetails, "a\r\nb\r\n");
  EXPECT_TRUE(p.help.empty());
  EXPECT_EQ(assertions(), QStringList{QStringLiteral("lLineLength <= lHelpTitleLength")});
}

TEST_F(Formatting, TooShortDetailsAreAnAssertion) {
  // A single character is too short to be details; only the assertion is checked, not the parsed
  // result.
  parseOutHelpInfo(QStringLiteral("x"), {});
  EXPECT_EQ(assertions(), QStringList{QStringLiteral("Invalid string length!")});
}

TEST_F(Formatting, OnlyLocalHelpFileNamesReachTheLauncher) {
  // A colon alone does not rule a name out: the drive in C:\Help\zk.hlp passes, while a scheme
  // such as http: or mailto: is refused below. A leading dash is accepted too.
  for (const char *ok :
       {"QvrIOUtils.hlp", "/usr/share/help/zk.hlp", "help/zk.hlp", "C:\\Help\\zk.hlp", "-x.hlp"})
    EXPECT_TRUE(isLocalHelpFileName(QString::fromUtf8(ok))) << ok;
  // Empty and blank names, names with a scheme, and names with a control character such as a line
  // feed or 0x01 are all refused.
  for (const char *bad :
       {"", "   ", "http://example.com/zk.hlp", "file:///etc/passwd", "mailto:x@y",
        "javascript:alert(1)", "a\nb.hlp", "smb://host/share/zk.hlp", "zk.hlp\x01"})
    EXPECT_FALSE(isLocalHelpFileName(QString::fromUtf8(bad))) << bad;
}

TEST_F(Formatting, AssertionBoxText) {
  EXPECT_EQ(
      assertText(QStringLiteral("CErrorFormatting::Message"), QStringLiteral("Complaint!"), 321),
      "Function: CErrorFormatting::Message,  Line: 321\nComplaint!");
  // The prompt is checked at both ends only, which leaves the line number between them open.
  assertBox(QStringLiteral("Op"), QStringLiteral("Broken!"));
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].title, "ASSERT ZKStdError");
  EXPECT_TRUE(ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Function: Op,  Line: ")));
  EXPECT_TRUE(ui.messageBoxes[0].prompt.endsWith(QStringLiteral("\nBroken!")));
}

}  // namespace
