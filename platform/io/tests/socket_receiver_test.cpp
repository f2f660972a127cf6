// Reads of the raw socket transport wait in recv() under a receive time-out kept from one read
// to the next. Each wait must still end at its own deadline, whatever time-out the socket kept
// from an earlier, longer or shorter, wait: never before it, and never at a kept time-out that
// ends later. The kept time-outs here are minutes long, so a wait that overran its deadline runs
// into the test's time limit instead of passing a guess at how busy the machine is.
#include "platform/io/socket/socket_transport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using namespace norvik::io;
using std::chrono::milliseconds;

namespace {

// Far beyond the test's time limit: a wait kept to it would never end in time.
constexpr auto kFar = std::chrono::minutes(10);

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

// Whether the thread is blocked in a system call that waits for input (recv or poll).
bool waitsForInput(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  if (!(f >> call)) return false;  // "running", or no such thread
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_recvfrom || call == SYS_ppoll;
}

// Writes `bytes` into `fd` once the thread `reader` waits for input, so that the bytes arrive
// during its wait and not before it began.
class WriterOnceWaiting {
 public:
  WriterOnceWaiting(int fd, QByteArray bytes, pid_t reader)
      : thread_([fd, bytes = std::move(bytes), reader] {
          const auto until = Clock::now() + std::chrono::seconds(30);
          while (!waitsForInput(reader) && Clock::now() < until)
            std::this_thread::sleep_for(milliseconds(1));
          EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        }) {}
  ~WriterOnceWaiting() { thread_.join(); }

 private:
  std::thread thread_;
};

long keptTimeoutMs(int fd) {
  timeval tv{};
  socklen_t len = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0) return -1;
  return long(tv.tv_sec) * 1000 + long(tv.tv_usec / 1000);
}

// Waits out a silent receive until `ms` from now; it must time out, and not before its deadline.
void expectSilentWait(Receiver &r, long long ms) {
  SCOPED_TRACE(ms);
  uint8_t buf[64];
  const auto start = Clock::now();
  EXPECT_EQ(r.receive(buf, start + milliseconds(ms)), Receiver::kTimedOut);
  EXPECT_GE(Clock::now() - start, milliseconds(ms));
}

}  // namespace

TEST(SocketReceiver, SilentWaitsEndAtTheirOwnDeadline) {
  {
    // Long after short after long: one too short makes poll() wait out the rest.
    SocketPair p;
    Receiver r(p.fd[0]);
    for (long long ms : {1000, 40, 300, 1000, 35, 20}) expectSilentWait(r, ms);
  }
  // Waits that bytes ended long before their far deadline leave the socket a time-out of
  // minutes; the short waits after them still end at their own deadlines.
  SocketPair p;
  Receiver r(p.fd[0]);
  const pid_t self = pid_t(::gettid());
  uint8_t buf[64];
  for (int i = 0; i < 3; ++i) {
    WriterOnceWaiting writer(p.fd[1], "x", self);
    EXPECT_EQ(r.receive(buf, Clock::now() + kFar), 1);
  }
  ASSERT_GT(keptTimeoutMs(p.fd[0]), 60000) << "the socket keeps the long waits' time-out";
  for (long long ms : {40, 35, 300, 20}) expectSilentWait(r, ms);
}

TEST(SocketReceiver, BytesArrivingDuringTheWaitEndItAtOnce) {
  SocketPair p;
  Receiver r(p.fd[0]);
  const pid_t self = pid_t(::gettid());
  uint8_t buf[64];
  // With a far deadline or none: a wait the bytes did not end would outlast the test.
  for (bool limited : {true, false, true}) {
    SCOPED_TRACE(limited);
    WriterOnceWaiting writer(p.fd[1], "0,0,MSO\n", self);
    const ssize_t n = r.receive(buf, limited ? Clock::now() + kFar : Clock::time_point::max());
    ASSERT_EQ(n, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8), "0,0,MSO\n");
  }
  // Bytes already there; then the peer closes.
  ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
  EXPECT_EQ(r.receive(buf, Clock::now()), 1);
  ::close(p.fd[1]);
  p.fd[1] = -1;
  EXPECT_EQ(r.receive(buf, Clock::now() + milliseconds(1000)), 0);
}
