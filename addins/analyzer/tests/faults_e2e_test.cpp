// End to end with instrument faults: NorvikHost with the analyzer add-ins of bin/Add_ins captures
// from simulated analyzers over loopback sockets that pause, send in paced pieces, stall with the
// connection open, close after a pause or stay silent. Each capture ends in the whole document,
// or in a message naming the instrument and what arrived, and no document; the next capture,
// without the fault, is whole again.
#include "host/plotter/document/frm_plotter.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>

using namespace norvik;
using norvik::test::kHostKey;
using norvik::test::ScopedScriptedUi;
using Fault = norvik::sim::Fault;

namespace {

using Host = norvik::test::AddinHost<>;

void save(const QString &key, const QString &section, const QString &name, const QString &v) {
  settings::saveSetting(key, section, name, v);
}

plotter::frmPlotter *screenOf(QWidget *w) { return dynamic_cast<plotter::frmPlotter *>(w); }

// One analyzer as the host captures from it: its menu entry, the command its output answers, and
// what its whole document holds.
struct Analyzer {
  const char *sim;
  QString entry;
  QByteArray command;  // the fault's pattern
  std::function<void(const QString &address)> store;
  std::function<void(QWidget *document)> expectWhole;
};

// The plot as the analyzer sent it is where the document's bytes begin.
std::function<void(QWidget *)> plotOf(const char *sim, const QByteArray &command) {
  const QByteArray sent = sim::analyzerPlot(QString::fromLatin1(sim), command);
  return [sent](QWidget *doc) {
    ASSERT_NE(screenOf(doc), nullptr);
    EXPECT_TRUE(screenOf(doc)->HPGL2BinaryData().startsWith(sent));
  };
}

struct Row {
  const char *analyzer;
  Fault fault;
  bool whole;  // false: a message and no document
};

// Runs each row against its analyzer, then the same capture without a fault.
void runRows(const std::vector<Analyzer> &analyzers, const std::vector<Row> &rows) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  std::map<std::string, std::unique_ptr<sim::LoopbackInstrument>> sims;
  for (const Analyzer &a : analyzers) {
    auto s = std::make_unique<sim::LoopbackInstrument>(QString::fromLatin1(a.sim));
    a.store(s->address());
    sims[a.sim] = std::move(s);
  }
  Host h;
  for (const Row &r : rows) {
    const Analyzer &a = *std::find_if(analyzers.begin(), analyzers.end(), [&](const Analyzer &x) {
      return QByteArrayView(x.sim) == r.analyzer;
    });
    sim::LoopbackInstrument &in = *sims[a.sim];
    SCOPED_TRACE(std::string(r.analyzer) + ", fault " + std::to_string(int(r.fault.kind)) +
                 ", delay " + std::to_string(r.fault.delayMs));
    Fault f = r.fault;
    f.command = a.command;
    in.instrument->injectFault(f);
    const size_t messages = ui.messageBoxes.size();
    const QList<QWidget *> docs = h.capture(a.entry);
    if (r.whole) {
      ASSERT_EQ(docs.size(), 1);
      a.expectWhole(docs[0]);
      EXPECT_EQ(ui.messageBoxes.size(), messages) << qPrintable(ui.messageBoxes.back().prompt);
    } else {
      EXPECT_TRUE(docs.isEmpty());
      ASSERT_EQ(ui.messageBoxes.size(), messages + 1);
      // The message names the instrument.
      const QString prompt = ui.messageBoxes.back().prompt;
      EXPECT_TRUE(prompt.contains(in.address())) << qPrintable(prompt);
    }
    // The next capture, without a fault, is whole.
    in.instrument->clearFaults();
    const QList<QWidget *> next = h.capture(a.entry);
    ASSERT_EQ(next.size(), 1) << qPrintable(
        ui.messageBoxes.empty() ? QString() : ui.messageBoxes.back().prompt);
    a.expectWhole(next[0]);
    EXPECT_EQ(ui.messageBoxes.size(), messages + (r.whole ? 0 : 1));
  }
}

Fault pause(int ms) { return {Fault::Kind::Pause, {}, 1, ms, 0}; }
Fault paced() { return {Fault::Kind::Paced, {}, 1, 120, 256}; }
Fault stall() { return {Fault::Kind::Stall, {}, 1, 0, 0}; }
Fault closeAfterPause() { return {Fault::Kind::CloseAfterPause, {}, 1, 300, 0}; }
Fault silence() { return {Fault::Kind::Silence, {}, 1, 0, 0}; }

