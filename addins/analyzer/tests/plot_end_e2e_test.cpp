// End to end: where a plot ends on a stream. NorvikHost with the analyzer add-ins of
// bin/Add_ins captures from simulated analyzers on a loopback socket and on a serial line (a
// pseudo-terminal) into its real screen documents. Every plot carries its number, so a document
// holding another capture's bytes is caught.
//   - A plot whose pen is put away in its middle and that goes on within a second arrives whole.
//   - One that pauses there for 2 s cannot be told from a finished plot: it is delivered up to
//     the pause, and the next capture gets its own plot, not the rest of this one.
//   - Plots that end without the pen put away last ("PU;", "SP0;PG;") arrive whole.
// Each row is a test of its own, so that ctest runs the rows side by side.
#include "host/plotter/document/frm_plotter.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

#include <functional>

using namespace norvik;
using norvik::test::kHostKey;
using norvik::test::ScopedScriptedUi;
using Fault = norvik::sim::Fault;

namespace {

void save(const QString &key, const QString &section, const QString &name, const QString &v) {
  settings::saveSetting(key, section, name, v);
}

// One analyzer as the host captures from it.
struct Analyzer {
  const char *name;  // the row's name
  const char *sim;
  QString entry;
  QByteArray command;  // what the plot answers (analyzerPlot's command)
  QByteArray pattern;  // the fault's header pattern
  QByteArray after;    // what the analyzer sends after the plot
  QByteArray idn;      // an identification other than the profile's; empty: the profile's
  std::function<void(const QString &address)> store;
};

const QString kVantry = QStringLiteral("Quelva\\Vantry");

const Analyzer kAnalyzers[] = {
    {"Nuvra",
     "nuvra",
     QStringLiteral("Nuvra"),
     "PLA",
     "PLA",
     {},
     {},
     [](const QString &a) {
       save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), a);
     }},
    {"Quessa",
     "quessa",
     QStringLiteral("Network Analyzer"),
     "OUTPPLOT",
     "OUTPPLOT",
     "\n",
     {},
     [](const QString &a) {
       // The first capture reads the dialog's own key, later ones the host's.
       save(kVantry, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), a);
       save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Network Analyzer"), a);
     }},
    {"Rindal",
     "rindal",
     QStringLiteral("Rindal"),
     "COPY",
     "COPY",
     {},
     {},
     [](const QString &a) {
       save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("IO address"), a);
     }},
    {"Tulvo",
     "tulvo",
     QStringLiteral("Tulvex"),
     "PL0,0,10900,7650",
     "PL0,0,10900,7650",
     {},
     {},
     [](const QString &a) {
       save(QStringLiteral("Quelvar\\Vantry"), QStringLiteral("Vantry"), QStringLiteral("Tulvex"),
            a);
     }},
    {"SovraWindowed",
     "sovra",
     QStringLiteral("Sovrel"),
     "OUTPPLOT 250,596,10250,7796",
     "OUTPPLOT",
     "\n",
     {},
     [](const QString &a) {
       save(kHostKey, QStringLiteral("Sovrel"), QStringLiteral("I/O address"), a);
     }},
    {"SovraChunked", "sovra", QStringLiteral("Sovrel"), "OUTPPLOT", "OUTPPLOT", "\n",
     "QUELVAR,SV2610,SV000123,1.02",
     [](const QString &a) {
       save(kHostKey, QStringLiteral("Sovrel"), QStringLiteral("I/O address"), a);
     }},
    {"VeskoPlain",
     "vesko",
     QStringLiteral("Veskor"),
     "screen.hgl",
     "MMEMory:TRANsfer?",
     {},
     {},
     [](const QString &a) {
       save(kHostKey, QStringLiteral("Veskor"), QStringLiteral("I/O address"), a);
     }},
};

enum class Shape { PenAwayShortPause, PenAwayLongPause, EndsPenUp, EndsPageAdvance };

struct Row {
  const Analyzer *analyzer;
  bool serial;
  Shape shape;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.analyzer->name; }

std::string rowName(const ::testing::TestParamInfo<Row> &info) {
  static const char *const shapes[] = {"PenAwayMidPlotShortPause", "PenAwayMidPlotPause2s",
                                       "EndsPU", "EndsSP0PG"};
  return std::string(info.param.analyzer->name) + (info.param.serial ? "Serial" : "Socket") +
         shapes[int(info.param.shape)];
}

