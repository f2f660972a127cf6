// WORD blocks of 1 and 16 MiB over VXI-11 from the simulated VXI-11 instrument
// (testing/vxi11-sim, served by bench/peers/sim_peer in a process of its own on the peer CPUs),
// read through a session and by a plain C VXI-11 client (bench/peers/plain_vxi11_client.c:
// rpcgen's stubs over libtirpc with its buffers sized for the replies, a process on this
// benchmark's CPUs). The instrument caps each read reply at 1 MiB or at 256 KiB (the benchmark's
// second argument), so that a block takes many device_read calls. Both sides read into a kept buffer written before the timing starts,
// in alternation; counter vs_plain_c is the median over the rounds of the plain client's time
// over the session's (1: as fast as the plain client).
#include "bench/common/peer.h"
#include "platform/io/manager.h"
#include "platform/io/vxi11/vxi11_transport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace norvik;
using norvik::bench::Rounds;
using norvik::bench::timed;

namespace {

// The plain client's time for one read, as it measured it itself; -1 when it failed.
double plainRead(bench::Peer &client, const std::string &command, int64_t bytes) {
  if (!client.writeLine("read " + command)) return -1;
  const std::string line = client.readLine();
  char *end = nullptr;
  const double seconds = std::strtod(line.c_str(), &end);
  if (end == line.c_str() ||
      std::strtoll(end, nullptr, 10) != int64_t(bytes) + 3 + int64_t(std::to_string(bytes).size()))
    return -1;
  return seconds;
}

void Vxi11VsPlainC(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  const auto maxReply = std::to_string(state.range(1));
  bench::ServerPeer server("sim_peer", {"vxi11", "scope", maxReply, "maxpoints=40000000"});
  if (!server.port) {
    state.SkipWithError("the simulated VXI-11 instrument did not start");
    return;
  }
  io::vxi11::setCorePort(QStringLiteral("127.0.0.1"), server.port);
  // The whole reply: "#", digit count, digits, data, line feed.
  const int64_t reply = bytes + 3 + int64_t(std::to_string(bytes).size());
  bench::Peer client("plain_vxi11_client",
                     {std::to_string(server.port), std::to_string(reply), maxReply},
                     /*onBenchCpus=*/true);
  if (client.readLine() != "ready") {
    state.SkipWithError("the plain VXI-11 client did not start");
    return;
  }
  auto session =
      io::Manager::instance().open(QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR"), 20000);
  const std::string setup =
      ":WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;:WAV:POIN " + std::to_string(bytes / 2);
  const std::string data = ":WAV:DATA?";
  std::vector<uint8_t> kept(size_t(bytes), 1);
  auto ours = [&] {
    session->output(QByteArrayView(data.data(), qsizetype(data.size())));
    return session->readBlock([&](size_t n) {
      return n == size_t(bytes) ? kept.data() : nullptr;
    }) == size_t(bytes);
  };
  session->output(QByteArrayView(setup.data(), qsizetype(setup.size())));
  client.writeLine("write " + setup);
  // Untimed: the instrument makes its data once.
  if (client.readLine() != "ok" || plainRead(client, data, bytes) < 0 || !ours()) {
    state.SkipWithError("the first block failed");
    return;
  }
  Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return timed(ours); }, [&] { return plainRead(client, data, bytes); })) {
      state.SkipWithError("a block failed");
      break;
    }
  benchmark::DoNotOptimize(kept.data());
  state.SetBytesProcessed(state.iterations() * bytes * 2);
  rounds.report(state, "plain_c");
  io::vxi11::setCorePort(QStringLiteral("127.0.0.1"), 0);
}

}  // namespace

BENCHMARK(Vxi11VsPlainC)
    ->Args({1 << 20, 1 << 20})
    ->Args({16 << 20, 1 << 20})
    ->Args({1 << 20, 256 << 10})
    ->Args({16 << 20, 256 << 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

int main(int argc, char **argv) { return norvik::bench::runBenchmarks(argc, argv); }
