// Number texts as the waveform writers use them: one text per sample, a million samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/runtime/runtime.h"

namespace {

// Measures the cost per sample of turning doubles into text, of reading them back, and of
// converting a finished text with toAnsi. The number benchmarks share one vector of kCount
// samples, built on first use and fetched before timing starts, so its cost stays out of the
// results. Some loops make a separate string per value, while the append loops write a whole
// file's text into one buffer reused by every pass.
constexpr int kCount = 1000000;

// Scaled samples of a sine capture: the values a waveform file holds.
const std::vector<double> &samples() {
  static const std::vector<double> v = [] {
    std::vector<double> s(kCount);
    // The i % 7 term keeps neighbouring values apart where the sine barely moves: i = 8 gives
    // about 0.0000984 + 0.00001 = 0.0001084, while i = 0 gives exactly 0.
    for (int i = 0; i < kCount; ++i) s[size_t(i)] = 0.0123 * std::sin(i * 0.001) + (i % 7) * 1e-5;
    return s;
  }();
  return v;
}

// Puts a default-constructed Regional in force, so that a benchmark calling this does not depend
// on which others ran before it.
void setUs() { norvik::rt::setRegional(norvik::rt::Regional{}); }

// An output text whose memory is already touched, so that page faults of the first pass do not
// count as formatting time.
QString warmText(qsizetype chars) {
  QString s(chars, u' ');
  s.resize(0);  // keeps the capacity
  return s;
}

void BM_NumberText(benchmark::State &state) {
  setUs();
  const auto &v = samples();
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize(norvik::rt::numberText(x));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_NumberText)->Unit(benchmark::kMillisecond);

void BM_AppendNumberText(benchmark::State &state) {
  setUs();
  const auto &v = samples();
  // Room for 24 UTF-16 units per sample, line feed included; a longer average would make the
  // string grow inside the timed loop.
  QString out = warmText(qsizetype(kCount) * 24);
  for (auto _ : state) {
    // Without this, each pass would append to the previous pass's text and outgrow the reserved
    // room.
    out.resize(0);
    for (double x : v) {
      norvik::rt::appendNumberText(out, x);
      out += u'\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AppendNumberText)->Unit(benchmark::kMillisecond);

void BM_Str(benchmark::State &state) {
  const auto &v = samples();
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize(norvik::rt::str(x));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Str)->Unit(benchmark::kMillisecond);

void BM_FormatScientific(benchmark::State &state) {
  setUs();
  const auto &v = samples();
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize(norvik::rt::Format(x, u"0.00000000E-00"));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FormatScientific)->Unit(benchmark::kMillisecond);

void BM_NumberPatternAppend(benchmark::State &state) {
  setUs();
  const auto &v = samples();
  // Both patterns are built once, outside the timed loop, whereas BM_FormatScientific hands over
  // its pattern text with each value.
  const norvik::rt::NumberPattern x(u"0.00000000E-00");
  const norvik::rt::NumberPattern y(u"0.000E-00");
  // A line such as 1.23456789E-05, tab, -4.567E-01, line feed takes 14 + 1 + 10 + 1 = 26 units,
  // within the 32 reserved.
  QString out = warmText(qsizetype(kCount) * 32);
  for (auto _ : state) {
    out.resize(0);
    for (size_t i = 0; i < v.size(); ++i) {
      x.appendTo(out, double(i) * 1e-6);
      out += u'\t';
      y.appendTo(out, v[i]);
      out += u'\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_NumberPatternAppend)->Unit(benchmark::kMillisecond);

void BM_Val(benchmark::State &state) {
  const auto &v = samples();
  std::vector<QString> texts;
  texts.reserve(v.size());
  // The texts are made by str before timing, so the loop measures val alone.
  for (double x : v) texts.push_back(norvik::rt::str(x));
  for (auto _ : state) {
    for (const QString &t : texts) benchmark::DoNotOptimize(norvik::rt::val(t));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Val)->Unit(benchmark::kMillisecond);

void BM_ToAnsi(benchmark::State &state) {
  QString text;
  for (int i = 0; i < 100000; ++i) text += QStringLiteral("1.23456789E-05\t-4.567E-01\r\n");
  for (auto _ : state) benchmark::DoNotOptimize(norvik::rt::toAnsi(text));
  // Counts UTF-16 units, not bytes of memory: 27 per line times 100000 lines is 2.7 million per
  // pass.
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ToAnsi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
