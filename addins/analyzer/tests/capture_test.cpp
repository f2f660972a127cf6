// The analyzer add-ins created by ProgID from bin/Add_ins and called by member name, capturing
// from simulated analyzers over a loopback socket; the address dialog driven by clicks and keys.
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/server.h"
#include "testing/sim/test_gpib_bus.h"
#include "testing/ui/scripted_ui.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

namespace {

using norvik::test::createAddIn;
using norvik::test::kHostKey;

void save(const QString &key, const QString &section, const QString &name, const QString &v) {
  settings::saveSetting(key, section, name, v);
}

QByteArray plotOf(const ComPtr<IDispatch> &o) { return toByteArray(get(o, u"HPGL2Data")); }

TEST(AnalyzerContract, MembersOfEachDeliverable) {
  struct Case {
    const char *deliverable, *menu;
    int32_t dataType, actionType;
    bool supported;
    const char *execute1;
  } cases[] = {{"qvrNVNuvra", "Nuvra", 1, 2, false, ""},
               {"qvrNVQuessa", "Network Analyzer", 1, 1, true, ""},
               {"qvrNVRindal", "Rindal", 1, 2, true, ""},
               {"qvrNVTulvo", "Tulvex", 1, 1, false, "System"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deliverable);
    const ComPtr<IDispatch> o = createAddIn(QString::fromLatin1(c.deliverable));
    ASSERT_TRUE(o);
    EXPECT_EQ(get(o, u"MenuName").toString(), QString::fromLatin1(c.menu));
    EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QString::fromLatin1(c.menu));
    EXPECT_EQ(get(o, u"DataType").toLong(), c.dataType);
    EXPECT_EQ(get(o, u"ActionType").toLong(), c.actionType);
    EXPECT_EQ(o->dispIdOfName(u"cancel"), 0x68030001);
    EXPECT_EQ(o->dispIdOfName(u"GetDataFromInstrument"), 0x60030012);
    EXPECT_FALSE(hasMember(o, u"version"));
    EXPECT_EQ(hasMember(o, u"SupportedInstruments"), c.supported);
    EXPECT_EQ(call(o, u"Execute", {Variant(int32_t(1)), Variant()}).toString(),
              QString::fromLatin1(c.execute1));
    EXPECT_EQ(call(o, u"Execute", {Variant(int32_t(2)), Variant()}).toString(), QString());
  }
  EXPECT_EQ(get(createAddIn(QStringLiteral("qvrNVQuessa")), u"SupportedInstruments")
                .toString()
                .split(u' ')
                .size(),
            6);
}

TEST(AnalyzerCapture, NuvraTracesPensAndAppend) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("nuvra")};
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), sim.address());
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 1"), QStringLiteral("True"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 2"), QStringLiteral("True"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Append"), QStringLiteral("1"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("PenColor"),
       QStringLiteral("5 - Blue"));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVNuvra"));
  put(o, u"RegistryKey", Variant(kHostKey));
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  // Trace 1 wins over trace 2; appending sets bit 2 and clears bit 1.
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"ID?", "PL1"}));
  EXPECT_EQ(get(o, u"ActionType").toLong(), 2);
  // The bytes received, the byte the last (failed) read left (the library leaves a zero), and
  // a zero; then the pens.
  QByteArray sent = sim::analyzerPlot(QStringLiteral("nuvra"), "PL1");
  QByteArray expected = sent + QByteArray(2, '\0');
  expected.replace("SP1;", "SP5;");  // the pen select; "SP0;" stays
  EXPECT_EQ(plotOf(o), expected);

  // Trace 2 is written "SP 2" and ends with "SP;": both take the chosen pen.
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 1"), QStringLiteral("False"));
  sim.instrument->clearLog();
  call(o, u"GetDataFromInstrument");
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"PL2"}));
  sent = sim::analyzerPlot(QStringLiteral("nuvra"), "PL2");
  expected = sent + QByteArray(2, '\0');
  expected.replace("SP 2;", "SP 5;").replace("SP;", "SP5");
  EXPECT_EQ(plotOf(o), expected);

  // Both traces: no pen change; a new document.
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 2"), QStringLiteral("False"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Append"), QStringLiteral("0"));
  call(o, u"GetDataFromInstrument");
  EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
  const QByteArray all = sim::analyzerPlot(QStringLiteral("nuvra"), "PLA");
  EXPECT_EQ(plotOf(o), all + QByteArray(2, '\0'));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// The learn string has no end of its own on a stream: a pause of a working instrument does not end
