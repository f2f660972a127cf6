// The discovery generation (Sovra, Vesko, Parvo) created by ProgID from bin/Add_ins and called
// by member name, capturing from simulated analyzers over loopback sockets; the dialogs and the
// discovery control driven by clicks.
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/server.h"
#include "testing/sim/test_gpib_bus.h"
#include "testing/ui/scripted_ui.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

namespace {

// The same key is handed to each add-in as its RegistryKey and used by storeAddress, so test and
// add-in read and write the same settings. The section under it is the add-in's menu name, such as
// "Sovrel" or "Veskor".
const QString kDialogKey = QStringLiteral("Quelvar\\Brevane\\Norvik");
const QString kAddress = QStringLiteral("I/O address");

using norvik::test::createAddIn;

void storeAddress(const QString &section, const QString &address) {
  settings::saveSetting(kDialogKey, section, kAddress, address);
}
// The default "(none)" tells a missing value from one stored as empty. The failed-connect test
// needs this: it expects an empty string, so an address value that was deleted or not written
// would not pass.
QString storedAddress(const QString &section) {
  return settings::getSetting(kDialogKey, section, kAddress, QStringLiteral("(none)"));
}

// Gives the raw bytes with whatever line feed and zero padding the add-in left on them. Tests that
// compare for equality must therefore spell out the padding.
QByteArray plotOf(const ComPtr<IDispatch> &o) { return toByteArray(get(o, u"HPGL2Data")); }

// Captures without the dialog from the analyzer at the stored address.
ComPtr<IDispatch> captureFrom(const QString &deliverable, const QString &section,
                              const QString &address) {
  // The address, the key and showDialog must be in place before GetDataFromInstrument runs,
  // because the capture works from them. The object is returned after a failed capture too;
  // callers read its cancel property to tell the difference.
  storeAddress(section, address);
  ComPtr<IDispatch> o = createAddIn(deliverable);
  put(o, u"RegistryKey", Variant(kDialogKey));
  put(o, u"showDialog", Variant(false));
  call(o, u"GetDataFromInstrument");
  return o;
}

// Pins what a caller sees on a freshly created add-in, before a capture has changed its state. No
// analyzer is simulated here, so none of these members may need a connection.
TEST(DiscoveryContract, MembersOfEachDeliverable) {
  struct Case {
    const char *deliverable, *menu;
    int32_t dataType;
    const char *execute1;
    int supportedCount;
    bool version, bmpPath;
    // Expected dispatch ids. COM callers may hold on to an id instead of looking the name up
    // again, so renumbering members can break them even when the names stay the same. The ids
    // differ from add-in to add-in.
    int32_t cancelId, getDataId;
  } cases[] = {
      {"qvrNVSovra", "Sovrel", 1, "MS Sans Serif", 5, false, false, 0x68030001, 0x60030012},
      {"qvrNVVesko", "Veskor", 1, "", 9, false, false, 0x68030000, 0x60030011},
      {"qvrNVParvo", "Parvo", 0x20, "MS Sans Serif", 1, true, true, 0x68030002, 0x60030014}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deliverable);
    const ComPtr<IDispatch> o = createAddIn(QString::fromLatin1(c.deliverable));
    // ASSERT leaves the whole test at the first add-in that cannot be created, since the lines
    // below would call through a null pointer. The remaining rows are then not run.
    ASSERT_TRUE(o);
    EXPECT_EQ(get(o, u"MenuName").toString(), QString::fromLatin1(c.menu));
    EXPECT_EQ(get(o, u"DataType").toLong(), c.dataType);
    EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
    EXPECT_FALSE(get(o, u"cancel").toBool());
    EXPECT_EQ(get(o, u"InstrumentModelNumber").toString(), QString());
    EXPECT_EQ(call(o, u"Execute", {Variant(int32_t(1)), Variant()}).toString(),
              QString::fromLatin1(c.execute1));
    EXPECT_EQ(call(o, u"Execute", {Variant(int32_t(2)), Variant()}).toString(), QString());
    // Counts the names by the single spaces between them: five names need four spaces. split keeps
    // empty parts, so a doubled or trailing space raises the count and fails the row.
    EXPECT_EQ(get(o, u"SupportedInstruments").toString().split(u' ').size(), c.supportedCount);
    EXPECT_EQ(hasMember(o, u"Version"), c.version);
    EXPECT_EQ(hasMember(o, u"BMPfilePath"), c.bmpPath);
    EXPECT_EQ(o->dispIdOfName(u"cancel"), c.cancelId);
    EXPECT_EQ(o->dispIdOfName(u"GetDataFromInstrument"), c.getDataId);
  }
  // The Vesko names its model only: empty before the first identification.
  EXPECT_EQ(get(createAddIn(QStringLiteral("qvrNVVesko")), u"ModifiedMenuName").toString(),
            QString());
  EXPECT_EQ(get(createAddIn(QStringLiteral("qvrNVSovra")), u"ModifiedMenuName").toString(),
            QStringLiteral("Sovrel"));
  // The add-in file's own major and minor version.
  EXPECT_EQ(get(createAddIn(QStringLiteral("qvrNVParvo")), u"Version").toString(),
            QStringLiteral(NORVIK_VERSION_MAJOR_MINOR));
}

