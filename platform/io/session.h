#pragma once
// One instrument session: an address, its transport once open, and the message rules that
// are the same on every transport.
//
// When a read ends. Transports with a message end of their own (GPIB, VXI-11, USBTMC, remote
// sessions) end every read at it. On streams (raw socket, serial) nothing marks the end, and a
// pause of the instrument never ends a message; a read ends:
//   - text (readMessage, enterText, query): at the read terminator, or at a line feed when the
//     read terminator is off (-1);
//   - a definite-length block ("#", digit d, d digits n, n bytes) that starts a reply: after its
//     n bytes; a line feed (or CR LF) after it is taken when it is already there, else dropped
//     at the start of the next read;
//   - readBytes: at its count, at the read terminator (when set), at the end of a block that
//     starts the reply, or, only when a caller set QuietGap above 0 (it starts at 0, off), once
//     the line has been quiet that long after data arrived;
//   - unframed output (readUnframed): at the content's own end as the caller's detector finds
//     it, or by the caller's silence rule.
// Every read ends by Timeout (0: no limit), whatever keeps arriving. Output that stops before
// its end is reported (CutOutput: what arrived of how much), never returned as whole.
//
// A reply belongs to its command. Whatever arrived after a read ended (whole, cut or failed) and
// was not read is dropped before the next write, and counted in norvik.io; only the first write
// after a read drops, so that two commands written before their two replies are read keep both.
// After a read that timed out, was cut or held garbage, the rest of that reply may still come.
// The next write (and Clear) first makes sure it cannot be taken as a later reply: a device
// clear where the transport has one, a new connection on a raw socket, and on a serial line
// dropping input until the line has been quiet for the failed read's time-out, or the one set
// since when that is longer (10 s at most).
#include "platform/io/address.h"
#include "platform/io/block.h"
#include "platform/io/io_error.h"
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

// What an end detector says about unframed output received so far.
struct ContentEnd {
  enum class State { More, Complete, Invalid };
  State state = State::More;
  size_t length = 0;      // Complete: the bytes that belong to the content
  uint64_t expected = 0;  // the content's whole size where it declares it (0: not known)
  QString why;            // Invalid: what is wrong with the bytes
};
// Called with everything received so far; `fresh` is the offset of the bytes new since the last
// call (a detector scans only those and keeps its own state).
using EndDetector = std::function<ContentEnd(std::span<const uint8_t> data, size_t fresh)>;

// How unframed output (plots, printer and screen dumps) ends. Zero durations take the session's
// Timeout (0 there: no limit).
struct UnframedRules {
  EndDetector end;                         // empty: the content has no end of its own
  std::chrono::milliseconds firstByte{0};  // the wait for the first byte
  std::chrono::milliseconds silence{0};    // the longest pause between bytes
  // True: a silence that long after some bytes is the output's normal end (content without an
  // end of its own, or one that need not come). False: it cuts the output.
  bool silenceEnds = false;
  std::chrono::milliseconds total{0};  // limit for the whole output (0: none)
  size_t maxBytes = kDefaultMaxBlockBytes;
  // Bytes that may close the content after its end (a printer reset after a dump, a block's line
  // end): taken with it when they follow within 50 ms (as a block's line end is), dropped at the
  // start of the next read when they come later.
  QByteArray closing;
};

class Session {
 public:
  static constexpr int32_t kDefaultTimeout = 2500;
  // 0: a quiet line never ends a read (QuietGap may still be set for a read that needs it).
  static constexpr int32_t kDefaultQuietGap = 0;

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
  void setQuietGap(int32_t ms);  // 0: off; negative: invalid argument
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

  // Output without framing, ended by the content or the silence rule (see UnframedRules).
  // Returns the whole content; throws CutOutput when it stopped before its end and IoError
  // (failure) when the detector found the bytes invalid.
  QByteArray readUnframed(const UnframedRules &rules);

  // Raw reads and writes with the count rule: a read of `count` bytes (at most dest.size())
  // that ends earlier stores a zero byte after the n bytes received and sets count to n + 1;
  // a full read sets count to n. Count 0 does nothing; a negative count fails. On a failure
  // after some bytes arrived, count and dest already hold them when the error is thrown.
  void readBytes(std::span<uint8_t> dest, int32_t &count);
  void writeBytes(std::span<const uint8_t> bytes, int32_t count);

  // For a caller that reads and writes past the session on its transport's device (the GPIB
  // server's own driver reads and writes): a read of its own failed, so the rest of its reply
  // may still come (replyLost), and a write of its own is about to go out (beforeWrite: the
  // clean-up a write of the session makes first; throws IoError when it fails).
  void replyLost();
  void beforeWrite();

