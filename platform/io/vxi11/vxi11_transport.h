#pragma once
// LAN instruments over VXI-11 ("TCPIP[n]::host[::device]::INSTR"): the core channel of the
// protocol over ONC RPC. A link is created on the device named in the address ("inst0" when
// none); writes go out in pieces no larger than the instrument accepts, the last one flagged
// END; reads report the instrument's END, so the session needs no terminator or quiet gap.
//
// The core channel's port comes from the host's portmapper (port 111) unless it was given
// with setCorePort() (instruments or simulators that serve the channel on a known port).
#include "platform/io/address.h"
#include "platform/io/transport.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace norvik::io {
class TransportFactory;
}

namespace norvik::io::vxi11 {

// Serve `host`'s core channel at `port` without asking its portmapper; port 0 forgets it.
void setCorePort(const QString &host, uint16_t port);

class Vxi11Transport final : public Transport {
 public:
  // Connects, creates the link on `device`; throws IoError (time-out, refusal, device error).
  static std::unique_ptr<Vxi11Transport> connect(const QString &host, const QString &device,
                                                 Clock::time_point until);
  ~Vxi11Transport() override;

  Chunk read(std::span<uint8_t> dest, Clock::time_point until) override;
  // One device_read for all of `want` (up to 16 MiB), decoded straight into its places.
  Chunk readScattered(std::span<uint8_t> first, size_t want, const Room &more,
                      Clock::time_point until) override;
  void write(std::span<const uint8_t> data, bool end, Clock::time_point until) override;
  bool hasMessageEnd() const override { return true; }
  void clear(Clock::time_point until) override;
  bool clearsDevice() const override { return true; }
  size_t readAvailable(std::span<uint8_t> dest) override;
  QString describe() const override { return describe_; }

  // The status byte (device_readstb).
  uint8_t readStatusByte(Clock::time_point until);
  // Service requests: the first call opens the interrupt channel (create_intr_chan) and has the
  // instrument call back on it (device_enable_srq); `onSrq` runs on the channel's thread for
  // every request. disableSrq turns the requests off and closes the channel.
  void enableSrq(std::function<void()> onSrq, Clock::time_point until);
  void disableSrq(Clock::time_point until);
  // A read also ends after this character (-1: only at END or the count).
  void setTermChar(int c) { termChar_ = c; }
  uint32_t maxRecvSize() const { return maxRecv_; }

  struct Impl;

 private:
  explicit Vxi11Transport(std::unique_ptr<Impl> impl, QString describe);
  std::unique_ptr<Impl> d_;
  QString describe_;
  int termChar_ = -1;
  uint32_t maxRecv_ = 1024;
};

// Decoding of the core channel's replies as the client does it (exposed for the fuzz targets).
struct ReadReply {
  long error = 0;
  long reason = 0;
  size_t bytes = 0;  // stored at the start of the destination
};
// A read reply decoded straight into `dest` (its front half, then the rest as a second place);
// nothing when it is malformed or carries more bytes than `dest` holds.
std::optional<ReadReply> decodeReadReply(std::span<const uint8_t> xdr, std::span<uint8_t> dest);
// Decodes the bytes as each of the other replies (link, write, status byte, error, port).
void decodeOtherReplies(std::span<const uint8_t> xdr);

// The router's factory for VXI-11 addresses.
std::shared_ptr<TransportFactory> factory();

}  // namespace norvik::io::vxi11
