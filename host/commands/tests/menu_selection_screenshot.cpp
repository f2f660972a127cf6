// Shows the Instrument menu options over a main window with four scripted add-ins (one hidden
// from the menu, one line clicked) and saves a screenshot of the screen; with a second file
// name, also one of the Instrument menu after OK has hidden a whole group. Not a test.
//   xvfb-run -a tests/menu_selection_screenshot /tmp/menu.png [/tmp/instrument-menu.png]
#include "host/commands/frm_menu_selection.h"
#include "host/commands/host_commands.h"
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  // Private settings, so that nothing of the user's changes.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
  qputenv("XDG_STATE_HOME", home.path().toLocal8Bit());
  QApplication app(argc, argv);

  norvik::test::AddInFolder folder(home.path() + QStringLiteral("/program"));
  const struct {
    const char *file, *menuName, *supported;
  } addIns[] = {
      {"qvrNVa.so", "Quelvar Dravo Tessel-Series", "DRV 1004, DRV 1014, DRV 1024"},
      {"qvrNVb.so", "Quelvar Fenwy Series", "FW 2002, FW 2004, FW 2012, FW 2014, FW 2022, FW 2024"},
      {"qvrNVc.so", "Quelvar Lumar Series", "LM 3012, LM 3014"},
      {"qvrNVd.so", "Nuvra", "NV 8712"}};
  for (const auto &a : addIns) {
    QJsonObject script = norvik::test::addInScript(QString::fromLatin1(a.menuName));
    script[QStringLiteral("supportedInstruments")] = QString::fromLatin1(a.supported);
    folder.add(QString::fromLatin1(a.file), script);
  }
  norvik::test::DocumentDoubles docs;
  norvik::host::MainWindow window(folder.environment(&docs));
  window.resize(900, 640);
  window.move(0, 0);
  window.show();
  auto *commands = norvik::hostcmd::installCommands(window);
  window.instrumentEntries().at(3)->setVisible(false);  // Lumar

  auto *dialog = commands->menuSelection();
  dialog->setSatelliteMgr(window.satelliteMgr());
  dialog->setMenuCollection(window.instrumentEntries());
  dialog->show();
  dialog->installedList()->setCurrentRow(1);
  emit dialog->installedList()->itemClicked(dialog->installedList()->item(1));

  int result = 1;
  auto grab = [](const char *path) {
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(path),
                                                                "PNG");
  };
  QTimer::singleShot(500, [&] {
    result = grab(argv[1]) ? 0 : 1;
    if (argc < 3) {
      dialog->hide();
      app.quit();
      return;
    }
    // Only the Tessel-Series entry and Nuvra stay: the group between them is hidden whole.
    while (dialog->menuList()->count() > 1) delete dialog->menuList()->takeItem(1);
    dialog->installedList()->setCurrentRow(3);
    dialog->cmdAdd_Click();
    dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    window.menuNamed(QStringLiteral("mnuInstruments"))->popup(window.mapToGlobal(QPoint(120, 20)));
    QTimer::singleShot(500, [&] {
      if (!grab(argv[2])) result = 1;
      app.quit();
    });
  });
  app.exec();
  return result;
}
