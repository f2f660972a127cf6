#pragma once
// Raw TCP socket to an instrument ("TCPIP0::host::5025::SOCKET"). Non-blocking descriptor,
// waits with poll() against the caller's deadline; Nagle off so that short commands go out at
// once.
#include "platform/io/transport.h"

#include <memory>

namespace norvik::io {

class SocketTransport final : public Transport {
 public:
  // Resolves host and connects before `until`; throws IoError (time-out or refusal).
  static std::unique_ptr<SocketTransport> connect(const QString &host, uint16_t port,
                                                  Clock::time_point until);
  ~SocketTransport() override;

  Chunk read(std::span<uint8_t> dest, Clock::time_point until) override;
  void write(std::span<const uint8_t> data, bool end, Clock::time_point until) override;
  void clear(Clock::time_point until) override;
  size_t readAvailable(std::span<uint8_t> dest) override;
  QString describe() const override { return peer_; }

 private:
  SocketTransport(int fd, QString peer) : fd_(fd), peer_(std::move(peer)) {}
  int fd_;
  QString peer_;
};

// Milliseconds left until `until` for poll(): -1 for no limit, 0 when passed, else rounded up.
int pollTimeout(Clock::time_point until);

}  // namespace norvik::io
