#pragma once
// One instrument session: an address, its transport once open, and the message rules that
// are the same on every transport.
//
// When a read ends (transports without a message end of their own: raw socket, serial):
//   - at its count (ReadBytes);
//   - at the read terminator, when one is set (the terminator is part of the data);
//   - at the end of a definite-length block ("#", digit d, d digits n, n bytes) that starts the
//     reply; a line feed (or carriage return and line feed) that follows the block belongs to
//     the same reply;
//   - when the line has stayed quiet for the quiet gap after data arrived (QuietGap, 50 ms by
//     default, never less than ten character times of a serial line, never beyond Timeout).
// Inside a block the quiet gap does not end the read: only the block's end or the time-out do.
// A read that receives nothing before Timeout fails with a time-out error (Timeout 0: no limit);
// every read ends by Timeout, whatever keeps arriving. After a read that timed out, the next
// write first clears the device (transports with a device clear) or drops what arrives until
// the line has been quiet for the quiet gap.
#include "platform/io/address.h"
#include "platform/io/block.h"
#include "platform/io/transport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvik::io {

// Leaves elements made by resize uninitialised: a block's data is written over them as it
// arrives, so no page is touched before its bytes are there.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... Args>
  void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};
using Words = std::vector<int16_t, UninitializedAllocator<int16_t>>;

// Receives every transfer of a session (the traffic log of the utilities object).
class TrafficSink {
 public:
  virtual ~TrafficSink() = default;
  enum class Direction { ToInstrument, FromInstrument, Event };
  virtual void record(Direction d, std::span<const uint8_t> bytes, const QString &note) = 0;
};

class SerialTransport;

class Session {
 public:
  static constexpr int32_t kDefaultTimeout = 2500;
  static constexpr int32_t kDefaultQuietGap = 50;

  explicit Session(QString address);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // The address text as it was given, unchanged.
  QString address() const;
  void setAddress(QString address);  // only while closed
  bool isOpen() const;
  // Opens with a connected transport (the manager's router makes it).
  void attach(std::unique_ptr<Transport> transport);
  void close();
  Transport *transport() const { return transport_.get(); }
  // Runs `f(transport)` (nullptr while closed) under the session's lock, so that no transfer of
  // another thread comes in between.
  template <class F>
  decltype(auto) withTransport(F &&f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(transport_.get());
  }
  SerialTransport *serial() const;

  int32_t timeout() const { return timeout_; }
  void setTimeout(int32_t ms);  // 0: no time limit; negative: invalid argument
  int16_t readTerminator() const { return readTerminator_; }
  void setReadTerminator(int16_t t) { readTerminator_ = t; }
  int16_t writeTerminator() const { return writeTerminator_; }
  void setWriteTerminator(int16_t t) { writeTerminator_ = t; }
  int32_t quietGap() const { return quietGap_; }
  void setQuietGap(int32_t ms);
  uint64_t maxReplyBytes() const { return maxReply_; }
  void setMaxReplyBytes(uint64_t n) { maxReply_ = n; }

  // Formatted I/O. Text travels as Latin-1: one byte per character.
  void output(QByteArrayView command);  // the command, then the write terminator when set
  void output(QStringView command);
  QByteArray readMessage();            // one whole reply by the rules above
  QString enterText();                 // "K": the reply as text, terminator included
  QStringList enterFields();           // "K" into an array: the comma-separated fields
  QString query(QStringView command);  // output, then enterText

  // Definite-length blocks ("I1", "I2BE"). `allocate(n)` gives the destination of the n data
  // bytes; the data is read straight into it. Returns n.
  // `swapWidth` 2, 4 or 8 reverses the byte order of each element of that width as the data
  // arrives (while it is still in the cache); 0 leaves the bytes as sent.
  using Allocator = std::function<uint8_t *(size_t n)>;
  size_t readBlock(const Allocator &allocate, int swapWidth = 0);
  QByteArray enterBlock();    // "I1"
  Words enterBlockInt16BE();  // "I2BE"

  // Raw reads and writes with the count rule: a read of `count` bytes (at most dest.size())
  // that ends earlier stores a zero byte after the n bytes received and sets count to n + 1;
  // a full read sets count to n. Count 0 does nothing; a negative count fails. On a failure
  // after some bytes arrived, count and dest already hold them when the error is thrown.
  void readBytes(std::span<uint8_t> dest, int32_t &count);
  void writeBytes(std::span<const uint8_t> bytes, int32_t count);

  // Device clear: input not yet read is dropped and the reply state starts afresh. Where the
  // transport has no device clear, input is dropped until the line is quiet for the gap.
  void clear();
  // GPIB bus commands through the session's board; fails on sessions that are not GPIB ones.
  void sendBusCommand(std::span<const uint8_t> bytes);

  void setTrafficSink(std::shared_ptr<TrafficSink> sink);
  std::shared_ptr<TrafficSink> trafficSink() const;

 private:
  enum class State { Start, Text, Block, Trailer };
  enum class End { Count, Terminator, BlockEnd, Gap, MessageEnd, Timeout };
  struct Out;

  Transport &open() const;
  Clock::time_point deadline() const;
  std::chrono::milliseconds gap() const;
  size_t pending() const { return tail_ - head_; }
  const uint8_t *pendingData() const { return buf_.data() + head_; }
  // Reads more bytes into the internal buffer; false when `until` passed with nothing.
  bool fill(Clock::time_point until);
  // The first read of a block reply (see readBlock): a block whose header comes in it may be
  // read on straight into its destination within the same read.
  struct Early {
    QByteArray header;
    uint8_t *dest = nullptr;  // set when the block's destination was allocated
    size_t n = 0;             // the block's length
    size_t got = 0;           // bytes of it already in dest
  };
  bool fillForBlock(Clock::time_point until, const Allocator &allocate, Early &early);
  End readCore(Out &out, size_t count, Clock::time_point until);
  void writeRaw(std::span<const uint8_t> data);
  // After a failed read: clears the device, or drops input until the line is quiet.
  void recover(Clock::time_point until);
  void drain(Clock::time_point until);
  void log(TrafficSink::Direction d, std::span<const uint8_t> bytes, const QString &note = {});
  [[noreturn]] void timeoutError(const QString &what) const;

  mutable std::recursive_mutex mutex_;
  QString address_;
  std::unique_ptr<Transport> transport_;
  int32_t timeout_ = kDefaultTimeout;
  int16_t readTerminator_ = 10;
  int16_t writeTerminator_ = 10;
  int32_t quietGap_ = kDefaultQuietGap;
  uint64_t maxReply_ = kDefaultMaxBlockBytes;

  std::vector<uint8_t> buf_;
  size_t head_ = 0, tail_ = 0;
  Clock::time_point lastArrival_{};
  State state_ = State::Start;
  uint64_t blockLeft_ = 0;
  bool endPending_ = false;  // the transport flagged the message end after the pending bytes
  // A read timed out or failed inside a reply: the rest of that reply may still come, so the
  // next write first clears the device (or drops input until the line is quiet).
  bool stale_ = false;
  std::shared_ptr<TrafficSink> sink_;
};

}  // namespace norvik::io
