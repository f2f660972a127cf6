#include "platform/io/socket/socket_transport.h"

#include "platform/io/io_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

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
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return std::unique_ptr<SocketTransport>(
        new SocketTransport(fd, QStringLiteral("%1:%2").arg(host).arg(port)));
  }
  const QString msg =
      QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(lastError);
  if (timedOut) failTimeout(msg);
  fail(msg);
}

SocketTransport::~SocketTransport() {
  if (fd_ >= 0) ::close(fd_);
}

Transport::Chunk SocketTransport::read(std::span<uint8_t> dest, Clock::time_point until) {
  for (;;) {
    const ssize_t r = ::recv(fd_, dest.data(), dest.size(), 0);
    if (r > 0) return {size_t(r), false};
    if (r == 0) fail(QStringLiteral("The instrument at %1 closed the connection").arg(peer_));
    if (errno == EINTR) continue;
    if (errno == ECONNRESET)
      fail(QStringLiteral("The instrument at %1 closed the connection").arg(peer_));
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      fail(QStringLiteral("Reading from %1 failed: %2").arg(peer_, systemText(errno)));
    if (!waitFor(fd_, POLLIN, until)) return {};
  }
}

void SocketTransport::write(std::span<const uint8_t> data, bool, Clock::time_point until) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t r = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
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
