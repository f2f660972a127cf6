// End to end: NorvikHost with the three family builds in bin/Add_ins (registered by regsvr,
// created by ProgID) captures with Get Data from each simulated family over a loopback socket.
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/scope_signals.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

// Takes three simulated instruments on one server through a whole Get Data in the host and
// compares the documents it adds with the signals of the instrument that answered. Addresses and
// capture settings are stored before the host is opened. The menu entries are then triggered one
// after the other in the same host, so documents accumulate and each round looks only at the new
// ones.
struct Family {
  const char *sim;
  QString menuName;
};

TEST(ScopeHostE2E, GetDataFromEachFamilyIntoDocuments) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
  const Family families[] = {{"fenwy", QStringLiteral("Quelvar Fenwy Series")},
                             {"lumar", QStringLiteral("Quelvar Lumar Series")},
                             {"kesta", QStringLiteral("Quelvar Kesta Series")}};
  sim::Server server;
  std::vector<std::shared_ptr<sim::Instrument>> instruments;
  for (const auto &f : families) {
    auto in =
        std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QString::fromLatin1(f.sim)));
    in->set("maxpoints", "1500");
    const uint16_t port = server.listen(in);
    // The menu name serves twice: as the family's settings key and, within it, as the name of the
    // value that holds the address.
    const QString key = kHostKey + QLatin1Char('\\') + f.menuName;
    auto save = [&](const QString &name, const QString &value) {
      settings::saveSetting(key, QStringLiteral("Settings"), name, value);
    };
    save(f.menuName, QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));
    save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
    save(QStringLiteral("Number Points"), QStringLiteral(" 1000"));
    save(QStringLiteral("Screen"),
         QString::fromLatin1(QByteArrayView(f.sim) == "kesta" ? "1" : "0"));
    // Kept in the order of the families, so that instruments[k] below is the one behind
    // families[k].
    instruments.push_back(in);
  }

  // Declared before the host and therefore destroyed after it.
  DocumentDoubles docs;
  QStringList menu;
  const std::unique_ptr<MainWindow> host = openHost(docs, menu);
  MainWindow &w = *host;
  for (const auto &f : families)
    ASSERT_TRUE(menu.contains(f.menuName)) << qPrintable(menu.join(QLatin1Char('|')));

  for (size_t k = 0; k < std::size(families); ++k) {
    SCOPED_TRACE(families[k].sim);
    const int before = int(w.documents().size());
    w.getAvailableDataFromSatellite(int(menu.indexOf(families[k].menuName)), false);
    const auto docsNow = w.documents();
    const bool screen = QByteArrayView(families[k].sim) == "kesta";
    // Two channels give two documents, and the family with the screen switched on adds a third.
    // Starting from none, the count goes 2, 4, 7.
    ASSERT_EQ(int(docsNow.size()), before + 2 + (screen ? 1 : 0));
    int channel = 0;
    for (int i = before; i < int(docsNow.size()); ++i) {
      if (auto *wave = dynamic_cast<WaveformDouble *>(docsNow[i])) {
        // Counts the waveform documents as they come, so channel 1 has to be added before channel
        // 2.
        ++channel;
        EXPECT_EQ(wave->xyUnits(), QStringLiteral("sec,Volt,sec,ch%1").arg(channel));
        const SafeArray &p = wave->preamble.array();
        EXPECT_EQ(p.get(p.lbound() + 2).toDouble(), 1000);
        EXPECT_EQ(p.get(p.lbound() + 10).toDouble(), channel);
        EXPECT_DOUBLE_EQ(p.get(p.lbound() + 4).toDouble(), 1e-6);
        const SafeArray &y = wave->ydata.array();
        ASSERT_EQ(y.count(), 1000);
        // Scaled by its own preamble, each document holds its own channel's signal.
        const double yinc = p.get(p.lbound() + 7).toDouble(),
                     yorg = p.get(p.lbound() + 8).toDouble(),
                     yref = p.get(p.lbound() + 9).toDouble();
        const QByteArray source = "CHAN" + QByteArray::number(channel);
        // A raw value becomes volts as (y - yref) * yinc + yorg: with yinc 0.01, yref 0 and yorg
        // 1, a raw 50 is 1.5. The tolerance is yinc, one step of the raw value.
        for (int s : {0, 123, 999})
          EXPECT_NEAR((y.get(y.lbound() + s).toDouble() - yref) * yinc + yorg,
                      sim::sourceValue(*instruments[k], source, s).value(), yinc);
      } else if (auto *shot = dynamic_cast<ScreenDouble *>(docsNow[i])) {
        // "BM" are the first two bytes of a bitmap file. The picture's temporary file is already
        // gone here, so the comparison uses the contents taken when it was loaded.
        EXPECT_TRUE(shot->loadedContents.startsWith("BM"));
        EXPECT_EQ(shot->loadedContents, instruments[k]->cache()["bmp"]);
        EXPECT_FALSE(QFile::exists(shot->loadedPath)) << qPrintable(shot->loadedPath);
      }
    }
    EXPECT_EQ(channel, 2);
    EXPECT_TRUE(instruments[k]->log().contains(":WAVeform:SOURce  Channel2"));
  }
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

}  // namespace
