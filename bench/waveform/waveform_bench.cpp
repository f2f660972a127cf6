// Writing and reading back waveform files of 1 and 8 million points: the raw ".csv" layout (point
// index and sample), the scaled layout (X and Y texts) and the binary file. Side by side with
// numpy.savetxt / numpy.loadtxt of the same samples: python3 bench/waveform/numpy_compare.py
#include "host/waveform/scaling.h"
#include "host/waveform/text_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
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

// The raw and the scaled writer in alternation on the same samples. vs_raw is the scaled writer's
// speed in bytes written per second over the raw writer's (target 0.5); points_vs_raw compares
// their time for the same points (a scaled line holds about twice the bytes of a raw one).
void ScaledVsRawWriter(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SaveRequest raw = request(n, "pair_raw.csv", true);
  const SaveRequest scaled = request(n, "pair_scaled.csv", false);
  using Clock = std::chrono::steady_clock;
  double rawSeconds = 0, scaledSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    bool ok = bool(saveToFile(raw));
    rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    ok = bool(saveToFile(scaled)) && ok;
    scaledSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("save failed");
      break;
    }
  }
  const double rawBytes = double(QFileInfo(raw.path).size()),
               scaledBytes = double(QFileInfo(scaled.path).size());
  if (scaledSeconds > 0 && rawBytes > 0) {
    state.counters["vs_raw"] = (scaledBytes / scaledSeconds) / (rawBytes / rawSeconds);
    state.counters["points_vs_raw"] = rawSeconds / scaledSeconds;
  }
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
BENCHMARK(BM_WriteReadBinary)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
