// End to end: NorvikHost with the Tessel-Series, Velix and Halvo builds in bin/Add_ins
// (registered by regsvr, created by ProgID) captures over a loopback socket from the simulated
// Dravo, Marsk, Pellin, Velix and Halvo instruments: channels, math, pods and their single lines
// (the second pod on the Pellin series only), the screen image, and a setup saved to a file and
// recalled from the capture dialog.
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/scope_signals.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

QCheckBox *indexed(QDialog &d, const char *name, int index) {
  for (QCheckBox *b : d.findChildren<QCheckBox *>(QString::fromLatin1(name)))
    if (b->property("index").toInt() == index) return b;
  return nullptr;
}

// What the documents of one capture hold: "ch1", "Pod2", "SUBT-V", ... and "screen".
QStringList captured(MainWindow &w, int before, sim::Instrument &in) {
  QStringList kinds;
  const auto docs = w.documents();
  for (int i = before; i < int(docs.size()); ++i) {
    if (auto *wave = dynamic_cast<WaveformDouble *>(docs[i])) {
      const QString label = wave->xyUnits().section(QLatin1Char(','), 3);
      kinds << label;
      const SafeArray &p = wave->preamble.array();
      const SafeArray &y = wave->ydata.array();
      const int number = int(p.get(p.lbound() + 10).toDouble());
      // Pod lines are numbered 100 (pod 1) and 200 (pod 2) plus the bit.
      const QByteArray source = number == 5     ? QByteArray("FUNC")
                                : number == 8   ? QByteArray("POD1")
                                : number == 16  ? QByteArray("POD2")
                                : number >= 200 ? "DIG" + QByteArray::number(number - 192)
                                : number >= 100 ? "DIG" + QByteArray::number(number - 100)
                                                : "CHAN" + QByteArray::number(number);
      // Scaled by its own preamble, each document holds its own source's signal.
      const double yinc = p.get(p.lbound() + 7).toDouble(), yorg = p.get(p.lbound() + 8).toDouble(),
                   yref = p.get(p.lbound() + 9).toDouble();
      for (int s : {0, int(y.count()) / 3, int(y.count()) - 1})
        EXPECT_NEAR((y.get(y.lbound() + s).toDouble() - yref) * yinc + yorg,
                    sim::sourceValue(in, source, s).value(), yinc * 1.01)
            << label.toStdString() << " at " << s;
    } else if (auto *shot = dynamic_cast<ScreenDouble *>(docs[i])) {
      EXPECT_EQ(shot->loadedContents, in.cache()["bmp"]);
      EXPECT_FALSE(QFile::exists(shot->loadedPath));
      kinds << QStringLiteral("screen");
    }
  }
  return kinds;
}

// One of a build's settings, under its Instrument menu entry.
void saveBuildSetting(const QString &menuName, const QString &name, const QString &value) {
  settings::saveSetting(kHostKey + QLatin1Char('\\') + menuName, QStringLiteral("Settings"), name,
                        value);
}

// On the dialog's setups tab: the instrument's setup into `file`, the instrument changed, and
// the file sent back to it; then back to the sources tab.
void saveChangeAndRecallSetup(ScopedScriptedUi &ui, QDialog &d, sim::Instrument &in,
                              const QString &file) {
  auto *tabs = d.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
  auto *ok = d.findChild<QPushButton *>(QStringLiteral("cmdOK"));
  tabs->setCurrentIndex(1);
  d.findChild<QRadioButton *>(QStringLiteral("optSaveToFile"))->setChecked(true);
  ui.chooseFile(file);
  ok->click();
  in.set("setup", "changed");
  d.findChild<QRadioButton *>(QStringLiteral("optSendToScope"))->setChecked(true);
  ui.chooseFile(file);
  ok->click();
  ASSERT_TRUE(d.isVisible());
  tabs->setCurrentIndex(0);
}

// The commands the instrument received, as text.
QStringList logOf(const sim::Instrument &in) {
  QStringList l;
  for (const QByteArray &m : in.log()) l << QString::fromLatin1(m);
  return l;
}