QByteArray documentBytes(QWidget *doc) {
  auto *screen = dynamic_cast<plotter::frmPlotter *>(doc);
  return screen ? screen->HPGL2BinaryData() : QByteArray();
}

// The document holds `plot` and nothing after it but the zero bytes the add-in appends.
void expectHolds(QWidget *doc, const QByteArray &plot) {
  const QByteArray bytes = documentBytes(doc);
  ASSERT_GE(bytes.size(), plot.size());
  EXPECT_EQ(bytes.left(plot.size()), plot);
  const QByteArray rest = bytes.mid(plot.size());
  EXPECT_EQ(rest.count('\0'), rest.size()) << "after the plot: " << rest.left(40).constData();
}

class PlotEnd : public ::testing::TestWithParam<Row> {};

TEST_P(PlotEnd, IsWhereThePlotEnds) {
  const Row &r = GetParam();
  const Analyzer &a = *r.analyzer;
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  sim::Server server;
  auto in = std::make_shared<sim::Instrument>(sim::analyzerProfile(QString::fromLatin1(a.sim)));
  if (!a.idn.isEmpty()) in->set("idn", a.idn);
  in->set("numbered", "1");
  if (QByteArrayView(a.sim) == "vesko") in->set("fileform", "plain");
  QString address;
  if (r.serial) {
    io::serialports::setDevicePath(40, server.pty(in));
    address = QStringLiteral("COM40::BAUD=57600");
  } else {
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(in));
  }
  a.store(address);

  sim::PlotShape shape;
  shape.number = 1;
  shape.penChange = r.shape == Shape::PenAwayShortPause || r.shape == Shape::PenAwayLongPause;
  if (r.shape == Shape::EndsPenUp) shape.ending = "PU;";
  if (r.shape == Shape::EndsPageAdvance) shape.ending = "SP0;PG;";
  in->set("penchange", shape.penChange ? "1" : "0");
  in->set("ending", shape.ending);
  const QByteArray first =
      sim::analyzerPlot(QString::fromLatin1(a.sim), a.command, shape) + a.after;
  const int penAway = first.indexOf("SP;") + 3;
  if (shape.penChange) {
    ASSERT_GT(penAway, 3);
    in->injectFault({Fault::Kind::Pause, a.pattern, 1,
                     r.shape == Shape::PenAwayLongPause ? 2000 : 500, penAway});
  }

  norvik::test::AddinHost<> h;
  QList<QWidget *> docs = h.capture(a.entry);
  ASSERT_EQ(docs.size(), 1) << qPrintable(ui.messageBoxes.empty() ? QString()
                                                                  : ui.messageBoxes.back().prompt);
  EXPECT_TRUE(ui.messageBoxes.empty()) << qPrintable(ui.messageBoxes.back().prompt);
  if (r.shape == Shape::PenAwayLongPause) {
    // Up to the pen put away: what a finished plot looks like.
    expectHolds(docs[0], first.left(penAway));
    // The rest comes after the capture ended; the user captures again afterwards.
    ASSERT_TRUE(server.waitUntilSent(sim::Clock::now() + std::chrono::seconds(5)));
  } else {
    expectHolds(docs[0], first);
  }

  // The next capture holds its own plot, whole, and nothing of the one before.
  in->clearFaults();
  shape.number = 2;
  docs = h.capture(a.entry);
  ASSERT_EQ(docs.size(), 1) << qPrintable(ui.messageBoxes.empty() ? QString()
                                                                  : ui.messageBoxes.back().prompt);
  expectHolds(docs[0], sim::analyzerPlot(QString::fromLatin1(a.sim), a.command, shape) + a.after);
  EXPECT_TRUE(ui.messageBoxes.empty()) << qPrintable(ui.messageBoxes.back().prompt);
}

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const Analyzer &a : kAnalyzers)
    for (bool serial : {false, true}) {
      // On the serial line: one analyzer of each generation and the chunked read.
      const QByteArrayView name(a.name);
      if (serial && name != "Nuvra" && name != "SovraChunked" && name != "VeskoPlain") continue;
      for (Shape s : {Shape::PenAwayShortPause, Shape::PenAwayLongPause, Shape::EndsPenUp,
                      Shape::EndsPageAdvance})
        out.push_back({&a, serial, s});
    }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlotEnd, ::testing::ValuesIn(rows()), rowName);

}  // namespace
