/*
 * Turns a stream of SCPI bytes into reply bytes with due times. Endpoint::receive buffers input up
 * to a line feed outside a block, and runMessage passes that message to Instrument::execute, which
 * splits it into units, lets the first matching handler answer each one and then applies injected
 * faults. The outcome is queued in pieces; the session sends them by calling due or dueShared,
 * then consume with the count it sent. Endpoints may share an instrument, whose mutex covers log,
 * faults and values during execute, while input buffer and queue belong to one endpoint and have
 * no lock.
 */
#include "testing/sim/instrument.h"

#include <algorithm>
#include <cstring>

namespace norvik::sim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

QByteArrayView trimmed(QByteArrayView s) {
  while (!s.isEmpty() && (isBlank(s.front()) || s.front() == '\n')) s = s.sliced(1);
  while (!s.isEmpty() && (isBlank(s.back()) || s.back() == '\n')) s.chop(1);
  return s;
}

// Length of a definite-length block starting at p (header included), or 0 when it is none or
// incomplete in [p, end).
size_t blockLength(const char *p, const char *end) {
  // The digit after '#' says how many length digits follow, so "#41000" announces 1000 bytes and
  // gives 2 + 4 + 1000 = 1006. Only 1 to 9 count here; "#0" yields 0.
  if (end - p < 2 || p[0] != '#' || p[1] < '1' || p[1] > '9') return 0;
  const int d = p[1] - '0';
  if (end - p < 2 + d) return 0;
  uint64_t n = 0;
  for (int i = 0; i < d; ++i) {
    if (p[2 + i] < '0' || p[2 + i] > '9') return 0;
    n = n * 10 + uint64_t(p[2 + i] - '0');
  }
  return size_t(2 + d + n);
}

// Compares one node between colons. The pattern's capitals, digits, '*' and '?' make the short
// form, so "CHANnel#" takes "chan2" and "CHANNEL2" but not "chann2", and appends 2 to suffixes.
bool matchNode(QByteArrayView pattern, QByteArrayView node, std::vector<int> *suffixes) {
  const bool numbered = pattern.endsWith('#');
  if (numbered) pattern.chop(1);
  // A numbered node written without digits counts as 1, so "CHAN" means the same as "CHAN1".
  int suffix = 1;
  if (numbered) {
    qsizetype k = node.size();
    while (k > 0 && node[k - 1] >= '0' && node[k - 1] <= '9') --k;
    if (k < node.size()) {
      // Six digits at most keep toInt() within range; a longer number is no match.
      if (node.size() - k > 6) return false;
      suffix = node.sliced(k).toByteArray().toInt();
      node = node.first(k);
    }
  }
  QByteArray shortForm;
  for (char c : pattern)
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '?') shortForm += c;
  const QByteArray upper = node.toByteArray().toUpper();
  if (upper != pattern.toByteArray().toUpper() && upper != shortForm) return false;
  if (numbered && suffixes) suffixes->push_back(suffix);
  return true;
}

}  // namespace

bool matchHeader(QByteArrayView pattern, QByteArrayView header, std::vector<int> *suffixes) {
  if (pattern.startsWith(':')) pattern = pattern.sliced(1);
  if (header.startsWith(':')) header = header.sliced(1);
  const bool pq = pattern.endsWith('?'), hq = header.endsWith('?');
  // A query and a command of the same name are different headers, so "ACQuire:TYPE" never answers
  // for "ACQuire:TYPE?".
  if (pq != hq) return false;
  if (pq) {
    pattern.chop(1);
    header.chop(1);
  }
  const QList<QByteArray> pn = pattern.toByteArray().split(':');
  const QList<QByteArray> hn = header.toByteArray().split(':');
  if (pn.size() != hn.size()) return false;
  std::vector<int> found;
  for (qsizetype i = 0; i < pn.size(); ++i)
    if (!matchNode(pn[i], hn[i], &found)) return false;
  // Written only after all nodes have matched, so a failed attempt leaves the caller's vector as
  // it was.
  if (suffixes) *suffixes = std::move(found);
  return true;
}

