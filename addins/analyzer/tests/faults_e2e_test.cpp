// End to end with instrument faults: NorvikHost with the analyzer add-ins of bin/Add_ins captures
// from simulated analyzers over loopback sockets that pause, send in paced pieces, stall with the
// connection open, close after a pause or stay silent. Each capture ends in the whole document;
// in what arrived, where plot output stops and stays silent (nothing tells that from a plot's
// end); or in a message naming the instrument and what arrived, and no document. The next
// capture, without the fault, is whole again. Each row is a test of its own.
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
  QByteArray reply;  // a plot's reply as the analyzer sends it (plots only)
};

// The plot as the analyzer sent it is where the document's bytes begin.
std::function<void(QWidget *)> plotOf(const char *sim, const QByteArray &command) {
  const QByteArray sent = sim::analyzerPlot(QString::fromLatin1(sim), command);
  return [sent](QWidget *doc) {
    ASSERT_NE(screenOf(doc), nullptr);
    EXPECT_TRUE(screenOf(doc)->HPGL2BinaryData().startsWith(sent));
  };
}

const QString kVantry = QStringLiteral("Quelva\\Vantry");
const QString kAddressValue = QStringLiteral("I/O address");

std::vector<Analyzer> analyzers() {
  return {
      {"quessa", QStringLiteral("Network Analyzer"), "OUTPPLOT",
       // The first capture reads the dialog's own key, later ones the host's.
       [](const QString &a) {
         save(kVantry, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), a);
         save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), a);
       },
       plotOf("quessa", "OUTPPLOT"),
       sim::analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT") + "\n"},
      {"nuvra", QStringLiteral("Nuvra"), "PLA",
       [](const QString &a) {
         save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), a);
       },
       plotOf("nuvra", "PLA"), sim::analyzerPlot(QStringLiteral("nuvra"), "PLA")},
      {"rindal",
       QStringLiteral("Rindal"),
       "COPY",
       [](const QString &a) {
         save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("IO address"), a);
         save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("HPGL2 Image"),
              QStringLiteral("False"));
       },
       // The printer image: every row of it.
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         EXPECT_EQ(screenOf(doc)->PictureBMP().size(), QSize(512, 120));
       },
       {}},
      {"tulvo",
       QStringLiteral("Tulvex"),
       "PL0,0,10900,7650",
       [](const QString &a) {
         save(QStringLiteral("Quelvar\\Vantry"), QStringLiteral("Vantry"), QStringLiteral("Tulvex"),
              a);
       },
       plotOf("tulvo", "PL0,0,10900,7650"),
       {}},
      {"ostel",
       QStringLiteral("Ostel"),
       "D7T4",
       [](const QString &a) { save(kVantry, QStringLiteral("Ostel"), kAddressValue, a); },
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         const QByteArray plot = screenOf(doc)->HPGL2BinaryData();
         EXPECT_TRUE(plot.startsWith(" ;DF;DF;IP0,1,10739,6911;"));
         // The marker comes after the annotation and the trace.
         EXPECT_TRUE(plot.contains("SP5;")) << plot.size();
       },
       {}},
      {"sovra", QStringLiteral("Sovrel"), "OUTPPLOT",
       [](const QString &a) { save(kHostKey, QStringLiteral("Sovrel"), kAddressValue, a); },
       plotOf("sovra", "OUTPPLOT 250,596,10250,7796"),
       sim::analyzerPlot(QStringLiteral("sovra"), "OUTPPLOT 250,596,10250,7796") + "\n"},
      {"vesko",
       QStringLiteral("Veskor"),
       "MMEMory:TRANsfer?",
       [](const QString &a) { save(kHostKey, QStringLiteral("Veskor"), kAddressValue, a); },
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         EXPECT_TRUE(screenOf(doc)->HPGL2BinaryData().contains(
             sim::analyzerPlot(QStringLiteral("vesko"), "screen.hgl")));
       },
       {}},
      {"parvo",
       QStringLiteral("Parvo"),
       "MMEMory:DATA?",
       [](const QString &a) { save(kHostKey, QStringLiteral("Parvo"), kAddressValue, a); },
       [](QWidget *doc) {
         ASSERT_NE(screenOf(doc), nullptr);
         EXPECT_EQ(screenOf(doc)->PictureBMP().size(), QSize(320, 240));
       },
       {}},
  };
}

enum class Outcome {
  Whole,     // the whole document, no message
  AsItCame,  // plot output that stopped without an end of its own: what arrived, no message
  Refused,   // a message naming the instrument, and no document
};

struct Row {
  const char *analyzer;
  Fault fault;
  Outcome outcome;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.analyzer; }

std::string rowName(const ::testing::TestParamInfo<Row> &info) {
  static const char *const kinds[] = {
      "Silence",     "ShortBlock",     "LengthTooLarge",  "HugeLength",     "Garbage",
      "SlowReply",   "DropConnection", "ShortBlockClose", "InflatedLength", "Trickle",
      "EndlessText", "Pause",          "Paced",           "Stall",          "CloseAfterPause"};
  return std::string(info.param.analyzer) + "_" + kinds[int(info.param.fault.kind)] +
         std::to_string(info.param.fault.delayMs);
}

