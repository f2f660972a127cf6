#pragma once
// One transport per kind of connection: raw socket, serial port, VXI-11, USBTMC, GPIB (through
// the GPIB I/O servers) and remote I/O managers. A session drives its transport through this interface only; message framing
// (terminators, blocks, quiet gaps, counts) lives in the session, the same for every transport.
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace norvik::io {

using Clock = std::chrono::steady_clock;

class Transport {
 public:
  virtual ~Transport() = default;

  struct Chunk {
    size_t bytes = 0;  // bytes stored at the start of the destination
    bool end = false;  // the transport saw the end of the message with the last byte
  };

  // Reads at most dest.size() bytes (dest is never empty). Returns as soon as some bytes are
  // there; returns {0, false} when `until` passed with nothing. Throws IoError when the
  // connection failed or was closed by the other side.
  virtual Chunk read(std::span<uint8_t> dest, Clock::time_point until) = 0;

  // Where the rest of a read goes once the room given so far is full: given how many bytes of
  // the read are still to come, returns room for the next ones (never empty; it may throw).
  using Room = std::function<std::span<uint8_t>(size_t left)>;

  // Reads like read(), but up to `want` bytes (at least first.size()): the first go to `first`,
  // the rest where `more` says as they arrive. Transports that pay for every read request
  // (VXI-11) ask for all of `want` at once; the others read into `first` only.
  virtual Chunk readScattered(std::span<uint8_t> first, size_t want, const Room &more,
                              Clock::time_point until) {
    (void)want;
    (void)more;
    return read(first, until);
  }

  // Writes every byte before `until` or throws (IoCode::Timeout when time ran out). `end`
  // marks the last bytes of a message for transports that can signal it.
  virtual void write(std::span<const uint8_t> data, bool end, Clock::time_point until) = 0;

  // True when reads report the message end (GPIB END, VXI-11 and USBTMC end flags): such
  // transports need no read terminator and no quiet gap.
  virtual bool hasMessageEnd() const { return false; }

  // Device clear: the instrument drops what it was doing; input not yet read is discarded.
  virtual void clear(Clock::time_point until) = 0;

  // True when clear() reaches the instrument (VXI-11, USBTMC, GPIB), so that a reply still on
  // its way is dropped at its source; false when it only discards what already arrived.
  virtual bool clearsDevice() const { return false; }

  // Opens the connection anew (a raw socket), so that nothing the instrument still sends on the
  // old one can arrive; throws IoError when that fails. False where the transport cannot.
  virtual bool reconnect(Clock::time_point until) {
    (void)until;
    return false;
  }

  // Bytes that can be read at once without waiting, read into dest (for discarding stale
  // input); 0 when none.
  virtual size_t readAvailable(std::span<uint8_t> dest) = 0;

  // True when the instrument's bytes arrive without being asked for (a raw socket, a serial
  // line): whatever it sent after a read ended waits in the connection, and readAvailable()
  // takes it without waiting. False where a reply comes only when read (VXI-11, USBTMC, GPIB):
  // there readAvailable() would ask the instrument, and the instrument itself drops an unread
  // reply when the next command arrives.
  virtual bool receivesUnasked() const { return false; }

  // The shortest quiet gap that still means "the instrument stopped sending" on this
  // transport (a few character times on a slow serial line).
  virtual std::chrono::milliseconds minimumQuietGap() const { return std::chrono::milliseconds(0); }

  // GPIB bus commands (sent with ATN asserted: unlisten, listen addresses, go to local, ...).
  // Transports that are no GPIB connection refuse them with an IoError.
  virtual void sendBusCommand(std::span<const uint8_t> bytes, Clock::time_point until);

  // Short text naming the connection for error messages ("127.0.0.1:5025", "/dev/ttyS0").
  virtual QString describe() const = 0;
};

}  // namespace norvik::io
