// The pictures of the user guide, taken of the real program: NorvikHost's main window with its
// commands, a capture through the Fenwy add-in in bin/Add_ins from a simulated oscilloscope (its
// capture dialog, a waveform and a screen image), a plot opened from a plotter file, the
// documents tiled and the Window menu open.
//
//   guide_screenshots OUTDIR        (offscreen, or under xvfb-run for the X11 look)
//
// Writes main-window.png, capture-dialog.png, waveform.png and plot.png into OUTDIR. Settings
// and the component registry go to a temporary folder, so a run leaves the user's own alone.
#include "host/commands/host_commands.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/plotter/document/screen_document.h"
#include "host/waveform/waveform_document.h"
#include "platform/settings/settings.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace norvik;

namespace {

const QString kBin = QStringLiteral(NORVIK_BINARY_DIR "/bin");
const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");
const QString kFenwy = QStringLiteral("Quelvar Fenwy Series");

// Lets the windows lay themselves out and paint.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A picture of a window, with the popup menus open over it painted in their places.
QImage pictureOf(QWidget *window, const QList<QWidget *> &popups = {}) {
  QImage image = window->grab().toImage();
  QPainter p(&image);
  for (QWidget *popup : popups) {
    if (!popup->isVisible()) continue;
    p.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
  }
  return image;
}

// HP-GL/2 of a band-pass filter's magnitude and phase over a grid, with labels.
QByteArray responsePlot() {
  QByteArray s = "IN;IP0,0,10000,7727;SC0,1000,0,800;SP1;";
  s += "PU;PA100,100;PD;PA900,100,900,700,100,700,100,100;";
  s += "LT2;";
  for (int x = 180; x < 900; x += 80)
    s += "PU;PA" + QByteArray::number(x) + ",100;PD;PA" + QByteArray::number(x) + ",700;";
  for (int y = 160; y < 700; y += 60)
    s += "PU;PA100," + QByteArray::number(y) + ";PD;PA900," + QByteArray::number(y) + ";";
  s += "LT;";
  auto trace = [&](int pen, auto value) {
    s += "SP" + QByteArray::number(pen) + ";PU;";
    for (int i = 0; i <= 160; ++i) {
      const double x = 100 + 5.0 * i;
      const int y = int(std::lround(value((x - 500) / 400.0)));
      s += (i == 0 ? "PA" : (i == 1 ? "PD;PA" : "PA")) + QByteArray::number(int(x)) + "," +
           QByteArray::number(std::clamp(y, 100, 700)) + ";";
    }
  };
  // Magnitude: a resonance in the middle; phase: falling through it.
  trace(2, [](double u) { return 640 - 420 * (1 - 1 / (1 + 40 * u * u)) - 20 * std::abs(u); });
  trace(3, [](double u) { return 400 - 260 * std::atan(6 * u) / 1.5708; });
  s += "SP1;PU;PA110,740;SI0.25,0.35;LBFILTER RESPONSE  S21\x03;";
  s += "PU;PA110,40;SI0.15,0.22;LBSTART 1.000 MHz\x03;PU;PA700,40;LBSTOP 3.000 MHz\x03;";
  s += "SP2;PU;PA560,740;LBLOG MAG 10 dB/\x03;SP3;PU;PA780,740;LBPHASE 45 deg/\x03;PU;SP0;";
  return s;
}

bool save(const QImage &image, const QString &path) {
  // Fewer colours keep the pictures small; the windows use few.
  QImage small = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  if (!small.save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  QTemporaryDir config;
  if (!config.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(out);

  // Dialogs are answered here; nothing waits for a person.
  norvik::test::ScopedScriptedUi ui;
  ui.setTickStep(1);
  settings::saveSetting(kHostKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg"),
                        QStringLiteral("True"));
  settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));

  // The simulated oscilloscope with two channels on, and the add-in's address for it.
  sim::Server server;
  auto scope = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  for (const char *k : {"chan1disp", "chan2disp"}) scope->set(k, "1");
  const uint16_t port = server.listen(scope);
  const QString addinKey = kHostKey + QLatin1Char('\\') + kFenwy;
  auto addinSetting = [&](const char *name, const QString &value) {
    settings::saveSetting(addinKey, QStringLiteral("Settings"), QString::fromLatin1(name), value);
  };
  addinSetting("Quelvar Fenwy Series", QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));
  addinSetting("ActiveChannels", QStringLiteral("CHAN1"));
  addinSetting("Screen", QStringLiteral("1"));
  addinSetting("Waveform", QStringLiteral("1"));
  addinSetting("Number Points", QStringLiteral("2000"));

