// Four channels of 8 million WORD points from the simulated Lumar oscilloscope, served over a
// loopback socket by a process of its own (bench/peers/sim_peer on the peer CPUs):
//  - CaptureVsPlainC: the add-in's capture of the four channels into its result members, beside
//    a plain C client (bench/common/plain_client.c) receiving the same four blocks from the same
//    instrument, in alternation on this benchmark's CPUs. The baseline is the plain transfer plus
//    the conversation a capture needs (kRoundTrips below) at the round-trip time the plain
//    client measures in the same round; over_baseline is the median over the rounds of the
//    capture's time over that baseline (target: at most 1.1).
//    Allocation state: fresh allocations on both sides, from a heap that keeps what it was
//    given. A capture hands over new sample arrays, so each plain round, too, receives into
//    memory it allocates and frees afterwards; for this benchmark malloc takes no memory from
//    the system by mmap and gives none back, so that after the untimed warm-up neither side pays
//    the first touch of new pages, which on a virtual machine costs ten times the transfer and
//    would hide the difference between a good capture and a bad one. (CaptureMemory and
//    HostDocuments run before it with glibc's default settings.)
//  - CaptureMemory: the most memory a capture takes (capture_peak_MB) beside its samples
//    (target: at most 1.15 times samples_MB plus 20 MB);
//  - HostDocuments: the host's delivery of that capture into four waveform documents.
// The add-in's fixed waits (600 ms after stop, 2 x 500 ms per source) run on a scripted clock:
// they are the instrument protocol's pauses, not transfer time.
#include "addins/scope/core/scope_addin.h"
#include "bench/common/peer.h"
#include "bench/common/plain_client.h"
#include "host/shell/capture_dispatch.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "testing/ui/scripted_ui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace norvik;

namespace {

constexpr int kChannels = 4;
constexpr int64_t kPoints = 8'000'000;
constexpr int64_t kBytes = int64_t(kChannels) * kPoints * 2;
const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

// The round trips (queries answered before the next command goes out) of one capture of four
// displayed channels at "8M" points without a screen image, blocks aside: connecting
// ("*IDN?", "*OPT?", the waveform-feature query, then "*IDN?" twice more), the acquisition
// check a points choice that is no number asks for (time base mode and acquisition type), and per
// channel its display query, the acquisition type, the points query and the preamble.
constexpr int kRoundTrips = 5 + 2 + kChannels * 4;

// The simulated Lumar oscilloscope with its four channels displayed, in its own process.
bench::ServerPeer &lumar() {
  static bench::ServerPeer s(
      "sim_peer", {"raw", "lumar", "0", "maxpoints=" + std::to_string(kPoints), "chan1disp=1",
                   "chan2disp=1", "chan3disp=1", "chan4disp=1"});
  return s;
}

QString lumarAddress() { return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(lumar().port); }

// Program messages with a query the instrument received since the last call.
int instrumentRoundTrips() {
  if (!lumar().writeLine("round-trips")) return -1;
  return std::atoi(lumar().readLine().c_str());
}

// The plain C side: one connection, the four blocks received into fresh memory.
struct PlainCapture {
  int fd = plain_connect(lumar().port);
  ~PlainCapture() {
    if (fd >= 0) ::close(fd);
  }
  static constexpr size_t kReply = 2 + 8 + size_t(kPoints) * 2 + 1;  // "#8", digits, data, LF
  bool blocks() {
    bool ok = fd >= 0;
    void *data[kChannels] = {};
    for (int c = 0; c < kChannels && ok; ++c) {
      const std::string command = ":WAV:SOUR CHAN" + std::to_string(c + 1) +
                                  ";:WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;:WAV:POIN " +
                                  std::to_string(kPoints) + ";:WAV:DATA?\n";
      data[c] = std::malloc(kReply);
      ok = data[c] && plain_send(fd, command.data(), command.size()) == 0 &&
           plain_recv_all(fd, data[c], kReply) == 0;
      benchmark::DoNotOptimize(data[c]);
    }
    for (void *d : data) std::free(d);
    return ok;
  }
  // Median seconds of a "*IDN?" round trip over `n` of them; -1 on failure.
  double roundTrip(int n = 21) {
    std::vector<double> times;
    char reply[256];
    for (int i = 0; i < n; ++i) {
      const auto start = bench::Clock::now();
      if (plain_query_line(fd, "*IDN?\n", 6, reply, sizeof reply) <= 0) return -1;
      times.push_back(bench::secondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
};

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
    save(module->family().menuName, lumarAddress());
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

void CaptureVsPlainC(benchmark::State &state) {
  if (!lumar().port) {
    state.SkipWithError("the simulated instrument did not start");
    return;
  }
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  norvik::test::ScopedScriptedUi ui;
  Addin addin(folder().path());
  PlainCapture plain;
  // Untimed: connection, the instrument makes its data, and the heap grows to what both sides
  // hold at most.
  for (int warm = 0; warm < 2; ++warm)
    if (!addin.capture() || !plain.blocks()) {
      state.SkipWithError("the first capture failed");
      return;
    }
  std::vector<double> ratios;
  double captureSum = 0, plainSum = 0, rttSum = 0, captureTrips = 0;
  for (auto _ : state) {
    const double rtt = plain.roundTrip();
    double captureSeconds = -1, plainSeconds = -1;
    int trips = 0;
    auto capture = [&] {
      instrumentRoundTrips();  // what the plain side asked so far
      captureSeconds = bench::timed([&] { return addin.capture(); });
      trips = instrumentRoundTrips();
    };
    auto transfer = [&] { plainSeconds = bench::timed([&] { return plain.blocks(); }); };
    if (ratios.size() % 2) {
      capture();
      transfer();
    } else {
      transfer();
      capture();
    }
    if (rtt < 0 || captureSeconds < 0 || plainSeconds < 0) {
      state.SkipWithError("a capture failed");
      break;
    }
    // The add-in's own count without the four data queries, which the plain side makes too.
    captureTrips += trips - kChannels;
    ratios.push_back(captureSeconds / (plainSeconds + kRoundTrips * rtt));
    captureSum += captureSeconds;
    plainSum += plainSeconds;
    rttSum += rtt;
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double n = double(ratios.size());
  state.counters["over_baseline"] = ratios[ratios.size() / 2];
  state.counters["capture_ms"] = captureSum * 1000 / n;
  state.counters["plain_ms"] = plainSum * 1000 / n;
  state.counters["round_trip_us"] = rttSum * 1e6 / n;
  state.counters["round_trips"] = kRoundTrips;
  state.counters["capture_round_trips"] = captureTrips / n;
  state.SetBytesProcessed(state.iterations() * kBytes);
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
  settings::saveSetting(kHostKey, QStringLiteral("Settings"),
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
  w.getAvailableDataFromSatellite(menuIndex, false);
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
    w.capture().getMultiDataFromSatellite(*slot);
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

// CaptureVsPlainC changes malloc's settings for the rest of the process: it runs last.
BENCHMARK(CaptureMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(HostDocuments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CaptureVsPlainC)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Settings and the component registry go to a private folder; the documents draw offscreen.
int main(int argc, char **argv) {
  bench::pinProcess();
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
