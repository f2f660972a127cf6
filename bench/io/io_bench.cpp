// Definite-length blocks and "*IDN?" round trips over loopback through a session, each beside a
// plain C client (bench/common/plain_client.c, reading in the steps that serve it fastest)
// reading the same bytes from the same plain C server process (bench/peers/plain_server.c). Both
// clients run in this process on the same CPUs, in alternation; the server runs on the peer CPUs.
// Counter vs_plain_c is the median over the rounds of the plain client's time over the session's
// (1: as fast as plain C).
//
// Allocation state: the ...VsPlainC block ratios read into a kept buffer on both sides, written
// once before the timing starts, so that the ratio measures the transfer and not the first touch
// of fresh pages (which at 64 MiB costs far more than the transfer and is the same for any
// client). FreshBlockVsPlainC shows that cost: both sides read into freshly allocated memory
// with glibc's default malloc settings, as a program using the library would.
#include "bench/common/peer.h"
#include "bench/common/plain_client.h"
#include "platform/io/manager.h"

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace norvik;
using norvik::bench::Rounds;
using norvik::bench::timed;

namespace {

bench::ServerPeer &server() {
  static bench::ServerPeer s("plain_server", {});
  return s;
}

// Both sides of one ratio: a session and a plain connection to the plain server.
struct Pair {
  std::unique_ptr<io::Session> session;
  int fd = -1;
  std::string error;
  Pair() {
    if (!server().port) {
      error = "the plain server did not start";
      return;
    }
    fd = plain_connect(server().port);
    if (fd < 0) {
      error = "connect failed";
      return;
    }
    session = io::Manager::instance().open(
        QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server().port), 20000);
  }
  ~Pair() {
    if (fd >= 0) ::close(fd);
  }
};

std::string dataCommand(int64_t bytes) { return "DATA? " + std::to_string(bytes); }

size_t replyBytes(int64_t bytes) { return 2 + std::to_string(bytes).size() + size_t(bytes) + 1; }

// The plain side of a block: the command, then the whole known-length reply by a loop of recv
// calls in 16 KiB steps (plain_recv_all).
bool plainBlock(int fd, const std::string &command, void *dest, size_t total) {
  const std::string line = command + '\n';
  return plain_send(fd, line.data(), line.size()) == 0 && plain_recv_all(fd, dest, total) == 0;
}

// The session's side: the command, then the block read into `dest` (swapping `swap`-byte
// elements as it arrives, 0: none).
bool sessionBlock(io::Session &s, const std::string &command, uint8_t *dest, int64_t bytes,
                  int swap) {
  s.output(QByteArrayView(command.data(), qsizetype(command.size())));
  return s.readBlock([&](size_t n) { return n == size_t(bytes) ? dest : nullptr; }, swap) ==
         size_t(bytes);
}

// Blocks into kept buffers on both sides; `swap` 2 reads 16-bit words and swaps them on the
// session's side (the plain side leaves its bytes as sent).
void keptBlocks(benchmark::State &state, int swap) {
  const int64_t bytes = state.range(0);
  Pair p;
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  const std::string command = dataCommand(bytes);
  const size_t total = replyBytes(bytes);
  std::vector<uint8_t> plainBuffer(total, 1), ourBuffer(size_t(bytes), 1);
  // Untimed: the server makes its reply once per size and connection, and both buffers are
  // written through before the first timed round.
  if (!plainBlock(p.fd, command, plainBuffer.data(), total) ||
      !sessionBlock(*p.session, command, ourBuffer.data(), bytes, swap)) {
    state.SkipWithError("the first block failed");
    return;
  }
  Rounds rounds;
  for (auto _ : state) {
    const bool ok = rounds.run(
        [&] {
          return timed(
              [&] { return sessionBlock(*p.session, command, ourBuffer.data(), bytes, swap); });
        },
        [&] {
          return timed([&] { return plainBlock(p.fd, command, plainBuffer.data(), total); });
        });
    if (!ok) {
      state.SkipWithError("a block failed");
      break;
    }
    benchmark::DoNotOptimize(plainBuffer.data());
    benchmark::DoNotOptimize(ourBuffer.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes * 2);
  rounds.report(state, "plain_c");
}

void BlockVsPlainC(benchmark::State &state) { keptBlocks(state, 0); }
void WordsSwappedVsPlainC(benchmark::State &state) { keptBlocks(state, 2); }

// Fresh memory on both sides: the session's enterBlock() and a plain malloc'd buffer.
void FreshBlockVsPlainC(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  Pair p;
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  const std::string command = dataCommand(bytes);
  const QByteArray sessionCommand = QByteArray::fromStdString(command);
  const size_t total = replyBytes(bytes);
  auto plainFresh = [&] {
    void *dest = std::malloc(total);
    const bool ok = dest && plainBlock(p.fd, command, dest, total);
    benchmark::DoNotOptimize(dest);
    std::free(dest);
    return ok;
  };
  auto sessionFresh = [&] {
    p.session->output(QByteArrayView(sessionCommand));
    const QByteArray data = p.session->enterBlock();
    benchmark::DoNotOptimize(data.constData());
    return data.size() == bytes;
  };
  if (!plainFresh() || !sessionFresh()) {
    state.SkipWithError("the first block failed");
    return;
  }
  Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return timed(sessionFresh); }, [&] { return timed(plainFresh); })) {
      state.SkipWithError("a block failed");
      break;
    }
  state.SetBytesProcessed(state.iterations() * bytes * 2);
  rounds.report(state, "plain_c");
}

// Batches of "*IDN?" round trips: the session's query() (the reply as text) and the plain
// client's send and recv of the line.
void IdnVsPlainC(benchmark::State &state) {
  constexpr int kBatch = 200;
  Pair p;
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  char reply[512];
  auto plainBatch = [&] {
    bool ok = true;
    for (int i = 0; i < kBatch; ++i)
      ok = plain_query_line(p.fd, "*IDN?\n", 6, reply, sizeof reply) > 0 && ok;
    return ok;
  };
  auto sessionBatch = [&] {
    bool ok = true;
    for (int i = 0; i < kBatch; ++i) {
      const QString idn = p.session->query(u"*IDN?");
      ok = !idn.isEmpty() && ok;
      benchmark::DoNotOptimize(idn.constData());
    }
    return ok;
  };
  Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return timed(sessionBatch); }, [&] { return timed(plainBatch); })) {
      state.SkipWithError("a round trip failed");
      break;
    }
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
  rounds.report(state, "plain_c");
}

constexpr int64_t MiB = 1 << 20;

}  // namespace

BENCHMARK(BlockVsPlainC)
    ->Arg(1 * MiB)
    ->Arg(16 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(WordsSwappedVsPlainC)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(FreshBlockVsPlainC)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(IdnVsPlainC)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv) { return norvik::bench::runBenchmarks(argc, argv); }