// it, and the file holds all of it.
TEST(AnalyzerCapture, NuvraSavesTheWholeLearnStringThroughPauses) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument sim{QStringLiteral("nuvra")};
  const QByteArray learn = sim.instrument->value("learn");
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), sim.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVNuvra"));
  put(o, u"RegistryKey", Variant(kHostKey));
  put(o, u"showDialog", Variant(true));
  const QString dir = norvik::test::makeTempDir(QStringLiteral("nuvra-learn"));
  using K = sim::Fault::Kind;
  const struct Row {
    const char *what;
    std::optional<sim::Fault> fault;
  } rows[] = {
      {"at once", {}},
      {"a pause of 1 s in the middle", sim::Fault{K::Pause, "LMO", 1, 1000, 0}},
      {"256 bytes every 120 ms", sim::Fault{K::Paced, "LMO", 1, 120, 256}},
  };
  int n = 0;
  ui.onModal([&](QDialog &d) {
    d.findChild<QLineEdit *>(QStringLiteral("txtAddress"))->setText(sim.address());
    for (const Row &r : rows) {
      SCOPED_TRACE(r.what);
      if (r.fault) sim.instrument->injectFault(*r.fault);
      const QString path = dir + QStringLiteral("/setup%1.cfg").arg(n++);
      ui.chooseFile(path);
      QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdSave")), Qt::LeftButton);
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      // The reply less its last byte, the line feed.
      EXPECT_TRUE(f.readAll().contains(learn));
      EXPECT_TRUE(ui.messageBoxes.empty())
          << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
    }
  });
  call(o, u"GetDataFromInstrument");
}

// A learn string that pauses longer than any working instrument's pause cannot be told from a
// whole one: it is saved as far as it came. Its rest, arriving later, is no part of the plot
// the next capture reads.
TEST(AnalyzerCapture, NuvraLearnStringCutByALongPauseLeavesTheNextPlotItsOwn) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument sim{QStringLiteral("nuvra")};
  sim.instrument->set("numbered", "1");
  const QByteArray learn = sim.instrument->value("learn") + "\n";
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), sim.address());
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 1"), QStringLiteral("0"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 2"), QStringLiteral("0"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Append"), QStringLiteral("0"));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVNuvra"));
  put(o, u"RegistryKey", Variant(kHostKey));
  // A first capture: the add-in's session is the one to this analyzer (plot 1).
  call(o, u"GetDataFromInstrument");
  ASSERT_FALSE(get(o, u"cancel").toBool());
  put(o, u"showDialog", Variant(true));
  const QString path =
      norvik::test::makeTempDir(QStringLiteral("nuvra-cut")) + QStringLiteral("/setup.cfg");
  ui.onModal([&](QDialog &d) {
    d.findChild<QLineEdit *>(QStringLiteral("txtAddress"))->setText(sim.address());
    sim.instrument->injectFault({sim::Fault::Kind::Pause, "LMO", 1, 4000, 0});
    ui.chooseFile(path);
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_TRUE(saved.contains(learn.left(learn.size() / 2 - 1)));
    EXPECT_FALSE(saved.contains(learn.left(learn.size() / 2 + 1)));
    // The rest comes after the save ended; then the capture.
    ASSERT_TRUE(sim.server.waitUntilSent(sim::Clock::now() + std::chrono::seconds(5)));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  sim::PlotShape second;
  second.number = 2;
  EXPECT_EQ(plotOf(o),
            sim::analyzerPlot(QStringLiteral("nuvra"), "PLA", second) + QByteArray(2, '\0'));
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

TEST(AnalyzerCapture, NuvraRefusesAnotherInstrumentAndFollowsACorrectedAddress) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument first{QStringLiteral("nuvra")}, second{QStringLiteral("nuvra")};
  first.instrument->set("idn", "QVR9999B,NV000999,REV1.00");
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), first.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVNuvra"));
  put(o, u"RegistryKey", Variant(kHostKey));
  call(o, u"GetDataFromInstrument");
  EXPECT_TRUE(get(o, u"cancel").toBool());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("Incorrect instrument: \r\nQVR9999B,NV000999,REV1.00")));
  // The address corrected in the store: the next capture opens and identifies it.
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), second.address());
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(second.instrument->log(), (QList<QByteArray>{"ID?", "PLA"}));
  // A session open on one address is replaced when the dialog holds another.
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), first.address());
  first.instrument->set("idn", "QVR4817A,NV000123,REV2.04");
  first.instrument->clearLog();
  call(o, u"GetDataFromInstrument");
  EXPECT_EQ(first.instrument->log(), (QList<QByteArray>{"ID?", "PLA"}));
}

