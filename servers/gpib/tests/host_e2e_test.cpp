// End to end over GPIB: NorvikHost with the add-ins of bin/Add_ins (registered by regsvr,
// created by ProgID) captures from simulated instruments at "GPIB0::7::INSTR" on the fake
// driver's bus, through the I/O manager and the GPIB I/O server module, into its real documents.
#include "host/plotter/document/frm_plotter.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"
#include "platform/settings/settings.h"
#include "testing/fake-gpib/fake_gpib.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/scope_signals.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;
using Log = std::vector<std::string>;

namespace {

// NORVIK_BINARY_DIR has to be a string literal macro, since the preprocessor joins it to "/bin"
// inside QStringLiteral.
const QString kBin = QStringLiteral(NORVIK_BINARY_DIR "/bin");
const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");
const QString kAddress = QStringLiteral("GPIB0::7::INSTR");

void save(const QString &key, const QString &section, const QString &name, const QString &v) {
  settings::saveSetting(key, section, name, v);
}

// The bus with board 0 and the instrument at primary address 7; the server loads its driver.
fakegpib::Bus &busWith(std::shared_ptr<sim::Instrument> instrument) {
  // The bus is shared by the tests, so reset() comes first, before this test's board and
  // instrument are added. The caller keeps its own shared_ptr to the instrument and can still read
  // its log after the capture.
  fakegpib::Bus &b = fakegpib::bus();
  b.reset();
  b.addBoard(0);
  fakegpib::attach({0, 7}, std::move(instrument));
  fakegpib::installServer();
  return b;
}

// docs is declared before window because the window is given a pointer to it: members are
// destroyed in reverse order, so the window goes first.
struct Host {
  host::HostDocuments docs;
  std::unique_ptr<host::MainWindow> window;
  QStringList menu;
  Host() {
    host::HostEnvironment env;
    env.programDir = kBin;
    env.regsvrPath = kBin + QStringLiteral("/regsvr");
    env.documents = &docs;
    window = std::make_unique<host::MainWindow>(env);
    window->show();
    // Texts are kept in the order of instrumentEntries(), so a position in menu doubles as the
    // entry index that capture() passes to the window.
    for (QAction *a : window->instrumentEntries()) menu << a->text();
  }
  // Runs one menu entry and returns only the documents it added, taken as the tail of the window's
  // list: with 0 before and 2 after, mid(0) yields both. This relies on new documents being
  // appended.
  QList<QWidget *> capture(const QString &entry) {
    const int index = int(menu.indexOf(entry));
    EXPECT_GE(index, 0) << qPrintable(entry + QStringLiteral(" not in ") + menu.join(u'|'));
    const auto before = window->documents().size();
    window->getAvailableDataFromSatellite(index, false);
    return window->documents().mid(before);
  }
};

// Matches a whole log entry, arguments included, not a prefix.
bool called(const Log &log, const std::string &call) {
  return std::find(log.begin(), log.end(), call) != log.end();
}

TEST(GpibHostE2E, OscilloscopeCaptureIntoWaveformDocuments) {
  // Declared before the Host so that it outlives it and is in place while the window is built.
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  auto scope = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  // The limit differs from the 1000 points requested below, so a count of 1000 cannot simply be
  // the scope's maximum.
  scope->set("maxpoints", "1500");
  fakegpib::Bus &bus = busWith(scope);
  const QString menuName = QStringLiteral("Quelvar Fenwy Series");
  // The menu name serves twice: as the subkey under the host's key and as the name of the value
  // that holds the address.
  const QString key = kHostKey + QLatin1Char('\\') + menuName;
  save(key, QStringLiteral("Settings"), menuName, kAddress);
  save(key, QStringLiteral("Settings"), QStringLiteral("ActiveChannels"),
       QStringLiteral("CHAN1,CHAN2"));
  save(key, QStringLiteral("Settings"), QStringLiteral("Number Points"), QStringLiteral(" 1000"));
  save(key, QStringLiteral("Settings"), QStringLiteral("Screen"), QStringLiteral("0"));
  Host h;

  const QList<QWidget *> docs = h.capture(menuName);
  // Must be an ASSERT, as the loop indexes docs[0] and docs[1].
  ASSERT_EQ(docs.size(), 2);
  for (int channel = 1; channel <= 2; ++channel) {
    auto *wave = dynamic_cast<waveform::IWaveformDocument *>(docs[channel - 1]);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->xyUnits(), QStringLiteral("sec,Volt,sec,ch%1").arg(channel));
    const Variant y = wave->scopeData();
    ASSERT_TRUE(y.isArray());
    const SafeArray &a = y.array();
    // Stops the test before sample 999, the last of 1000, is read from a shorter array.
    ASSERT_EQ(a.count(1), 1000);
    // Scaled by its own preamble, each document holds its own channel's signal.
    const waveform::PreambleValues p = wave->scopePreamble();
    const double yinc = p[7], yorg = p[8], yref = p[9];
    const QByteArray source = "CHAN" + QByteArray::number(channel);
    // First, an inner and last sample. A raw 130 with yref 128, yinc 0.01 and yorg 0 would give
    // 0.02; the tolerance is one raw step, yinc.
    for (int s : {0, 123, 999})
      EXPECT_NEAR((a.get(a.lbound(1) + s).toDouble() - yref) * yinc + yorg,
                  sim::sourceValue(*scope, source, s).value(), yinc);
  }
  EXPECT_TRUE(scope->log().contains(":WAVeform:SOURce  Channel2"));
  // It went over the bus: the device at board 0, address 7, written to and read with END.
  const Log log = bus.log();
  // In ibdev's order: board, primary address, secondary address (0 for none), timeout code, EOT,
  // EOS. The 1 for EOT is what asserts END with the last byte written.
  EXPECT_TRUE(called(log, "ibdev(0, 7, 0, 11, 1, 0)"));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &c) {
    return c.starts_with("ibwrt(") && c.find("*IDN?") != std::string::npos;
  }));
  EXPECT_GT(bus.device({0, 7}).received.size(), 5u);
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

TEST(GpibHostE2E, AnalyzerPlotIntoAScreenDocument) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  auto quessa = std::make_shared<sim::Instrument>(sim::analyzerProfile(QStringLiteral("quessa")));
  fakegpib::Bus &bus = busWith(quessa);
  // Unlike the scope's, this address is stored under a key outside kHostKey, with the menu name as
  // the value name.
  save(QStringLiteral("Quelva\\Vantry"), QStringLiteral("Settings"),
       QStringLiteral("Network Analyzer"), kAddress);
  Host h;

  const QList<QWidget *> docs = h.capture(QStringLiteral("Network Analyzer"));
  ASSERT_EQ(docs.size(), 1);
  auto *doc = dynamic_cast<plotter::frmPlotter *>(docs[0]);
  ASSERT_NE(doc, nullptr);
  // The document must hold the instrument's plot bytes unchanged from the very start; startsWith
  // leaves room for anything after the newline.
  const QByteArray sent = sim::analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT") + "\n";
  EXPECT_TRUE(doc->HPGL2BinaryData().startsWith(sent));
  EXPECT_FALSE(doc->HPGL2StringCommands().isEmpty());
  EXPECT_TRUE(called(bus.log(), "ibdev(0, 7, 0, 11, 1, 0)"));
  EXPECT_TRUE(quessa->log().contains("OUTPPLOT"));
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

}  // namespace
