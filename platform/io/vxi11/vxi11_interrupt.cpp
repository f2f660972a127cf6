/*
 * Serves RPC calls over TCP on a thread of its own and turns valid service requests into
 * callbacks. The constructor gets the socket and the wake pipe ready before it starts run(), which
 * polls them together with the open connections, cuts the incoming bytes into records and hands
 * each one to serve(). The connection buffers are local to that thread and need no lock. The
 * callback runs there too, so it must not destroy the channel: the destructor joins the thread.
 */
#include "platform/io/vxi11/vxi11_interrupt.h"

#include "platform/io/io_error.h"
#include "platform/io/log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace norvik::io::vxi11 {

namespace {

constexpr uint32_t kIntrProgram = 0x0607B1;
constexpr uint32_t kIntrVersion = 1;
constexpr uint32_t kIntrSrq = 30;
// A call record is small (header, credentials of at most 400 bytes, a handle of 40).
constexpr uint32_t kMaxRecord = 2048;
constexpr int kMaxConnections = 4;

// Copied rather than cast, since the offset need not be aligned. The caller makes sure that four
// bytes are there.
uint32_t word(const QByteArray &b, qsizetype at) {
  uint32_t v;
  std::memcpy(&v, b.constData() + at, 4);
  return ntohl(v);
}

void putWord(QByteArray &b, uint32_t v) {
  const uint32_t n = htonl(v);
  b.append(reinterpret_cast<const char *>(&n), 4);
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const QByteArray &b) {
  qsizetype off = 0;
  while (off < b.size()) {
    const ssize_t n = ::send(fd, b.constData() + off, size_t(b.size() - off), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += n;
  }
  return true;
}

}  // namespace

InterruptChannel::InterruptChannel(in_addr local, in_addr peer, QByteArray handle,
                                   std::function<void()> onSrq)
    : local_(local), peer_(peer), handle_(std::move(handle)), onSrq_(std::move(onSrq)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one; getsockname below finds out which.
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr = local_;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
      ::listen(listenFd_, 2) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    // Saved first, because close may overwrite errno before the message is made.
    const int e = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    fail(QStringLiteral("Cannot listen for service requests: %1").arg(systemText(e)));
  }
  socklen_t len = sizeof sin;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&sin), &len);
  port_ = ntohs(sin.sin_port);
  // Started last, since run() uses the listening socket and the pipe from its first step.
  thread_ = std::thread([this] { run(); });
}

// The byte in the pipe ends the endless poll in run(). The descriptors are closed only after the
// join, so the thread never polls one that is already gone.
InterruptChannel::~InterruptChannel() {
  const char c = 0;
  while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {}
  thread_.join();
  ::close(listenFd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void InterruptChannel::run() {
  std::map<int, QByteArray> conns;  // connection -> bytes received and not yet served
  for (;;) {
    // Rebuilt every round: entries 0 and 1 are fixed and connections start at 2. One accepted in
    // this round is polled from the next.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const auto &c : conns) fds.push_back({c.first, POLLIN, 0});
    const int r = ::poll(fds.data(), fds.size(), -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[0].revents & POLLIN)) break;
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Only the instrument may call: anyone else is turned away at once.
        if (from.sin_addr.s_addr != peer_.s_addr || int(conns.size()) >= kMaxConnections) {
          qCWarning(lcIo) << "Interrupt channel: connection from" << inet_ntoa(from.sin_addr)
                          << "refused";
          ::close(fd);
        } else {
          conns[fd];
        }
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      // Hang-ups and errors go to recv as well; its result of 0 or less then closes the
      // connection.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int fd = fds[i].fd;
      char buf[1024];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      bool keep = n > 0;
      if (keep) {
        QByteArray &in = conns[fd];
        in.append(buf, n);
        // Whole records: a 4-byte mark (last-fragment bit and length), then the fragment.
        while (keep && in.size() >= 4) {
          const uint32_t mark = word(in, 0);
          const uint32_t size = mark & 0x7FFFFFFF;
          if (!(mark & 0x80000000u) || size > kMaxRecord) {
            keep = false;  // fragmented or oversized calls are no interrupt calls
            break;
          }
          // The rest of the record is still to come. A mark of 0x80000038 announces 56 bytes, so
          // nothing is served until 60 are buffered; several whole records in one buffer are
          // served in order.
          if (uint32_t(in.size()) < 4 + size) break;
          keep = serve(fd, in.mid(4, size));
          in.remove(0, 4 + size);
        }
        if (in.size() > qsizetype(kMaxRecord) + 4) keep = false;
      }
      if (!keep) {
        ::close(fd);
        conns.erase(fd);
      }
    }
  }
  for (const auto &c : conns) ::close(c.first);
}

bool InterruptChannel::serve(int fd, const QByteArray &call) {
  // xid, CALL (0), RPC version 2, program, version, procedure, credentials, verifier, arguments.
  qsizetype at = 0;
  const auto take = [&](uint32_t &v) {
    if (at + 4 > call.size()) return false;
    v = word(call, at);
    at += 4;
    return true;
  };
  const auto skipOpaque = [&](uint32_t limit) {
    uint32_t flavor, len;
    if (!take(flavor) || !take(len) || len > limit) return false;
    // Opaque data is padded to four bytes, so a length of 5 skips 8. The skip can pass the end of
    // the record, which the next line checks.
    at += (len + 3) & ~3u;
    return at <= call.size();
  };
  uint32_t xid, type, rpcvers, prog, vers, proc;
  // A header that cannot be read gets no reply; false makes run() close the connection.
  if (!take(xid) || !take(type) || type != 0 || !take(rpcvers) || rpcvers != 2 || !take(prog) ||
      !take(vers) || !take(proc) || !skipOpaque(400) || !skipOpaque(400))
    return false;
  // Reply: xid, REPLY (1), MSG_ACCEPTED (0), a null verifier, the accept status.
  QByteArray reply;
  putWord(reply, xid);
  putWord(reply, 1);
  putWord(reply, 0);
  putWord(reply, 0);
  putWord(reply, 0);
  uint32_t status = 0;  // SUCCESS
  bool srq = false;
  if (prog != kIntrProgram) {
    status = 1;  // PROG_UNAVAIL
  } else if (vers != kIntrVersion) {
    status = 2;  // PROG_MISMATCH
    putWord(reply, status);
    putWord(reply, kIntrVersion);
    putWord(reply, kIntrVersion);
    // Marks the status as already written, because the lowest and highest supported versions had
    // to follow it.
    status = UINT32_MAX;
  } else if (proc == kIntrSrq) {
    uint32_t len;
    if (!take(len) || len > 40 || at + qsizetype(len) > call.size()) {
      status = 4;  // GARBAGE_ARGS
    } else {
      // An unknown handle is still answered with success, but does not reach the callback.
      srq = call.mid(at, len) == handle_;
      if (!srq) qCWarning(lcIo) << "Interrupt channel: service request with an unknown handle";
    }
  } else if (proc != 0) {
    // Procedure 0, the customary RPC null call, skips this branch and gets a plain success.
    status = 3;  // PROC_UNAVAIL
  }
  if (status != UINT32_MAX) putWord(reply, status);
  QByteArray record;
  // The top bit marks the last fragment; a plain 24-byte reply gets the mark 0x80000018.
  putWord(record, 0x80000000u | uint32_t(reply.size()));
  record += reply;
  const bool sent = sendAll(fd, record);
  // Called after the reply, so a slow callback does not delay the answer, and called even when
  // sending failed.
  if (srq && onSrq_) onSrq_();
  return sent;
}

}  // namespace norvik::io::vxi11
