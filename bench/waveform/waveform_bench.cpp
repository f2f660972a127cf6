// Writing and reading back waveform files of 1 and 8 million points: the raw ".csv" layout (point
// index and sample), the scaled layout (X and Y texts) and the binary file.
// The ...VsNumpy benchmarks time numpy.loadtxt / numpy.savetxt on the same file and samples
// (bench/waveform/numpy_peer.py, a process on this benchmark's CPUs that times itself) in
// alternation with our reader and writer; vs_numpy is the median over the rounds of numpy's time
// over ours. Both sides make their result anew each round (new arrays, a new file) and run with the
// program's heap settings: large arrays come from memory kept from the previous round, as in the
// program, on both sides. ReadCsvColdVsNumpy reads in a fresh process on both sides instead.
// ScaledVsRawWriter compares two of our own writers; it is shown for information.
#include "bench/common/peer.h"
#include "host/shell/heap_settings.h"
#include "host/waveform/scaling.h"
#include "host/waveform/text_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace norvik::waveform;

// The same samples as numpy_compare.py: (i * 37) % 500 - 250.
const std::vector<int16_t> &samples(std::size_t n) {
  static std::vector<int16_t> s;
  if (s.size() != n) {
    s.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      s[i] = static_cast<int16_t>(static_cast<int>((i * 37) % 500) - 250);
  }
  return s;
}

QTemporaryDir &folder() {
  static QTemporaryDir dir;
  return dir;
}

SaveRequest request(std::size_t n, const char *name, bool raw) {
  SaveRequest r;
  r.path = folder().filePath(QString::fromLatin1(name));
  r.preamble = {2, 0, double(n), 1, 1e-9, -0.004, 0, 0.0078125, 0, 0, 1};
  r.samples = SampleView(std::span<const int16_t>(samples(n)));
  r.xyDescription = QStringLiteral("sec,Volt,point,counts");
  r.raw = raw;
  r.includeX = true;
  r.first = 0;
  r.last = static_cast<int32_t>(n - 1);
  return r;
}

void counters(benchmark::State &state, const QString &path, std::size_t n) {
  const double bytes = double(QFileInfo(path).size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = double(u.ru_maxrss) / 1024.0;
  state.counters["samples_as_doubles_MB"] = double(n) * 8 / 1048576.0;
}

void BM_WriteRawCsv(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "raw.csv", true);
  for (auto _ : state)
    if (!saveToFile(r)) state.SkipWithError("save failed");
  counters(state, r.path, n);
}

void BM_ReadRawCsv(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "read.csv", true);
  if (!saveToFile(r)) state.SkipWithError("save failed");
  for (auto _ : state) {
    Preamble p{};
    SampleArray s;
    QString title;
    if (!loadWaveformText(r.path, TextReader::Raw, p, s, title).loaded() || s.size() != n)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.view().data());
  }
  counters(state, r.path, n);
}

void BM_WriteScaledCsv(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "scaled.csv", false);
  for (auto _ : state)
    if (!saveToFile(r)) state.SkipWithError("save failed");
  counters(state, r.path, n);
}

// The raw and the scaled writer in alternation on the same samples. vs_raw is the median over
// the rounds of the raw writer's time over the scaled writer's for the same points (a scaled
// line holds about twice the bytes of a raw one; the target is per point).
void ScaledVsRawWriter(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest raw = request(n, "pair_raw.csv", true);
  const SaveRequest scaled = request(n, "pair_scaled.csv", false);
  norvik::bench::Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return norvik::bench::timed([&] { return bool(saveToFile(scaled)); }); },
                    [&] { return norvik::bench::timed([&] { return bool(saveToFile(raw)); }); })) {
      state.SkipWithError("save failed");
      break;
    }
  rounds.report(state, "raw");
  state.counters["scaled_bytes_per_raw_byte"] =
      double(QFileInfo(scaled.path).size()) /
      double(std::max<qint64>(1, QFileInfo(raw.path).size()));
}

// numpy's side, started once for the program.
norvik::bench::Peer &numpy() {
  static norvik::bench::Peer p("/usr/bin/python3",
                               {NORVIK_SOURCE_DIR "/bench/waveform/numpy_peer.py"},
                               /*onBenchCpus=*/true);
  static const bool ready = p.readLine() == "ready";
  if (!ready)
    std::fprintf(stderr, "bench_waveform: numpy_peer.py did not start (python3-numpy?)\n");
  return p;
}

// numpy's seconds for `verb` on `path` (it timed itself); -1 when it failed.
double numpyRunOn(norvik::bench::Peer &peer, const char *verb, const QString &path, std::size_t n) {
  if (!peer.writeLine(std::string(verb) + ' ' + path.toStdString() + ' ' + std::to_string(n)))
    return -1;
  return norvik::bench::secondsIn(peer);
}

double numpyRun(const char *verb, const QString &path, std::size_t n) {
  return numpyRunOn(numpy(), verb, path, n);
}

