#include "platform/io/session.h"

#include "platform/io/io_error.h"
#include "platform/io/log.h"
#include "platform/io/serial/serial_transport.h"

#include <algorithm>
#include <cstring>

namespace norvik::io {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kDirectReadMin = 4096;
// A block read as a message gets room for its declared length at once (one allocation at its
// size), but never more than this beyond what already arrived: a false declaration costs no
// more than this until the bytes come. Blocks up to this size (32 M 16-bit samples) are read
// straight into place; the allocators leave that memory untouched until the bytes arrive.
constexpr size_t kTrustAhead = size_t(64) << 20;
// A block comes from a stream in steps of this size, whatever its length. Steps stay in the
// cache until their values are swapped, and the kernel hands a socket's data over faster in
// such steps than in larger ones or in one read of the whole block (bench_io: steps that grew
// with the block, 256 KiB at 64 MiB, made 64 MiB blocks about 20% slower).
constexpr size_t kStreamStep = size_t(64) << 10;
// How long a block's line end is waited for once the block is complete (it usually comes with
// the block's last bytes).
constexpr std::chrono::milliseconds kTrailerWait{50};
// The longest quiet a serial line must keep before the command after a failed read goes out.
constexpr std::chrono::milliseconds kLongestDrainQuiet{10000};
// How long the leftovers of a whole reply may keep coming in before the next command: an
// instrument still sending after that is cleaned up as after a failed read.
constexpr std::chrono::milliseconds kLongestLeftovers{100};

bool expired(Clock::time_point until) {
  return until != Clock::time_point::max() && Clock::now() >= until;
}

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first bytes of a reply, printable, for error messages.
QString preview(const uint8_t *p, size_t n) {
  QString s;
  for (size_t i = 0; i < std::min<size_t>(n, 24); ++i) {
    const uint8_t c = p[i];
    if (c >= 32 && c < 127)
      s += QChar(c);
    else
      s += QStringLiteral("\\x%1").arg(c, 2, 16, QChar(u'0'));
  }
  return s;
}
}  // namespace

// Destination of a read: a fixed span, or a growing byte array bounded by a limit.
struct Session::Out {
  uint8_t *data = nullptr;
  size_t size = 0;
  size_t cap = 0;
  QByteArray *grow = nullptr;
  size_t limit = 0;

  // Room for up to `want` more bytes; may give less (never more than the limit allows).
  // A growing array is enlarged by reserve(), which allocates exactly what it is asked for
  // (resize() would round the capacity up to the next power of two); it grows by half its
  // size at a time so that a long text reply is copied a bounded number of times.
  size_t room(size_t want) {
    if (!grow || cap - size >= want) return std::min(want, cap - size);
    size_t target = std::min(limit, std::max(size + want, cap + cap / 2));
    if (target < size + std::min<size_t>(want, 256)) target = std::min(limit, size + want);
    if (target > cap) {
      grow->reserve(qsizetype(target));
      grow->resize(qsizetype(target));
      data = reinterpret_cast<uint8_t *>(grow->data());
      cap = target;
    }
    return std::min(want, cap - size);
  }
  // Makes room for `n` more bytes at once, exactly (a block whose length is known).
  void expect(size_t n) {
    if (!grow || cap - size >= n) return;
    const size_t target = std::min(limit, size + n);
    if (target <= cap) return;
    grow->reserve(qsizetype(target));
    grow->resize(qsizetype(target));
    data = reinterpret_cast<uint8_t *>(grow->data());
    cap = target;
  }
  void append(const uint8_t *p, size_t n) {
    if (n == 0) return;
    const size_t r = room(n);
    (void)r;
    std::memcpy(data + size, p, n);
    size += n;
  }
};

Session::Session(QString address) : address_(std::move(address)) {}

Session::~Session() = default;

QString Session::address() const {
  std::lock_guard lock(mutex_);
  return address_;
}

void Session::setAddress(QString address) {
  std::lock_guard lock(mutex_);
  if (transport_) fail(QStringLiteral("Must close before changing the address."));
  address_ = std::move(address);
}

bool Session::isOpen() const {
  std::lock_guard lock(mutex_);
  return transport_ != nullptr;
}

void Session::attach(std::unique_ptr<Transport> transport) {
  std::lock_guard lock(mutex_);
  transport_ = std::move(transport);
  buf_.clear();
  buf_.resize(kBufferSize);
  resetInput();
  stale_ = false;
  staleWait_ = {};
  readEnded_ = false;
}

void Session::resetInput() {
  head_ = tail_ = 0;
  state_ = State::Start;
  blockLeft_ = 0;
  endPending_ = false;
  trailerDue_ = false;
  closingDue_.clear();
}

void Session::abandon() {
  resetInput();
  markStale(timeoutWait());
}

std::chrono::milliseconds Session::timeoutWait() const {
  return timeout_ > 0 ? std::chrono::milliseconds(timeout_) : std::chrono::milliseconds::max();
}

void Session::markStale(std::chrono::milliseconds waited) {
  stale_ = true;
  staleWait_ = std::max(staleWait_, waited);
}

