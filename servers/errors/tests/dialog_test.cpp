// The error dialog offscreen: the Details toggle, the Help cycle over the help references, the
// ways it closes, and the states it opens in when a report shows it.
#include "platform/ui/ui.h"
#include "servers/errors/error_dialog.h"
#include "servers/errors/errors.h"
#include "testing/ui/scripted_ui.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::errors;

// Drives an ErrorDialog both directly and through ErrorFormatting's Message, with a scripted UI
// recording help launches and beeps and running modal dialogs without a user. The fixture gives a
// dialog its texts and help references and shows it; the tests click its buttons and compare text,
// captions, result and launches. The last test lets a report build the dialog and looks at it in a
// callback, which has to be set before the report because the dialog runs inside Message.
void PrintTo(const QString &s, std::ostream *os);

namespace {

class ErrorDialogTest : public ::testing::Test {
 protected:
  // Sets everything before show(), so the dialog opens in the state that detailsFirst chooses. The
  // texts end their lines with CR LF, as reports do, while shownText() is expected with bare line
  // feeds.
  void fill(ErrorDialog &d, std::vector<HelpReference> help, bool detailsFirst = false) {
    d.setCaption(QStringLiteral("Capture"));
    d.setShortMessage(QStringLiteral("Bad thing\r\n"));
    d.setDetails(QStringLiteral("Error Number: 1, (0x1)\r\nBad thing\r\n"));
    d.setDetailsFirst(detailsFirst);
    d.setHelpReferences(std::move(help));
    d.show();
  }
  // Joins target and context, so one list comparison covers file, context and order: the reference
  // {"b.hlp", 2} reads as b.hlp#2.
  QStringList launchedFiles() const {
    QStringList out;
    for (const auto &l : ui.launches) {
      EXPECT_EQ(l.kind, norvik::test::ScriptedUi::LaunchCall::Help);
      out << l.target + QLatin1Char('#') + QString::number(l.context);
    }
    return out;
  }

  // The test framework builds a new fixture for each test, so launches and beeps start from
  // nothing.
  norvik::test::ScopedScriptedUi ui;
};

TEST_F(ErrorDialogTest, OpensOnTheShortMessageAndToggles) {
  ErrorDialog d;
  fill(d, {});
  EXPECT_EQ(d.windowTitle(), "Capture");
  EXPECT_EQ(d.shownText(), "Bad thing\n");
  EXPECT_EQ(d.detailsButton()->text(), "Details");
  EXPECT_FALSE(d.helpButton()->isEnabled());  // no help references
  EXPECT_EQ(d.helpButton()->text(), "Help");
  EXPECT_EQ(d.continueButton()->text(), "Continue");
  // Enter must not close the dialog by way of a default button; the Key_Return step further down
  // relies on this.
  for (QPushButton *b : d.findChildren<QPushButton *>())
    EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
  auto *text = d.findChild<QPlainTextEdit *>(QStringLiteral("messageText"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isReadOnly());

  // The button names the view that the next click leads to, not the one on show.
  d.detailsButton()->click();
  EXPECT_TRUE(d.showingDetails());
  EXPECT_EQ(d.shownText(), "Error Number: 1, (0x1)\nBad thing\n");
  EXPECT_EQ(d.detailsButton()->text(), "Short Message");
  d.detailsButton()->click();
  EXPECT_EQ(d.shownText(), "Bad thing\n");
  EXPECT_EQ(d.detailsButton()->text(), "Details");
}

TEST_F(ErrorDialogTest, DetailsFirst) {
  ErrorDialog d;
  fill(d, {}, true);
  EXPECT_TRUE(d.showingDetails());
  EXPECT_EQ(d.shownText(), "Error Number: 1, (0x1)\nBad thing\n");
  EXPECT_EQ(d.detailsButton()->text(), "Short Message");
}

TEST_F(ErrorDialogTest, HelpCycle) {
  struct Case {
    std::vector<HelpReference> help;
    QStringList captions;  // after each click
    QStringList opened;
  };
  // The caption after a click describes the reference that comes next. With three references, the
  // first click opens a.hlp and leaves two to go (Next Help), the second leaves only c.hlp (Last
  // Help), and the third wraps round to a.hlp (Help). A single reference is at once first and last
  // and keeps the plain caption.
  const Case cases[] = {
      {{{"a.hlp", 1}}, {"Help", "Help", "Help"}, {"a.hlp#1", "a.hlp#1", "a.hlp#1"}},
      {{{"a.hlp", 1}, {"b.hlp", 2}},
       {"Last Help", "Help", "Last Help"},
       {"a.hlp#1", "b.hlp#2", "a.hlp#1"}},
      {{{"a.hlp", 1}, {"b.hlp", 2}, {"c.hlp", 3}},
       {"Next Help", "Last Help", "Help", "Next Help"},
       {"a.hlp#1", "b.hlp#2", "c.hlp#3", "a.hlp#1"}},
      {{{"a.hlp", 1}, {"b.hlp", 2}, {"c.hlp", 3}, {"d.hlp", 4}},
       {"Next Help", "Next Help", "Last Help", "Help"},
       {"a.hlp#1", "b.hlp#2", "c.hlp#3", "d.hlp#4"}},
  };
  for (const auto &c : cases) {
    // The recorder belongs to the fixture and outlives each dialog, so launches of the previous
    // case have to go first.
    ui.launches.clear();
    ErrorDialog d;
    fill(d, c.help);
    EXPECT_TRUE(d.helpButton()->isEnabled());
    QStringList captions;
    for (qsizetype i = 0; i < c.captions.size(); ++i) {
      d.helpButton()->click();
      captions << d.helpButton()->text();
    }
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(launchedFiles(), c.opened);
  }
}

TEST_F(ErrorDialogTest, HelpNamesThatAreNoLocalFilesAreNotLaunchedButTheCycleGoesOn) {
  ErrorDialog d;
  // A URL and an empty name are passed over, yet each click still moves the index: 0, 1, 2 and
  // back to 0.
  fill(d, {{"http://example.com/x.hlp", 1}, {"", 0}, {"ok.hlp", 3}});
  for (int i = 0; i < 3; ++i) d.helpButton()->click();
  EXPECT_EQ(launchedFiles(), QStringList{"ok.hlp#3"});
  EXPECT_EQ(d.helpButton()->text(), "Help");
  EXPECT_EQ(d.nextHelpIndex(), 0);
}

TEST_F(ErrorDialogTest, ContinueEscapeAndTheCloseBoxEndWithResult2) {
  {
    ErrorDialog d;
    // Set before runModal, which hands the dialog to this callback while it runs.
    ui.onModal(
        [](QDialog &dialog) { static_cast<ErrorDialog &>(dialog).continueButton()->click(); });
    fill(d, {});
    EXPECT_EQ(ui::services().runModal(d), ErrorDialog::kContinueResult);
  }
  {
    ErrorDialog d;
    fill(d, {});
    QTest::keyClick(&d, Qt::Key_Return);  // no default button: Enter does not close it
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), ErrorDialog::kContinueResult);
  }
  {
    ErrorDialog d;
    fill(d, {});
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), ErrorDialog::kContinueResult);
  }
}