// Each row gives the simulated analyzer another model name and compares the complete command log.
// SV2611 and SV2613 are first set up and then asked for a plot with window coordinates; the other
// models here, the unknown XY9999 among them, get the plain request. The lower-case sv2613 shows
// that the choice ignores case, while ModifiedMenuName keeps the spelling the analyzer sent.
TEST(DiscoveryCapture, SovraReadsThePlotTheWayItsModelNeeds) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("sovra")};
  struct Case {
    const char *model;
    QList<QByteArray> log;
    QByteArray command;  // what the plot is the answer to
  } cases[] = {
      {"SV2611",
       {"*idn?", "PLTPRTHPIB;PLTTYPHPGL", "OUTPPLOT 250,596,10250,7796"},
       "OUTPPLOT 250,596,10250,7796"},
      {"sv2613",
       {"*idn?", "PLTPRTHPIB;PLTTYPHPGL", "OUTPPLOT 250,596,10250,7796"},
       "OUTPPLOT 250,596,10250,7796"},
      {"SV2620", {"*idn?", "OUTPPLOT"}, "OUTPPLOT"},
      {"SV2601", {"*idn?", "OUTPPLOT"}, "OUTPPLOT"},
      {"XY9999", {"*idn?", "OUTPPLOT"}, "OUTPPLOT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.model);
    // The model is the second comma-separated field of the identification; the other fields stay
    // the same from row to row.
    sim.instrument->set("idn", "QUELVAR," + QByteArray(c.model) + ",SV000123,1.02");
    // One simulated analyzer serves all rows, so the commands of the row before must go, or the
    // log comparison would see both.
    sim.instrument->clearLog();
    const ComPtr<IDispatch> o =
        captureFrom(QStringLiteral("qvrNVSovra"), QStringLiteral("Sovrel"), sim.address());
    EXPECT_FALSE(get(o, u"cancel").toBool());
    EXPECT_EQ(sim.instrument->log(), c.log);
    EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QString::fromLatin1(c.model));
    // The plot ends at the analyzer's line feed; the read leaves a zero, then one more.
    EXPECT_EQ(plotOf(o),
              sim::analyzerPlot(QStringLiteral("sovra"), c.command) + "\n" + QByteArray(2, '\0'));
    EXPECT_EQ(get(o, u"DataType").toLong(), 1);
  }
  // A plot beyond the 150,000-byte buffer comes whole.
  sim.instrument->set("idn", "QUELVAR,SV2620,SV000123,1.02");
  // The setting enlarges the plot the simulator sends. The 160 passed to analyzerPlot below must
  // match it, or expected and sent bytes differ.
  sim.instrument->set("repeat", "160");
  const ComPtr<IDispatch> o =
      captureFrom(QStringLiteral("qvrNVSovra"), QStringLiteral("Sovrel"), sim.address());
  const QByteArray big = sim::analyzerPlot(QStringLiteral("sovra"), "OUTPPLOT", 160) + "\n";
  // Guards the premise of the check: if the simulated plot were made shorter, the test would stop
  // here instead of passing without having gone beyond the buffer.
  ASSERT_GT(big.size(), 150000);
  EXPECT_EQ(plotOf(o), big + QByteArray(2, '\0'));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(DiscoveryCapture, SovraChunkedModelReadsUntilTheAnalyzerFallsSilent) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("sovra")};
  sim.instrument->set("idn", "QUELVAR,SV2610,SV000123,1.02");
  // Longer than five chunks, and than the 50,001-byte plot buffer: nothing is cut.
  sim.instrument->set("repeat", "80");
  const ComPtr<IDispatch> o =
      captureFrom(QStringLiteral("qvrNVSovra"), QStringLiteral("Sovrel"), sim.address());
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"*idn?", "OUTPPLOT"}));
  const QByteArray sent = sim::analyzerPlot(QStringLiteral("sovra"), "OUTPPLOT", 80) + "\n";
  ASSERT_GT(sent.size(), 60000);
  // Exactly the bytes received (the read terminator is off: the line feed is part of them).
  EXPECT_EQ(plotOf(o), sent);
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// Three captures share one scripted UI, whose messageBoxes list keeps growing. The expected sizes
// are therefore running totals: 4 after the refused connects, 5 after the lost identification, 6
// after the Parvo.
TEST(DiscoveryCapture, FailedConnectsAndAMissingIdentification) {
  ScopedScriptedUi ui;
  const ComPtr<IDispatch> o = captureFrom(QStringLiteral("qvrNVSovra"), QStringLiteral("Sovrel"),
                                          QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
  EXPECT_TRUE(get(o, u"cancel").toBool());
  ASSERT_EQ(ui.messageBoxes.size(), 4u);
  // The text, then why the address could not be opened on a line of its own.
  for (const auto &b : ui.messageBoxes) {
    const QStringList lines = b.prompt.split(QStringLiteral("\r\n"));
    // Must stay an ASSERT: lines[1] is read below and would be out of range for a prompt of one
    // line.
    ASSERT_EQ(lines.size(), 2) << qPrintable(b.prompt);
    EXPECT_EQ(lines[0], QStringLiteral("Not a valid address, Set a valid I/O address or Cancel"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("127.0.0.1"))) << qPrintable(lines[1]);
  }
  // The stored address is emptied: the next dialog opens on the discovery tab.
  EXPECT_EQ(storedAddress(QStringLiteral("Sovrel")), QString());

  // An analyzer that does not answer "*idn?": the error's description, no plot request.
  sim::LoopbackInstrument sim{QStringLiteral("sovra")};
  // The upper-case pattern matches the "*idn?" the add-in sends in lower case. The fault has to be
  // in place before captureFrom, which runs the whole capture before it returns.
  sim.instrument->injectFault({sim::Fault::Kind::DropConnection, "*IDN?", 1});
  const ComPtr<IDispatch> p =
      captureFrom(QStringLiteral("qvrNVSovra"), QStringLiteral("Sovrel"), sim.address());
  EXPECT_TRUE(get(p, u"cancel").toBool());
  ASSERT_EQ(ui.messageBoxes.size(), 5u);
  EXPECT_TRUE(
      ui.messageBoxes[4].prompt.startsWith(QStringLiteral("GetDataFromInstrument Error: ")));
  // The prefix "GetDataFromInstrument Error: " is 29 characters long, so more than 30 means that
  // at least two characters of description follow it.
  EXPECT_GT(ui.messageBoxes[4].prompt.size(), 30);
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"*idn?"}));

  // The Parvo's message offers Retry and Cancel; Cancel ends the capture at once.
  ui.answerMessageBox(ui::vbCancel);
  const ComPtr<IDispatch> q = captureFrom(QStringLiteral("qvrNVParvo"), QStringLiteral("Parvo"),
                                          QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
  EXPECT_TRUE(get(q, u"cancel").toBool());
  ASSERT_EQ(ui.messageBoxes.size(), 6u);
  EXPECT_EQ(ui.messageBoxes[5].style, ui::vbCritical | ui::vbRetryCancel);
}

