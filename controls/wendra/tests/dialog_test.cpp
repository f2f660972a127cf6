// The control's windows offscreen, driven by clicks and keys on the real widgets: Instrument
// Communications and the communications page against a simulated instrument on a loopback
// socket, Find Address hosting the real discovery control over a GPIB bus of simulated
// instruments, the Connection Properties page and the about box.
#include "controls/wendra/tests/wendra_fixture.h"

#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "controls/wendra/control/dialogs.h"
#include "controls/wendra/control/pages.h"
#include "testing/sim/server.h"
#include "testing/sim/test_gpib_bus.h"
#include "testing/ui/scripted_ui.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace norvik;
using namespace norvik::wendra;
using namespace norvik::wendra::test;

namespace {

// Opens the control's windows and pages without a screen, works them with real clicks and keys,
// and compares what they show with the state of the control and the instrument's log. A modal
// window blocks the call that opens it, so a test first queues a script with the scripted UI and
// then makes the call; queued scripts are used in the order the windows open. Message boxes are
// recorded by the same object and checked afterwards. Property pages are not modal: a test creates
// one, gives it the control through setSelectedControls() and works on it directly.
template <class W = QWidget>
W *find(QWidget &window, const char *name) {
  // Looks the widget up by its objectName, so renaming a control in the window code breaks the
  // lookup. The failed expectation does not stop the test, so a caller has to check for null, as
  // click() does.
  auto *w = window.findChild<W *>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void click(QWidget &window, const char *name) {
  // A real mouse event and no direct call of the handler, so a disabled button does nothing, as it
  // would for a user.
  if (auto *b = find<QPushButton>(window, name)) QTest::mouseClick(b, Qt::LeftButton);
}

class WendraWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    instrument = benchInstrument();
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(instrument));
    put(c.control, u"Timeout", Variant(int32_t(2000)));
  }
  void connect() { callWith(c.control, u"Connect", {Variant(address)}); }
  bool connected() { return get(c.control, u"IsConnected").toBool(); }
  // Runs the Instrument Communications window with the script.
  void withCommDialog(const std::function<void(InstrumentCommunicationsDlg &)> &script) {
    // Queued before the call below, which does not return until the window has closed.
    ui.onModal([&](QDialog &d) {
      auto *dlg = qobject_cast<InstrumentCommunicationsDlg *>(&d);
      // An ASSERT inside a lambda leaves just the lambda: the script is skipped and the failure
      // recorded, while the test itself goes on.
      ASSERT_NE(dlg, nullptr);
      script(*dlg);
    });
    call(c.control, u"ShowInstrumentCommDialog");
  }

  // Declared first and so destroyed last: the scripted UI is still there to catch a window or
  // message box while the other members go down.
  norvik::test::ScopedScriptedUi ui;
  ControlUnderTest c;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  QString address;
};

}  // namespace

// ---- Instrument Communications -----------------------------------------------------------------