// A report shows the dialog with the formatting object's settings.
TEST_F(ErrorDialogTest, StatesOfAReportedError) {
  const auto fmt = newErrorFormatting();
  ASSERT_EQ(fmt->put_DetailsIsDefault(1), S_OK);
  ASSERT_EQ(fmt->put_Title(QStringLiteral("Norvik")), S_OK);
  ASSERT_EQ(fmt->put_DefaultHelpFile(QStringLiteral("zk.hlp")), S_OK);
  // Proves that the callback ran to its end; a failed ASSERT inside it leaves only the lambda, not
  // the test.
  bool checked = false;
  ui.onModal([&](QDialog &dialog) {
    auto *d = qobject_cast<ErrorDialog *>(&dialog);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Norvik");
    EXPECT_TRUE(d->showingDetails());
    EXPECT_EQ(d->detailsButton()->text(), "Short Message");
    // The help reference line is not shown; the line and file line is, with its three blanks.
    EXPECT_EQ(
        d->shownText(),
        "Error Number: -2147467259, (0x80004005)\nUnspecified error\nBad thing\nFunction: Scan\n"
        "Line: 42,   File: scan.cpp\n");
    // The report names no help file, so its reference takes zk.hlp from the default and the button
    // has something to open.
    EXPECT_TRUE(d->helpButton()->isEnabled());
    EXPECT_EQ(d->helpButton()->text(), "Help");
    d->detailsButton()->click();
    EXPECT_EQ(d->shownText(), "Bad thing\nFunction: Scan\n");
    d->helpButton()->click();
    checked = true;
  });
  EXPECT_EQ(fmt->Message(E_FAIL, QStringLiteral("Bad thing"), QStringLiteral("Scan"), 42,
                         QStringLiteral("scan.cpp"), 0, {}),
            S_OK);
  EXPECT_TRUE(checked);
  EXPECT_EQ(launchedFiles(), QStringList{"zk.hlp#0"});
  EXPECT_EQ(ui.beeps, 2);
}

}  // namespace