// Runs the dialog twice on one add-in object: first without a stored address, through search,
// identification and connection, then with the address the first run stored.
TEST(DiscoveryCapture, SovraDialogFindsTheAnalyzerThroughTheDiscoveryControl) {
  ScopedScriptedUi ui;
  sim::Server server;
  auto sovra = std::make_shared<sim::Instrument>(sim::analyzerProfile(QStringLiteral("sovra")));
  sim::ScopedTestGpibBus bus;
  const QString address = QStringLiteral("GPIB0::16::INSTR");
  bus->add(address, server.listen(sovra));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVSovra"));
  put(o, u"RegistryKey", Variant(kDialogKey));
  put(o, u"showDialog", Variant(true));
  // No stored address: the dialog opens on "Set I/O", the control has searched already (behind
  // its wait window).
  ui.onModal([](QDialog &wait) { EXPECT_EQ(wait.objectName(), QStringLiteral("WaitForm")); });
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("frmVR_SovraA"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Vantry"));
    auto *tabs = d.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    auto *shown = d.findChild<QLabel *>(QStringLiteral("lblAddress"));
    // The short form is what the dialog shows with nothing stored. The simulated bus lists the
    // analyzer as GPIB0::16::INSTR, so the later check for that text proves that connecting
    // changed the label.
    EXPECT_EQ(shown->text(), QStringLiteral("GPIB::16"));
    auto *ctl = d.findChild<discovery::QvrDiscoveryCtl *>(QStringLiteral("QvrDiscoveryCtl1"));
    ASSERT_NE(ctl, nullptr);
    EXPECT_TRUE(ctl->ConnectButtonsVisible());
    const ComPtr<discovery::ICIOSettings> s = ctl->IOSettingInfo();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->InstrumentClass(), QStringLiteral("Network Analyzer"));
    EXPECT_TRUE(discovery::collectionHasKey(s->SupportedModels(), QStringLiteral("SV2601")));
    EXPECT_TRUE(discovery::collectionHasKey(s->IOConfigurationObjects(), QStringLiteral("RS232")));
    // Identify and connect the analyzer in the control, back to the first tab, then OK.
    auto *list = d.findChild<QListWidget *>(QStringLiteral("availableAddressList"));
    ASSERT_FALSE(list->findItems(address, Qt::MatchExactly).isEmpty());
    list->findItems(address, Qt::MatchExactly)[0]->setSelected(true);
    // The order matters: identifying works on the address selected in the list and fills the tree,
    // and connecting works on the tree's current row. Only one address was selected, hence exactly
    // one row.
    ctl->identifySelected();
    auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("instrListView"));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    ctl->connectSelected();
    tabs->setCurrentIndex(0);
    EXPECT_EQ(shown->text(), address);
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(storedAddress(QStringLiteral("Sovrel")), address);
  // Compares just the last three entries, which belong to the capture itself. Identifying the
  // analyzer from within the dialog comes before them in the log.
  EXPECT_EQ(sovra->log().mid(sovra->log().size() - 3),
            (QList<QByteArray>{"*idn?", "PLTPRTHPIB;PLTTYPHPGL", "OUTPPLOT 250,596,10250,7796"}));
  EXPECT_TRUE(plotOf(o).startsWith(
      sim::analyzerPlot(QStringLiteral("sovra"), "OUTPPLOT 250,596,10250,7796")));

  // The stored address: the next dialog opens on "Instrument"; Cancel still stores.
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->currentIndex(), 0);
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblAddress"))->text(), address);
    d.move(120, 140);
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdCancel")), Qt::LeftButton);
  });
  // Empties the log of the first run, so that an empty log afterwards proves that the cancelled
  // capture sent nothing to the analyzer.
  sovra->clearLog();
  call(o, u"GetDataFromInstrument");
  EXPECT_TRUE(get(o, u"cancel").toBool());
  EXPECT_TRUE(sovra->log().isEmpty());
  EXPECT_EQ(settings::getSetting(kDialogKey, QStringLiteral("Sovrel"), QStringLiteral("Left"), {}),
            QStringLiteral("120"));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(DiscoveryCapture, VeskoTakesThePlotFileInOneTransfer) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("vesko")};
  const ComPtr<IDispatch> o =
      captureFrom(QStringLiteral("qvrNVVesko"), QStringLiteral("Veskor"), sim.address());
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"*idn?", "mmem:tran? 'data:screen.hgl'"}));
  EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QStringLiteral("VK3312"));
  EXPECT_EQ(get(o, u"DataType").toLong(), 1);
  // The reply as it came (a definite-length block), then zeros to the buffer's end.
  const QByteArray file = sim::analyzerPlot(QStringLiteral("vesko"), "screen.hgl");
  // Builds the block header: "#", the number of digits in the length, then the length. A file of
  // 12345 bytes would start with "#512345".
  const QByteArray reply = "#" + QByteArray::number(QByteArray::number(file.size()).size()) +
                           QByteArray::number(file.size()) + file + "\n";
  QByteArray expected = reply;
  expected.resize(100001, '\0');
  EXPECT_EQ(plotOf(o), expected);
  // A file beyond the 50,000 bytes of one read comes whole.
  sim.instrument->set("repeat", "120");
  call(o, u"GetDataFromInstrument");
  const QByteArray big = sim::analyzerPlot(QStringLiteral("vesko"), "screen.hgl", 120);
  ASSERT_GT(big.size(), 100000);
  EXPECT_TRUE(plotOf(o).contains(big));
  // The long reply ends in its line feed and a single zero, without the padding to 100,001 bytes
  // seen above. The zero is appended as a char because a string literal would be cut off at it.
  EXPECT_TRUE(plotOf(o).endsWith(QByteArray("\n") + '\0'));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// Looks through the temporary folder by name pattern, so files left by an earlier capture count as