  host::HostDocuments documents;
  host::HostEnvironment env;
  env.programDir = kBin;
  env.regsvrPath = kBin + QStringLiteral("/regsvr");
  env.documents = &documents;
  host::MainWindow window(env);
  hostcmd::HostCommands *commands = hostcmd::installCommands(window);
  window.resize(1024, 720);
  window.show();
  settle();

  // The capture: the dialog is photographed as it shows and then confirmed.
  bool ok = true;
  int entry = -1;
  const QList<QAction *> entries = window.instrumentEntries();
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i]->text() == kFenwy) entry = i;
  if (entry < 0) {
    std::fprintf(stderr, "no %s add-in in %s/Add_ins\n", qPrintable(kFenwy), qPrintable(kBin));
    return 1;
  }
  ui.onModal([&](QDialog &dialog) {
    settle();
    ok &= save(dialog.grab().toImage(), out + QStringLiteral("/capture-dialog.png"));
    if (auto *okButton = dialog.findChild<QPushButton *>(QStringLiteral("cmdOK")))
      okButton->click();
  });
  window.instrumentEntryChosen(entry);
  if (window.documents().size() < 2) {
    std::fprintf(stderr, "the capture gave %d documents\n", int(window.documents().size()));
    return 1;
  }
  QWidget *waveform = nullptr;
  for (QWidget *doc : window.documents())
    if (waveform::waveformDocument(doc)) waveform = doc;
  if (!waveform) return 1;

  // A plot from a plotter file: a filter's response as an analyzer plots it.
  QTemporaryDir files(QDir::tempPath() + QStringLiteral("/measurements-XXXXXX"));
  const QString plotFile = files.filePath(QStringLiteral("filter-response.hgl"));
  {
    QFile f(plotFile);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(responsePlot());
  }
  commands->openFile(plotFile);
  window.setStatusText(QString());
  QWidget *plot = window.activeDocument();
  settle();

  // The waveform and the plot each on their own, at a size where they read well.
  for (auto [doc, name] : {std::pair{waveform, "waveform"}, std::pair{plot, "plot"}}) {
    auto *frame = qobject_cast<QMdiSubWindow *>(doc->parentWidget());
    frame->showNormal();
    frame->resize(760, 560);
    window.mdiArea()->setActiveSubWindow(frame);
    settle();
    // A plot is drawn again for its window's new size, as View > Refresh does.
    if (doc == plot) commands->mnuViewRefresh();
    settle();
    ok &= save(frame->grab().toImage(), out + QStringLiteral("/%1.png").arg(QLatin1String(name)));
  }

  // All three tiled side by side, with the Window menu open over them.
  commands->arrange(2);
  window.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(plot->parentWidget()));
  commands->mnuViewRefresh();
  window.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(waveform->parentWidget()));
  settle();
  QMenu *windowMenu = window.menuNamed(QStringLiteral("mnuWindows"));
  window.menuBar()->setActiveAction(windowMenu->menuAction());
  settle();
  ok &= save(pictureOf(&window, {windowMenu}), out + QStringLiteral("/main-window.png"));
  windowMenu->hide();

  for (QWidget *doc : window.documents()) {
    if (auto *w = waveform::waveformDocument(doc)) w->setDirty(false);
    if (auto *s = plotter::screenDocument(doc)) s->setDirty(false);
  }
  return ok ? 0 : 1;
}