TEST_F(WendraWindows, CommunicationsWindowOpensOnTheOpenConnectionAndTalks) {
  connect();
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    EXPECT_EQ(d.windowTitle(), "Instrument Communications");
    EXPECT_EQ(d.txtAddress->text(), address);
    EXPECT_TRUE(connected()) << "filling the address box is no edit";
    EXPECT_EQ(d.CommMessage->text(), "Connected");
    EXPECT_FALSE(d.ConnectBtn->isEnabled());
    EXPECT_TRUE(d.DisconnectBtn->isEnabled());
    // Two pictures lie in the window for the two states, and exactly one of them may be shown.
    EXPECT_FALSE(d.ConnectImage->isHidden());
    EXPECT_TRUE(d.DisconnectImage->isHidden());

    click(d, "IDNBTN");
    EXPECT_EQ(d.ResultsBox->toPlainText(), "\n" + QString::fromLatin1(kIdentity) + "\n")
        << "the first line of a fresh box is blank";
    // The same command typed in other letter case and sent with Enter adds no history entry.
    QTest::keyClicks(d.CommandCombo->lineEdit(), QStringLiteral("*idn?"));
    // Enter in the command box sends the command and reads nothing. The reply waits until the
    // Enter button below fetches it.
    QTest::keyClick(d.CommandCombo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(d.CommandCombo->count(), 1);
    // The history compares without regard to case and keeps the spelling it saw first, although
    // the instrument receives what was typed.
    EXPECT_EQ(d.CommandCombo->itemText(0), "*IDN?");
    EXPECT_EQ(d.CommandCombo->currentText(), QString()) << "the box empties once sent";
    click(d, "EnterBtn");
    EXPECT_EQ(d.ResultsBox->toPlainText().count(QString::fromLatin1(kIdentity)), 2);

    // The reset reads nothing: the queries after it show that it went out first.
    click(d, "RSTBtn");
    click(d, "ErrBtn");
    click(d, "ReadSTBBtn");
    // The box ends with the answers to the error query and the status query. The reset before them
    // added no text.
    EXPECT_TRUE(d.ResultsBox->toPlainText().endsWith("+0,\"No error\"\n0\n"));
    QStringList history;
    for (int i = 0; i < d.CommandCombo->count(); ++i) history << d.CommandCombo->itemText(i);
    // Newest first: a command used for the first time goes to the top of the list.
    EXPECT_EQ(history, (QStringList{"*STB?", "SYST:ERR?", "*RST", "*IDN?"}));
    click(d, "Command1");
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_TRUE(instrument->log().contains("*idn?")) << "the command goes out as typed";
  // The reply to *STB? has been shown by now, so the three entries are in the log and no further
  // round trip is needed.
  EXPECT_EQ(instrument->log().mid(instrument->log().size() - 3),
            (QList<QByteArray>{"*RST", "SYST:ERR?", "*STB?"}));
}

TEST_F(WendraWindows, AReplyThatCameLateIsNotTheNextEntersReply) {
  // Put before connecting, so the session opens with it. The length matters for the fault below,
  // whose delay has to fall between one and two of these waits.
  put(c.control, u"Timeout", Variant(int32_t(1000)));
  connect();
  // The identity comes half a second after its query timed out: within the next Enter's wait.
  instrument->injectFault({sim::Fault::Kind::SlowReply, "*IDN?", 1, 1500});
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    click(d, "IDNBTN");
    click(d, "EnterBtn");
    EXPECT_FALSE(d.ResultsBox->toPlainText().contains(QString::fromLatin1(kIdentity)))
        << "the late reply was taken as the Enter's";
    click(d, "IDNBTN");
    // Still one identity after the third step. The fault is used up, so this query is answered in
    // time, and the late reply has not turned up next to it.
    EXPECT_EQ(d.ResultsBox->toPlainText().count(QString::fromLatin1(kIdentity)), 1);
    click(d, "Command1");
  });
  // One box for the query that timed out and one for the Enter that found nothing to read; the
  // last query succeeds and adds none.
  ASSERT_EQ(ui.messageBoxes.size(), 2u) << "each failed step says so";
  for (const auto &box : ui.messageBoxes) EXPECT_EQ(box.title, "I/O Failure");
}

TEST_F(WendraWindows, TypingAnAddressWhileConnectedDisconnectsFirst) {
  connect();
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    // The cursor has to stand at the end for Backspace to take the last letter: the address then
    // ends in SOCKE.
    d.txtAddress->setCursorPosition(d.txtAddress->text().size());
    QTest::keyClick(d.txtAddress, Qt::Key_Backspace);
    EXPECT_FALSE(connected());
    // The edit is stored in the control's Address as it is typed, so the control already holds the
    // shortened text.
    EXPECT_EQ(get(c.control, u"Address").toString(), address.chopped(1));
    EXPECT_EQ(d.CommMessage->text(), "Not Connected");
    EXPECT_TRUE(d.ConnectBtn->isEnabled());
    // Back to the full address, then Connect.
    QTest::keyClicks(d.txtAddress, address.right(1));
    click(d, "ConnectBtn");
    EXPECT_TRUE(connected());
    EXPECT_EQ(d.CommMessage->text(), "Connected");
  });
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect")).size(), 1u);
}

