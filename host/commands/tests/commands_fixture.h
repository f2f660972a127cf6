/*
 * Gives a test a shown main window wired to the menu commands, with its files in a temporary
 * folder and its dialogs answered from a script. SetUp moves the environment into the window, then
 * installs the commands with that folder as their working folder. A test makes documents, queues
 * dialog answers and triggers actions by name. TearDown clears the dirty flags before it destroys
 * the window.
 */
#pragma once
// A real main window with the commands installed, real waveform and screen documents; every dialog answered by the scripted UI services.
#include "host/commands/host_commands.h"
#include "host/shell/document_factory.h"
#include "host/shell/main_window.h"
#include "host/plotter/document/screen_document.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/variant.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <vector>

#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/frm_plotter.h"

// QString is in the global namespace, so googletest finds this overload by argument-dependent
// lookup and a failed comparison prints the text in quotes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::hostcmd::test {

class Documents : public host::DocumentFactory {
 public:
  QWidget *createWaveformDocument(waveform::IWaveformHost *host) override {
    return waveform::createWaveformDocument(host);
  }
  QWidget *createScreenDocument(QWidget *mainWindow) override {
    return new plotter::frmPlotter(dynamic_cast<plotter::IPlotterHost *>(mainWindow));
  }
  void setPlotterOptionFontName(QWidget *, const QString &) override {}
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(dir + QStringLiteral("/Add_ins"));
    host::HostEnvironment env;
    env.programDir = dir;
    env.createAddIn = [](const QString &) { return ComPtr<IDispatch>(); };
    env.registerModule = [](const QString &) {};
    env.createSerialIO = [] { return ComPtr<IUnknown>(); };
    env.documents = &documents;
    window = std::make_unique<host::MainWindow>(std::move(env));
    window->resize(900, 700);
    window->show();
    commands = installCommands(*window);
    commands->setWorkingFolder([this] { return dir; });
  }
  void TearDown() override {
    // Closing a dirty document asks about saving, so the flags are cleared first. Each result is
    // tested because a document may be of the other kind.
    for (QWidget *d : window->documents()) {
      if (auto *w = waveform::waveformDocument(d)) w->setDirty(false);
      if (auto *s = plotter::screenDocument(d)) s->setDirty(false);
    }
    window.reset();
  }

  // Entry 2 is the number of points, which newWaveform() sets to its sample count.
  static std::array<double, 11> preamble(double points) {
    return {2, 0, points, 1, 1e-6, -0.0005, 0, 0.01, 0.5, 128, 1};
  }
  // A new waveform document holding n samples (a ramp), captured at `time`.
  QWidget *newWaveform(int n = 100, const QString &time = QStringLiteral("12/17/2026 4:00:00 AM")) {
    QWidget *doc = window->loadNewDoc(0);
    auto *wf = waveform::waveformDocument(doc);
    std::vector<int16_t> samples(static_cast<size_t>(n));
    // The ramp starts again every 50 samples: sample 49 is 49, sample 50 is 0.
    for (int i = 0; i < n; ++i) samples[size_t(i)] = int16_t(i % 50);
    const auto p = preamble(n);
    wf->setData(doubles(std::span<const double>(p)), integers(samples), Variant());
    wf->setTimeCapture(time);
    return doc;
  }
  QAction *action(const char *name) const { return window->menuAction(QString::fromLatin1(name)); }
  QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }

  // Members are destroyed in reverse order, so the window, which was given a pointer to documents,
  // goes before documents and ui.
  QString dir = norvik::test::makeTempDir(QStringLiteral("cmd"));
  norvik::test::ScopedScriptedUi ui;
  Documents documents;
  std::unique_ptr<host::MainWindow> window;
  HostCommands *commands = nullptr;
};

}  // namespace norvik::hostcmd::test
