// End to end through NorvikHost's real documents and the Fenwy build created by ProgID: the
// instrument goes away between captures (the simulated instrument is stopped and started again
// on the same port, as after a power cycle) and the next capture connects anew; a failed screen
// image still delivers the waveforms read before it.
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::ScopedScriptedUi;

namespace {

using norvik::test::kHostKey;
const QString kFenwy = QStringLiteral("Quelvar Fenwy Series");

void save(const QString &name, const QString &value) {
  settings::saveSetting(kHostKey + QLatin1Char('\\') + kFenwy, QStringLiteral("Settings"), name,
                        value);
}

std::shared_ptr<sim::Instrument> fenwy() {
  auto in = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  in->set("maxpoints", "1500");
  return in;
}

struct Host {
  host::HostDocuments docs;
  QStringList menu;
  std::unique_ptr<host::MainWindow> window;
  Host() {
    settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                          QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
    window = norvik::test::openHost(docs, menu);
  }
  // The waveform documents one Get Data adds.
  QList<waveform::IWaveformDocument *> capture() {
    QList<waveform::IWaveformDocument *> charts;
    for (QWidget *w : norvik::test::captureFrom(*window, menu, kFenwy))
      if (auto *c = dynamic_cast<waveform::IWaveformDocument *>(w)) charts << c;
    return charts;
  }
};

void expectChannel1(waveform::IWaveformDocument *chart) {
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->xyUnits(), QStringLiteral("sec,Volt,sec,ch1"));
  EXPECT_EQ(chart->scopePreamble()[10], 1.0);
}

TEST(ScopeReconnectE2E, CapturesAgainAfterTheInstrumentWasRestartedOnTheSamePort) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  auto first = fenwy();
  auto server = std::make_unique<sim::Server>();
  const uint16_t port = server->listen(first);
  save(kFenwy, QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
  save(QStringLiteral("Number Points"), QStringLiteral(" 1000"));
  save(QStringLiteral("Screen"), QStringLiteral("0"));

  Host h;
  ASSERT_TRUE(h.menu.contains(kFenwy));
  auto charts = h.capture();
  ASSERT_EQ(charts.size(), 1);
  expectChannel1(charts[0]);

  // Power cycle: every connection to the old instrument is gone, a new one answers on the port.
  server.reset();
  auto second = fenwy();
  server = std::make_unique<sim::Server>();
  ASSERT_EQ(server->listen(second, port), port);

  charts = h.capture();
  ASSERT_EQ(charts.size(), 1);
  expectChannel1(charts[0]);
  EXPECT_TRUE(second->log().contains(":WAVeform:DATA?"));
  // And the session that reconnected serves the capture after it.
  EXPECT_EQ(h.capture().size(), 1);
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

TEST(ScopeReconnectE2E, AFailedScreenImageKeepsTheWaveformsAndTheNextCaptureReconnects) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  auto in = fenwy();
  sim::Server server;
  const uint16_t port = server.listen(in);
  save(kFenwy, QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
  save(QStringLiteral("Number Points"), QStringLiteral(" 1000"));
  save(QStringLiteral("Screen"), QStringLiteral("1"));
  // The screen image's connection is closed instead of the picture.
  in->injectFault({sim::Fault::Kind::DropConnection, "DISPlay:DATA?", 1, 0});

  Host h;
  ASSERT_TRUE(h.menu.contains(kFenwy));
  const auto before = h.window->documents().size();
  auto charts = h.capture();
  ASSERT_EQ(charts.size(), 1);
  expectChannel1(charts[0]);
  EXPECT_EQ(h.window->documents().size(), before + 1);  // no screen document
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(QStringLiteral("Error retreiving scope data.")))
      << qPrintable(ui.messageBoxes[0].prompt);

  // The session the drop broke is replaced: the next capture has its waveform and its picture.
  const auto again = h.window->documents().size();
  charts = h.capture();
  ASSERT_EQ(charts.size(), 1);
  EXPECT_EQ(h.window->documents().size(), again + 2);
  EXPECT_EQ(ui.messageBoxes.size(), 1u);
}

}  // namespace