  // Device clear: input not yet read is dropped and the reply state starts afresh. Where the
  // transport has no device clear, a raw socket is connected anew and a serial line is read
  // and dropped until it has been quiet for the time-out (see above).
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
  // `text`: a line feed ends the read when the read terminator is off (text replies); else the
  // quiet gap may (readBytes).
  End readCore(Out &out, size_t count, Clock::time_point until, bool text);
  // Drops the line end of a block that was not there when the block was read (and the closing
  // bytes of unframed output still due).
  void takeTrailer();
  // Appends the closing bytes of unframed output that follow its end to `data` (see closingDue_).
  void takeClosing(QByteArray &data, const QByteArray &closing);
  // readBlock's steps: up to the start of the reply, its header, its data piece by piece, the
  // line end after it.
  struct BlockInProgress;
  size_t receiveBlock(const Allocator &allocate, int swapWidth);
  void awaitReplyStart(Clock::time_point until, const Allocator &allocate, Early &early);
  void takeBlockHeader(Clock::time_point until, const Allocator &allocate, const Early &early,
                       BlockInProgress &block);
  void receiveBlockPiece(Transport &t, Clock::time_point until, const Allocator &allocate,
                         int swapWidth, BlockInProgress &block);
  void takeBlockLineEnd(Clock::time_point until);
  // Runs a read; a time-out that the transport threw (rather than reported by returning
  // nothing) leaves the session marked as a time-out of the session's own does.
  template <class F>
  decltype(auto) failedReadMarks(F &&read) {
    try {
      return std::forward<F>(read)();
    } catch (const IoError &e) {
      if (e.isTimeout() && !stale_) abandon();
      throw;
    }
  }
  // Marks the end of a read, however it ended (see readEnded_).
  struct ReadEnds {
    Session &s;
    ~ReadEnds() { s.readEnded_ = true; }
  };
  // The reply being read is lost: the next write cleans the session first. `waited`: how long
  // the failed read waited for bytes (the session's time-out unless the read had its own); the
  // clean-up of a serial line waits for at least that much quiet.
  void abandon();
  void markStale(std::chrono::milliseconds waited);
  std::chrono::milliseconds timeoutWait() const;  // the time-out as a wait (max: no limit)
  // Drops what arrived after the last read ended and was not read (before a write).
  void dropLeftovers();
  // Returns the session to the start of a reply with nothing buffered.
  void resetInput();
  // What goes before every write: the clean-up after a failed read, or the leftovers dropped.
  void cleanBeforeWrite(Clock::time_point until);
  void writeRaw(std::span<const uint8_t> data);
  // After a failed read: clears the device, reconnects, or drops input until the line is quiet.
  void recover(Clock::time_point until);
  void drain();
  void log(TrafficSink::Direction d, std::span<const uint8_t> bytes, const QString &note = {});
  [[noreturn]] void timeoutError(const QString &what) const;
  // Throws CutOutput: a time-out in the words of timeoutError, or a failure naming the address.
  [[noreturn]] void cutError(IoCode code, const QString &what, uint64_t received, uint64_t expected,
                             QByteArray data = {}) const;

  mutable std::recursive_mutex mutex_;
  QString address_;
  std::unique_ptr<Transport> transport_;
  int32_t timeout_ = kDefaultTimeout;
  int16_t readTerminator_ = 10;
  int16_t writeTerminator_ = 10;
  int32_t quietGap_ = kDefaultQuietGap;
  uint64_t maxReply_ = kDefaultMaxBlockBytes;

  // Not zero-filled: every session has one, and bytes are read only after the transport wrote them.
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> buf_;
  size_t head_ = 0, tail_ = 0;
  Clock::time_point lastArrival_{};
  State state_ = State::Start;
  uint64_t blockLeft_ = 0;
  bool endPending_ = false;  // the transport flagged the message end after the pending bytes
  // A read timed out or failed inside a reply: the rest of that reply may still come, so the
  // next write first clears the device (or drops input until the line is quiet).
  bool stale_ = false;
  // The longest wait of the failed reads since the session was last clean (max: no limit).
  std::chrono::milliseconds staleWait_{0};
  // A read ended since the last write: what arrives now answers no later command.
  bool readEnded_ = false;
  // A block ended without its line end: a line end at the start of the next read is dropped.
  bool trailerDue_ = false;
  // Unframed output ended before the bytes that close it (UnframedRules::closing) arrived: the
  // ones still due are dropped at the start of the next read (with trailerDue_ set).
  QByteArray closingDue_;
  std::shared_ptr<TrafficSink> sink_;
};

}  // namespace norvik::io