TEST(AnalyzerFaultsE2E, AddressDialogGeneration) {
  const QString vantry = QStringLiteral("Quelva\\Vantry");
  const std::vector<Analyzer> analyzers{
      {"quessa", QStringLiteral("Network Analyzer"), "OUTPPLOT",
       // The first capture reads the dialog's own key, later ones the host's.
       [&](const QString &a) {
         save(vantry, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), a);
         save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), a);
       },
       plotOf("quessa", "OUTPPLOT")},
      {"nuvra", QStringLiteral("Nuvra"), "PLA",
       [](const QString &a) {
         save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), a);
       },
       plotOf("nuvra", "PLA")},
      {"rindal", QStringLiteral("Rindal"), "COPY",
       [](const QString &a) {
         save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("IO address"), a);
         save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("HPGL2 Image"),
              QStringLiteral("False"));
       },
       // The printer image: every row of it.
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         EXPECT_EQ(screenOf(doc)->PictureBMP().size(), QSize(512, 120));
       }},
      {"tulvo", QStringLiteral("Tulvex"), "PL0,0,10900,7650",
       [](const QString &a) {
         save(QStringLiteral("Quelvar\\Vantry"), QStringLiteral("Vantry"), QStringLiteral("Tulvex"),
              a);
       },
       plotOf("tulvo", "PL0,0,10900,7650")},
      {"ostel", QStringLiteral("Ostel"), "D7T4",
       [&](const QString &a) {
         save(vantry, QStringLiteral("Ostel"), QStringLiteral("I/O address"), a);
       },
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         const QByteArray plot = screenOf(doc)->HPGL2BinaryData();
         EXPECT_TRUE(plot.startsWith(" ;DF;DF;IP0,1,10739,6911;"));
         // The marker comes after the annotation and the trace.
         EXPECT_TRUE(plot.contains("SP5;")) << plot.size();
       }},
  };
  runRows(analyzers, {
                         {"quessa", pause(300), true},
                         {"quessa", pause(1000), true},
                         {"quessa", paced(), true},
                         {"quessa", stall(), false},
                         {"quessa", closeAfterPause(), false},
                         {"nuvra", pause(1000), true},
                         {"nuvra", paced(), true},
                         {"nuvra", stall(), false},
                         {"nuvra", closeAfterPause(), false},
                         {"rindal", pause(1000), true},
                         {"rindal", paced(), true},
                         {"rindal", stall(), false},
                         {"tulvo", pause(1000), true},
                         {"tulvo", silence(), false},
                         {"tulvo", closeAfterPause(), false},
                         {"ostel", silence(), false},
                     });
}

TEST(AnalyzerFaultsE2E, DiscoveryGeneration) {
  const QString address = QStringLiteral("I/O address");
  const std::vector<Analyzer> analyzers{
      {"sovra", QStringLiteral("Sovrel"), "OUTPPLOT",
       [&](const QString &a) { save(kHostKey, QStringLiteral("Sovrel"), address, a); },
       plotOf("sovra", "OUTPPLOT 250,596,10250,7796")},
      {"vesko", QStringLiteral("Veskor"), "MMEMory:TRANsfer?",
       [&](const QString &a) { save(kHostKey, QStringLiteral("Veskor"), address, a); },
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         EXPECT_TRUE(screenOf(doc)->HPGL2BinaryData().contains(
             sim::analyzerPlot(QStringLiteral("vesko"), "screen.hgl")));
       }},
      {"parvo", QStringLiteral("Parvo"), "MMEMory:DATA?",
       [&](const QString &a) { save(kHostKey, QStringLiteral("Parvo"), address, a); },
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         EXPECT_EQ(screenOf(doc)->PictureBMP().size(), QSize(320, 240));
       }},
  };
  runRows(analyzers, {
                         {"sovra", pause(300), true},
                         {"sovra", pause(1000), true},
                         {"sovra", paced(), true},
                         {"sovra", stall(), false},
                         {"sovra", closeAfterPause(), false},
                         {"vesko", pause(1000), true},
                         {"vesko", paced(), true},
                         {"vesko", stall(), false},
                         {"parvo", pause(1000), true},
                         {"parvo", stall(), false},
                     });
}

// The Sovra model that sends its plot in chunks: pieces with pauses come whole, an analyzer
// that never answers is reported (no empty document).
TEST(AnalyzerFaultsE2E, SovraChunkedModel) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  sim::LoopbackInstrument sovra{QStringLiteral("sovra")};
  sovra.instrument->set("idn", "QUELVAR,SV2610,SV000123,1.02");
  save(kHostKey, QStringLiteral("Sovrel"), QStringLiteral("I/O address"), sovra.address());
  Host h;
  const QByteArray sent = sim::analyzerPlot(QStringLiteral("sovra"), "OUTPPLOT");

  sovra.instrument->injectFault({Fault::Kind::Paced, "OUTPPLOT", 1, 120, 256});
  QList<QWidget *> docs = h.capture(QStringLiteral("Sovrel"));
  ASSERT_EQ(docs.size(), 1);
  EXPECT_TRUE(screenOf(docs[0])->HPGL2BinaryData().startsWith(sent));

  sovra.instrument->injectFault({Fault::Kind::Silence, "OUTPPLOT", 1});
  EXPECT_TRUE(h.capture(QStringLiteral("Sovrel")).isEmpty());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(sovra.address()))
      << qPrintable(ui.messageBoxes[0].prompt);

  docs = h.capture(QStringLiteral("Sovrel"));
  ASSERT_EQ(docs.size(), 1);
  EXPECT_TRUE(screenOf(docs[0])->HPGL2BinaryData().startsWith(sent));
}

}  // namespace
