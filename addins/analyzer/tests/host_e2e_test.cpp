// End to end: NorvikHost with the add-ins of bin/Add_ins (registered by regsvr, created by
// ProgID) captures from the simulated analyzers over loopback sockets into its real screen
// documents; hp2xx draws the same lines from the bytes the document holds as from the bytes
// the analyzer sent.
#include "host/plotter/document/frm_plotter.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

namespace {

const QString kBin = QStringLiteral(NORVIK_BINARY_DIR "/bin");
const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

void save(const QString &key, const QString &section, const QString &name, const QString &v) {
  settings::SaveSetting(key, section, name, v);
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
    for (QAction *a : window->instrumentEntries()) menu << a->text();
  }
  QList<QWidget *> capture(const QString &entry) {
    const int index = int(menu.indexOf(entry));
    EXPECT_GE(index, 0) << qPrintable(entry + QStringLiteral(" not in ") + menu.join(u'|'));
    const auto before = window->documents().size();
    window->GetAvailableDataFromSatellite(index, false);
    return window->documents().mid(before);
  }
};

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
  EXPECT_TRUE(doc->hpgl2BinaryData().startsWith(sent));
  EXPECT_FALSE(doc->hpgl2StringCommands().isEmpty());
  const QByteArray vectors = hp2xxVectors(doc->hpgl2BinaryData());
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
  const QByteArray appended = dynamic_cast<plotter::frmPlotter *>(nuvraDoc)->hpgl2BinaryData();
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

}  // namespace