// well. The check after a failed transfer first asserts that there are none.
QStringList tempFiles() {
  return QDir(QDir::tempPath()).entryList({QStringLiteral("qvr*.tmp")}, QDir::Files);
}

// Three captures with one add-in object: the first finds no old screen file on the analyzer, the
// second finds the one the first stored, and the third loses the connection during the image
// transfer.
TEST(DiscoveryCapture, ParvoStoresItsScreenAndHandsOverTheGif) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("parvo")};
  const ComPtr<IDispatch> o =
      captureFrom(QStringLiteral("qvrNVParvo"), QStringLiteral("Parvo"), sim.address());
  EXPECT_FALSE(get(o, u"cancel").toBool())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
  // The dialog's connection check, the frame's identification, then the image. No delete:
  // the catalog does not hold the file.
  EXPECT_EQ(sim.instrument->log(),
            (QList<QByteArray>{"*idn?", "*idn?", "*idn?", ":MMEM:CAT? 'R:'",
                               ":MMEM:STOR:SCR 'R:NVSCR.GIF'", ":MMEM:DATA? 'R:NVSCR.GIF'"}));
  EXPECT_EQ(get(o, u"DataType").toLong(), 0x20);
  EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
  const QString path = get(o, u"BMPfilePath").toString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
  EXPECT_EQ(f.readAll(), sim::parvoScreenGif());
  f.close();
  EXPECT_EQ(QImage(path).size(), QSize(320, 240));
  // After a successful capture the file stays for the caller to delete. The test closes it first,
  // as Windows does not normally remove a file that is still open.
  QFile::remove(path);
  EXPECT_TRUE(ui.sleeps.empty());

  // The file from before is deleted first, with a wait and "*OPC?".
  sim.instrument->clearLog();
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  // Skips the three identifications and takes the next three commands. The catalog now holds
  // NVSCR.GIF from the first capture, which is what brings on the delete.
  EXPECT_EQ(sim.instrument->log().mid(3, 3),
            (QList<QByteArray>{":MMEM:CAT? 'R:'", "MMEM:DEL 'R:NVSCR.GIF'", "*OPC?"}));
  // The braces make a list with one element: a single wait of 100, not a hundred entries.
  EXPECT_EQ(ui.sleeps, std::vector<uint32_t>{100});
  QFile::remove(get(o, u"BMPfilePath").toString());

  // A transfer that fails leaves no temporary file behind.
  ASSERT_TRUE(tempFiles().isEmpty());
  sim.instrument->injectFault({sim::Fault::Kind::DropConnection, "MMEMory:DATA?", 1});
  call(o, u"GetDataFromInstrument");
  EXPECT_TRUE(get(o, u"cancel").toBool());
  EXPECT_TRUE(tempFiles().isEmpty()) << qPrintable(tempFiles().join(u' '));
  // The path of the previous capture must not survive a failure, or the caller would be pointed to
  // a file that has already been removed.
  EXPECT_EQ(get(o, u"BMPfilePath").toString(), QString());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(
      ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Unable to load image file. \r\n")));
}