std::vector<Command> parseProgramMessage(QByteArrayView message) {
  std::vector<Command> result;
  const char *p = message.data();
  const char *end = p + message.size();
  const char *unitStart = p;
  bool quoted = false;
  auto flush = [&](const char *unitEnd) {
    const QByteArrayView unit = trimmed(QByteArrayView(unitStart, unitEnd - unitStart));
    // Doubled or trailing semicolons leave empty units, which produce no command.
    if (unit.isEmpty()) return;
    Command c;
    c.raw = unit.toByteArray();
    qsizetype h = 0;
    while (h < unit.size() && !isBlank(unit[h])) ++h;
    c.header = unit.first(h).toByteArray();
    if (c.header.startsWith(':')) c.header.remove(0, 1);
    QByteArrayView rest = trimmed(unit.sliced(h));
    // Parameters: split at commas outside quotes and blocks.
    while (!rest.isEmpty()) {
      const char *q = rest.data();
      const char *e = q + rest.size();
      const char *cut = e;
      bool inQuote = false;
      for (const char *r = q; r < e; ++r) {
        if (*r == '"') inQuote = !inQuote;
        if (!inQuote && *r == '#') {
          const size_t b = blockLength(r, e);
          if (b) {
            // One less than the block's length, because the loop's own ++r makes the last step.
            r += b - 1;
            continue;
          }
        }
        if (!inQuote && *r == ',') {
          cut = r;
          break;
        }
      }
      // An empty field before a comma is kept, but a comma at the very end adds nothing: "1,,2"
      // gives three parameters and "1," gives one.
      c.params.push_back(trimmed(QByteArrayView(q, cut - q)).toByteArray());
      if (cut == e) break;
      rest = QByteArrayView(cut + 1, e - cut - 1);
    }
    result.push_back(std::move(c));
  };
  for (const char *r = p; r < end; ++r) {
    if (*r == '"') quoted = !quoted;
    if (quoted) continue;
    if (*r == '#') {
      const size_t b = blockLength(r, end);
      if (b) {
        r += b - 1;
        continue;
      }
    }
    if (*r == ';') {
      flush(r);
      unitStart = r + 1;
    }
  }
  // The last unit has no semicolon behind it, so the loop has not flushed it.
  flush(end);
  return result;
}

Reply Reply::text(QByteArray line) {
  Reply r;
  line += '\n';
  r.parts.push_back(std::move(line));
  return r;
}

// Keeps header, data and line feed as three separate parts; execute() recognises a block by that
// count when it applies block faults. For 1000 bytes the header is "#41000". The count of digits
// is itself one digit, so the length may have nine digits at most.
Reply Reply::block(QByteArray data) {
  Reply r;
  const QByteArray digits = QByteArray::number(qsizetype(data.size()));
  r.parts.push_back(QByteArray("#") + char('0' + digits.size()) + digits);
  r.parts.push_back(std::move(data));
  r.parts.push_back(QByteArray("\n"));
  return r;
}

size_t Reply::size() const {
  size_t n = 0;
  for (const auto &p : parts) n += size_t(p.size());
  return n;
}

const Profile::Handler *Profile::find(Command &c) const {
  // Registration order decides: the first matching pattern wins, which is how onFirst() overrides
  // a command. The returned pointer refers into commands_, so adding a handler may invalidate it.
  for (const auto &[pattern, handler] : commands_) {
    std::vector<int> s;
    if (matchHeader(pattern, c.header, &s)) {
      c.suffixes = std::move(s);
      return &handler;
    }
  }
  return nullptr;
}

Instrument::Instrument(std::shared_ptr<const Profile> profile) : profile_(std::move(profile)) {
  // No lock is needed here, since no other thread can reach the instrument before its constructor
  // returns.
  if (profile_->reset) profile_->reset(*this);
}

QList<QByteArray> Instrument::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void Instrument::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void Instrument::injectFault(Fault f) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(f));
}

void Instrument::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