void Session::takeTrailer() {
  bool dropped = false;
  while (trailerDue_ && pending()) {
    const uint8_t b = pendingData()[0];
    if (!closingDue_.isEmpty()) {
      // The rest of the bytes that close unframed output, when they come now.
      if (b == uint8_t(closingDue_[0])) {
        ++head_;
        dropped = true;
        closingDue_.remove(0, 1);
        continue;
      }
      closingDue_.clear();
    }
    if (b == '\r') {
      ++head_;  // a line feed may follow
      dropped = true;
    } else if (b == '\n') {
      ++head_;
      dropped = true;
      trailerDue_ = false;
    } else {
      trailerDue_ = false;
    }
  }
  // A message end right after dropped bytes ended the earlier reply, not the next one.
  if (dropped && pending() == 0) endPending_ = false;
}

void Session::takeClosing(QByteArray &data, const QByteArray &closing) {
  // As much of `closing` as follows the content; it usually comes with the content's last bytes
  // and is waited for at most kTrailerWait. The rest, when nothing else came, is dropped at the
  // start of the next read. Other bytes mean no closing was sent.
  const Clock::time_point soon = Clock::now() + kTrailerWait;
  qsizetype matched = 0;
  for (;;) {
    while (matched < closing.size() && size_t(matched) < pending() &&
           pendingData()[matched] == uint8_t(closing[matched]))
      ++matched;
    if (matched == closing.size() || size_t(matched) < pending() || endPending_) break;
    bool more = false;
    try {
      more = fill(soon);
    } catch (const IoError &) {
      // The connection ended after the content: what is missing never comes.
    }
    if (!more) break;
  }
  if (matched < closing.size() && size_t(matched) < pending()) return;
  data.append(reinterpret_cast<const char *>(pendingData()), matched);
  head_ += size_t(matched);
  closingDue_ = closing.mid(matched);
}

void Session::close() {
  std::lock_guard lock(mutex_);
  transport_.reset();
  buf_.clear();
  buf_.shrink_to_fit();
  resetInput();
}

SerialTransport *Session::serial() const {
  std::lock_guard lock(mutex_);
  return dynamic_cast<SerialTransport *>(transport_.get());
}

void Session::setTimeout(int32_t ms) {
  if (ms < 0)
    failArgument(QStringLiteral("Timeout must be 0 (no limit) or a number of milliseconds"));
  std::lock_guard lock(mutex_);
  timeout_ = ms;
}

void Session::setQuietGap(int32_t ms) {
  if (ms < 0) failArgument(QStringLiteral("QuietGap must be 0 (off) or a number of milliseconds"));
  std::lock_guard lock(mutex_);
  quietGap_ = ms;
}