// Puts a Sovra at the address the dialog starts with and the Parvo at another. An instrument that
// answers is thus not enough: OK stays disabled until the Parvo itself has been chosen.
TEST(DiscoveryCapture, ParvoDialogAllowsOkOnlyWhenTheParvoAnswers) {
  ScopedScriptedUi ui;
  sim::Server server;
  auto parvo = std::make_shared<sim::Instrument>(sim::analyzerProfile(QStringLiteral("parvo")));
  auto other = std::make_shared<sim::Instrument>(sim::analyzerProfile(QStringLiteral("sovra")));
  sim::ScopedTestGpibBus bus;
  bus->add(QStringLiteral("GPIB::17"), server.listen(other));
  bus->add(QStringLiteral("GPIB0::18::INSTR"), server.listen(parvo));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVParvo"));
  put(o, u"RegistryKey", Variant(kDialogKey));
  put(o, u"showDialog", Variant(true));
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("frmVR_Parvo"));
    // Nothing stored and the analyzer at GPIB::17 is no Parvo.
    EXPECT_EQ(d.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->currentIndex(), 1);
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblConnected"))->text(),
              QStringLiteral("Not Connected"));
    auto *ok = d.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    EXPECT_FALSE(ok->isEnabled());
    // Find Instrument: the control searches behind its wait window; pick the Parvo.
    ui.onModal([](QDialog &) {});
    ui.onModal([](QDialog &find) {
      EXPECT_EQ(find.objectName(), QStringLiteral("frmFindInstrument"));
      auto *ctl = find.findChild<discovery::QvrDiscoveryCtl *>(QStringLiteral("QvrDiscoveryCtl1"));
      auto *list = find.findChild<QListWidget *>(QStringLiteral("availableAddressList"));
      const auto items = list->findItems(QStringLiteral("GPIB0::18::INSTR"), Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1);
      items[0]->setSelected(true);
      ctl->identifySelected();
      auto *tree = find.findChild<QTreeWidget *>(QStringLiteral("instrListView"));
      // Finds the row by its address instead of relying on its position, because the tree may list
      // other instruments too.
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(discovery::kColAddress) ==
            QStringLiteral("GPIB0::18::INSTR"))
          tree->setCurrentItem(tree->topLevelItem(i));
      ctl->connectSelected();
      QTest::mouseClick(find.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
    });
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdFindInstrument")),
                      Qt::LeftButton);
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblConnected"))->text(),
              QStringLiteral("Connected"));
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblAddress"))->text(),
              QStringLiteral("GPIB0::18::INSTR"));
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(storedAddress(QStringLiteral("Parvo")), QStringLiteral("GPIB0::18::INSTR"));
  EXPECT_TRUE(parvo->log().contains(":MMEM:DATA? 'R:NVSCR.GIF'"));
  QFile::remove(get(o, u"BMPfilePath").toString());
  // The Sovra was contacted, so the dialog did check the starting address, but the image request
  // went to the Parvo alone.
  EXPECT_TRUE(other->log().size() >= 1);
  EXPECT_FALSE(other->log().contains(":MMEM:DATA? 'R:NVSCR.GIF'"));
}

}  // namespace
