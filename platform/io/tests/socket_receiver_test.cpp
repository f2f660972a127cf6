// Reads of the raw socket transport wait in recv() under a receive time-out kept from one read
// to the next. Each wait must still end at its own deadline: after it, and within a tenth more,
// whatever time-out the socket kept from an earlier, longer or shorter, wait.
#include "platform/io/socket/socket_transport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace norvik::io;
using std::chrono::milliseconds;

namespace {

// Scheduling on a busy test machine (and AddressSanitizer) on top of the tenth.
constexpr long long kAllowanceMs = 100;

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

}  // namespace

TEST(SocketReceiver, SilentWaitsEndAtTheirOwnDeadline) {
  SocketPair p;
  Receiver r(p.fd[0]);
  uint8_t buf[64];
  // Long after short after long: a kept time-out too long for the next wait must not be used,
  // one too short makes poll() wait out the rest.
  for (long long ms : {1000, 40, 300, 1000, 35, 20}) {
    SCOPED_TRACE(ms);
    const auto start = Clock::now();
    EXPECT_EQ(r.receive(buf, start + milliseconds(ms)), Receiver::kTimedOut);
    const long long took = msSince(start);
    EXPECT_GE(took, ms);
    EXPECT_LE(took, ms + ms / 10 + kAllowanceMs);
  }
}

TEST(SocketReceiver, BytesArrivingDuringTheWaitEndItAtOnce) {
  SocketPair p;
  Receiver r(p.fd[0]);
  uint8_t buf[64];
  for (bool limited : {true, false, true}) {
    SCOPED_TRACE(limited);
    std::thread peer([&] {
      std::this_thread::sleep_for(milliseconds(30));
      EXPECT_EQ(::write(p.fd[1], "0,0,MSO\n", 8), 8);
    });
    const auto start = Clock::now();
    const ssize_t n =
        r.receive(buf, limited ? start + milliseconds(5000) : Clock::time_point::max());
    const long long took = msSince(start);
    peer.join();
    ASSERT_EQ(n, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8), "0,0,MSO\n");
    EXPECT_LT(took, 2500);
  }
  // Bytes already there; then the peer closes.
  ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
  EXPECT_EQ(r.receive(buf, Clock::now()), 1);
  ::close(p.fd[1]);
  p.fd[1] = -1;
  EXPECT_EQ(r.receive(buf, Clock::now() + milliseconds(1000)), 0);
}