TEST_F(WendraWindows, NothingToSendIsSaidAndNothingSent) {
  connect();
  // Taken before the window opens, so the comparison at the end would also notice anything the
  // window sent by itself.
  const auto before = instrument->log().size();
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    // Both ways of sending are tried with an empty box, the Return key and then the button, and
    // both must give the same message.
    QTest::keyClick(d.CommandCombo->lineEdit(), Qt::Key_Return);
    click(d, "OutputBtn");
  });
  ASSERT_EQ(ui.messageBoxes.size(), 2u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, "No message in 'Command' field.");
  EXPECT_EQ(ui.messageBoxes[0].title, "Error");
  EXPECT_EQ(ui.messageBoxes[0].style, ui::vbOKOnly | ui::vbExclamation);
  EXPECT_EQ(ui.messageBoxes[0].helpFile, "QvrWendra.hlp");
  EXPECT_EQ(ui.messageBoxes[0].helpContext, 750);
  EXPECT_EQ(instrument->log().size(), before);
}

TEST_F(WendraWindows, SelfTestPutsTheTimeOutBackOnEveryPath) {
  connect();
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    click(d, "TSTBtn");
    EXPECT_TRUE(d.ResultsBox->toPlainText().endsWith("0\n"));
    // 2000 is the value from SetUp. The self-test has to leave it in place when it succeeds and,
    // as the second half checks, when the reply never comes.
    EXPECT_EQ(c.widget().IO()->timeout(), 2000);
    // Injected after the first self-test has passed, so the same window goes through both outcomes
    // on one session.
    instrument->injectFault({.kind = sim::Fault::Kind::DropConnection, .command = "*TST?"});
    click(d, "TSTBtn");
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].title, "I/O Failure");
    EXPECT_EQ(c.widget().IO()->timeout(), 2000) << "restored after the failed read too";
  });
}

TEST_F(WendraWindows, FailedConnectIsReportedAndTheWindowStays) {
  // Stopped after SetUp has built the address, so the address is well formed and merely has nobody
  // listening.
  server.stop();
  // Without a session this just stores the address, for the window to show and its Connect button
  // to try.
  put(c.control, u"Address", Variant(address));
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    click(d, "ConnectBtn");
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].prompt, "Couldn't connect to " + address);
    EXPECT_EQ(ui.messageBoxes[0].title, "Failed to Connect");
    // The failure is reported in a box and the window stays open, so the user can correct the
    // address and try again.
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.CommMessage->text(), "Not Connected");
    click(d, "HelpBtn");
  });
  // The Help button is the one thing in this test that launches anything, so a single entry with
  // the control's help file is expected.
  ASSERT_EQ(ui.launches.size(), 1u);
  EXPECT_EQ(ui.launches[0].target, "QvrWendra.hlp");
}

TEST_F(WendraWindows, ASessionHandedToTheWindowIsTakenOver) {
  const auto s = io::openSession(address);
  // Differs from the control's 2000, so reading 1500 afterwards shows that the control took over
  // the session's time-out.
  s->setTimeout(1500);
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("txtAddress"))->text(), address);
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("CommMessage"))->text(), "Connected");
  });
  callWith(c.control, u"ShowInstrumentCommDialog", {Variant(ComPtr<IDispatch>(s))});
  // Compares the objects and not the addresses: the control must use this very session instead of
  // opening another to the same place.
  EXPECT_EQ(c.widget().IO(), s);
  EXPECT_EQ(get(c.control, u"Timeout").toLong(), 1500);
}

// ---- Find Address ------------------------------------------------------------------------------

