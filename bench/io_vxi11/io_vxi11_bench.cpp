// WORD blocks of 1, 4 and 16 MiB read through a session over VXI-11 from the simulated VXI-11
// instrument, beside the same blocks read through a session over the raw socket transport.
// Vxi11VsRawSocket times both in alternation; vs_raw_socket is the raw socket's time over
// VXI-11's (targets: 0.7 at 1 MiB, 0.9 from 4 MiB).
#include "platform/io/manager.h"
#include "testing/vxi11-sim/vxi11_server.h"
#include "testing/sim/server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace norvik;

namespace {

constexpr int64_t kBytes = 16 << 20;
using Clock = std::chrono::steady_clock;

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

void prepare(io::Session &s, int64_t bytes) {
  s.output(":WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;:WAV:POIN " + QByteArray::number(bytes / 2));
  s.output(QByteArrayView(":WAV:DATA?"));
  s.enterBlock();  // untimed: the instrument makes its data first
}

// Seconds for one block; false in `ok` when it came short.
double timedBlock(io::Session &s, int64_t bytes, bool &ok) {
  const auto start = Clock::now();
  s.output(QByteArrayView(":WAV:DATA?"));
  const QByteArray b = s.enterBlock();
  benchmark::DoNotOptimize(b.constData());
  ok = ok && b.size() == bytes;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Vxi11VsRawSocket(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  sim::Server rawServer;
  const uint16_t port = rawServer.listen(makeScope());
  auto raw = io::Manager::instance().open(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port),
                                          20000);
  sim::Vxi11Server vxiServer(makeScope());
  auto vxi = io::Manager::instance().open(vxiServer.address(), 20000);
  prepare(*raw, bytes);
  prepare(*vxi, bytes);
  double rawSeconds = 0, vxiSeconds = 0;
  for (auto _ : state) {
    bool ok = true;
    rawSeconds += timedBlock(*raw, bytes, ok);
    vxiSeconds += timedBlock(*vxi, bytes, ok);
    if (!ok) {
      state.SkipWithError("short block");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes * 2);
  if (vxiSeconds > 0) state.counters["vs_raw_socket"] = rawSeconds / vxiSeconds;
}

}  // namespace

BENCHMARK(Vxi11VsRawSocket)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RawSocketBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vxi11Block)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
