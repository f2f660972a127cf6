// Reading large WORD blocks over loopback through the library, beside a plain socket read of
// the same bytes from the same simulated instrument; and "*IDN?" round trips, beside a plain C
// client asking the same instrument. The ...Vs... benchmarks time both sides in alternation and
// give the library's speed as a share of the plain one (scripts/bench prints it by its target).
// The process keeps glibc's default malloc settings, as a program using the library would.
#include "platform/io/interfaces.h"
#include "platform/io/manager.h"
#include "testing/sim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace norvik;

namespace {

sim::LoopbackInstrument &scope() {
  static sim::LoopbackInstrument s;
  static bool configured = [] {
    s.instrument->set("maxpoints", "40000000");
    return true;
  }();
  (void)configured;
  return s;
}

QByteArray pointsCommand(int64_t bytes) {
  return ":WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;:WAV:POIN " + QByteArray::number(bytes / 2) +
         "\n";
}

// A plain TCP client of the simulated instrument, written as a C program would.
int plainConnect() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(scope().port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool sendAll(int fd, const char *p, size_t n) {
  while (n) {
    const ssize_t r = ::send(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// One ":WAV:DATA?" reply of `total` bytes (header, block, line feed) into a fresh array.
bool plainBlock(int fd, size_t total) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[total]);
  if (!sendAll(fd, ":WAV:DATA?\n", 11)) return false;
  size_t got = 0;
  while (got < total) {
    const ssize_t r = ::recv(fd, buffer.get() + got, total - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  benchmark::DoNotOptimize(buffer.get());
  return true;
}

size_t replyBytes(int64_t bytes) {
  return 2 + size_t(QByteArray::number(bytes).size()) + size_t(bytes) + 1;
}

void PlainSocketRead(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  const int fd = plainConnect();
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  const QByteArray setup = pointsCommand(bytes);
  sendAll(fd, setup.constData(), size_t(setup.size()));
  const size_t total = replyBytes(bytes);
  plainBlock(fd, total);  // untimed: the instrument makes its data first
  for (auto _ : state)
    if (!plainBlock(fd, total)) {
      state.SkipWithError("recv failed");
      break;
    }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * bytes);
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration reads the block once by a plain recv loop and once through a session, each
// into a fresh array; vs_recv is the plain loop's time over the session's.
void SessionVsRecv(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  const int fd = plainConnect();
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  const QByteArray setup = pointsCommand(bytes);
  sendAll(fd, setup.constData(), size_t(setup.size()));
  const size_t total = replyBytes(bytes);
  plainBlock(fd, total);
  auto session = io::Manager::instance().open(scope().address(), 20000);
  session->output(QByteArrayView(setup.chopped(1)));
  session->output(QByteArrayView(":WAV:DATA?"));
  session->enterBlock();
  double plain = 0, library = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool ok = plainBlock(fd, total);
    plain += since(start);
    start = Clock::now();
    session->output(QByteArrayView(":WAV:DATA?"));
    QByteArray data = session->enterBlock();
    benchmark::DoNotOptimize(data.data());
    library += since(start);
    if (!ok || data.size() != bytes) {
      state.SkipWithError("short block");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * bytes * 2);
  if (library > 0) state.counters["vs_recv"] = plain / library;
}

// "*IDN?" and its line as a plain C client reads it.
bool plainIdn(int fd) {
  char reply[512];
  if (!sendAll(fd, "*IDN?\n", 6)) return false;
  size_t got = 0;
  while (got < sizeof reply) {
    const ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
    if (reply[got - 1] == '\n') return true;
  }
  return false;
}

// Batches of round trips by the plain client and through a session, in alternation;
// vs_c_client is the plain client's time over the session's.
void IdnVsPlainClient(benchmark::State &state) {
  constexpr int kBatch = 200;
  const int fd = plainConnect();
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  auto session = io::Manager::instance().open(scope().address(), 5000);
  double plain = 0, library = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    bool ok = true;
    for (int i = 0; i < kBatch; ++i) ok = plainIdn(fd) && ok;
    plain += since(start);
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      QString idn = session->query(u"*IDN?");
      benchmark::DoNotOptimize(idn);
    }
    library += since(start);
    if (!ok) {
      state.SkipWithError("plain client failed");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
  if (library > 0) state.counters["vs_c_client"] = plain / library;
}

// The path of the add-ins: a session object, Output and Enter "I2BE" into an Integer array.
void LibraryBlockWordsI2BE(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  ComPtr<io::IIO> session = io::openSession(scope().address());
  session->setTimeout(20000);
  session->output(Variant(QString::fromLatin1(pointsCommand(bytes).chopped(1))));
  Variant words;
  session->output(Variant(":WAV:DATA?"));
  session->enter(words, QStringLiteral("I2BE"));  // untimed: the instrument makes its data
  for (auto _ : state) {
    session->output(Variant(":WAV:DATA?"));
    words = Variant();
    session->enter(words, QStringLiteral("I2BE"));
    if (words.array().size() != size_t(bytes / 2)) state.SkipWithError("short block");
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void LibraryBlockBytesI1(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  auto session = io::Manager::instance().open(scope().address(), 20000);
  session->output(QByteArrayView(pointsCommand(bytes).chopped(1)));
  session->output(QByteArrayView(":WAV:DATA?"));
  session->enterBlock();  // untimed: the instrument makes its data
  for (auto _ : state) {
    session->output(QByteArrayView(":WAV:DATA?"));
    QByteArray data = session->enterBlock();
    if (data.size() != bytes) state.SkipWithError("short block");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void IdnRoundTrips(benchmark::State &state) {
  auto session = io::Manager::instance().open(scope().address(), 5000);
  for (auto _ : state) {
    QString idn = session->query(u"*IDN?");
    benchmark::DoNotOptimize(idn);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int64_t MiB = 1 << 20;

}  // namespace

BENCHMARK(PlainSocketRead)
    ->Arg(1 * MiB)
    ->Arg(16 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LibraryBlockWordsI2BE)
    ->Arg(1 * MiB)
    ->Arg(16 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LibraryBlockBytesI1)
    ->Arg(1 * MiB)
    ->Arg(16 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(IdnRoundTrips)->UseRealTime();
BENCHMARK(SessionVsRecv)
    ->Arg(1 * MiB)
    ->Arg(16 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(IdnVsPlainClient)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
