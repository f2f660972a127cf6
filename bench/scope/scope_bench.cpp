// Four channels of 8 million WORD points from the simulated Lumar oscilloscope over a loopback
// socket:
//  - RawBlockRate: the I/O library reading the four 16 MB definite-length blocks as bytes;
//  - AddinCapture: the add-in's capture of the same four channels into its result members, with
//    its rate as a share of the raw rate (counter vs_raw_block_rate);
//  - CaptureMemory: the most memory a capture takes (capture_peak_MB) beside its samples;
//  - HostDocuments: the host's delivery of that capture into four waveform documents.
// Targets: vs_raw_block_rate at least 0.9, capture_peak_MB at most 1.15 times the samples
// (samples_MB) plus 20 MB; HostDocuments under 1000 ms.
// The process keeps glibc's default malloc settings, as the add-in's host would.
// The add-in's fixed waits (600 ms after stop, 2 x 500 ms per source) run on a scripted clock:
// they are the instrument protocol's pauses, not transfer time.
#include "addins/scope/core/scope_addin.h"
#include "host/shell/capture_dispatch.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

using namespace norvik;

namespace {

constexpr int kChannels = 4;
constexpr int64_t kPoints = 8'000'000;
constexpr int64_t kBytes = int64_t(kChannels) * kPoints * 2;
const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

sim::LoopbackInstrument &lumar() {
  static sim::LoopbackInstrument s(QStringLiteral("lumar"));
  static const bool configured = [] {
    s.instrument->set("maxpoints", QByteArray::number(kPoints));
    for (int c = 1; c <= kChannels; ++c)
      s.instrument->set("chan" + QByteArray::number(c) + "disp", "1");
    return true;
  }();
  (void)configured;
  return s;
}

// Resident memory in MiB from /proc/self/status ("VmRSS", or "VmHWM": the peak since the last
// resetPeak()).
double statusMiB(const char *field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// Starts the peak of resident memory afresh from what is resident now (Linux 4.0 and later).
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void peakRss(benchmark::State &state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = double(u.ru_maxrss) / 1024.0;
}

// The four blocks as the library reads them raw; seconds taken.
double readFourBlocks(io::Session &session, benchmark::State *state) {
  const auto start = std::chrono::steady_clock::now();
  for (int c = 1; c <= kChannels; ++c) {
    session.output(QByteArrayView(":WAV:SOUR CHAN" + QByteArray::number(c) + ";:WAV:DATA?"));
    const QByteArray data = session.enterBlock();
    if (data.size() != kPoints * 2 && state) state->SkipWithError("short block");
    benchmark::DoNotOptimize(data.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<io::Session> rawSession() {
  auto session = io::Manager::instance().open(lumar().address(), 40000);
  session->output(QByteArrayView(":WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;:WAV:POIN " +
                                 QByteArray::number(kPoints)));
  readFourBlocks(*session, nullptr);  // untimed: the instrument makes its data
  return session;
}

void RawBlockRate(benchmark::State &state) {
  auto session = rawSession();
  for (auto _ : state) readFourBlocks(*session, &state);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// The add-in of the Lumar build with its settings for the four channels at "8M".
struct Addin {
  std::shared_ptr<scope::AddinModule> module;
  ComPtr<scope::INorvik> object;
  explicit Addin(const QString &folder) {
    module = std::make_shared<scope::AddinModule>(scope::lumarFamily(),
                                                  folder + QStringLiteral("/qvrNVLumar.so"));
    object = makeObject<scope::INorvik>(module);
    object->setRegistryKey(kHostKey);
    auto save = [&](const QString &name, const QString &value) {
      module->saveSetting(name, value);
    };
    save(module->family().menuName, lumar().address());
    save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2,CHAN3,CHAN4"));
    save(QStringLiteral("Number Points"), QStringLiteral("8M"));
    save(QStringLiteral("Screen"), QStringLiteral("0"));
  }
  bool capture() {
    object->GetDataFromInstrument();
    return !object->Cancel && object->DataType == 0x40 && object->YData.isArray() &&
           int64_t(object->YData.array().size()) == kChannels * kPoints;
  }
};

QTemporaryDir &folder() {
  static QTemporaryDir dir;
  return dir;
}

// Each timed capture is paired with an untimed raw read of the same four blocks just before it,
// so that the ratio compares the two under the same load of the machine.
void AddinCapture(benchmark::State &state) {
  norvik::test::ScopedScriptedUi ui;
  Addin addin(folder().path());
  auto raw = rawSession();
  if (!addin.capture()) {  // untimed: connection and the instrument's data
    state.SkipWithError("capture failed");
    return;
  }
  double captureSeconds = 0, rawSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rawSeconds += readFourBlocks(*raw, nullptr);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = addin.capture();
    captureSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("capture failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  if (captureSeconds > 0) state.counters["vs_raw_block_rate"] = rawSeconds / captureSeconds;
  peakRss(state);
}

// The most memory a capture takes above what the process held before the first capture: the
// peak of each capture counts the previous capture's samples that the add-in still holds.
void CaptureMemory(benchmark::State &state) {
  norvik::test::ScopedScriptedUi ui;
  Addin addin(folder().path());
  malloc_trim(0);
  const double base = statusMiB("VmRSS");
  double peak = 0;
  for (auto _ : state) {
    malloc_trim(0);
    resetPeak();
    const bool ok = addin.capture();
    peak = std::max(peak, statusMiB("VmHWM") - base);
    if (!ok) {
      state.SkipWithError("capture failed");
      break;
    }
  }
  state.counters["capture_peak_MB"] = peak;
  state.counters["samples_MB"] = double(kBytes) / 1048576.0;
}

// The host's waveform documents, as NorvikHost makes them.
class Documents : public host::DocumentFactory {
 public:
  QWidget *createWaveformDocument(waveform::IWaveformHost *host) override {
    return waveform::createWaveformDocument(host);
  }
  QWidget *createScreenDocument(QWidget *) override { return nullptr; }
  void setPlotterOptionFontName(QWidget *, const QString &) override {}
};

void HostDocuments(benchmark::State &state) {
  norvik::test::ScopedScriptedUi ui;
  ui.setTickStep(1);
  settings::SaveSetting(kHostKey, QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
  const QString program = folder().path() + QStringLiteral("/host");
  QDir().mkpath(program + QStringLiteral("/Add_ins"));
  {
    QFile marker(program + QStringLiteral("/Add_ins/qvrNVLumar.so"));
    marker.open(QIODevice::WriteOnly);
  }
  Addin addin(folder().path());
  Documents docs;
  host::HostEnvironment env;
  env.programDir = program;
  env.createAddIn = [&](const QString &progId) -> ComPtr<IDispatch> {
    if (progId.compare(QStringLiteral("qvrNVLumar.INorvik"), Qt::CaseInsensitive) != 0) return {};
    return ComPtr<IDispatch>(addin.object);
  };
  env.registerModule = [](const QString &) {};
  env.documents = &docs;
  host::MainWindow w(env);
  w.show();
  const auto entries = w.instrumentEntries();
  int menuIndex = -1;
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i]->text() == addin.module->family().menuName) menuIndex = i;
  const auto slot = menuIndex < 0 ? std::nullopt : w.satelliteMgr()->addInOfMenuIndex(menuIndex);
  if (!slot) {
    state.SkipWithError("the add-in is not in the Instrument menu");
    return;
  }
  // One whole capture (untimed) fills the window's add-in cache and the add-in's results.
  w.GetAvailableDataFromSatellite(menuIndex, false);
  if (w.documents().size() != kChannels) {
    state.SkipWithError("the capture made no four documents");
    return;
  }
  // New documents hold unsaved data: each close is answered "No" to the question to save.
  auto closeAll = [&] {
    for (QWidget *d : w.documents()) {
      ui.answerMessageBox(ui::vbNo);
      w.unloadDocument(d);
    }
  };
  closeAll();
  for (auto _ : state) {
    w.capture().GetMultiDataFromSatellite(*slot);
    state.PauseTiming();
    const bool four = w.documents().size() == kChannels;
    closeAll();
    QApplication::processEvents();
    state.ResumeTiming();
    if (!four) {
      state.SkipWithError("not four documents");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kPoints);
  peakRss(state);
}

}  // namespace

BENCHMARK(RawBlockRate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(AddinCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CaptureMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(HostDocuments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Settings and the component registry go to a private folder; the documents draw offscreen.
int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
