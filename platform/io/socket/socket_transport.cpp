#include "platform/io/socket/socket_transport.h"

#include "platform/io/io_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace norvik::io {

int pollTimeout(Clock::time_point until) {
  if (until == Clock::time_point::max()) return -1;
  const auto now = Clock::now();
  if (until <= now) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
  const long long ms = (us + 999) / 1000;
  return ms > 1000000000LL ? 1000000000 : int(ms);
}

namespace {

// Waits for `events` on fd until `until`; false when time ran out.
bool waitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, pollTimeout(until));
    if (r > 0) return true;
    if (r == 0) {
      if (until != Clock::time_point::max() && Clock::now() >= until) return false;
      continue;
    }
    if (errno != EINTR)
      fail(QStringLiteral("Waiting on the connection failed: %1").arg(systemText(errno)));
  }
}

// The kernel keeps a socket's receive time-out in ticks (up to 10 ms each) and its timer may
// fire up to an eighth of the time-out late.
constexpr long long kTickMs = 10;
// Shorter waits are left to poll(): a receive time-out that fits them would be set anew for
// almost every read.
constexpr long long kShortestTimeoutWaitMs = 30;

long long msLeft(Clock::time_point until) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
}

}  // namespace

bool Receiver::fits(Clock::time_point until) const {
  if (until == Clock::time_point::max()) return timeoutMs_ == 0;
  if (timeoutMs_ == 0) return false;
  const long long left = msLeft(until);
  // It ends before the deadline, however late its timer fires, and covers at least half the
  // time left (poll() rarely has to take over).
  return timeoutMs_ * 9 <= (left - kTickMs) * 8 && timeoutMs_ * 2 >= left;
}

bool Receiver::arm(Clock::time_point until) {
  long long want = 0;
  if (until != Clock::time_point::max()) {
    const long long left = msLeft(until);
    if (left < kShortestTimeoutWaitMs) return false;
    // Three quarters of what fits: it keeps fitting the next reads under the same time-out.
    want = (left - kTickMs) * 3 / 4;
    // A shorter one replaces the one kept (0: none, the longest) only at the second wait in a
    // row that it does not fit: a single short wait (for the line end after a block, a quiet
    // gap) is left to poll(), and the time-out of the session's reads stays.
    if ((timeoutMs_ == 0 || want < timeoutMs_) && ++misses_ < 2) return false;
  }
  timeval tv{};
  tv.tv_sec = time_t(want / 1000);
  tv.tv_usec = suseconds_t(want % 1000 * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  timeoutMs_ = long(want);
  misses_ = 0;
  return true;
}

ssize_t Receiver::receive(std::span<uint8_t> dest, Clock::time_point until) {
  // Waiting in recv() when the time-out set last fits; else a look at what is there, then a
  // wait in recv() under a time-out set for this read; poll() for the time left after that.
  enum class Step { Wait, Look, Poll };
  Step step = Step::Look;
  if (fits(until)) {
    step = Step::Wait;
    misses_ = 0;
  }
  for (;;) {
    const ssize_t r = ::recv(fd_, dest.data(), dest.size(), step == Step::Wait ? 0 : MSG_DONTWAIT);
    if (r >= 0) return r;
    if (errno == EINTR) {
      // A signal ends the wait in recv() early; the next one must still end in time.
      if (step == Step::Wait && !fits(until)) step = Step::Look;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (until != Clock::time_point::max() && Clock::now() >= until) return kTimedOut;
    if (step == Step::Look && arm(until)) {
      step = Step::Wait;
      continue;
    }
    step = Step::Poll;
    if (!waitFor(fd_, POLLIN, until)) return kTimedOut;
  }
}

std::unique_ptr<SocketTransport> SocketTransport::connect(const QString &host, uint16_t port,
                                                          Clock::time_point until) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  const QByteArray h = host.toUtf8();
  const QByteArray service = QByteArray::number(port);
  const int g = ::getaddrinfo(h.constData(), service.constData(), &hints, &list);
  if (g != 0 || !list)
    fail(QStringLiteral("Cannot find host \"%1\": %2")
             .arg(host, QString::fromLocal8Bit(gai_strerror(g))));
  std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(list, ::freeaddrinfo);

  QString lastError;
  bool timedOut = false;
  for (addrinfo *ai = list; ai; ai = ai->ai_next) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = systemText(errno);
      continue;
    }
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      if (!waitFor(fd, POLLOUT, until)) {
        ::close(fd);
        timedOut = true;
        lastError = QStringLiteral("no answer");
        break;
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        errno = err;
        r = -1;
      } else {
        r = 0;
      }
    }
    if (r != 0) {
      lastError = systemText(errno);
      ::close(fd);
      continue;
    }
    // Blocking from now on: reads wait in recv() (Receiver); writes ask not to wait.
    int off = 0;
    ::ioctl(fd, FIONBIO, &off);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return std::unique_ptr<SocketTransport>(new SocketTransport(fd, host, port));
  }
  const QString msg =
      QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(lastError);
  if (timedOut) failTimeout(msg);
  fail(msg);
}

SocketTransport::~SocketTransport() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketTransport::requireOpen() const {
  if (fd_ < 0)
    fail(QStringLiteral("The connection to %1 could not be opened anew after a failed read")
             .arg(peer_));
}

bool SocketTransport::reconnect(Clock::time_point until) {
  // A connection the instrument closed stays closed (nothing more can arrive on it): the
  // session is lost with it, and its next write says so.
  if (closedByPeer_) return true;
  // The old connection goes first: an instrument may serve one connection at a time.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::unique_ptr<SocketTransport> fresh = connect(host_, port_, until);
  fd_ = std::exchange(fresh->fd_, -1);
  receiver_ = Receiver(fd_);
  return true;
}

Transport::Chunk SocketTransport::read(std::span<uint8_t> dest, Clock::time_point until) {
  requireOpen();
  const ssize_t r = receiver_.receive(dest, until);
  if (r > 0) return {size_t(r), false};
  if (r == Receiver::kTimedOut) return {};
  if (r == 0 || errno == ECONNRESET) {
    closedByPeer_ = true;
    fail(QStringLiteral("The instrument at %1 closed the connection").arg(peer_));
  }
  fail(QStringLiteral("Reading from %1 failed: %2").arg(peer_, systemText(errno)));
}

void SocketTransport::write(std::span<const uint8_t> data, bool, Clock::time_point until) {
  requireOpen();
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t r =
        ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd_, POLLOUT, until))
        failTimeout(QStringLiteral("Timeout occurred while writing to %1").arg(peer_));
      continue;
    }
    if (errno == EPIPE || errno == ECONNRESET)
      fail(QStringLiteral("The instrument at %1 closed the connection").arg(peer_));
    fail(QStringLiteral("Writing to %1 failed: %2").arg(peer_, systemText(errno)));
  }
}

size_t SocketTransport::readAvailable(std::span<uint8_t> dest) {
  if (fd_ < 0) return 0;
  for (;;) {
    const ssize_t r = ::recv(fd_, dest.data(), dest.size(), MSG_DONTWAIT);
    if (r > 0) return size_t(r);
    if (r < 0 && errno == EINTR) continue;
    return 0;
  }
}

void SocketTransport::clear(Clock::time_point) {
  uint8_t scratch[65536];
  while (readAvailable(scratch) > 0) {}
}

}  // namespace norvik::io