QByteArray Instrument::value(const QByteArray &key, const QByteArray &fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

// Takes no lock: the caller is a handler running inside execute(), or set(), and both hold the
// mutex.
void Instrument::setValue(const QByteArray &key, QByteArray v) { values_[key] = std::move(v); }

QByteArray Instrument::get(const QByteArray &key) const {
  std::lock_guard lock(mutex_);
  return value(key);
}

void Instrument::set(const QByteArray &key, QByteArray v) {
  std::lock_guard lock(mutex_);
  setValue(key, std::move(v));
  // Cached blocks may have been generated from the old value. setValue() does not clear them.
  cache_.clear();
}

Instrument::Outcome Instrument::execute(QByteArrayView message) {
  // Held for the whole message, so units from two sessions never interleave. Handlers run under it
  // and must not call get(), set() or log(), because a std::mutex cannot be locked twice by one
  // thread.
  std::lock_guard lock(mutex_);
  log_.push_back(message.toByteArray());
  Outcome out;
  for (Command &c : parseProgramMessage(message)) {
    const Profile::Handler *h = profile_->find(c);
    if (!h) continue;  // unknown commands are ignored, as an instrument would after an error
    std::optional<Reply> reply = (*h)(*this, c);
    // A command without a reply ends here and so uses up no fault.
    if (!reply) continue;
    // Faults apply to replies.
    auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault &f) {
      return f.command.isEmpty() || matchHeader(f.command, c.header);
    });
    if (it != faults_.end()) {
      // Copied first, because the erase below invalidates the iterator. With times 2 a fault
      // spoils two replies and is then removed; -1 is never counted down and stays until
      // clearFaults().
      const Fault f = *it;
      if (it->times > 0 && --it->times == 0) faults_.erase(it);
      switch (f.kind) {
        case Fault::Kind::Silence:
          reply.reset();
          break;
        case Fault::Kind::DropConnection:
          out.drop = true;
          reply.reset();
          break;
        case Fault::Kind::SlowReply:
          out.delayMs = std::max(out.delayMs, f.delayMs);
          break;
        case Fault::Kind::Garbage: {
          QByteArray g;
          // The fixed seed makes the same 64 bytes every time. The high bit set below keeps each
          // of them at 0x80 or more, so none can be a line feed or a '#'.
          uint32_t x = 0x2545F491u;
          for (int i = 0; i < 64; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            g += char(0x80 | (x & 0x7f));
          }
          reply = Reply{{g}};
          break;
        }
        case Fault::Kind::ShortBlock:
          // Three parts mean a block: half the data stays and the line feed goes. A text reply has
          // one part and is halved itself, so "1" with its line feed shrinks to "1".
          if (reply->parts.size() == 3) {
            reply->parts[1] = reply->parts[1].left(reply->parts[1].size() / 2);
            reply->parts.pop_back();
          } else {
            reply->parts[0] = reply->parts[0].left(reply->parts[0].size() / 2);
          }
          break;
        case Fault::Kind::LengthTooLarge:
          if (reply->parts.size() == 3) {
            // The digit count is worked out again, since the larger number may be longer: 950
            // bytes are declared as "#41050".
            const QByteArray digits = QByteArray::number(qsizetype(reply->parts[1].size() + 100));
            reply->parts[0] = QByteArray("#") + char('0' + digits.size()) + digits;
          }
          break;
        case Fault::Kind::HugeLength:
          if (reply->parts.size() == 3) reply->parts[0] = "#9999999999";
          break;
        case Fault::Kind::ShortBlockClose:
          if (reply->parts.size() == 3) {
            reply->parts[1] = reply->parts[1].left(reply->parts[1].size() / 2);
            reply->parts.pop_back();
          } else {
            reply->parts[0] = reply->parts[0].left(reply->parts[0].size() / 2);
          }
          out.drop = true;
          break;
        case Fault::Kind::InflatedLength:
          if (reply->parts.size() == 3) reply->parts[0] = "#9200000000";
          break;
        case Fault::Kind::Trickle:
          // At least 1, because runMessage() takes 0 to mean that the output is not cut into
          // pieces. The piece size keeps its default of 16.
          out.trickleMs = std::max(1, f.delayMs);
          break;
        case Fault::Kind::EndlessText:
          reply = Reply{{QByteArray(64, 'x')}};
          out.endlessMs = std::max(1, f.delayMs);
          break;
        case Fault::Kind::Paced:
          out.trickleMs = std::max(1, f.delayMs);
          out.pieceBytes = f.bytes > 0 ? f.bytes : 256;
          break;
        case Fault::Kind::Pause:
        case Fault::Kind::Stall:
        case Fault::Kind::CloseAfterPause:
          out.stop = f.kind == Fault::Kind::Pause   ? Outcome::Stop::Pause
                     : f.kind == Fault::Kind::Stall ? Outcome::Stop::Stall
                                                    : Outcome::Stop::Close;
          out.stopBytes = std::max(0, f.bytes);
          out.stopMs = std::max(0, f.delayMs);
          break;
      }
    }
    if (reply) out.replies.push_back(std::move(*reply));
    // The units after a drop are not run, but replies collected before it are still sent ahead of
    // the close.
    if (out.drop) break;
  }
  return out;
}

