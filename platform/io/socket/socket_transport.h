#pragma once
// Raw TCP socket to an instrument ("TCPIP0::host::5025::SOCKET"). Reads wait in recv() itself
// under a receive time-out that ends before the caller's deadline (see Receiver), writes never
// block (they wait with poll() against the deadline); Nagle off so that short commands go out
// at once.
#include "platform/io/transport.h"

#include <sys/types.h>

#include <memory>

namespace norvik::io {

// Receives from a blocking stream socket before a deadline, in as few system calls as a plain
// blocking client makes: a reply that comes within the time left costs one recv(). The wait
// happens in recv() under the socket's receive time-out (SO_RCVTIMEO), set short enough to end
// before the deadline even when its coarse kernel timer fires late, and set again only when it
// no longer fits the time left (a session's reads under one time-out keep it; a single shorter
// wait is done by poll()). poll() also waits out whatever time is left after it, so that a read
// ends at its deadline, not before or well after.
class Receiver {
 public:
  static constexpr ssize_t kTimedOut = -2;
  explicit Receiver(int fd) : fd_(fd) {}
  // Bytes received into dest (never empty): > 0; 0 when the peer closed the connection;
  // kTimedOut when `until` passed with nothing; -1 on other failures (errno says which).
  ssize_t receive(std::span<uint8_t> dest, Clock::time_point until);

 private:
  bool fits(Clock::time_point until) const;  // the time-out set last serves a wait until `until`
  bool arm(Clock::time_point until);         // sets one that does; false when the time is too short
  int fd_;
  long timeoutMs_ = 0;  // the socket's receive time-out; 0: none (recv waits without limit)
  int misses_ = 0;      // waits in a row that it did not fit
};

class SocketTransport final : public Transport {
 public:
  // Resolves host and connects before `until`; throws IoError (time-out or refusal).
  static std::unique_ptr<SocketTransport> connect(const QString &host, uint16_t port,
                                                  Clock::time_point until);
  ~SocketTransport() override;

  Chunk read(std::span<uint8_t> dest, Clock::time_point until) override;
  void write(std::span<const uint8_t> data, bool end, Clock::time_point until) override;
  void clear(Clock::time_point until) override;
  bool reconnect(Clock::time_point until) override;
  size_t readAvailable(std::span<uint8_t> dest) override;
  bool receivesUnasked() const override { return true; }
  QString describe() const override { return peer_; }

 private:
  SocketTransport(int fd, QString host, uint16_t port)
      : fd_(fd),
        host_(std::move(host)),
        port_(port),
        peer_(QStringLiteral("%1:%2").arg(host_).arg(port)),
        receiver_(fd) {}
  void requireOpen() const;
  int fd_;  // -1 after a reconnect that failed
  bool closedByPeer_ = false;
  QString host_;
  uint16_t port_;
  QString peer_;
  Receiver receiver_;
};

// Milliseconds left until `until` for poll(): -1 for no limit, 0 when passed, else rounded up.
int pollTimeout(Clock::time_point until);

}  // namespace norvik::io