namespace {

// Adds a second instrument, reachable at a GPIB address, to the one on the socket. A test can then
// start on one address and see whether the choice in the window moved the control to the other.
class WendraFindAddress : public WendraWindows {
 protected:
  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base one must be called here or the
    // socket address would stay empty.
    WendraWindows::SetUp();
    gpibInstrument = benchInstrument();
    bus->add(gpibAddress, gpibServer.listen(gpibInstrument));
  }
  // Identifies the bus instrument in the discovery control and selects its row.
  static void pickInstrument(InstrumentConnectDlg &d, const QString &address) {
    auto *list = d.findChild<QListWidget *>(QStringLiteral("availableAddressList"));
    ASSERT_NE(list, nullptr);
    const auto items = list->findItems(address, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty());
    // Leaves the wanted address as the sole selected one. Identification covers the selection, and
    // the tree is expected to hold a single instrument afterwards.
    list->clearSelection();
    items[0]->setSelected(true);
    d.IOSetting1->identifySelected();
    auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("instrListView"));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    // Setting the current item in code makes no click, so the handler that takes the row as the
    // chosen instrument is called directly.
    d.IOSetting1->instrumentClicked();
  }

  sim::ScopedTestGpibBus bus;
  sim::Server gpibServer;
  std::shared_ptr<sim::Instrument> gpibInstrument;
  const QString gpibAddress = QStringLiteral("GPIB0::7::INSTR");
};

}  // namespace

TEST_F(WendraFindAddress, ChoosingAnInstrumentMovesTheConnectionThere) {
  connect();
  // The search shows a wait window before the Find Address window. It takes the first script in
  // the queue, so without this one the next script would get the wrong window.
  ui.onModal([](QDialog &wait) { EXPECT_EQ(wait.objectName(), "WaitForm"); });
  ui.onModal([&](QDialog &d) {
    auto *dlg = qobject_cast<InstrumentConnectDlg *>(&d);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Find Address");
    EXPECT_EQ(dlg->ChooseBtn->text(), "&Set Instrument Address and Close");
    EXPECT_FALSE(dlg->ChooseBtn->isEnabled()) << "nothing chosen yet";
    EXPECT_FALSE(dlg->IOSetting1->ConnectButtonsVisible());
    EXPECT_FALSE(dlg->IOSetting1->SupportInstrumentsLabelVisible());
    pickInstrument(*dlg, gpibAddress);
    EXPECT_TRUE(dlg->ChooseBtn->isEnabled()) << "every model counts as supported";
    QTest::mouseClick(dlg->ChooseBtn, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
  });
  call(c.control, u"ShowConnectDialog");
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_TRUE(connected());
  EXPECT_EQ(get(c.control, u"Address").toString(), gpibAddress);
  ASSERT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect")).size(), 1u);
  // The event names the socket address, the connection that was given up for the chosen one.
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect"))[0].toString(), address);
  // The control's own session talks to the chosen instrument.
  call(c.control, u"Output", {Variant(QStringLiteral("MEAS?"))});
  EXPECT_EQ(callWith(c.control, u"Enter", {Variant()})[0].toString(), "+1.250E+00\n");
  // The reply alone would not tell the two instruments apart, as both are built by
  // benchInstrument(). This log belongs to the one on the GPIB bus.
  EXPECT_EQ(gpibInstrument->log().back(), "MEAS?");
}

TEST_F(WendraFindAddress, CancelLeavesTheControlAsItWas) {
  connect();
  const auto session = c.widget().IO();
  ui.onModal([](QDialog &) {});
  ui.onModal([&](QDialog &d) {
    auto *dlg = qobject_cast<InstrumentConnectDlg *>(&d);
    ASSERT_NE(dlg, nullptr);
    // An instrument is picked before cancelling, so the test shows that a choice without the
    // button has no effect.
    pickInstrument(*dlg, gpibAddress);
    QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
  });
  call(c.control, u"ShowConnectDialog");
  // The same session object as before, so the connection was not even closed and opened again.
  EXPECT_EQ(c.widget().IO(), session);
  EXPECT_EQ(get(c.control, u"Address").toString(), address);
  EXPECT_TRUE(c.eventsNamed(QStringLiteral("OnDisconnect")).empty());
}

TEST_F(WendraFindAddress, TheDiscoveryControlSpeaksTheControlsTexts) {
  ui.onModal([](QDialog &) {});
  ui.onModal([&](QDialog &d) {
    auto *dlg = qobject_cast<InstrumentConnectDlg *>(&d);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->IOSetting1->Resources(), c.widget().resource());
    EXPECT_EQ(discovery::myComputer(), "My Computer");
    // Choosing without a selection says so and keeps the window.
    dlg->choose();
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].prompt, "No valid Instrument is selected in the left-hand list");
    EXPECT_EQ(ui.messageBoxes[0].title, "No Valid Instrument");
  });
  call(c.control, u"ShowConnectDialog");
}

