// The Ostel add-in created by ProgID from bin/Add_ins builds its HP-GL/2 plot from a simulated
// analyzer's annotation and trace dumps: byte for byte against the golden plots in golden/,
// drawn by hp2xx, with the exact command sequence the analyzer received.
//
// NORVIK_UPDATE_GOLDEN=1 writes the golden plots anew from what the add-in builds.
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/server.h"
#include "testing/sim/test_gpib_bus.h"
#include "testing/ui/scripted_ui.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

namespace {

const QString kGolden = QStringLiteral(NORVIK_SOURCE_DIR "/addins/analyzer/tests/golden/");
const QString kKey = QStringLiteral("Quelva\\Vantry");
const QString kSection = QStringLiteral("Ostel");

ComPtr<IDispatch> createOstel() { return norvik::test::createAddIn(QStringLiteral("qvrNVOstel")); }

void store(const QString &name, const QString &value) {
  settings::saveSetting(kKey, kSection, name, value);
}
QString stored(const QString &name) { return settings::getSetting(kKey, kSection, name, {}); }

QByteArray plotOf(const ComPtr<IDispatch> &o) { return toByteArray(get(o, u"HPGL2Data")); }

// hp2xx's vectors (gnuplot form) of a plot; empty when hp2xx refused it.
QByteArray hp2xxVectors(const QByteArray &plot) {
  const QString dir = norvik::test::makeTempDir(QStringLiteral("hp2xx"));
  norvik::test::writeFile(dir + QStringLiteral("/plot.hgl"), plot);
  if (!norvik::test::runProgram(
          QStringLiteral("hp2xx"),
          {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("gpt"), QStringLiteral("-f"),
           dir + QStringLiteral("/plot.gpt"), dir + QStringLiteral("/plot.hgl")}))
    return {};
  return norvik::test::readFile(dir + QStringLiteral("/plot.gpt"));
}

QByteArray golden(const QString &name, const QByteArray &built) {
  const QString path = kGolden + name;
  if (qEnvironmentVariableIsSet("NORVIK_UPDATE_GOLDEN")) norvik::test::writeFile(path, built);
  return norvik::test::readFile(path);
}

TEST(OstelPlot, FullPlotsMatchTheGoldenPlotsAndDraw) {
  struct Case {
    const char *golden;
    bool a, b, volts;
    QList<QByteArray> log;
    const char *nextPen;
  } cases[] = {
      {"ostel_traces_a_b.hgl", true, true, false, {"D7T4", "TA1", "D3T4", "TB1", "D4T4"}, "4"},
      {"ostel_volts_trace_a.hgl",
       true,
       false,
       true,
       {"D7T4", "RLDM", "D7T4", "TA1", "D3T4", "RVV"},
       "3"},
      {"ostel_trace_b.hgl", false, true, false, {"D7T4", "TB1", "D4T4"}, "3"},
      {"ostel_no_trace.hgl", false, false, false, {"D7T4"}, "2"},
  };
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("ostel")};
  store(QStringLiteral("I/O address"), sim.address());
  const ComPtr<IDispatch> o = createOstel();
  put(o, u"RegistryKey", Variant(QStringLiteral("Quelvar\\Brevane\\Norvik")));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.golden);
    store(QStringLiteral("Trace 1"), c.a ? QStringLiteral("1") : QStringLiteral("0"));
    store(QStringLiteral("Trace 2"), c.b ? QStringLiteral("1") : QStringLiteral("0"));
    sim.instrument->set("unit", c.volts ? "V" : "dBm");
    sim.instrument->clearLog();
    call(o, u"GetDataFromInstrument");
    EXPECT_FALSE(get(o, u"cancel").toBool());
    EXPECT_EQ(sim.instrument->log(), c.log);
    // A new document: bit 1 set, bit 2 cleared.
    EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
    EXPECT_EQ(get(o, u"DataType").toLong(), 1);
    const QByteArray plot = plotOf(o);
    EXPECT_EQ(plot, golden(QString::fromLatin1(c.golden), plot));
    EXPECT_EQ(stored(QStringLiteral("Pen")), QString::fromLatin1(c.nextPen));
    // The labels show the first reading, the grid the reference in dBm.
    EXPECT_TRUE(plot.contains(c.volts ? "LBREF 70.7 mV\x03" : "LBREF -10.0 dBm\x03"));
    EXPECT_TRUE(plot.contains("SC-300,1100,-130, 10;"));
    const QByteArray vectors = hp2xxVectors(plot);
    EXPECT_GT(vectors.count('\n'), 100) << "hp2xx drew nothing";
  }
  // Traces as the analyzer dumped them, each level rounded down to hundredths, pens 2 and 3.
  const QByteArray both = norvik::test::readFile(kGolden + QStringLiteral("ostel_traces_a_b.hgl"));
  EXPECT_TRUE(both.contains(";SP 2;PA0,"));
  EXPECT_TRUE(both.contains(";SP 3;PA0,"));
  EXPECT_TRUE(both.contains(";SP5;PU;SMOPA 900,-32.5;SM;SP5;PU;PA 900,-10;PD;PA 900,-110;PU;"));
  // The middle vertical line reaches 2 below the grid (a fifth of 10 dB).
  EXPECT_TRUE(both.contains(";PA 500,-10;PD;PA 500,-112;"));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(OstelPlot, AnnotationTextNeitherEndsALabelNorAddsCommands) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("ostel")};
  store(QStringLiteral("I/O address"), sim.address());
  store(QStringLiteral("Trace 1"), QStringLiteral("0"));
  sim.instrument->set("line4", "ATTEN 20 dB;PD;PA0,0\x03SP0;PA1000,1000\r");
  sim.instrument->set("line9", "VBW \x1b.Y100 kHz");
  const ComPtr<IDispatch> o = createOstel();
  call(o, u"GetDataFromInstrument");
  const QByteArray plot = plotOf(o);
  EXPECT_TRUE(plot.contains(";LBATTEN 20 dB,PD,PA0,0SP0,PA1000,1000\x03"));
  EXPECT_TRUE(plot.contains("\x03PA300,-120;LBVBW .Y100 kHz\x03PU;"));
  // Every label ends at its own terminator, and nothing else does.
  EXPECT_EQ(plot.count('\x03'), plot.count(";LB") + plot.count("\x03LB"));
  // Drawn with the harmless labels in their place, the plot has the same lines.
  sim.instrument->set("line4", "ATTEN 20 dB,PD,PA0,0SP0,PA1000,1000");
  sim.instrument->set("line9", "VBW .Y100 kHz");
  call(o, u"GetDataFromInstrument");
  EXPECT_EQ(plotOf(o), plot);
}

