// End to end: NorvikHost with the family builds of the add-in rig captures from the Instrument
// menu with the capture dialog shown; the test answers the dialog, and the capture delivers the
// sources chosen there. Quitting afterwards destroys the dialog before the application object.
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

QCheckBox *channelBox(QDialog &d, int index) {
  for (QCheckBox *b : d.findChildren<QCheckBox *>(QStringLiteral("chkChan")))
    if (b->property("index").toInt() == index) return b;
  return nullptr;
}

struct Build {
  const char *sim;
  QString menuName, formName;
};

// The capture dialog has no owner: the first time it opens over the main window, wherever that
// stands; from then on where the user left it. (First in this file: the add-ins and their
// dialogs stay loaded for the whole process.)
TEST(ScopeDialogHostE2E, CaptureDialogOpensOverTheMainWindowUntilMoved) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::Server server;
  auto in = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  const QString menuName = QStringLiteral("Quelvar Fenwy Series");
  settings::saveSetting(kHostKey + QLatin1Char('\\') + menuName, QStringLiteral("Settings"),
                        menuName,
                        QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(in)));
  DocumentDoubles docs;
  QStringList menu;
  // Away from the middle of the screen, where a dialog without owner would open.
  auto w = openHost(docs, menu, QRect(0, 0, 660, 500));
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(menu.contains(menuName));

  QPoint offset(1000, 1000), movedTo;
  ui.onModal([&](QDialog &d) {
    offset = d.frameGeometry().center() - w->frameGeometry().center();
    d.move(25, 35);
    movedTo = d.pos();
    d.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
  });
  w->getAvailableDataFromSatellite(int(menu.indexOf(menuName)), true);
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();

  QPoint reopened;
  ui.onModal([&](QDialog &d) {
    reopened = d.pos();
    d.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
  });
  w->getAvailableDataFromSatellite(int(menu.indexOf(menuName)), true);
  EXPECT_EQ(reopened, movedTo);
  w.reset();
}

TEST(ScopeDialogHostE2E, MenuCaptureDeliversTheSourcesChosenInTheDialog) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
  const Build builds[] = {
      {"fenwy", QStringLiteral("Quelvar Fenwy Series"), QStringLiteral("FNVdlgFenwy")},
      {"lumar", QStringLiteral("Quelvar Lumar Series"), QStringLiteral("FNVdlgMsoDso")},
      {"kesta", QStringLiteral("Quelvar Kesta Series"), QStringLiteral("FNVdlgKesta")}};
  sim::Server server;
  std::vector<std::shared_ptr<sim::Instrument>> instruments;
  for (const auto &b : builds) {
    auto in =
        std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QString::fromLatin1(b.sim)));
    for (const char *k : {"chan1disp", "chan2disp", "chan3disp"}) in->set(k, "1");
    const uint16_t port = server.listen(in);
    const QString key = kHostKey + QLatin1Char('\\') + b.menuName;
    auto save = [&](const QString &name, const QString &value) {
      settings::saveSetting(key, QStringLiteral("Settings"), name, value);
    };
    save(b.menuName, QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));
    save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
    save(QStringLiteral("WaveformEnableRun"), QStringLiteral("0"));
    instruments.push_back(in);
  }

  DocumentDoubles docs;
  QStringList menu;
  auto w = openHost(docs, menu);

  for (size_t k = 0; k < std::size(builds); ++k) {
    SCOPED_TRACE(builds[k].sim);
    ASSERT_TRUE(menu.contains(builds[k].menuName));
    bool answered = false;
    ui.onModal([&](QDialog &d) {
      answered = true;
      EXPECT_EQ(d.objectName(), builds[k].formName);
      EXPECT_EQ(d.windowTitle(), builds[k].menuName + QStringLiteral(" Add-In"));
      ASSERT_EQ(d.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->currentIndex(), 0);
      ASSERT_TRUE(channelBox(d, 0)->isChecked());
      channelBox(d, 0)->setChecked(false);
      channelBox(d, 1)->setChecked(true);
      channelBox(d, 2)->setChecked(true);
      d.findChild<QCheckBox *>(QStringLiteral("chkBitMap"))->setChecked(false);
      d.findChild<QComboBox *>(QStringLiteral("cmbNumPts"))->setCurrentText(QStringLiteral("500"));
      d.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    const int before = int(w->documents().size());
    w->getAvailableDataFromSatellite(int(menu.indexOf(builds[k].menuName)), true);
    EXPECT_TRUE(answered);
    const auto docsNow = w->documents();
    ASSERT_EQ(int(docsNow.size()), before + 2);
    QList<int> channels;
    for (int i = before; i < int(docsNow.size()); ++i) {
      auto *wave = dynamic_cast<WaveformDouble *>(docsNow[i]);
      ASSERT_TRUE(wave);
      const SafeArray &p = wave->preamble.array();
      channels << int(p.get(p.lbound() + 10).toDouble());
      EXPECT_EQ(wave->xyUnits(), QStringLiteral("sec,Volt,sec,ch%1").arg(channels.last()));
      EXPECT_EQ(p.get(p.lbound() + 2).toDouble(), 500);
    }
    EXPECT_EQ(channels, (QList<int>{2, 3}));
    const QStringList log = [&] {
      QStringList l;
      for (const QByteArray &m : instruments[k]->log()) l << QString::fromLatin1(m);
      return l;
    }();
    EXPECT_TRUE(log.contains(QStringLiteral(":STAT? CHAN3")));
    EXPECT_FALSE(log.contains(QStringLiteral(":WAVeform:SOURce  Channel1")));
    EXPECT_FALSE(log.contains(QStringLiteral(":RUN")));
  }

  // The dialog's Cancel ends the capture without a document.
  ui.onModal([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click(); });
  const int before = int(w->documents().size());
  w->getAvailableDataFromSatellite(int(menu.indexOf(builds[0].menuName)), true);
  EXPECT_EQ(int(w->documents().size()), before);
  EXPECT_TRUE(ui.unanswered.isEmpty()) << qPrintable(ui.unanswered.join(QLatin1Char('|')));
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
  // The main window goes first; the add-ins stay loaded until the process ends.
  w.reset();
}

}  // namespace