TEST_F(WendraFindAddress, FindAddressButtonsOfTheWindowAndThePage) {
  connect();
  // Instrument Communications: the choice connects the control there and the window follows.
  withCommDialog([&](InstrumentCommunicationsDlg &d) {
    // Queued while the outer script is running, since the button below opens the wait window and
    // the search from inside this window. The click returns when both have closed.
    ui.onModal([](QDialog &) {});
    ui.onModal([&](QDialog &find) {
      auto *dlg = qobject_cast<InstrumentConnectDlg *>(&find);
      ASSERT_NE(dlg, nullptr);
      pickInstrument(*dlg, gpibAddress);
      QTest::mouseClick(dlg->ChooseBtn, Qt::LeftButton);
    });
    click(d, "DiscoverBtn");
    EXPECT_EQ(d.txtAddress->text(), gpibAddress);
    EXPECT_TRUE(connected()) << "the address shown after the search is no edit";
    EXPECT_EQ(d.CommMessage->text(), "Connected");
  });
  EXPECT_EQ(get(c.control, u"Address").toString(), gpibAddress);

  // Connection Properties: a new address from the search marks the page changed.
  callWith(c.control, u"Connect", {Variant(address)});
  SessionProperties page;
  // Fills the page from the control. Filling must not count as an edit, or the page would ask to
  // be applied as soon as it opens.
  page.setSelectedControls({c.control});
  EXPECT_FALSE(page.changed());
  ui.onModal([](QDialog &) {});
  ui.onModal([&](QDialog &find) {
    auto *dlg = qobject_cast<InstrumentConnectDlg *>(&find);
    ASSERT_NE(dlg, nullptr);
    pickInstrument(*dlg, gpibAddress);
    QTest::mouseClick(dlg->ChooseBtn, Qt::LeftButton);
  });
  QTest::mouseClick(page.DiscoverBtn, Qt::LeftButton);
  EXPECT_EQ(page.txtAddress->text(), gpibAddress);
  // The page is marked changed although nothing was typed: an address set by the search counts as
  // an edit.
  EXPECT_TRUE(page.changed());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// ---- property pages ----------------------------------------------------------------------------

namespace {

QStringList entries(QComboBox *combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

}  // namespace

TEST_F(WendraWindows, ConnectionPropertiesShowTheTerminator) {
  const QStringList four = {"Linefeed (ANSI Code 10)", "(None)", "Carriage Return (ANSI Code 13)",
                            "NULL (ANSI Code 0)"};
  SessionProperties page;
  int marks = 0;
  QObject::connect(&page, &WendraPage::changedMarked, [&] { ++marks; });
  const std::pair<int16_t, QString> cases[] = {{10, "Linefeed (ANSI Code 10)"},
                                               {-1, "(None)"},
                                               {13, "Carriage Return (ANSI Code 13)"},
                                               {0, "NULL (ANSI Code 0)"},
                                               {59, "ANSI Character Code 59, \";\""}};
  for (const auto &[t, shown] : cases) {
    put(c.control, u"ReadWriteTerminator", Variant(t));
    page.setSelectedControls({c.control});
    // Filled twice on purpose. An entry added for an unlisted terminator must not appear a second
    // time when the page is filled again.
    page.setSelectedControls({c.control});
    QStringList expected = four;
    // Four terminators have fixed entries. 59, the code of a semicolon, has none, so the page adds
    // a fifth entry after them and selects it.
    if (t == 59) expected << shown;
    EXPECT_EQ(entries(page.ReadWriteTerminatorCombo), expected) << t;
    EXPECT_EQ(page.ReadWriteTerminatorCombo->currentText(), shown);
  }
  EXPECT_EQ(page.txtTimeout->text(), "2000");
  EXPECT_EQ(page.txtAddress->text(), "GPIB0::22");
  EXPECT_EQ(page.windowTitle(), "Connection Properties");
  EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("Label13"))->text(), "Request Service");
  EXPECT_EQ(marks, 0) << "filling the page marks no change";
  EXPECT_FALSE(page.changed());
}

