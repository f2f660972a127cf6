// Memory of waveform documents in the host's main window, measured as the process's resident
// memory (VmRSS), with glibc's default malloc settings as the host runs with:
//  - DocumentMemory: documents of 100,000 and of 1,000,000 16-bit points opened side by side;
//    what each holds grows with its samples by bytes_per_sample_byte (target: at most 3) above
//    a fixed cost per document (fixed_MB). The benchmark trims malloc's free memory before each
//    reading, so that only what the documents hold counts.
//  - MemoryGivenBack: large documents opened and closed again; kept_share is the part of the
//    growth the process still holds after they closed and the event loop ran (target: at most
//    0.1). Nothing here trims malloc's memory: what goes back is what the program gives back.
#include "bench/common/peer.h"
#include "host/shell/document_factory.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"
#include "platform/settings/settings.h"
#include "testing/ui/scripted_ui.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

using namespace norvik;

namespace {

const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

double residentMiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

class Documents : public host::DocumentFactory {
 public:
  QWidget *createWaveformDocument(waveform::IWaveformHost *host) override {
    return waveform::createWaveformDocument(host);
  }
  QWidget *createScreenDocument(QWidget *) override { return nullptr; }
  void setPlotterOptionFontName(QWidget *, const QString &) override {}
};

// The host's main window with no add-ins.
struct Host {
  QTemporaryDir dir;
  Documents docs;
  std::unique_ptr<host::MainWindow> window;
  Host() {
    QDir().mkpath(dir.filePath(QStringLiteral("Add_ins")));
    host::HostEnvironment env;
    env.programDir = dir.path();
    env.createAddIn = [](const QString &) { return ComPtr<IDispatch>(); };
    env.registerModule = [](const QString &) {};
    env.documents = &docs;
    window = std::make_unique<host::MainWindow>(env);
    window->show();
  }
  // A new document holding `points` samples, drawn; nullptr when it could not be made.
  QWidget *open(int32_t points) {
    QWidget *w = window->loadNewDoc(0);
    auto *doc = dynamic_cast<waveform::IWaveformDocument *>(w);
    if (!doc) return nullptr;
    SafeArray preamble(VarType::Double, 11);
    const double values[11] = {2, 0, double(points), 1, 1e-9, -0.004, 0, 0.0078125, 0, 0, 1};
    std::copy(std::begin(values), std::end(values), preamble.data<double>().begin());
    SafeArray samples(VarType::Integer, points);
    auto s = samples.data<int16_t>();
    for (int32_t i = 0; i < points; ++i) s[size_t(i)] = int16_t((i * 37) % 500 - 250);
    doc->setData(Variant(std::move(preamble)), Variant(std::move(samples)), Variant());
    doc->setDirty(false);
    QApplication::processEvents();
    return w;
  }
  // Closes every document and runs the event loop as the program's own would after it: closed
  // windows are deleted there, and the program gives freed heap back then.
  void closeAll() {
    for (QWidget *d : window->documents()) window->unloadDocument(d);
    for (int pass = 0; pass < 2; ++pass) {
      QEventLoop loop;
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }
};

// Resident growth per document of `points` samples, `count` documents side by side.
double perDocumentMiB(Host &host, int32_t points, int count) {
  malloc_trim(0);
  const double before = residentMiB();
  for (int i = 0; i < count; ++i)
    if (!host.open(points)) return -1;
  malloc_trim(0);
  const double grown = residentMiB() - before;
  host.closeAll();
  return grown / count;
}

void DocumentMemory(benchmark::State &state) {
  norvik::test::ScopedScriptedUi ui;
  Host host;
  constexpr int32_t kSmall = 100'000, kLarge = 1'000'000;
  host.open(kSmall);  // untimed: first-use costs of the window, fonts and charts
  host.closeAll();
  double small = 0, large = 0;
  for (auto _ : state) {
    small = perDocumentMiB(host, kSmall, 20);
    large = perDocumentMiB(host, kLarge, 5);
    if (small < 0 || large < 0) {
      state.SkipWithError("a document could not be made");
      return;
    }
  }
  const double perSampleByte = (large - small) / (double(kLarge - kSmall) * 2 / 1048576.0);
  state.counters["bytes_per_sample_byte"] = perSampleByte;
  state.counters["fixed_MB"] = small - perSampleByte * double(kSmall) * 2 / 1048576.0;
  state.counters["doc_100k_MB"] = small;
  state.counters["doc_1M_MB"] = large;
}
BENCHMARK(DocumentMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void MemoryGivenBack(benchmark::State &state) {
  norvik::test::ScopedScriptedUi ui;
  Host host;
  host.open(100'000);  // untimed: first-use costs of the window, fonts and charts
  host.closeAll();
  malloc_trim(0);  // the starting point only
  double kept = 0, peak = 0, before = 0, after = 0;
  for (auto _ : state) {
    before = residentMiB();
    for (int i = 0; i < 10; ++i)
      if (!host.open(1'000'000)) {
        state.SkipWithError("a document could not be made");
        return;
      }
    peak = residentMiB();
    host.closeAll();
    after = residentMiB();
    kept = peak > before ? (after - before) / (peak - before) : 0;
  }
  state.counters["kept_share"] = kept;
  state.counters["grown_MB"] = peak - before;
  state.counters["kept_MB"] = after - before;
}
BENCHMARK(MemoryGivenBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Settings go to a private folder; the documents draw offscreen.
int main(int argc, char **argv) {
  norvik::bench::pinProcess();
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