// No window or message box was left unanswered or shown.
void expectNothingAsked(const ScopedScriptedUi &ui) {
  EXPECT_TRUE(ui.unanswered.isEmpty()) << qPrintable(ui.unanswered.join(QLatin1Char('|')));
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

TEST(TesselHostE2E, CapturesAndSetupsFromEachBuild) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
  sim::Server server;
  auto instrument = [&](const char *family) {
    auto in =
        std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QString::fromLatin1(family)));
    for (const char *k : {"pod1disp", "pod2disp", "funcdisp"}) in->set(k, "1");
    in->set("funcop", "SUBTract");
    in->set("setup", QByteArray(70000, 'u'));
    return std::make_pair(in,
                          QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(in)));
  };
  const auto dravo = instrument("dravo"), marsk = instrument("marsk"),
             pellin = instrument("pellin");

  DocumentDoubles docs;
  QStringList menu;
  auto w = openHost(docs, menu);

  struct Capture {
    const char *build;
    QString menuName;
    const std::pair<std::shared_ptr<sim::Instrument>, QString> &at;
    bool secondPod;
  } captures[] = {
      {"dravo", QStringLiteral("Quelvar Dravo Tessel-Series"), dravo, true},
      {"pellin on marsk", QStringLiteral("Quelvar Marsk/Pellin Tessel-Series"), marsk, false},
      {"pellin on pellin", QStringLiteral("Quelvar Marsk/Pellin Tessel-Series"), pellin, true},
  };
  const QString dir = makeTempDir(QStringLiteral("tessel"));
  for (const Capture &c : captures) {
    SCOPED_TRACE(c.build);
    ASSERT_TRUE(menu.contains(c.menuName)) << qPrintable(menu.join(QLatin1Char('|')));
    sim::Instrument &in = *c.at.first;
    saveBuildSetting(c.menuName, c.menuName, c.at.second);
    const QString setupFile = dir + QLatin1Char('/') + QString::fromLatin1(c.build) + ".scp";
    bool answered = false;
    ui.onModal([&](QDialog &d) {
      answered = true;
      saveChangeAndRecallSetup(ui, d, in, setupFile);
      // Both pods where the build offers them; channel 2, the screen image.
      EXPECT_EQ(!indexed(d, "chkPod", 1)->isHidden(), c.secondPod);
      indexed(d, "chkChan", 0)->setChecked(false);
      indexed(d, "chkChan", 1)->setChecked(true);
      indexed(d, "chkPod", 0)->setChecked(true);
      if (c.secondPod) indexed(d, "chkPod", 1)->setChecked(true);
      d.findChild<QCheckBox *>(QStringLiteral("chkBitMap"))->setChecked(true);
      d.findChild<QCheckBox *>(QStringLiteral("chkGrayScale"))->setChecked(false);
      d.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    int before = int(w->documents().size());
    w->getAvailableDataFromSatellite(int(menu.indexOf(c.menuName)), true);
    ASSERT_TRUE(answered);
    EXPECT_EQ(in.get("setup"), "#570000" + QByteArray(70000, 'u'));
    // The host opens the screen image first, then one document per waveform.
    QStringList expected{"screen", "ch2", "Pod1"};
    if (c.secondPod) expected << "Pod2";
    EXPECT_EQ(captured(*w, before, in), expected);
    EXPECT_TRUE(in.log().contains(":DISPlay:DATA? BMP, COLor"));

    // Get Data repeats the capture without the dialog, here with the math function stored.
    saveBuildSetting(
        c.menuName, QStringLiteral("ActiveChannels"),
        QStringLiteral("CHAN1,FUNC,POD1") + (c.secondPod ? QStringLiteral(",POD2") : QString()));
    before = int(w->documents().size());
    w->getAvailableDataFromSatellite(int(menu.indexOf(c.menuName)), false);
    expected = QStringList{"screen", "ch1", "SUBT-V", "Pod1"};
    if (c.secondPod) expected << "Pod2";
    EXPECT_EQ(captured(*w, before, in), expected);
  }
  expectNothingAsked(ui);
  w.reset();
}

// The Velix and Halvo builds: a capture through the dialog (a setup saved and recalled first),
// then, for the Halvo, Get Data repeating it from the stored choices.
TEST(VelixHalvoHostE2E, CaptureAndSetupFromTheDialog) {
  struct Row {
    const char *family;
    QString menuName;
    QString dialogName;  // empty: not checked
    // The instrument's values before the capture, and the setup it must hold after the recall.
    std::function<void(sim::Instrument &)> prepare;
    std::function<QByteArray(sim::Instrument &)> setupAfterRecall;
    // The sources chosen in the dialog, beside channel 2 and the screen image.
    std::function<void(QDialog &)> choose;
    QStringList documents;
    QStringList logged;
    bool staysStopped;  // no ":RUN" after the capture
    // Get Data without the dialog after these settings (none: no second capture).
    QList<std::pair<QString, QString>> repeatSettings;
    QStringList repeatDocuments;
  } rows[] = {
      {"velix",
       QStringLiteral("Quelvar Velix Series"),
       {},
       [](sim::Instrument &in) {
         in.set("funcdisp", "1");
         in.set("funcop", "SUBTract");
       },
       // The learn string into a file, and back to the instrument unchanged.
       [](sim::Instrument &in) {
         const QByteArray learn = in.get("learn");
         return learn.mid(learn.indexOf('#'));
       },
       [](QDialog &d) { d.findChild<QCheckBox *>(QStringLiteral("chkMath"))->setChecked(true); },
       {"screen", "ch2", "SUBT-V"},
       {":WAVeform:POINts:MODE NORMAL", ":WAVeform:SOURce  MATH", ":DISPlay:SCReen INVerted"},
       false,
       {},
       {}},
      {"halvo",
       QStringLiteral("Quelvar Halvo Series"),
       QStringLiteral("FNVdlgHalv"),
       [](sim::Instrument &in) {
         in.set("pod1disp", "1");
         in.set("setup", QByteArray(20000, 'h'));
       },
       [](sim::Instrument &) { return "#520000" + QByteArray(20000, 'h'); },
       // Pod 1's eight lines without the pod itself.
       [](QDialog &d) { indexed(d, "chkData", 0)->setChecked(true); },
       {"screen", "ch2", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"},
       {":WAVeform:FORMat WORD", ":WAVeform:SOURce  POD1", ":DISPlay:DATA? BMP, SCReen, ON, Inv"},
       true,
       // The pod as a whole this time.
       {{QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,POD1")},
        {QStringLiteral("D0D7"), QStringLiteral("0")}},
       {"screen", "ch1", "Pod1"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.family);
    ScopedScriptedUi ui;
    ui.setTickStep(1);
    settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                          QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
    sim::Server server;
    auto in =
        std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QString::fromLatin1(r.family)));
    r.prepare(*in);
    // Both of a build's sessions go to this one address.
    saveBuildSetting(r.menuName, r.menuName,
                     QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(in)));
    DocumentDoubles docs;
    QStringList menu;
    auto w = openHost(docs, menu);
    ASSERT_TRUE(menu.contains(r.menuName)) << qPrintable(menu.join(QLatin1Char('|')));

    const QByteArray setup = r.setupAfterRecall(*in);
    const QString setupFile =
        makeTempDir(QString::fromLatin1(r.family)) + QStringLiteral("/setup.scp");
    bool answered = false;
    ui.onModal([&](QDialog &d) {
      answered = true;
      if (!r.dialogName.isEmpty()) {
        EXPECT_EQ(d.objectName(), r.dialogName);
      }
      saveChangeAndRecallSetup(ui, d, *in, setupFile);
      indexed(d, "chkChan", 0)->setChecked(false);
      indexed(d, "chkChan", 1)->setChecked(true);
      r.choose(d);
      d.findChild<QCheckBox *>(QStringLiteral("chkBitMap"))->setChecked(true);
      d.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    int before = int(w->documents().size());
    w->getAvailableDataFromSatellite(int(menu.indexOf(r.menuName)), true);
    ASSERT_TRUE(answered);
    EXPECT_EQ(in->get("setup"), setup);
    EXPECT_EQ(captured(*w, before, *in), r.documents);
    const QStringList log = logOf(*in);
    for (const QString &line : r.logged) EXPECT_TRUE(log.contains(line)) << qPrintable(line);
    if (r.staysStopped) {
      EXPECT_FALSE(log.contains(QStringLiteral(":RUN")));
      EXPECT_EQ(in->get("running"), "0");
    }

    if (!r.repeatSettings.isEmpty()) {
      for (const auto &[name, value] : r.repeatSettings) saveBuildSetting(r.menuName, name, value);
      before = int(w->documents().size());
      w->getAvailableDataFromSatellite(int(menu.indexOf(r.menuName)), false);
      EXPECT_EQ(captured(*w, before, *in), r.repeatDocuments);
    }
    expectNothingAsked(ui);
    w.reset();
  }
}

}  // namespace