TEST(OstelPlot, AppendedTracesTakeTheNextVisiblePenAndGiveTheAnalyzerBack) {
  ScopedScriptedUi ui;
  sim::Server server;
  auto ostel = std::make_shared<sim::Instrument>(sim::analyzerProfile(QStringLiteral("ostel")));
  sim::ScopedTestGpibBus bus;
  bus->add(QStringLiteral("GPIB0::11::INSTR"), server.listen(ostel));
  store(QStringLiteral("I/O address"), QStringLiteral("GPIB0::11::INSTR"));
  store(QStringLiteral("Append"), QStringLiteral("1"));
  store(QStringLiteral("Trace 1"), QStringLiteral("1"));
  store(QStringLiteral("Trace 2"), QStringLiteral("1"));
  struct Case {
    const char *storedPen;
    const char *pens;  // the pens of trace A and B
    const char *nextPen;
  } cases[] = {
      {"4", "45", "6"}, {"6", "67", "1"}, {"7", "71", "2"}, {"0", "71", "2"}, {"-3", "45", "6"}};
  const ComPtr<IDispatch> o = createOstel();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.storedPen);
    store(QStringLiteral("Pen"), QString::fromLatin1(c.storedPen));
    ostel->clearLog();
    call(o, u"GetDataFromInstrument");
    EXPECT_FALSE(get(o, u"cancel").toBool());
    EXPECT_EQ(get(o, u"ActionType").toLong(), 2);
    EXPECT_EQ(ostel->log(), (QList<QByteArray>{"TA1", "D3T4", "TB1", "D4T4"}));
    const QByteArray plot = plotOf(o);
    // Bytes the host can append to its plot: no zero bytes that would end it there.
    EXPECT_TRUE(plot.startsWith(" ;SP " + QByteArray(1, c.pens[0]) + ";PA0,"));
    EXPECT_FALSE(plot.contains('\0'));
    EXPECT_TRUE(plot.contains(";SP " + QByteArray(1, c.pens[1]) + ";PA0,"));
    EXPECT_EQ(stored(QStringLiteral("Pen")), QString::fromLatin1(c.nextPen));
  }
  // Unlisten, the analyzer's listen address, go to local: once per append.
  const QByteArray local("\x3f\x2b\x01", 3);
  EXPECT_EQ(bus->busCommands(), local.repeated(int(std::size(cases))));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(OstelPlot, DialogShowsTheAppendWarningAndStoresItsChoices) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("ostel")};
  store(QStringLiteral("I/O address"), sim.address());
  store(QStringLiteral("Append"), QStringLiteral("1"));
  const ComPtr<IDispatch> o = createOstel();
  EXPECT_EQ(get(o, u"ActionType").toLong(), 2);
  EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QStringLiteral("Ostel"));
  EXPECT_FALSE(hasMember(o, u"SupportedInstruments"));
  put(o, u"showDialog", Variant(true));
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Vantry for the ZKOstel"));
    auto *warning = d.findChild<QLabel *>(QStringLiteral("lblAppendMsg"));
    EXPECT_TRUE(warning->text().startsWith(QStringLiteral("To append a trace, the ZK Ostavo")));
    EXPECT_TRUE(d.findChild<QCheckBox *>(QStringLiteral("chkTrace0"))->isChecked());
    EXPECT_FALSE(d.findChild<QCheckBox *>(QStringLiteral("chkTrace1"))->isChecked());
    // "Select Address" with no line selected leaves the address as it is.
    auto *address = d.findChild<QLineEdit *>(QStringLiteral("txtAddress"));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdCopyAddress")), Qt::LeftButton);
    EXPECT_EQ(address->text(), sim.address());
    // A check box takes clicks on its box and text, at its left.
    auto clickBox = [&](const char *name) {
      auto *box = d.findChild<QCheckBox *>(QString::fromLatin1(name));
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    };
    clickBox("chkAppend");
    EXPECT_EQ(warning->text(), QString());
    clickBox("chkTrace1");
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
  EXPECT_EQ(stored(QStringLiteral("Append")), QStringLiteral("0"));
  EXPECT_EQ(stored(QStringLiteral("Trace 2")), QStringLiteral("1"));
  EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"D7T4", "TA1", "D3T4", "TB1", "D4T4"}));
  EXPECT_TRUE(plotOf(o).contains(";SP 3;PA0,"));
}

}  // namespace