TEST(AnalyzerCapture, FourFailedConnectsEndTheCapture) {
  ScopedScriptedUi ui;
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"),
       QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVNuvra"));
  put(o, u"RegistryKey", Variant(kHostKey));
  call(o, u"GetDataFromInstrument");
  EXPECT_TRUE(get(o, u"cancel").toBool());
  ASSERT_EQ(ui.messageBoxes.size(), 4u);
  // The text, then why the address could not be opened on a line of its own.
  for (const auto &b : ui.messageBoxes) {
    const QStringList lines = b.prompt.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2) << qPrintable(b.prompt);
    EXPECT_EQ(lines[0], QStringLiteral("Not a valid address, Set a valid I/O address or Cancel"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("127.0.0.1"))) << qPrintable(lines[1]);
  }
}

TEST(AnalyzerCapture, QuessaIdentifiesChecksAndReadsOn) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("quessa")};
  // The first capture creates the dialog, which keeps its values under its own key.
  save(QStringLiteral("Quelva\\Vantry"), QStringLiteral("Settings"),
       QStringLiteral("Network Analyzer"), sim.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVQuessa"));
  put(o, u"RegistryKey", Variant(kHostKey));
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QStringLiteral("6212"));
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"OUTPIDEN", "OUTPPLOT"}));
  const QByteArray plot = sim::analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT") + "\n";
  EXPECT_EQ(plotOf(o), plot + QByteArray(2, '\0'));

  // Later captures use the host's key. A plot beyond the 150000-byte buffer is read whole.
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), sim.address());
  put(o, u"RegistryKey", Variant(kHostKey));
  sim.instrument->set("repeat", "160");
  call(o, u"GetDataFromInstrument");
  const QByteArray big = sim::analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT", 160) + "\n";
  ASSERT_GT(big.size(), 150000);
  EXPECT_EQ(plotOf(o), big + QByteArray(2, '\0'));

  // Another model: not supported, no plot.
  sim.instrument->set("idn", "QUELVAR,7777,0,1.00");
  call(o, u"GetDataFromInstrument");
  EXPECT_TRUE(get(o, u"cancel").toBool());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt,
            QStringLiteral("Found the 7777\r\n\r\nThis instrument is not supported."));
  // No identification: the earlier model name is gone before the message.
  sim.instrument->injectFault({sim::Fault::Kind::DropConnection, "OUTPIDEN", 1});
  call(o, u"GetDataFromInstrument");
  EXPECT_TRUE(get(o, u"cancel").toBool());
  EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QStringLiteral("Network Analyzer"));
  ASSERT_EQ(ui.messageBoxes.size(), 2u);
  EXPECT_EQ(ui.messageBoxes[1].prompt,
            QStringLiteral("Unable to communicate with instruement. Check IO settings or "
                           "connections"));
}

