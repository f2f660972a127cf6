// What a large block read costs in memory: a block of 16 or 48 MiB read through a session
// allocates the block once, at its exact size, plus a small constant (no capacity rounded up to the next power
// of two, no second buffer).
//
// The allocations of the reading thread are counted through the sanitizer's allocation hooks
// when the program runs under AddressSanitizer (peak of what is held at once); otherwise through
// mallinfo2 (what is held after the read). The server thread sends from a buffer made before the
// count starts, so it allocates nothing meanwhile.
#include "platform/io/manager.h"
#include "platform/io/session.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                              void (*)(const volatile void *))
    __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void *) __attribute__((weak));
}

using namespace norvik;

namespace {

constexpr size_t kBlock = size_t(16) << 20;
constexpr size_t kAllowance = size_t(256) << 10;

// Bytes held by the counting thread since start(), and their peak.
thread_local bool tCounting = false;
thread_local long long tHeld = 0;
thread_local long long tPeak = 0;

void onMalloc(const volatile void *, size_t n) {
  if (!tCounting) return;
  tHeld += static_cast<long long>(n);
  if (tHeld > tPeak) tPeak = tHeld;
}

void onFree(const volatile void *p) {
  if (tCounting && p) tHeld -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}

bool hooksInstalled() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                __sanitizer_get_allocated_size &&
                                __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  return installed;
}

size_t mallocHeld() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Counts the bytes that f() allocates and keeps, or (with hooks) the most it held at once.
template <class F>
size_t allocatedBy(F &&f) {
  if (hooksInstalled()) {
    tHeld = tPeak = 0;
    tCounting = true;
    f();
    tCounting = false;
    return size_t(tPeak);
  }
  const size_t before = mallocHeld();
  f();
  const size_t after = mallocHeld();
  return after > before ? after - before : 0;
}

// One connection: each line received is answered with the same block of `size` bytes (eight
// digits).
class BlockServer {
 public:
  explicit BlockServer(size_t size)
      : reply_("#8" + QByteArray::number(qulonglong(size)) + QByteArray(qsizetype(size), 'x')) {
    reply_ += '\n';
    for (size_t i = 0; i < size; i += 4096) reply_[qsizetype(10 + i)] = char(i >> 12);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(listener_, reinterpret_cast<sockaddr *>(&sa), len);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~BlockServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    if (conn_ >= 0) ::close(conn_);
  }
  QString address() const { return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port_); }
  const QByteArray &reply() const { return reply_; }

 private:
  void serve() {
    conn_ = ::accept(listener_, nullptr, nullptr);
    if (conn_ < 0) return;
    char c;
    while (::recv(conn_, &c, 1, 0) == 1) {
      if (c != '\n') continue;
      size_t sent = 0;
      while (sent < size_t(reply_.size())) {
        const ssize_t r =
            ::send(conn_, reply_.constData() + sent, size_t(reply_.size()) - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += size_t(r);
      }
    }
  }

  QByteArray reply_;
  int listener_ = -1;
  std::atomic<int> conn_{-1};
  uint16_t port_ = 0;
  std::thread thread_;
};

class SessionBlockMemory : public ::testing::TestWithParam<size_t> {};

TEST_P(SessionBlockMemory, IsAllocatedOnceAtTheBlocksSize) {
  const size_t size = GetParam();
  BlockServer server(size);
  auto session = io::Manager::instance().open(server.address(), 10000);
  session->output(QByteArrayView("DATA?"));  // the connection's own buffers are made here
  (void)session->enterBlock();

  QByteArray block;
  const size_t asBlock = allocatedBy([&] {
    session->output(QByteArrayView("DATA?"));
    block = session->enterBlock();
  });
  ASSERT_EQ(size_t(block.size()), size);
  EXPECT_EQ(block.mid(4096 * 5, 1), server.reply().mid(10 + 4096 * 5, 1));
  EXPECT_GE(asBlock, size);
  EXPECT_LE(asBlock, size + kAllowance) << "the block read allocated " << asBlock << " bytes";
  block = QByteArray();

  // The same reply read as a whole message (header, data and line end) into the read buffer.
  QByteArray message;
  const size_t asMessage = allocatedBy([&] {
    session->output(QByteArrayView("DATA?"));
    message = session->readMessage();
  });
  ASSERT_EQ(message, server.reply());
  EXPECT_LE(asMessage, size + kAllowance) << "the message read allocated " << asMessage << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SessionBlockMemory,
                         ::testing::Values(size_t(16) << 20, size_t(48) << 20),
                         [](const auto &info) { return std::to_string(info.param >> 20) + "MiB"; });

// Peak resident memory of the process in KiB (VmHWM), after it was reset to what is resident now.
long residentPeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

bool resetResidentPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return bool(clear.flush());
}

// A word block that declares 16 MiB but stops after 4 KiB: the read times out having made
// resident only about what arrived (its destination is not zero-filled ahead of the data).
TEST(SessionMemory, AWordBlockThatStopsEarlyTouchesOnlyWhatArrived) {
  if (!resetResidentPeak()) GTEST_SKIP() << "cannot reset the resident peak here";
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&sa), len), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
  std::atomic<int> conn{-1};
  std::thread server([&] {
    conn = ::accept(listener, nullptr, nullptr);
    char c;
    while (conn >= 0 && ::recv(conn, &c, 1, 0) == 1) {
      if (c != '\n') continue;
      const QByteArray start =
          "#8" + QByteArray::number(qulonglong(kBlock)) + QByteArray(4096, 'w');
      ::send(conn, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
    }
  });
  {
    auto session = io::Manager::instance().open(
        QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(ntohs(sa.sin_port)), 400);
    session->output(QByteArrayView("DATA?"));
    ASSERT_TRUE(resetResidentPeak());
    const long before = residentPeakKiB();
    EXPECT_ANY_THROW(session->enterBlockInt16BE());
    const long grown = residentPeakKiB() - before;
    // Sanitizer shadow memory for the destination adds up to an eighth of it.
    EXPECT_LT(grown, long(kBlock / 1024 / 2)) << "the read made " << grown << " KiB resident";
  }
  ::shutdown(listener, SHUT_RDWR);
  if (conn >= 0) ::shutdown(conn, SHUT_RDWR);
  server.join();
  ::close(listener);
  if (conn >= 0) ::close(conn);
}

}  // namespace
