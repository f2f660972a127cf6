// Sample arrays crossing the automation layer: made once from the capture, copied and passed by
// name without copying the samples, read as typed spans.
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

using namespace norvik;

namespace {

// Eight million doubles of 8 bytes make 64 MB per array, the figure the byte rates below are
// computed from.
constexpr size_t kSamples = 8'000'000;

// Filled on the first call and shared from then on. A benchmark that calls it ahead of its timing
// loop keeps the fill out of the measurement. The values 0, 1, 2 and so on are exact in a double.
const std::vector<double> &samples() {
  static const std::vector<double> v = [] {
    std::vector<double> s(kSamples);
    std::iota(s.begin(), s.end(), 0.0);
    return s;
  }();
  return v;
}

// An add-in-like object holding its last capture and handing it out by name.
class Capture : public Dispatchable<Capture> {
 public:
  static const DispatchTable<Capture> &dispatchTable() {
    static const auto t = DispatchTable<Capture>(QStringLiteral("Capture"))
                              .property(QStringLiteral("YData"), &Capture::yData);
    return t;
  }
  Variant yData;
};

void MakeDoubleArray(benchmark::State &state) {
  samples();  // made before timing
  for (auto _ : state) benchmark::DoNotOptimize(doubles(samples()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples * sizeof(double)));
}
BENCHMARK(MakeDoubleArray)->Unit(benchmark::kMillisecond);

// Baseline: a plain copy of the same samples into fresh memory.
void CopyStdVector(benchmark::State &state) {
  samples();
  for (auto _ : state) benchmark::DoNotOptimize(std::vector<double>(samples()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples * sizeof(double)));
}
BENCHMARK(CopyStdVector)->Unit(benchmark::kMillisecond);

// Each pass also destroys its copy, so the time covers the whole life of one. No byte rate is set,
// because the samples themselves are not meant to be copied.
void CopyVariantArray(benchmark::State &state) {
  const Variant v = doubles(samples());
  for (auto _ : state) {
    Variant copy = v;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(CopyVariantArray);

void PutAndGetByName(benchmark::State &state) {
  ComPtr<IDispatch> capture = makeObject<Capture>();
  const Variant v = doubles(samples());
  for (auto _ : state) {
    // The put spells the name in lower case while the table registers YData, so the round trip
    // relies on a lookup that ignores case.
    put(capture, u"ydata", v);
    benchmark::DoNotOptimize(get(capture, u"YData"));
  }
}
BENCHMARK(PutAndGetByName);

void SumTypedSpan(benchmark::State &state) {
  const Variant v = doubles(samples());
  for (auto _ : state) {
    double sum = 0;
    for (double x : v.array().cdata<double>()) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples * sizeof(double)));
}
BENCHMARK(SumTypedSpan)->Unit(benchmark::kMillisecond);

// Adds up the same samples as SumTypedSpan, but fetches and converts them one at a time, so the
// gap between the two is the cost of element access.
void SumThroughVariantElements(benchmark::State &state) {
  const Variant v = doubles(samples());
  const SafeArray &a = v.array();
  for (auto _ : state) {
    double sum = 0;
    // The upper bound is itself a valid index, hence the <= in the loop.
    for (int32_t i = a.lbound(); i <= a.ubound(); ++i) sum += a.get(i).toDouble();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(SumThroughVariantElements)->Unit(benchmark::kMillisecond);

// Preamble growth: 11 values appended per waveform.
void AppendPreambleBlocks(benchmark::State &state) {
  for (auto _ : state) {
    SafeArray preamble(VarType::Double);
    for (int w = 0; w < 64; ++w) {
      // The argument is the new upper bound, not a count: w = 0 gives 10 for 11 values, w = 63
      // gives 703 for 704.
      preamble.redimPreserve(11 * (w + 1) - 1);
      // Taken anew after each resize, since an earlier span would still describe the array before
      // it grew. Block w starts at 11 * w, so w = 2 fills 22 to 32.
      auto d = preamble.data<double>();
      for (int k = 0; k < 11; ++k) d[size_t(11 * w + k)] = k;
    }
    benchmark::DoNotOptimize(preamble);
  }
}
BENCHMARK(AppendPreambleBlocks);

}  // namespace

BENCHMARK_MAIN();