TEST_F(WendraWindows, ApplyingConnectionPropertiesDisconnectsAndSetsTheControl) {
  connect();
  SessionProperties page;
  page.setSelectedControls({c.control});
  page.ReadWriteTerminatorCombo->setFocus();
  // Moves from entry 0, Linefeed, to entry 1, (None), which the control stores as -1.
  QTest::keyClick(page.ReadWriteTerminatorCombo, Qt::Key_Down);
  ASSERT_EQ(page.ReadWriteTerminatorCombo->currentIndex(), 1);
  EXPECT_TRUE(page.changed());
  // Selects the old text so that typing replaces it; otherwise the digits would be added to 2000.
  page.txtTimeout->selectAll();
  QTest::keyClicks(page.txtTimeout, QStringLiteral("750"));
  page.applyChanges();
  EXPECT_FALSE(page.changed());
  EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), -1);
  EXPECT_EQ(get(c.control, u"Timeout").toLong(), 750);
  EXPECT_FALSE(connected()) << "applying disconnects, even with the address unchanged";
  // The session is gone but the address stays, so the next connect goes to the same instrument.
  EXPECT_EQ(get(c.control, u"Address").toString(), address);

  // A time-out that is no number is said, and the page stays changed.
  page.txtTimeout->setText(QStringLiteral("soon"));
  page.applyChanges();
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, "Type mismatch");
  // The page must not count as applied after a failure, or the user's input would seem to have
  // been stored.
  EXPECT_TRUE(page.changed());
}

TEST_F(WendraWindows, StatusRegisterEnableHelperBuildsKeepsAndSendsTheValue) {
  // 0x50 is 80, that is 16 + 64, so boxes 4 and 6 start ticked; a box's index is its bit number.
  c.widget().setStatusRegisterHelper(0x50);  // Message Available and Request Service
  SessionProperties page;
  // Shown before the keys are sent, because a check box takes keyboard focus just while it is
  // visible.
  page.show();
  page.setSelectedControls({c.control});
  EXPECT_TRUE(page.Register[4]->isChecked());
  EXPECT_TRUE(page.Register[6]->isChecked());
  EXPECT_FALSE(page.Register[5]->isChecked());
  EXPECT_EQ(page.CurrentSREField->text(), "80");
  EXPECT_FALSE(page.changed()) << "filling the page marks no change";

  // Each tick and untick shows the new value at once.
  const std::pair<int, QString> clicks[] = {{5, "112"}, {0, "113"}, {6, "49"}, {0, "48"}};
  for (const auto &[bit, value] : clicks) {
    page.Register[bit]->setFocus();
    QTest::keyClick(page.Register[bit], Qt::Key_Space);
    EXPECT_EQ(page.CurrentSREField->text(), value) << bit;
  }
  EXPECT_TRUE(page.changed());

  // Apply sends the value to the connected instrument before it disconnects, and keeps it.
  connect();
  page.applyChanges();
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(c.widget().statusRegisterHelper(), 48);
  EXPECT_FALSE(connected());
  // *SRE brings no reply and the session is already closed, so no round trip can show that it
  // arrived. The test waits for the log instead.
  EXPECT_TRUE(QTest::qWaitFor([&] { return instrument->log().contains("*SRE 48"); }))
      << "the instrument got no *SRE 48";

  // The next fill shows what was kept; an unchanged value sends nothing.
  page.setSelectedControls({c.control});
  EXPECT_EQ(page.CurrentSREField->text(), "48");
  connect();
  page.applyChanges();
  // Still one entry after the second apply: the page was filled with 48 and left so, which makes
  // the value unchanged.
  EXPECT_EQ(instrument->log().count("*SRE 48"), 1);
}

