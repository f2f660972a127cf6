// Reading large WORD blocks over loopback through the library, beside a plain socket read of
// the same bytes from the same simulated instrument; and "*IDN?" round trips per second.
#include "platform/io/interfaces.h"
#include "platform/io/manager.h"
#include "testing/sim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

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

void PlainSocketRead(benchmark::State &state) {
  const int64_t bytes = state.range(0);
  auto &s = scope();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(s.port);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const QByteArray setup = pointsCommand(bytes);
  ::send(fd, setup.constData(), size_t(setup.size()), 0);
  const QByteArray digits = QByteArray::number(bytes);
  const size_t total = 2 + size_t(digits.size()) + size_t(bytes) + 1;
  std::unique_ptr<uint8_t[]> warm(new uint8_t[total]);
  // One untimed transfer lets the instrument make its data first.
  {
    ::send(fd, ":WAV:DATA?\n", 11, 0);
    size_t got = 0;
    while (got < total) {
      const ssize_t r = ::recv(fd, warm.get() + got, total - got, 0);
      if (r <= 0) break;
      got += size_t(r);
    }
  }
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[total]);
    ::send(fd, ":WAV:DATA?\n", 11, 0);
    size_t got = 0;
    while (got < total) {
      const ssize_t r = ::recv(fd, buffer.get() + got, total - got, 0);
      if (r <= 0) {
        state.SkipWithError("recv failed");
        break;
      }
      got += size_t(r);
    }
    benchmark::DoNotOptimize(buffer.get());
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * bytes);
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

// Both reads write into a fresh array each time. glibc decides by its own history whether such
// an array comes from reused heap pages or from fresh ones (a page fault each 4 KiB), which would
// make the comparison about the allocator; serving large arrays from the heap makes it equal.
int main(int argc, char **argv) {
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1024 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