// Our raw ".csv" reader and numpy.loadtxt on the same file, written once by our raw writer.
void ReadCsvVsNumpy(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "vs_numpy_read.csv", true);
  if (!saveToFile(r) || numpyRun("read", r.path, n) < 0) {
    state.SkipWithError("the file was not written or numpy could not read it");
    return;
  }
  auto ours = [&] {
    Preamble p{};
    SampleArray s;
    QString title;
    const bool ok =
        loadWaveformText(r.path, TextReader::Raw, p, s, title).loaded() && s.size() == n;
    benchmark::DoNotOptimize(s.view().data());
    return ok;
  };
  // numpy has read the file once above; a read of ours too, so that both sides start from memory
  // kept from an earlier read.
  if (!ours()) {
    state.SkipWithError("our reader could not read the file");
    return;
  }
  norvik::bench::Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return norvik::bench::timed(ours); },
                    [&] { return numpyRun("read", r.path, n); })) {
      state.SkipWithError("a read failed");
      break;
    }
  rounds.report(state, "numpy");
}

// Our reader in a fresh process: reads the raw ".csv" file at `path` once, which must give `n`
// samples, and prints the seconds the read took (the process's start is not counted).
constexpr char kReadOnce[] = "--read-csv-once=";

int readOnce(const char *path, std::size_t n) {
  Preamble p{};
  SampleArray s;
  QString title;
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      loadWaveformText(QString::fromLocal8Bit(path), TextReader::Raw, p, s, title).loaded() &&
      s.size() == n;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(s.view().data());
  if (!ok) return 3;
  std::printf("%.9f\n", seconds);
  return 0;
}

// The same read as ReadCsvVsNumpy, but each round starts both sides afresh: this program reads
// the file once in a new process, and numpy.loadtxt once in a new interpreter (each timing its
// read alone). Neither side has memory kept from an earlier read; both meet the first touch of
// the pages their arrays take, as a program does that opens one file after starting.
void ReadCsvColdVsNumpy(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "vs_numpy_cold.csv", true);
  if (!saveToFile(r)) {
    state.SkipWithError("the file was not written");
    return;
  }
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string readArg = kReadOnce + r.path.toStdString();
  auto ours = [&] {
    norvik::bench::Peer fresh(self, {readArg, std::to_string(n)}, /*onBenchCpus=*/true);
    return norvik::bench::secondsIn(fresh);
  };
  auto theirs = [&] {
    norvik::bench::Peer fresh("/usr/bin/python3",
                              {NORVIK_SOURCE_DIR "/bench/waveform/numpy_peer.py"},
                              /*onBenchCpus=*/true);
    if (fresh.readLine() != "ready") return -1.0;
    return numpyRunOn(fresh, "read", r.path, n);
  };
  norvik::bench::Rounds rounds;
  for (auto _ : state)
    if (!rounds.run(ours, theirs)) {
      state.SkipWithError("a read failed");
      break;
    }
  rounds.report(state, "numpy");
}

// Our raw ".csv" writer and numpy.savetxt of the same rows, each into its own file.
void WriteCsvVsNumpy(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "vs_numpy_ours.csv", true);
  const QString theirs = folder().filePath(QStringLiteral("vs_numpy_theirs.csv"));
  norvik::bench::Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return norvik::bench::timed([&] { return bool(saveToFile(r)); }); },
                    [&] { return numpyRun("write", theirs, n); })) {
      state.SkipWithError("a write failed");
      break;
    }
  rounds.report(state, "numpy");
}

void BM_WriteReadBinary(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest r = request(n, "wave.bin", true);
  for (auto _ : state) {
    if (!saveToFile(r)) state.SkipWithError("save failed");
    Preamble p{};
    SampleArray s;
    QString title;
    if (!loadFileBin(r.path, p, s, title).loaded() || s.size() != n)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.view().data());
  }
  counters(state, r.path, n);
}

constexpr int64_t kSizes[] = {1 << 20, 8 << 20};

BENCHMARK(BM_WriteRawCsv)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRawCsv)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteScaledCsv)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(ScaledVsRawWriter)->Arg(kSizes[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadCsvVsNumpy)->Arg(kSizes[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadCsvColdVsNumpy)
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(WriteCsvVsNumpy)->Arg(kSizes[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteReadBinary)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strncmp(argv[1], kReadOnce, sizeof kReadOnce - 1) == 0) {
    // A fresh process of ReadCsvColdVsNumpy, with the program's heap settings.
    norvik::host::keepLargeBlocksInHeap();
    QCoreApplication app(argc, argv);
    return readOnce(argv[1] + sizeof kReadOnce - 1, std::strtoull(argv[2], nullptr, 10));
  }
  norvik::bench::pinProcess();
  // Ours as in the program; numpy's peer inherits the same settings through glibc's tunables.
  norvik::host::keepLargeBlocksInHeap();
  std::string tunables =
      "glibc.malloc.mmap_threshold=" + std::to_string(norvik::host::kMmapThreshold) +
      ":glibc.malloc.trim_threshold=" + std::to_string(norvik::host::kTrimThreshold);
  if (const char *given = std::getenv("GLIBC_TUNABLES"))
    tunables = std::string(given) + ':' + tunables;
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
