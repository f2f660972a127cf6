// End to end: NorvikHost with the add-ins of bin/Add_ins (registered by regsvr, created by
// ProgID) captures from the simulated analyzers over loopback sockets into its real screen
// documents; hp2xx draws the same lines from the bytes the document holds as from the bytes
// the analyzer sent.
#include "host/plotter/document/frm_plotter.h"
#include "testing/addins/addin_rig.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QDir>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

namespace {

using norvik::test::kHostKey;

void save(const QString &key, const QString &section, const QString &name, const QString &v) {
  settings::saveSetting(key, section, name, v);
}

// hp2xx's vectors (gnuplot form) of HP-GL bytes; trailing zero bytes are not part of the plot.
QByteArray hp2xxVectors(QByteArray plot) {
  while (plot.endsWith('\0')) plot.chop(1);
  const QString dir = norvik::test::makeTempDir(QStringLiteral("hp2xx"));
  norvik::test::writeFile(dir + QStringLiteral("/plot.hgl"), plot);
  EXPECT_TRUE(norvik::test::runProgram(
      QStringLiteral("hp2xx"),
      {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("gpt"), QStringLiteral("-f"),
       dir + QStringLiteral("/plot.gpt"), dir + QStringLiteral("/plot.hgl")}));
  return norvik::test::readFile(dir + QStringLiteral("/plot.gpt"));
}

using Host = norvik::test::AddinHost<>;

TEST(AnalyzerHostE2E, PlotsAndDumpsBecomeScreenDocuments) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  sim::LoopbackInstrument quessa{QStringLiteral("quessa")}, nuvra{QStringLiteral("nuvra")},
      rindal{QStringLiteral("rindal")};
  save(QStringLiteral("Quelva\\Vantry"), QStringLiteral("Settings"),
       QStringLiteral("Network Analyzer"), quessa.address());
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Nuvra"), nuvra.address());
  save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("IO address"), rindal.address());
  save(kHostKey, QStringLiteral("Rindal"), QStringLiteral("HPGL2 Image"), QStringLiteral("False"));
  Host h;

  // Quessa: a new screen document holding the analyzer's plot; the entry names the model.
  const QList<QWidget *> q = h.capture(QStringLiteral("Network Analyzer"));
  ASSERT_EQ(q.size(), 1);
  auto *doc = dynamic_cast<plotter::frmPlotter *>(q[0]);
  ASSERT_NE(doc, nullptr);
  const QByteArray sent = sim::analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT") + "\n";
  EXPECT_TRUE(doc->HPGL2BinaryData().startsWith(sent));
  EXPECT_FALSE(doc->HPGL2StringCommands().isEmpty());
  const QByteArray vectors = hp2xxVectors(doc->HPGL2BinaryData());
  EXPECT_GT(vectors.count("#PD"), 50);
  EXPECT_EQ(vectors, hp2xxVectors(sent));
  EXPECT_TRUE(h.window->instrumentEntries()
                  .at(int(h.menu.indexOf(QStringLiteral("Network Analyzer"))))
                  ->text() == QStringLiteral("6212"));

  // Nuvra: both traces into a new document, then trace 1 in pen 5 appended to it.
  ASSERT_EQ(h.capture(QStringLiteral("Nuvra")).size(), 1);
  QWidget *nuvraDoc = h.window->documents().last();
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Trace 1"), QStringLiteral("True"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Append"), QStringLiteral("1"));
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("PenColor"),
       QStringLiteral("5 - Blue"));
  EXPECT_TRUE(h.capture(QStringLiteral("Nuvra")).isEmpty());
  const QByteArray appended = dynamic_cast<plotter::frmPlotter *>(nuvraDoc)->HPGL2BinaryData();
  const QByteArray all = sim::analyzerPlot(QStringLiteral("nuvra"), "PLA");
  EXPECT_TRUE(appended.startsWith(all));
  EXPECT_TRUE(appended.contains("IN;SP5;PU500,1000;"));
  EXPECT_EQ(nuvra.instrument->log(), (QList<QByteArray>{"ID?", "PLA", "PL1"}));

  // Rindal: the printer image becomes a picture.
  const QList<QWidget *> r = h.capture(QStringLiteral("Rindal"));
  ASSERT_EQ(r.size(), 1);
  const QImage picture = dynamic_cast<plotter::frmPlotter *>(r[0])->PictureBMP();
  EXPECT_EQ(picture.width(), 512);
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

