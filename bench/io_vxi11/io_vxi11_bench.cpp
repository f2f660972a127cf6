// A 16 MiB WORD block read through a session over VXI-11 from the simulated VXI-11
// instrument, beside the same block read through a session over the raw socket transport
// (target: VXI-11 at half the raw socket's rate or better).
#include "platform/io/manager.h"
#include "platform/io/vxi11/sim/vxi11_server.h"
#include "testing/sim/server.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace norvik;

namespace {

constexpr int64_t kBytes = 16 << 20;

std::shared_ptr<sim::Instrument> makeScope() {
  auto in = std::make_shared<sim::Instrument>(sim::profile("scope"));
  in->set("maxpoints", "40000000");
  return in;
}

void readBlocks(benchmark::State &state, io::Session &s) {
  s.output(":WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;:WAV:POIN " + QByteArray::number(kBytes / 2));
  s.output(QByteArrayView(":WAV:DATA?"));
  s.enterBlock();  // untimed: the instrument makes its data first
  for (auto _ : state) {
    s.output(QByteArrayView(":WAV:DATA?"));
    const QByteArray b = s.enterBlock();
    if (b.size() != kBytes) state.SkipWithError("short block");
    benchmark::DoNotOptimize(b.constData());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void RawSocketBlock(benchmark::State &state) {
  auto in = makeScope();
  sim::Server server;
  const uint16_t port = server.listen(in);
  auto s = io::Manager::instance().open(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port),
                                        20000);
  readBlocks(state, *s);
}

void Vxi11Block(benchmark::State &state) {
  sim::Vxi11Server server(makeScope());
  auto s = io::Manager::instance().open(server.address(), 20000);
  readBlocks(state, *s);
}

}  // namespace

BENCHMARK(RawSocketBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vxi11Block)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