void Session::setTrafficSink(std::shared_ptr<TrafficSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

std::shared_ptr<TrafficSink> Session::trafficSink() const {
  std::lock_guard lock(mutex_);
  return sink_;
}

Transport &Session::open() const {
  if (!transport_) fail(QStringLiteral("Must connect to a device before attempting I/O."));
  return *transport_;
}

Clock::time_point Session::deadline() const {
  if (timeout_ == 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(timeout_);
}

std::chrono::milliseconds Session::gap() const {
  auto g = std::chrono::milliseconds(quietGap_);
  if (transport_) g = std::max(g, transport_->minimumQuietGap());
  if (timeout_ > 0) g = std::min(g, std::chrono::milliseconds(timeout_));
  return g;
}

void Session::timeoutError(const QString &what) const {
  failTimeout(QStringLiteral("Timeout occurred: %1 (%2, time-out %3 ms)")
                  .arg(what, address_)
                  .arg(timeout_));
}

void Session::cutError(IoCode code, const QString &what, uint64_t received, uint64_t expected,
                       QByteArray data) const {
  const QString message = code == IoCode::Timeout
                              ? QStringLiteral("Timeout occurred: %1 (%2, time-out %3 ms)")
                                    .arg(what, address_)
                                    .arg(timeout_)
                              : QStringLiteral("%1 (%2)").arg(what, address_);
  throw CutOutput(code, message, received, expected, std::move(data));
}

void Session::log(TrafficSink::Direction d, std::span<const uint8_t> bytes, const QString &note) {
  if (sink_) sink_->record(d, bytes, note);
}

bool Session::fill(Clock::time_point until) {
  if (head_ == tail_) {
    head_ = tail_ = 0;
    // A buffer that grew for one large read goes back to its usual size.
    if (buf_.size() > kBufferSize) {
      buf_.resize(kBufferSize);
      buf_.shrink_to_fit();
    }
  } else if (tail_ == buf_.size()) {
    std::memmove(buf_.data(), buf_.data() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  const Transport::Chunk c = transport_->read({buf_.data() + tail_, buf_.size() - tail_}, until);
  if (c.end) endPending_ = true;
  if (c.bytes == 0) return c.end;
  tail_ += c.bytes;
  lastArrival_ = Clock::now();
  return true;
}

bool Session::fillForBlock(Clock::time_point until, const Allocator &allocate, Early &early) {
  head_ = tail_ = 0;
  // The whole reply is asked for in one read. Its start lands in the buffer; when that is full,
  // a complete header of a block whose size is trusted has the block's destination allocated,
  // its bytes so far copied there and the rest of the block read straight into it; what comes
  // after the block lands in the buffer again. Anything else makes the buffer grow for the rest
  // of the read (it shrinks back once read).
  bool inBuffer = true;
  size_t start = 0;   // where the current room starts, in the buffer or the destination
  size_t before = 0;  // bytes of this read placed before the current room
  const Transport::Room more = [&](size_t left) -> std::span<uint8_t> {
    if (inBuffer) {
      before += buf_.size() - start;
      tail_ = buf_.size();
      if (!early.dest) {
        while (head_ < tail_ && isBlank(buf_[head_])) ++head_;
        const BlockHeader h = parseBlockHeader({pendingData(), pending()}, maxReply_);
        if (h.status == HeaderStatus::Complete && h.dataLength <= kTrustAhead &&
            h.dataLength > pending() - h.headerLength) {
          early.header =
              QByteArray(reinterpret_cast<const char *>(pendingData()), qsizetype(h.headerLength));
          head_ += h.headerLength;
          early.n = size_t(h.dataLength);
          early.dest = allocate(early.n);
          early.got = pending();
          std::memcpy(early.dest, pendingData(), early.got);
          head_ = tail_ = 0;
          inBuffer = false;
          start = early.got;
          return {early.dest + start, early.n - start};
        }
      }
      start = tail_;
      buf_.resize(tail_ + left);
      return {buf_.data() + start, left};
    }
    // The block is complete: what follows it goes to the buffer.
    before += early.n - start;
    early.got = early.n;
    inBuffer = true;
    start = 0;
    return {buf_.data(), buf_.size()};
  };
  Transport::Chunk c;
  try {
    c = transport_->readScattered({buf_.data(), buf_.size()}, kTrustAhead, more, until);
  } catch (...) {
    head_ = tail_ = 0;
    early = {};
    abandon();
    throw;
  }
  if (c.bytes < before) {  // the read failed after some bytes were placed
    head_ = tail_ = 0;
    early = {};
    return false;
  }
  if (inBuffer)
    tail_ = start + (c.bytes - before);
  else
    early.got = start + (c.bytes - before);
  if (c.end) endPending_ = true;
  if (c.bytes == 0) return c.end;
  lastArrival_ = Clock::now();
  return true;
}

Session::End Session::readCore(Out &out, size_t count, Clock::time_point until, bool text) {
  Transport &t = open();
  const bool framed = t.hasMessageEnd();
  // Only readBytes on a stream may end at a quiet line, and only when the session asks for it.
  const bool byGap = !text && !framed && quietGap_ > 0;
  const auto g = gap();
  // A stream has no message end: text ends at a line feed when the read terminator is off.
  const int term = readTerminator_ >= 0 ? readTerminator_ : (text && !framed ? '\n' : -1);
  bool got = false;
  for (;;) {
    if (out.size >= count) return End::Count;

    if (state_ == State::Start) {
      if (pending() == 0) {
        if (endPending_) {
          endPending_ = false;
          return End::MessageEnd;
        }
        if (!fill(until)) return End::Timeout;
        if (pending() == 0) continue;
      }
      if (trailerDue_) {
        takeTrailer();
        if (pending() == 0) continue;
      }
      const BlockHeader h = parseBlockHeader({pendingData(), pending()}, UINT64_MAX);
      if (h.status == HeaderStatus::NeedMore && !endPending_) {
        // The rest of the header is on its way; if none comes, the bytes are read as text.
        if (fill(byGap ? std::min(until, lastArrival_ + g) : until)) continue;
        state_ = State::Text;
        continue;
      }
      if (h.status == HeaderStatus::Complete || h.status == HeaderStatus::TooLarge) {
        state_ = State::Block;
        blockLeft_ = h.headerLength + h.dataLength;
        // The block and its line end in one allocation, as far as the declaration is trusted.
        const size_t whole = size_t(std::min<uint64_t>(count - out.size, blockLeft_ + 2));
        out.expect(std::min(whole, pending() + kTrustAhead));
      } else {
        state_ = State::Text;
      }
      continue;
    }

    if (state_ == State::Block) {
      const size_t want = size_t(std::min<uint64_t>(count - out.size, blockLeft_));
      if (pending()) {
        const size_t n = std::min(pending(), want);
        out.append(pendingData(), n);
        head_ += n;
        blockLeft_ -= n;
        got = true;
      } else if (endPending_) {
        endPending_ = false;
        state_ = State::Start;
        return End::MessageEnd;
      } else {
        if (expired(until)) return End::Timeout;  // a block still trickling in
        // Room grows with what arrived, whatever the block declared.
        const size_t room = out.room(std::min(want, std::max(out.size, kBufferSize)));
        if (room == 0) return End::Count;
        if (room >= kDirectReadMin) {
          const Transport::Chunk c = t.read({out.data + out.size, room}, until);
          if (c.end) endPending_ = true;
          if (c.bytes == 0 && !c.end) return End::Timeout;
          out.size += c.bytes;
          blockLeft_ -= c.bytes;
          lastArrival_ = Clock::now();
          got = true;
        } else if (!fill(until)) {
          return End::Timeout;
        }
      }
      if (blockLeft_ == 0) state_ = State::Trailer;
      continue;
    }

    if (state_ == State::Trailer) {
      // A line feed (or CR LF, or the read terminator) right after the block ends the reply.
      // With a message end the reply is over only at it. On a stream the block already ended at
      // its length; its line end is taken when it follows within kTrailerWait, and dropped at
      // the start of the next read when it comes later.
      const auto soon = framed ? until : std::min(until, Clock::now() + kTrailerWait);
      if (pending() == 0 && !endPending_) fill(soon);
      if (pending() == 0) {
        if (!endPending_ && !framed) trailerDue_ = true;
        endPending_ = false;
        state_ = State::Start;
        return End::BlockEnd;
      }
      const uint8_t b = pendingData()[0];
      const bool isTerm = term >= 0 && b == uint8_t(term);
      if (b == '\r' && !isTerm) {
        if (pending() < 2 && !endPending_) fill(soon);
        if (pending() >= 2 && pendingData()[1] == '\n') {
          out.append(pendingData(), 1);
          ++head_;
          continue;  // the line feed is taken on the next turn (when the count leaves room)
        }
        if (pending() == 1 && !endPending_ && !framed) {
          out.append(pendingData(), 1);
          ++head_;
          trailerDue_ = true;
        }
        state_ = State::Start;
        return End::BlockEnd;
      }
      if (b == '\n' || isTerm) {
        out.append(pendingData(), 1);
        ++head_;
      }
      if (pending() == 0) endPending_ = false;
      state_ = State::Start;
      return End::BlockEnd;
    }

    // Text.
    if (pending()) {
      const size_t n = std::min(pending(), count - out.size);
      size_t take = n;
      bool hit = false;
      if (term >= 0) {
        const void *p = std::memchr(pendingData(), uint8_t(term), n);
        if (p) {
          take = size_t(static_cast<const uint8_t *>(p) - pendingData()) + 1;
          hit = true;
        }
      }
      out.append(pendingData(), take);
      head_ += take;
      got = true;
      if (hit) {
        state_ = State::Start;
        if (pending() == 0) endPending_ = false;
        return End::Terminator;
      }
      continue;
    }
    if (endPending_) {
      endPending_ = false;
      state_ = State::Start;
      return End::MessageEnd;
    }
    if (expired(until)) return End::Timeout;  // text that keeps coming without its end
    const bool gapEnds = got && byGap;
    if (!fill(gapEnds ? std::min(until, lastArrival_ + g) : until)) {
      if (gapEnds && Clock::now() >= lastArrival_ + g) {
        state_ = State::Start;
        return End::Gap;
      }
      return End::Timeout;
    }
  }
}

void Session::drain() {
  // Input is dropped until the line has been quiet for the time-out (the longest a reply may
  // take), at least a few character times and at most kLongestDrainQuiet. After a failed read
  // that is the failed read's time-out when it is longer than the one set since: the rest of
  // its reply may come as late as the read would have waited for it. An instrument still
  // sending after twice that keeps the session marked and fails the command.
  using std::chrono::milliseconds;
  const milliseconds floor = std::max(milliseconds(1), open().minimumQuietGap());
  milliseconds quiet = timeout_ > 0 ? milliseconds(timeout_) : kLongestDrainQuiet;
  if (stale_) quiet = std::max(quiet, staleWait_);
  quiet = std::clamp(quiet, floor, std::max(floor, kLongestDrainQuiet));
  const Clock::time_point bound = Clock::now() + 2 * quiet;
  head_ = tail_ = 0;
  Clock::time_point last = Clock::now();
  uint64_t dropped = 0;
  while (fill(std::min(bound, last + quiet))) {
    dropped += pending();
    head_ = tail_ = 0;
    last = Clock::now();
    endPending_ = false;
  }
  const bool quietNow = Clock::now() >= last + quiet;
  resetInput();
  if (!quietNow) {
    stale_ = true;
    log(TrafficSink::Direction::Event, {}, QStringLiteral("still sending after a failed read"));
    qCInfo(lcIo).noquote() << address_ << "still sending after a failed read:" << dropped
                           << "bytes dropped in" << 2 * quiet.count() << "ms, command not sent";
    fail(QStringLiteral("The instrument at %1 is still sending after a failed read (%2 bytes "
                        "dropped in %3 ms); the command was not sent")
             .arg(address_)
             .arg(dropped)
             .arg(2 * quiet.count()));
  }
  stale_ = false;
  staleWait_ = {};
  log(TrafficSink::Direction::Event, {},
      QStringLiteral("%1 bytes discarded after a failed read").arg(dropped));
  qCInfo(lcIo).noquote() << address_ << ":" << dropped
                         << "bytes dropped until the line was quiet for" << quiet.count()
                         << "ms after a failed read";
}

void Session::dropLeftovers() {
  // What is still buffered, and on a stream what already waits in the connection, came after
  // the last read ended: it answers no command that is still to be written. A block's line end
  // or the closing bytes of unframed output that came late are part of the last reply and
  // are not counted.
  Transport &t = open();
  uint64_t dropped = 0;
  if (state_ == State::Trailer) trailerDue_ = true;  // a block read up to its last data byte
  const auto discard = [&] {
    if (trailerDue_) takeTrailer();
    dropped += pending();
    head_ = tail_ = 0;
  };
  discard();
  bool stillSending = false;
  if (t.receivesUnasked()) {
    const Clock::time_point bound = Clock::now() + kLongestLeftovers;
    while (const size_t n = t.readAvailable({buf_.data(), buf_.size()})) {
      tail_ = n;
      discard();
      if (Clock::now() >= bound) {
        stillSending = true;
        break;
      }
    }
  }
  const bool midBlock = state_ == State::Block && blockLeft_ > 0 && !t.hasMessageEnd();
  // A line end or closing bytes still due stay due: they may come after the command too.
  head_ = tail_ = 0;
  state_ = State::Start;
  blockLeft_ = 0;
  endPending_ = false;
  if (dropped) {
    const QString what =
        QStringLiteral("%1 bytes received after the last read dropped").arg(dropped);
    log(TrafficSink::Direction::Event, {}, what);
    qCInfo(lcIo).noquote() << address_ << ":" << what << "before the next command";
  }
  // A block read only in part (by count) or an instrument that keeps sending: the rest is still
  // on its way, as after a failed read.
  if (midBlock || stillSending) markStale(timeoutWait());
}

void Session::recover(Clock::time_point until) {
  Transport &t = open();
  if (t.clearsDevice()) {
    t.clear(until);
    resetInput();
    stale_ = false;
    staleWait_ = {};
    log(TrafficSink::Direction::Event, {}, QStringLiteral("clear after a failed read"));
    qCInfo(lcIo).noquote() << address_ << ": device clear after a failed read";
  } else if (t.reconnect(until)) {
    resetInput();
    stale_ = false;
    staleWait_ = {};
    log(TrafficSink::Direction::Event, {},
        QStringLiteral("connection opened anew after a failed read"));
    qCInfo(lcIo).noquote() << address_ << ": connection opened anew after a failed read";
  } else {
    drain();
  }
}

void Session::cleanBeforeWrite(Clock::time_point until) {
  if (!stale_ && readEnded_) dropLeftovers();
  if (stale_) recover(until);
  readEnded_ = false;
}

void Session::writeRaw(std::span<const uint8_t> data) {
  Transport &t = open();
  const auto until = deadline();
  cleanBeforeWrite(until);
  t.write(data, true, until);
  log(TrafficSink::Direction::ToInstrument, data);
}

void Session::replyLost() {
  std::lock_guard lock(mutex_);
  if (!transport_) return;
  abandon();
  readEnded_ = true;
}

void Session::beforeWrite() {
  std::lock_guard lock(mutex_);
  open();
  cleanBeforeWrite(deadline());
}

void Session::output(QByteArrayView command) {
  std::lock_guard lock(mutex_);
  open();
  QByteArray msg;
  msg.reserve(command.size() + 1);
  msg.append(command);
  if (writeTerminator_ != -1) msg.append(char(uint8_t(writeTerminator_)));
  writeRaw({reinterpret_cast<const uint8_t *>(msg.constData()), size_t(msg.size())});
}

void Session::output(QStringView command) { output(QByteArrayView(command.toLatin1())); }

QByteArray Session::readMessage() {
  std::lock_guard lock(mutex_);
  open();
  const ReadEnds ends{*this};
  const auto until = deadline();
  QByteArray result;
  Out out;
  out.grow = &result;
  out.limit = size_t(std::min<uint64_t>(maxReply_ + 16, uint64_t(SIZE_MAX / 2)));
  const End e = failedReadMarks([&] { return readCore(out, out.limit, until, true); });
  result.resize(qsizetype(out.size));
  if (e == End::Timeout) {
    abandon();
    if (out.size == 0) timeoutError(QStringLiteral("no reply"));
    cutError(IoCode::Timeout, QStringLiteral("the reply did not end within %1 bytes").arg(out.size),
             out.size, 0, result);
  }
  if (e == End::Count) {
    abandon();
    fail(QStringLiteral("The reply from %1 is longer than %2 bytes").arg(address_).arg(maxReply_));
  }
  log(TrafficSink::Direction::FromInstrument,
      {reinterpret_cast<const uint8_t *>(result.constData()), size_t(result.size())});
  return result;
}

QString Session::enterText() { return QString::fromLatin1(readMessage()); }

QStringList Session::enterFields() { return enterText().split(u','); }

QString Session::query(QStringView command) {
  std::lock_guard lock(mutex_);
  output(command);
  return enterText();
}

namespace {
// Swaps the whole elements of [from, to) of dest (offsets in bytes, `from` on an element edge).
size_t swapDone(uint8_t *dest, size_t from, size_t to, int width) {
  const size_t end = to - (to - from) % size_t(width);
  switch (width) {
    case 2:
      swapInPlace(reinterpret_cast<uint16_t *>(dest + from), (end - from) / 2);
      break;
    case 4:
      swapInPlace(reinterpret_cast<uint32_t *>(dest + from), (end - from) / 4);
      break;
    case 8:
      swapInPlace(reinterpret_cast<uint64_t *>(dest + from), (end - from) / 8);
      break;
    default:
      return to;
  }
  return end;
}
}  // namespace

size_t Session::readBlock(const Allocator &allocate, int swapWidth) {
  std::lock_guard lock(mutex_);
  open();
  const ReadEnds ends{*this};
  return failedReadMarks([&] { return receiveBlock(allocate, swapWidth); });
}

// The block being read: its header, its length, and where its bytes go. The declared length is
// trusted for kTrustAhead bytes: the destination of a larger block is allocated only once that
// much of it arrived; until then its bytes gather in `staged`, which grows with them.
struct Session::BlockInProgress {
  QByteArray header;
  size_t n = 0;             // the declared length
  uint8_t *dest = nullptr;  // the caller's destination, once allocated
  size_t got = 0;           // bytes of the block received
  size_t swapped = 0;       // bytes of dest whose elements are swapped
  QByteArray staged;        // the bytes so far while dest is not allocated
  Out stage;
};

size_t Session::receiveBlock(const Allocator &allocate, int swapWidth) {
  Transport &t = open();
  const auto until = deadline();
  BlockInProgress block;
  block.stage.grow = &block.staged;
  block.stage.limit = kTrustAhead;
  Early early;
  awaitReplyStart(until, allocate, early);
  takeBlockHeader(until, allocate, early, block);
  while (block.got < block.n) receiveBlockPiece(t, until, allocate, swapWidth, block);
  if (!block.dest) block.dest = allocate(block.n);  // an empty block
  if (swapWidth) swapDone(block.dest, block.swapped, block.got, swapWidth);
  takeBlockLineEnd(until);
  if (sink_) {
    log(TrafficSink::Direction::FromInstrument,
        {reinterpret_cast<const uint8_t *>(block.header.constData()), size_t(block.header.size())},
        QStringLiteral("block of %1 bytes").arg(block.n));
  }
  return block.n;
}

void Session::awaitReplyStart(Clock::time_point until, const Allocator &allocate, Early &early) {
  state_ = State::Start;
  // Blanks and line ends left in front of the reply are skipped, and so are the closing bytes of
  // unframed output before it that came late. The first read may already take the block
  // straight into its destination (early).
  trailerDue_ = !closingDue_.isEmpty();
  for (bool first = true;; first = false) {
    if (pending() == 0 &&
        (expired(until) || !(first ? fillForBlock(until, allocate, early) : fill(until)))) {
      abandon();
      timeoutError(QStringLiteral("no reply"));
    }
    if (early.dest) break;
    takeTrailer();
    while (pending() && isBlank(pendingData()[0])) ++head_;
    if (pending()) break;
    if (endPending_) endPending_ = false;
  }
  trailerDue_ = false;
  closingDue_.clear();
}

void Session::takeBlockHeader(Clock::time_point until, const Allocator &allocate,
                              const Early &early, BlockInProgress &block) {
  if (early.dest) {
    block.header = early.header;
    block.n = early.n;
    block.dest = early.dest;
    block.got = early.got;
    return;
  }
  const auto notABlock = [&] {
    const QString start = preview(pendingData(), pending());
    abandon();
    fail(QStringLiteral("The reply from %1 is not a definite-length block: \"%2\"")
             .arg(address_, start));
  };
  BlockHeader h;
  for (;;) {
    h = parseBlockHeader({pendingData(), pending()}, maxReply_);
    if (h.status != HeaderStatus::NeedMore) break;
    if (endPending_ || expired(until) || !fill(until)) notABlock();
  }
  if (h.status == HeaderStatus::NotABlock || h.status == HeaderStatus::Malformed) notABlock();
  if (h.status == HeaderStatus::TooLarge) {
    abandon();
    fail(QStringLiteral(
             "The reply from %1 declares a block of %2 bytes, more than the limit of %3 bytes")
             .arg(address_)
             .arg(h.dataLength)
             .arg(maxReply_));
  }
  block.header = QByteArray(reinterpret_cast<const char *>(pendingData()), h.headerLength);
  head_ += h.headerLength;
  block.n = size_t(h.dataLength);
  block.dest = block.n <= kTrustAhead ? allocate(block.n) : nullptr;
  block.got = std::min(pending(), block.n);
  if (block.dest) {
    if (block.got) std::memcpy(block.dest, pendingData(), block.got);
  } else {
    block.stage.append(pendingData(), block.got);
  }
  head_ += block.got;
}

void Session::receiveBlockPiece(Transport &t, Clock::time_point until, const Allocator &allocate,
                                int swapWidth, BlockInProgress &block) {
  const size_t n = block.n;
  size_t &got = block.got;
  if (!block.dest && got >= kTrustAhead) {
    block.dest = allocate(n);
    std::memcpy(block.dest, block.staged.constData(), got);
    block.staged = QByteArray();
    block.stage = Out{};
  }
  if (block.dest && swapWidth) block.swapped = swapDone(block.dest, block.swapped, got, swapWidth);
  if (pending() == 0 && endPending_) {
    endPending_ = false;
    throw CutOutput(IoCode::Failure,
                    QStringLiteral("The reply from %1 ended after %2 of the %3 bytes its block "
                                   "declared")
                        .arg(address_)
                        .arg(got)
                        .arg(n),
                    got, n);
  }
  Transport::Chunk c;
  try {
    if (block.dest && !expired(until)) {
      // The rest of the block, and the line end after it in the same read (into the buffer).
      // Streams give it in steps; transports that pay for every read request (they report the
      // message end) ask for the rest at once.
      const bool step = !t.hasMessageEnd() && n - got > kStreamStep;
      const std::span<uint8_t> to{block.dest + got, step ? kStreamStep : n - got};
      head_ = tail_ = 0;
      const Transport::Room after = [&](size_t) { return std::span<uint8_t>(buf_); };
      c = t.readScattered(to, step ? to.size() : to.size() + 2, after, until);
      if (c.bytes > to.size()) {
        tail_ = c.bytes - to.size();
        c.bytes = to.size();
      }
    } else if (!expired(until)) {
      Out &stage = block.stage;
      const size_t room = stage.room(std::min(kTrustAhead - got, std::max(got, kBufferSize)));
      c = t.read({stage.data + stage.size, room}, until);
      stage.size += c.bytes;
    }
  } catch (const CutOutput &) {
    throw;
  } catch (const IoError &e) {
    // The connection went away inside the block.
    resetInput();
    throw CutOutput(e.code(),
                    QStringLiteral("%1 after %2 of the %3 bytes its block declared")
                        .arg(e.message())
                        .arg(got)
                        .arg(n),
                    got, n);
  }
  if (c.end) endPending_ = true;
  if (c.bytes == 0 && !c.end) {
    abandon();
    cutError(IoCode::Timeout,
             QStringLiteral("the block ended after %1 of the %2 bytes it declared").arg(got).arg(n),
             got, n);
  }
  got += c.bytes;
  lastArrival_ = Clock::now();
}

void Session::takeBlockLineEnd(Clock::time_point until) {
  // The line end that closes the reply (see readCore's Trailer state).
  state_ = State::Trailer;
  uint8_t trailer[2];
  Out out{trailer, 0, sizeof trailer};
  readCore(out, sizeof trailer, until, false);
  state_ = State::Start;
}

QByteArray Session::enterBlock() {
  // Exactly the block's size and not zeroed first: the data are read straight into it.
  QByteArray result;
  readBlock([&](size_t n) {
    result = QByteArray(qsizetype(n), Qt::Uninitialized);
    return reinterpret_cast<uint8_t *>(result.data());
  });
  return result;
}

Words Session::enterBlockInt16BE() {
  Words result;
  constexpr int swap = std::endian::native == std::endian::little ? 2 : 0;
  const size_t n = readBlock(
      [&](size_t bytes) {
        result.resize((bytes + 1) / 2);
        return reinterpret_cast<uint8_t *>(result.data());
      },
      swap);
  if (n % 2)
    fail(QStringLiteral("The block from %1 has an odd number of bytes (%2) for 16-bit values")
             .arg(address_)
             .arg(n));
  result.resize(n / 2);
  return result;
}

void Session::readBytes(std::span<uint8_t> dest, int32_t &count) {
  if (count == 0) return;
  if (count < 0) failArgument(QStringLiteral("Negative Length is invalid."));
  std::lock_guard lock(mutex_);
  open();
  const size_t want = std::min<size_t>(size_t(count), dest.size());
  if (want == 0) {
    count = 0;
    return;
  }
  const ReadEnds ends{*this};
  Out out{dest.data(), 0, want};
  const End e = failedReadMarks([&] { return readCore(out, want, deadline(), false); });
  const size_t n = out.size;
  if (n) log(TrafficSink::Direction::FromInstrument, dest.first(n));
  if (n == want) {  // the asked number arrived, whatever ended the read
    count = int32_t(n);
    return;
  }
  dest[n] = 0;
  count = int32_t(n + 1);
  if (e == End::Timeout) {
    abandon();
    if (n == 0) timeoutError(QStringLiteral("no reply"));
    cutError(IoCode::Timeout, QStringLiteral("the reply stopped after %1 bytes").arg(n), n, 0);
  }
}

QByteArray Session::readUnframed(const UnframedRules &rules) {
  using std::chrono::milliseconds;
  std::lock_guard lock(mutex_);
  open();
  const ReadEnds ends{*this};
  const auto start = Clock::now();
  const auto orTimeout = [&](milliseconds v) {
    if (v.count() > 0) return v;
    return timeout_ > 0 ? milliseconds(timeout_) : milliseconds::max();
  };
  const milliseconds firstByte = orTimeout(rules.firstByte);
  const milliseconds silence = orTimeout(rules.silence);
  const auto after = [](Clock::time_point from, milliseconds d) {
    return d == milliseconds::max() || from > Clock::time_point::max() - d
               ? Clock::time_point::max()
               : from + d;
  };
  const Clock::time_point limit =
      rules.total.count() > 0 ? start + rules.total : Clock::time_point::max();
  QByteArray data;
  ContentEnd seen;
  size_t scanned = 0;
  Clock::time_point last = start;
  // Throws CutOutput with what arrived; `stale`: the rest may still come.
  const auto cut = [&](IoCode code, const QString &why, bool stale) {
    resetInput();
    // The rest may come as late as this read would have waited for a byte.
    if (stale) markStale(std::max(firstByte, silence));
    QString what = seen.expected
                       ? QStringLiteral("The output stopped after %1 of %2 bytes")
                             .arg(data.size())
                             .arg(seen.expected)
                       : QStringLiteral("The output stopped after %1 bytes").arg(data.size());
    if (data.isEmpty()) what = QStringLiteral("No output");
    log(TrafficSink::Direction::FromInstrument,
        {reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())},
        QStringLiteral("cut: ") + why);
    cutError(code, QStringLiteral("%1: %2").arg(what, why), uint64_t(data.size()), seen.expected,
             data);
  };
  const auto whole = [&] {
    log(TrafficSink::Direction::FromInstrument,
        {reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())});
    return data;
  };
  state_ = State::Start;
  for (;;) {
    if (pending()) {
      if (data.isEmpty() && trailerDue_) {
        takeTrailer();
        if (!pending()) continue;
      }
      trailerDue_ = false;
      closingDue_.clear();
      const size_t n = std::min(pending(), rules.maxBytes + 1 - size_t(data.size()));
      data.append(reinterpret_cast<const char *>(pendingData()), qsizetype(n));
      head_ += n;
      if (rules.end) {
        seen = rules.end({reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())},
                         scanned);
        if (seen.state == ContentEnd::State::Invalid) {
          abandon();
          fail(QStringLiteral("The output from %1 is not what was asked for: %2")
                   .arg(address_, seen.why));
        }
        if (seen.state == ContentEnd::State::Complete) {
          // Bytes after the content stay for a read before the next command, past a line end
          // that closes it.
          const size_t keep = std::clamp(seen.length, scanned, size_t(data.size()));
          head_ -= size_t(data.size()) - keep;
          data.truncate(qsizetype(keep));
          takeClosing(data, rules.closing);
          trailerDue_ = true;
          takeTrailer();
          if (pending() == 0) endPending_ = false;
          return whole();
        }
        scanned = size_t(data.size());
      }
      if (size_t(data.size()) > rules.maxBytes) {
        data.truncate(qsizetype(rules.maxBytes));
        cut(IoCode::Failure, QStringLiteral("longer than %1 bytes").arg(rules.maxBytes), true);
      }
      last = std::max(lastArrival_, start);
      continue;
    }
    if (endPending_) {
      endPending_ = false;
      // Without a detector the message end is the output's end; with one, the output may span
      // several messages and goes on until the detector finds its end (unless the rules say the
      // message end ends it).
      const bool ends = !rules.end || rules.messageEndEnds;
      if (ends && !data.isEmpty()) return whole();
      if (ends) continue;
    }
    // A quiet that ends the content where it stands (the detector's), else the longest pause.
    const bool quietEnds = !data.isEmpty() && seen.quietEnds.count() > 0;
    const Clock::time_point wait =
        std::min(limit, data.isEmpty() ? after(start, firstByte)
                                       : after(last, quietEnds ? seen.quietEnds : silence));
    bool more = false;
    try {
      more = fill(wait);
    } catch (const IoError &e) {
      cut(e.code(), e.message(), e.isTimeout());  // a closed connection sends nothing more
    }
    if (more) continue;
    if (Clock::now() >= limit && wait == limit)
      cut(IoCode::Timeout, QStringLiteral("not complete within %1 ms").arg(rules.total.count()),
          true);
    if (data.isEmpty())
      cut(IoCode::Timeout, QStringLiteral("nothing within %1 ms").arg(firstByte.count()), true);
    if (quietEnds || rules.silenceEnds) return whole();
    cut(IoCode::Timeout, QStringLiteral("no data for %1 ms").arg(silence.count()), true);
  }
}

void Session::writeBytes(std::span<const uint8_t> bytes, int32_t count) {
  if (count == 0) return;
  if (count < 0) failArgument(QStringLiteral("Negative Length is invalid."));
  std::lock_guard lock(mutex_);
  open();
  const size_t n = std::min<size_t>(size_t(count), bytes.size());
  if (writeTerminator_ == -1) {
    writeRaw(bytes.first(n));
    return;
  }
  std::vector<uint8_t> msg(n + 1);
  if (n) std::memcpy(msg.data(), bytes.data(), n);
  msg[n] = uint8_t(writeTerminator_);
  writeRaw(msg);
}

void Session::clear() {
  std::lock_guard lock(mutex_);
  Transport &t = open();
  const auto until = deadline();
  t.clear(until);
  // Without a device clear the rest of a reply may still be on its way: a raw socket is
  // connected anew, a serial line is read and dropped until it has been quiet.
  if (!t.clearsDevice() && !t.reconnect(until)) drain();
  resetInput();
  stale_ = false;
  staleWait_ = {};
  readEnded_ = false;
  log(TrafficSink::Direction::Event, {}, QStringLiteral("clear"));
}

void Session::sendBusCommand(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Transport &t = open();
  t.sendBusCommand(bytes, deadline());
  log(TrafficSink::Direction::Event, bytes, QStringLiteral("bus command"));
}

void Transport::sendBusCommand(std::span<const uint8_t>, Clock::time_point) {
  throw IoError(
      IoCode::Failure,
      QStringLiteral("%1 is no GPIB connection: bus commands cannot be sent").arg(describe()));
}

}  // namespace norvik::io