TEST(AnalyzerCapture, RindalCommentPlotAndPrinterImage) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("rindal")};
  const QString key = QStringLiteral("Quelvar\\Test\\Rindal");
  save(key, QStringLiteral("Rindal"), QStringLiteral("IO address"), sim.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVRindal"));
  put(o, u"RegistryKey", Variant(key));
  put(o, u"showDialog", Variant(true));
  // The comment loses what could end the text or start another command.
  ui.onModal([](QDialog &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Vantry for the Rindal"));
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblId"))->text(), QStringLiteral("QVR5621A"));
    d.findChild<QLineEdit *>(QStringLiteral("txtComment"))
        ->setText(QStringLiteral("Run 7';COPY\n\"x\""));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"ID?", "CMT'Run 7COPYx'", "CPYM1", "COPY"}));
  EXPECT_EQ(get(o, u"DataType").toLong(), 1);
  EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
  EXPECT_EQ(plotOf(o), sim::analyzerPlot(QStringLiteral("rindal"), "COPY") + QByteArray(4, '\0'));
  EXPECT_EQ(settings::getSetting(key, QStringLiteral("Rindal"), QStringLiteral("HPGL2 Image"), {}),
            QStringLiteral("True"));

  // The printer image, chosen in the store, without the dialog.
  save(key, QStringLiteral("Rindal"), QStringLiteral("HPGL2 Image"), QStringLiteral("False"));
  put(o, u"showDialog", Variant(false));
  sim.instrument->clearLog();
  call(o, u"GetDataFromInstrument");
  EXPECT_EQ(get(o, u"DataType").toLong(), 2);
  EXPECT_EQ(toByteArray(get(o, u"HPPCLData")),
            sim::legacyPclDump(QStringLiteral("rindal"), 120) + QByteArray(2, '\0'));
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"ID?", "CMT'Run 7COPYx'", "CPYM3", "COPY"}));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(AnalyzerCapture, TulvoDialogOnSetIoFindsGpibAddressesAndCaptures) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::Server server;
  auto tulvo = std::make_shared<sim::Instrument>(sim::analyzerProfile(QStringLiteral("tulvo")));
  sim::ScopedTestGpibBus bus;
  bus->add(QStringLiteral("GPIB0::12::INSTR"), server.listen(tulvo));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVTulvo"));
  put(o, u"RegistryKey", Variant(kHostKey));
  put(o, u"showDialog", Variant(false));
  // No stored address: the dialog opens on "Set I/O" whatever showDialog says.
  ui.onModal([](QDialog &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(d.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->currentIndex(), 1);
    auto *address = d.findChild<QLineEdit *>(QStringLiteral("txtAddress"));
    EXPECT_EQ(address->text(), QStringLiteral("GPIB::17"));
    auto *list = d.findChild<QListWidget *>(QStringLiteral("lstAvailableAddressList"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("GPIB0::12::INSTR"));
    // Only GPIB address characters can be typed.
    address->clear();
    QTest::keyClicks(address, QStringLiteral("xGpib0::12"));
    EXPECT_EQ(address->text(), QStringLiteral("Gpib0::12"));
    auto *copy = d.findChild<QPushButton *>(QStringLiteral("cmdCopyAddress"));
    list->setCurrentRow(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_TRUE(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(address->text(), QStringLiteral("GPIB0::12::INSTR"));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(tulvo->log(), (QList<QByteArray>{"PL0,0,10900,7650"}));
  const QByteArray plot = sim::analyzerPlot(QStringLiteral("tulvo"), "PL0,0,10900,7650");
  EXPECT_EQ(plotOf(o), plot + QByteArray(6, '\0'));
  // The dialog keeps its values under its own key, whatever the host's key is.
  EXPECT_EQ(settings::getSetting(QStringLiteral("Quelvar\\Vantry"), QStringLiteral("Vantry"),
                                 QStringLiteral("Tulvex"), {}),
            QStringLiteral("GPIB0::12::INSTR"));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

}  // namespace
