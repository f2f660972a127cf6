/*
 * Asks portmappers by UDP for a service's TCP port and lists the hosts that name one. The
 * destinations from broadcastDestinations() go to discoverCoreChannels(), which sends them one
 * shared message from request() and passes each datagram that comes back to portOfReply(). A
 * random transaction id links question and answers. The search itself reads no settings, so its
 * caller has to consult broadcastEnabled() and pass in the wait.
 */
#include "platform/io/vxi11/vxi11_discovery.h"

#include "platform/io/io_error.h"
#include "platform/io/settings_keys.h"
#include "platform/settings/settings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

namespace norvik::io::vxi11 {

namespace {

const QString kAppKey = QString::fromLatin1(kIoSettingsKey);
const QString kSection = QStringLiteral("LAN Search");

constexpr uint32_t kCall = 0, kReply = 1, kRpcVersion = 2, kAccepted = 0, kSuccess = 0;
constexpr uint32_t kPortmapper = 100000, kPortmapperVersion = 2, kGetPort = 3;
constexpr uint32_t kCoreChannel = 0x0607AF, kCoreVersion = 1, kTcp = 6;
constexpr size_t kMaxAnswers = 1024;

void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// GETPORT(core channel, version 1, TCP) of the portmapper, as one datagram.
std::vector<uint8_t> request(uint32_t xid) {
  std::vector<uint8_t> m;
  // Fourteen words, 56 bytes: six of call header, then an empty credential and an empty verifier
  // (flavor 0, length 0 each), then the four GETPORT arguments, whose port field is 0 in a query.
  for (uint32_t v : {xid, kCall, kRpcVersion, kPortmapper, kPortmapperVersion, kGetPort, 0u, 0u, 0u,
                     0u, kCoreChannel, kCoreVersion, kTcp, 0u})
    put32(m, v);
  return m;
}

}  // namespace

uint32_t portOfReply(const uint8_t *p, size_t n, uint32_t xid) {
  if (n < 24 || get32(p) != xid || get32(p + 4) != kReply || get32(p + 8) != kAccepted) return 0;
  const uint32_t verifierLength = get32(p + 16);
  if (verifierLength > 400) return 0;
  // The verifier is padded to a multiple of four. A length of 5 takes 8 bytes, so the accept
  // status is at 28, the port at 32, and the reply needs at least 36 bytes.
  const size_t at = 20 + ((size_t(verifierLength) + 3) & ~size_t(3));
  if (n < at + 8 || get32(p + at) != kSuccess) return 0;
  const uint32_t port = get32(p + at + 4);
  // A portmapper answers 0 for a program that is not registered, so that case and a malformed
  // reply look the same to the caller.
  return port <= 65535 ? port : 0;
}

bool broadcastEnabled() {
  const QString v = settings::getSetting(kAppKey, kSection, QStringLiteral("Broadcast")).trimmed();
  return v == u"1" || v.compare(u"True", Qt::CaseInsensitive) == 0;
}

int broadcastWaitMs() {
  bool ok = false;
  const int v =
      settings::getSetting(kAppKey, kSection, QStringLiteral("Wait")).trimmed().toInt(&ok);
  // A setting of 50 gives 100 and 20000 gives 10000; text that is no number gives 1000.
  return ok ? std::clamp(v, 100, 10000) : 1000;
}

std::vector<sockaddr_in> broadcastDestinations() {
  std::vector<sockaddr_in> out;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs *i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
        !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
      continue;
    sockaddr_in d{};
    std::memcpy(&d, i->ifa_broadaddr, sizeof d);
    d.sin_family = AF_INET;
    d.sin_port = htons(111);
    // Two interfaces on one network share a broadcast address; sending to it once is enough.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const sockaddr_in &o) {
      return o.sin_addr.s_addr == d.sin_addr.s_addr;
    });
    if (!seen) out.push_back(d);
  }
  ::freeifaddrs(list);
  return out;
}

QStringList discoverCoreChannels(const std::vector<sockaddr_in> &destinations, int waitMs) {
  if (destinations.empty()) return {};
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(QStringLiteral("Cannot search the LAN: %1").arg(systemText(errno)));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  const uint32_t xid = QRandomGenerator::system()->generate();
  const std::vector<uint8_t> message = request(xid);
  for (const sockaddr_in &d : destinations) {
    // A destination that cannot be reached is passed over; the others still answer.
    ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr *>(&d),
             sizeof d);
  }

  std::set<uint32_t> hosts;  // host byte order, for an ascending list
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  uint8_t buf[1024];
  while (hosts.size() < kMaxAnswers) {
    // Rounded up, so that a remaining fraction of a millisecond still waits 1 ms instead of
    // counting as expired.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left));
    // The time left is worked out anew after a signal, so interruptions do not lengthen the
    // search.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // One wake-up may stand for several datagrams. The socket is non-blocking, so this drains the
    // queue until recvfrom fails and then returns to poll.
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
      if (n < 0) break;
      // The port only proves that the service is there; the host is taken from the datagram's
      // source address.
      if (from.sin_family == AF_INET && portOfReply(buf, size_t(n), xid) != 0)
        hosts.insert(ntohl(from.sin_addr.s_addr));
    }
  }
  ::close(fd);

  QStringList out;
  for (uint32_t h : hosts) {
    in_addr a{htonl(h)};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &a, text, sizeof text)) out << QString::fromLatin1(text);
  }
  return out;
}

}  // namespace norvik::io::vxi11