// Runs the row against its analyzer, then the same capture without a fault.
class AnalyzerFaultsE2E : public ::testing::TestWithParam<Row> {};

TEST_P(AnalyzerFaultsE2E, EndsInTheDocumentOrAMessage) {
  const Row &r = GetParam();
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  const std::vector<Analyzer> all = analyzers();
  const Analyzer &a = *std::find_if(all.begin(), all.end(), [&](const Analyzer &x) {
    return QByteArrayView(x.sim) == r.analyzer;
  });
  sim::LoopbackInstrument in{QString::fromLatin1(a.sim)};
  a.store(in.address());
  Host h;
  Fault f = r.fault;
  f.command = a.command;
  in.instrument->injectFault(f);
  const QList<QWidget *> docs = h.capture(a.entry);
  switch (r.outcome) {
    case Outcome::Whole:
      ASSERT_EQ(docs.size(), 1);
      a.expectWhole(docs[0]);
      EXPECT_TRUE(ui.messageBoxes.empty()) << qPrintable(ui.messageBoxes.back().prompt);
      break;
    case Outcome::AsItCame: {
      // A plot that stops and stays silent cannot be told from one that ends there.
      ASSERT_EQ(docs.size(), 1);
      EXPECT_TRUE(ui.messageBoxes.empty()) << qPrintable(ui.messageBoxes.back().prompt);
      const QByteArray arrived = a.reply.left(a.reply.size() / 2);
      const QByteArray bytes = screenOf(docs[0])->HPGL2BinaryData();
      EXPECT_TRUE(bytes.startsWith(arrived));
      EXPECT_EQ(bytes.mid(arrived.size()).count('\0'), bytes.size() - arrived.size());
      break;
    }
    case Outcome::Refused: {
      EXPECT_TRUE(docs.isEmpty());
      ASSERT_EQ(ui.messageBoxes.size(), 1u);
      // The message names the instrument.
      const QString prompt = ui.messageBoxes.back().prompt;
      EXPECT_TRUE(prompt.contains(in.address())) << qPrintable(prompt);
      break;
    }
  }
  // The next capture, without a fault, is whole.
  const size_t messages = ui.messageBoxes.size();
  in.instrument->clearFaults();
  const QList<QWidget *> next = h.capture(a.entry);
  ASSERT_EQ(next.size(), 1) << qPrintable(ui.messageBoxes.empty() ? QString()
                                                                  : ui.messageBoxes.back().prompt);
  a.expectWhole(next[0]);
  EXPECT_EQ(ui.messageBoxes.size(), messages);
}

Fault pause(int ms) { return {Fault::Kind::Pause, {}, 1, ms, 0}; }
Fault paced() { return {Fault::Kind::Paced, {}, 1, 120, 256}; }
Fault stall() { return {Fault::Kind::Stall, {}, 1, 0, 0}; }
Fault closeAfterPause() { return {Fault::Kind::CloseAfterPause, {}, 1, 300, 0}; }
Fault silence() { return {Fault::Kind::Silence, {}, 1, 0, 0}; }

using O = Outcome;

INSTANTIATE_TEST_SUITE_P(
    AddressDialogGeneration, AnalyzerFaultsE2E,
    ::testing::Values(
        Row{"quessa", pause(300), O::Whole}, Row{"quessa", pause(1000), O::Whole},
        Row{"quessa", paced(), O::Whole}, Row{"quessa", stall(), O::AsItCame},
        Row{"quessa", closeAfterPause(), O::Refused}, Row{"nuvra", pause(1000), O::Whole},
        Row{"nuvra", paced(), O::Whole}, Row{"nuvra", stall(), O::AsItCame},
        Row{"nuvra", closeAfterPause(), O::Refused}, Row{"rindal", pause(1000), O::Whole},
        Row{"rindal", paced(), O::Whole}, Row{"rindal", stall(), O::Refused},
        Row{"tulvo", pause(1000), O::Whole}, Row{"tulvo", silence(), O::Refused},
        Row{"tulvo", closeAfterPause(), O::Refused}, Row{"ostel", silence(), O::Refused}),
    rowName);

INSTANTIATE_TEST_SUITE_P(
    DiscoveryGeneration, AnalyzerFaultsE2E,
    ::testing::Values(Row{"sovra", pause(300), O::Whole}, Row{"sovra", pause(1000), O::Whole},
                      Row{"sovra", paced(), O::Whole}, Row{"sovra", stall(), O::AsItCame},
                      Row{"sovra", closeAfterPause(), O::Refused},
                      Row{"vesko", pause(1000), O::Whole}, Row{"vesko", paced(), O::Whole},
                      Row{"vesko", stall(), O::Refused}, Row{"parvo", pause(1000), O::Whole},
                      Row{"parvo", stall(), O::Refused}),
    rowName);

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