Endpoint::Endpoint(std::shared_ptr<Instrument> instrument) : instrument_(std::move(instrument)) {}

void Endpoint::receive(std::span<const uint8_t> bytes, Clock::time_point now) {
  input_.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
  // Find complete messages: a line feed ends one, except inside a block.
  for (;;) {
    const char *base = input_.constData();
    const char *end = base + input_.size();
    // Scanning resumes where the last call stopped, so a long message arriving in small chunks is
    // not searched again from its start.
    const char *r = base + scanned_;
    bool complete = false;
    while (r < end) {
      if (skipBlock_) {
        // A block may span many calls. Only the bytes at hand are passed over, and skipBlock_
        // carries the rest to the next call, so a line feed in the data ends no message.
        const size_t n = std::min<size_t>(skipBlock_, size_t(end - r));
        r += n;
        skipBlock_ -= n;
        continue;
      }
      if (*r == '#' && end - r >= 2 && r[1] >= '1' && r[1] <= '9') {
        const int d = r[1] - '0';
        if (end - r < 2 + d) break;  // wait for the whole header
        bool digits = true;
        uint64_t n = 0;
        for (int i = 0; i < d; ++i) {
          if (r[2 + i] < '0' || r[2 + i] > '9')
            digits = false;
          else
            n = n * 10 + uint64_t(r[2 + i] - '0');
        }
        if (digits) {
          r += 2 + d;
          skipBlock_ = n;
          continue;
        }
      }
      if (*r == '\n') {
        complete = true;
        break;
      }
      ++r;
    }
    if (!complete) {
      scanned_ = size_t(r - base);
      return;
    }
    const qsizetype len = r - base;
    QByteArray message = input_.left(len);
    if (message.endsWith('\r')) message.chop(1);
    // The message is already copied out. Removing it may move the buffer, which is why the outer
    // loop fetches its pointers anew on each turn.
    input_.remove(0, len + 1);
    scanned_ = 0;
    runMessage(message, now);
  }
}

