// Under a real X server (xvfb-run): the capture dialog, shown modal by a capture from the
// Instrument menu, is mapped on the screen every time the capture waits in it. The dialog is
// shown while the instrument is contacted and goes on into its modal loop as it is, never hidden
// and shown again in between (which can leave it unmapped under a window manager).
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

const QString kFenwy = QStringLiteral("Quelvar Fenwy Series");

// The X windows that xdotool finds mapped under this title.
QStringList mappedWindows(const QString &title) {
  QProcess p;
  p.start(QStringLiteral("xdotool"),
          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
           QLatin1Char('^') + title + QLatin1Char('$')});
  if (!p.waitForFinished(5000)) return {};
  return QString::fromLatin1(p.readAllStandardOutput())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts the hide events of a window.
class HideCounter : public QObject {
 public:
  int hides = 0;
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Hide) ++hides;
    return false;
  }
};

TEST(ScopeDialogUnderX, TheCaptureDialogIsOnTheScreenEveryTimeTheCaptureWaitsInIt) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X server: run under xvfb-run";
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    GTEST_SKIP() << "xdotool is not installed";
  settings::saveSetting(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg"),
                        QStringLiteral("True"));
  sim::Server server;
  auto scope = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  scope->set("chan1disp", "1");
  const uint16_t port = server.listen(scope);
  const QString key = kHostKey + QLatin1Char('\\') + kFenwy;
  settings::saveSetting(key, QStringLiteral("Settings"), kFenwy,
                        QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));

  DocumentDoubles docs;
  QStringList menu;
  auto w = openHost(docs, menu);
  const int entry = int(menu.indexOf(kFenwy));
  ASSERT_GE(entry, 0);

  HideCounter counter;
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    bool mapped = false, seen = false;
    int hidesBeforeTheLoop = -1;
    QElapsedTimer clock;
    clock.start();
    // Runs inside the dialog's modal loop: looks for the dialog on the X server, then cancels.
    QTimer probe;
    probe.setInterval(25);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (dialog && !seen) {
        seen = true;
        hidesBeforeTheLoop = counter.hides;
      }
      if (dialog) {
        const QString id = QString::number(dialog->winId());
        mapped = mappedWindows(dialog->windowTitle()).contains(id);
      }
      // A dialog that does not map within the time is cancelled so the test ends.
      if (dialog && (mapped || clock.elapsed() > 5000)) {
        probe.stop();
        if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cmdCancel")))
          cancel->click();
        else
          dialog->reject();  // some other box: the capture goes on to its end
      }
    });
    probe.start();
    // The first round creates the dialog; watch it from then on.
    if (round == 1)
      for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("FNVdlgFenwy")) top->installEventFilter(&counter);
    const int hidesBefore = counter.hides;
    w->getAvailableDataFromSatellite(entry, true);
    probe.stop();
    EXPECT_TRUE(seen) << "the capture did not wait in its dialog";
    EXPECT_TRUE(mapped) << "the dialog was not mapped while the capture waited in it";
    // From its first show to its modal loop the dialog was never hidden.
    if (round > 0) {
      EXPECT_EQ(hidesBeforeTheLoop, hidesBefore);
    }
  }
  EXPECT_TRUE(w->documents().isEmpty());
  w.reset();
}

}  // namespace
