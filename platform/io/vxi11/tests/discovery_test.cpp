// Broadcast discovery of LAN instruments, on loopback only: a portmapper stand-in on a UDP port
// of 127.0.0.1 answers the request the way the test case asks.
#include "platform/io/vxi11/vxi11_discovery.h"
#include "platform/settings/settings.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace norvik;
using namespace norvik::io;

namespace {

// Checks LAN discovery against a UDP responder on loopback, and the settings that switch the
// broadcast on and bound its wait. Each Answer makes the Portmapper shape its single reply
// differently, and only a well-formed reply with a non-zero port may put the host in the list. The
// responder runs on its own thread and keeps the request in a public field, which the test
// examines once discovery has returned.
enum class Answer { Port, NotRegistered, OtherXid, Truncated, Rejected, Nothing };

// Reads a big-endian word at byte offset i. It does not check bounds, so callers make sure of the
// size first.
uint32_t at(const std::vector<uint8_t> &m, size_t i) {
  return uint32_t(m[i]) << 24 | uint32_t(m[i + 1]) << 16 | uint32_t(m[i + 2]) << 8 |
         uint32_t(m[i + 3]);
}

// Answers the first request it receives on 127.0.0.1 as told, then stops.
class Portmapper {
 public:
  explicit Portmapper(Answer answer) : answer_(answer) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // Binding to port 0 lets the system choose a free port; getsockname then tells which one to
    // send to.
    socklen_t n = sizeof address_;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address_), &n);
    // Started last, because serve() uses the bound socket. A request sent before the thread polls
    // waits in the socket's queue.
    thread_ = std::thread([this] { serve(); });
  }
  ~Portmapper() {
    // The thread still uses the descriptor, so it has to finish before the close.
    thread_.join();
    ::close(fd_);
  }
  sockaddr_in address() const { return address_; }
  std::vector<uint8_t> received;

 private:
  void serve() {
    pollfd p{fd_, POLLIN, 0};
    // The limit of two seconds lets the destructor's join return even if no request ever comes.
    if (::poll(&p, 1, 2000) <= 0) return;
    std::vector<uint8_t> m(512);
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&from), &n);
    if (got < 0) return;
    m.resize(size_t(got));
    // Stored before the answer is chosen, so the request can be checked even in the case that
    // sends nothing back.
    received = m;
    if (answer_ == Answer::Nothing || m.size() < 4) return;
    std::vector<uint8_t> r;
    const auto put = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) r.push_back(uint8_t(v >> s));
    };
    put(answer_ == Answer::OtherXid ? at(m, 0) + 1 : at(m, 0));
    put(1);                                    // reply
    put(answer_ == Answer::Rejected ? 1 : 0);  // accepted
    put(0);                                    // verifier: none, with 4 bytes of body
    // The non-zero length moves what follows: the success word is at byte 24 and the port at 28. A
    // reader that assumed an empty verifier would take the success word, 0, for the port.
    put(4);
    put(0);
    put(0);  // success
    // A portmapper reports an unregistered program as port 0, in a reply that is otherwise a
    // success.
    put(answer_ == Answer::NotRegistered ? 0 : 1024);
    // Cuts the 32-byte reply to 30, so the port word is incomplete.
    if (answer_ == Answer::Truncated) r.resize(r.size() - 2);
    ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr *>(&from), n);
  }
  Answer answer_;
  int fd_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
};

TEST(LanBroadcast, ListsOnlyHostsThatServeTheCoreChannel) {
  const struct {
    Answer answer;
    QStringList expected;
  } cases[] = {
      {Answer::Port, {"127.0.0.1"}}, {Answer::NotRegistered, {}}, {Answer::OtherXid, {}},
      {Answer::Truncated, {}},       {Answer::Rejected, {}},      {Answer::Nothing, {}},
  };
  for (const auto &c : cases) {
    Portmapper pm(c.answer);
    EXPECT_EQ(vxi11::discoverCoreChannels({pm.address()}, 300), c.expected) << int(c.answer);
    // The request asks the portmapper (100000, version 2, GETPORT) for the core channel over TCP.
    ASSERT_EQ(pm.received.size(), 56u);
    // Ten header words and four arguments make 14 * 4 = 56 bytes. The arguments start at byte 40
    // with the program wanted; its protocol is at 48, where 6 is TCP.
    EXPECT_EQ(at(pm.received, 12), 100000u);
    EXPECT_EQ(at(pm.received, 20), 3u);
    EXPECT_EQ(at(pm.received, 40), 0x0607AFu);
    EXPECT_EQ(at(pm.received, 48), 6u);
  }
}

TEST(LanBroadcast, OffUnlessTheUserTurnsItOn) {
  const QString key = QStringLiteral("Quelvar\\QvrIOUtils"), section = QStringLiteral("LAN Search");
  // These defaults show only while nothing is stored under the key, so they are checked before the
  // first save.
  EXPECT_FALSE(vxi11::broadcastEnabled());
  EXPECT_EQ(vxi11::broadcastWaitMs(), 1000);
  settings::saveSetting(key, section, QStringLiteral("Broadcast"), QStringLiteral("1"));
  settings::saveSetting(key, section, QStringLiteral("Wait"), QStringLiteral("999999"));
  EXPECT_TRUE(vxi11::broadcastEnabled());
  // The stored 999999 is limited to 10000 ms.
  EXPECT_EQ(vxi11::broadcastWaitMs(), 10000);
  settings::saveSetting(key, section, QStringLiteral("Broadcast"), QStringLiteral("0"));
  EXPECT_FALSE(vxi11::broadcastEnabled());
}

}  // namespace