void Endpoint::runMessage(QByteArrayView message, Clock::time_point now) {
  // A new command ends a stalled reply: its rest is never sent.
  std::erase_if(queue_, [](const Pending &p) { return p.stall; });
  Instrument::Outcome o = instrument_->execute(message);
  Clock::time_point due = now + std::chrono::milliseconds(o.delayMs);
  using Stop = Instrument::Outcome::Stop;
  size_t total = 0;
  for (const Reply &r : o.replies) total += r.size();
  // The stop is a byte position counted over all replies of the message. It is capped at the
  // total, so a stop beyond the output falls at its end; SIZE_MAX is never reached.
  const size_t stopAt = o.stop == Stop::None ? SIZE_MAX
                        : o.stopBytes > 0    ? std::min(size_t(o.stopBytes), total)
                                             : total / 2;
  const size_t piece = o.trickleMs > 0 ? size_t(std::max(1, o.pieceBytes)) : SIZE_MAX;
  size_t sent = 0;
  bool ended = false;  // a stall or a close: nothing after the stop goes out
  // At the stop: a pause moves what follows later; a stall or a close ends the output.
  const auto stop = [&] {
    if (o.stop == Stop::Pause) {
      due += std::chrono::milliseconds(o.stopMs);
      return;
    }
    ended = true;
    if (o.stop == Stop::Stall) {
      // An entry without bytes that blocks the queue. Its continuation flag keeps replyContinues()
      // true, as the reply has not ended; the next message erases it.
      Pending p{due, {}, 0, false, true};
      p.stall = true;
      queue_.push_back(std::move(p));
    } else {
      queue_.push_back({due + std::chrono::milliseconds(o.stopMs), {}, 0, true});
    }
  };
  for (Reply &r : o.replies) {
    bool first = true;
    for (QByteArray &part : r.parts) {
      for (qsizetype at = 0; at < part.size() && !ended;) {
        if (sent == stopAt) {
          stop();
          if (ended) break;
        }
        size_t len = size_t(part.size() - at);
        // Cuts the piece at the stop, so that sent lands on stopAt exactly and the test above sees
        // it. Each later piece moves sent past it, so a pause happens once.
        if (stopAt > sent) len = std::min(len, stopAt - sent);
        // Pieces are counted across parts: with a size of 16, a 6-byte block header is followed by
        // 10 data bytes with the same due time, and only then does the time move on.
        if (piece != SIZE_MAX) len = std::min(len, piece - sent % piece);
        // A part that goes out whole shares its array with the reply; only a cut part is copied by
        // mid().
        queue_.push_back(
            {due, at == 0 && len == size_t(part.size()) ? part : part.mid(at, qsizetype(len)), 0,
             false, !first});
        first = false;
        at += qsizetype(len);
        sent += len;
        if (piece != SIZE_MAX && sent % piece == 0) due += std::chrono::milliseconds(o.trickleMs);
      }
    }
  }
  // Catches a stop that falls after the last byte, which the loop has no further byte to notice.
  if (!ended && sent == stopAt && o.stop != Stop::None) stop();
  if (o.endlessMs > 0 && !queue_.empty()) queue_.back().repeatMs = o.endlessMs;
  if (o.drop && !ended) queue_.push_back({due, {}, 0, true});
}

std::span<const uint8_t> Endpoint::due(Clock::time_point now) {
  // Entries used up are removed first. A drop or stall entry has no bytes either, but must stay in
  // front to take effect.
  while (!queue_.empty() && !queue_.front().drop && !queue_.front().stall &&
         queue_.front().offset >= size_t(queue_.front().bytes.size()))
    queue_.pop_front();
  if (queue_.empty() || queue_.front().due > now || queue_.front().drop || queue_.front().stall)
    return {};
  const Pending &p = queue_.front();
  return {reinterpret_cast<const uint8_t *>(p.bytes.constData()) + p.offset,
          size_t(p.bytes.size()) - p.offset};
}

std::pair<QByteArray, size_t> Endpoint::dueShared(Clock::time_point now) {
  // due() also clears finished entries, so after a non-empty answer the front entry is the one
  // whose bytes are due.
  if (due(now).empty()) return {};
  return {queue_.front().bytes, queue_.front().offset};
}

void Endpoint::consume(size_t n) {
  if (queue_.empty()) return;
  Pending &p = queue_.front();
  // The count applies to the front entry alone, so it must not exceed the length due() returned.
  p.offset += n;
  if (p.offset < size_t(p.bytes.size())) return;
  if (p.repeatMs > 0) {
    p.offset = 0;
    p.continuation = true;
    // Timed from the moment the bytes went out, so a slow reader gets the next repeat later
    // instead of a backlog.
    p.due = Clock::now() + std::chrono::milliseconds(p.repeatMs);
    return;
  }
  queue_.pop_front();
}

bool Endpoint::replyContinues() const { return !queue_.empty() && queue_.front().continuation; }

Clock::time_point Endpoint::nextDue() const {
  // A stall has no time at which it ends, so it counts as nothing waiting. A drop entry does
  // report its time, so that the session can wake up to close.
  return queue_.empty() || queue_.front().stall ? Clock::time_point::max() : queue_.front().due;
}

bool Endpoint::dropped(Clock::time_point now) {
  return !queue_.empty() && queue_.front().drop && queue_.front().due <= now;
}

}  // namespace norvik::sim