TEST_F(WendraWindows, TheTerminatorListIsWideEnoughForItsEntries) {
  // A terminator without a fixed entry gives the list one more, so the width is checked with an
  // entry made at run time as well.
  put(c.control, u"ReadWriteTerminator", Variant(int16_t(59)));
  SessionProperties page;
  page.show();
  page.setSelectedControls({c.control});
  QComboBox *list = page.ReadWriteTerminatorCombo;
  ASSERT_EQ(list->currentText(), "ANSI Character Code 59, \";\"");
  // Measured with the list's own font, so the comparison holds whatever font the platform
  // supplies.
  const QFontMetrics fm(list->font());
  int widest = 0;
  for (int i = 0; i < list->count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(list->itemText(i)));
  // The box lays itself out for its widest entry, and the page gives it that width even when
  // it is made small.
  EXPECT_GE(list->sizeHint().width(), widest);
  page.resize(100, page.height());
  // The layout reacts to the new size through the event loop, so the width is polled and not read
  // once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->width() >= list->sizeHint().width(); }))
      << list->width() << " < " << list->sizeHint().width();
}

TEST_F(WendraWindows, TheCommunicationsPageTalksAndClosesTheSessionAtTheEnd) {
  connect();
  InstrumentCommPage page;
  page.setSelectedControls({c.control});
  EXPECT_EQ(page.windowTitle(), "Instrument Communications");
  EXPECT_EQ(page.lblAddressString->text(), address);
  EXPECT_EQ(page.CommMessage->text(), "Connected");
  QTest::mouseClick(page.IDNBTN, Qt::LeftButton);
  EXPECT_EQ(page.ResultsBox->toPlainText(), "\n" + QString::fromLatin1(kIdentity) + "\n");
  QTest::keyClicks(page.CommandCombo->lineEdit(), QStringLiteral("MEAS?"));
  QTest::keyClick(page.CommandCombo->lineEdit(), Qt::Key_Return);
  QTest::mouseClick(page.EnterBtn, Qt::LeftButton);
  EXPECT_TRUE(page.ResultsBox->toPlainText().endsWith("+1.250E+00\n"));
  // Ends the page as its host would. This page closes the control's session when it goes, even
  // though the session was open before the page was filled.
  page.terminate();
  EXPECT_FALSE(connected());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// ---- about box ---------------------------------------------------------------------------------

TEST_F(WendraWindows, AboutBoxInTheControlsTexts) {
  ui.onModal([](QDialog &d) {
    auto *about = qobject_cast<frmAbout *>(&d);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About Quelvar Wendra I/O Control");
    EXPECT_EQ(about->lblTitle->text(), "Quelvar Wendra General Purpose I/O Control");
    // The leading space is part of the expected text, as the comparison is exact.
    EXPECT_EQ(about->lblVersion->text(), " 2.0.0");
    EXPECT_EQ(about->lblDescription->text(),
              "I/O ActiveX control for communicating with instruments over GPIB or RS-232.");
    QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    EXPECT_EQ(about->result(), QDialog::Accepted);
  });
  call(c.control, u"About");
  // One window in all: the about box opens by itself, with no wait window or message box around
  // it.
  ASSERT_EQ(ui.modals.size(), 1u);
  EXPECT_EQ(ui.modals[0].objectName, "frmAbout");
}