TEST(AnalyzerHostE2E, DiscoveryGenerationAndOstelBecomeScreenDocuments) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  save(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
       QStringLiteral("True"));
  sim::LoopbackInstrument sovra{QStringLiteral("sovra")}, vesko{QStringLiteral("vesko")},
      parvo{QStringLiteral("parvo")}, ostel{QStringLiteral("ostel")};
  const QString address = QStringLiteral("I/O address");
  save(kHostKey, QStringLiteral("Sovrel"), address, sovra.address());
  save(kHostKey, QStringLiteral("Veskor"), address, vesko.address());
  save(kHostKey, QStringLiteral("Parvo"), address, parvo.address());
  const QString ostelKey = QStringLiteral("Quelva\\Vantry");
  save(ostelKey, QStringLiteral("Ostel"), address, ostel.address());
  save(ostelKey, QStringLiteral("Ostel"), QStringLiteral("Trace 2"), QStringLiteral("1"));
  Host h;
  auto screen = [](QWidget *w) { return dynamic_cast<plotter::frmPlotter *>(w); };

  // Sovra: the windowed plot as the analyzer sent it.
  const QList<QWidget *> s = h.capture(QStringLiteral("Sovrel"));
  ASSERT_EQ(s.size(), 1);
  const QByteArray window =
      sim::analyzerPlot(QStringLiteral("sovra"), "OUTPPLOT 250,596,10250,7796") + "\n";
  EXPECT_TRUE(screen(s[0])->HPGL2BinaryData().startsWith(window));
  EXPECT_EQ(hp2xxVectors(screen(s[0])->HPGL2BinaryData()), hp2xxVectors(window));

  // Vesko: the plot file, block header and all; the plotter skips the header.
  const QList<QWidget *> v = h.capture(QStringLiteral("Veskor"));
  ASSERT_EQ(v.size(), 1);
  const QByteArray file = sim::analyzerPlot(QStringLiteral("vesko"), "screen.hgl");
  EXPECT_TRUE(screen(v[0])->HPGL2BinaryData().contains(file));
  EXPECT_TRUE(screen(v[0])->HPGL2StringCommands().toStringList().contains(QStringLiteral("SP3")));
  EXPECT_EQ(hp2xxVectors(file).count("#PD"),
            hp2xxVectors(screen(v[0])->HPGL2BinaryData()).count("#PD"));

  // Parvo: the GIF becomes the picture of a new document; the temporary file is gone.
  const QList<QWidget *> p = h.capture(QStringLiteral("Parvo"));
  ASSERT_EQ(p.size(), 1);
  EXPECT_EQ(screen(p[0])->PictureBMP().size(), QSize(320, 240));
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("qvr*.tmp")}).isEmpty());

  // Ostel: the built plot in a new document, then trace B appended to it in the next pen.
  const QList<QWidget *> o = h.capture(QStringLiteral("Ostel"));
  ASSERT_EQ(o.size(), 1);
  const QByteArray built = screen(o[0])->HPGL2BinaryData();
  EXPECT_TRUE(built.startsWith(" ;DF;DF;IP0,1,10739,6911;"));
  EXPECT_GT(hp2xxVectors(built).count("#PD"), 20);
  save(ostelKey, QStringLiteral("Ostel"), QStringLiteral("Append"), QStringLiteral("1"));
  save(ostelKey, QStringLiteral("Ostel"), QStringLiteral("Trace 1"), QStringLiteral("0"));
  EXPECT_TRUE(h.capture(QStringLiteral("Ostel")).isEmpty());
  const QByteArray appended = screen(o[0])->HPGL2BinaryData();
  EXPECT_TRUE(appended.startsWith(built));
  EXPECT_TRUE(appended.mid(built.size()).startsWith(" ;SP 4;PA0,"));
  // The host draws the appended trace: its commands follow the plot's.
  const QStringList commands = screen(o[0])->HPGL2StringCommands().toStringList();
  EXPECT_EQ(commands.count(QStringLiteral("SP 4")), 1);
  EXPECT_EQ(ostel.instrument->log(),
            (QList<QByteArray>{"D7T4", "TA1", "D3T4", "TB1", "D4T4", "TB1", "D4T4"}));
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

}  // namespace
