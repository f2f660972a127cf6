#include "addins/common/content_end.h"
#include "addins/common/log.h"
#include "platform/io/io_error.h"

#include <cctype>

namespace norvik::addin {

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

ContentEnd hpglPlotEnd() {
  // The instruction since the last ";" (at most a few characters: only a pen put away
  // matters), whether a label is open, and whether the pen was put away last.
  struct State {
    QByteArray instruction;
    bool inLabel = false;
    bool penAway = false;
  };
  auto st = std::make_shared<State>();
  return [st](QByteArrayView data, qsizetype fresh) -> std::optional<size_t> {
    for (qsizetype i = fresh; i < data.size(); ++i) {
      const char c = data[i];
      if (st->inLabel) {
        if (c == '\x03') st->inLabel = false;
        continue;
      }
      if (c == ';') {
        const QByteArray in = st->instruction.trimmed().toUpper();
        st->penAway = in == "SP" || in == "SP0" || in == "SP 0";
        st->instruction.clear();
        continue;
      }
      if (st->instruction.isEmpty() && (isLineEnd(c) || c == ' ' || c == '\0' || c == '\t'))
        continue;
      st->penAway = false;
      if (st->instruction.size() < 8) st->instruction.append(c);
      if (st->instruction.size() == 2 && st->instruction.toUpper() == "LB") {
        st->inLabel = true;
        st->instruction.clear();
      }
    }
    if (!st->penAway) return std::nullopt;
    return size_t(data.size());
  };
}

ContentEnd pclDumpEnd() {
  // Where the next command begins, and whether the raster graphics have ended.
  struct State {
    qsizetype pos = 0;
    bool rasterEnded = false;
  };
  auto st = std::make_shared<State>();
  return [st](QByteArrayView data, qsizetype) -> std::optional<size_t> {
    const qsizetype n = data.size();
    qsizetype &i = st->pos;
    while (i < n) {
      if (data[i] != '\x1b') {
        ++i;
        continue;
      }
      if (i + 1 >= n) return std::nullopt;
      const char c = data[i + 1];
      if (c < '!' || c > '/') {
        // A two-character command.
        if (c == 'E' && st->rasterEnded) return size_t(i + 2);
        i += 2;
        continue;
      }
      // A parameterised command: group character, then values each ended by a parameter
      // character (lower case: more follow, upper case: the last).
      if (i + 2 >= n) return std::nullopt;
      const char group = data[i + 2];
      qsizetype j = i + 3;
      bool rasterEnd = false;
      for (;;) {
        qsizetype k = j;
        while (k < n && (std::isdigit(static_cast<unsigned char>(data[k])) || data[k] == '.' ||
                         data[k] == '+' || data[k] == '-'))
          ++k;
        if (k >= n) return std::nullopt;
        const char p = data[k];
        const QByteArrayView value = data.sliced(j, k - j);
        j = k + 1;
        if (p == 'W' || p == 'w') {
          // Binary data of the given length follows.
          bool ok = false;
          const long long count = value.toLongLong(&ok);
          if (ok && count > 0) {
            if (n - j < count) return std::nullopt;
            j += qsizetype(count);
          }
        }
        if (c == '*' && group == 'r' && (p == 'B' || p == 'C')) rasterEnd = true;
        if (!std::islower(static_cast<unsigned char>(p))) break;
      }
      // The whole command has arrived.
      st->rasterEnded = st->rasterEnded || rasterEnd;
      i = j;
    }
    return std::nullopt;
  };
}

qsizetype declaredBlockSize(QByteArrayView data) {
  const qsizetype hash = data.indexOf('#');
  if (hash < 0 || hash + 1 >= data.size()) return 0;
  const char d = data[hash + 1];
  if (d < '1' || d > '9') return 0;
  const qsizetype digits = d - '0';
  if (data.size() < hash + 2 + digits) return 0;
  bool ok = false;
  const long long count = data.sliced(hash + 2, digits).toLongLong(&ok);
  if (!ok || count < 0) return 0;
  return hash + 2 + digits + qsizetype(count);
}

ContentEnd blockEnd() {
  auto size = std::make_shared<qsizetype>(0);
  return [size](QByteArrayView data, qsizetype) -> std::optional<size_t> {
    if (*size == 0) *size = declaredBlockSize(data);
    if (*size == 0 || data.size() < *size) return std::nullopt;
    return size_t(*size);
  };
}

namespace {

// Restores the session's time-out when the read is over.
struct KeptTimeout {
  io::Session &s;
  int32_t kept = s.timeout();
  ~KeptTimeout() {
    try {
      s.setTimeout(kept);
    } catch (...) {
      logFailure("restore the time-out");
    }
  }
};

// One byte within `wait`; false when none came.
bool readByte(io::Session &s, std::chrono::milliseconds wait, char &byte) {
  s.setTimeout(int32_t(wait.count()));
  uint8_t one[1] = {0};
  int32_t n = 1;
  try {
    s.readBytes(one, n);
  } catch (const io::IoError &e) {
    if (e.isTimeout()) return false;
    throw;
  }
  byte = char(one[0]);
  return n == 1;
}

// How long the line ends that follow complete content may take to arrive.
constexpr std::chrono::milliseconds kTrailingWait{50};

}  // namespace

QByteArray readToContentEnd(io::Session &s, ContentEnd end, std::chrono::milliseconds firstByte,
                            size_t maxBytes) {
  const KeptTimeout keep{s};
  QByteArray data;
  auto cut = [&](const QString &why) {
    // A block declares its size: the message says how much of it arrived.
    const qsizetype declared = declaredBlockSize(data);
    const QString of = declared > 0 ? QStringLiteral(" of %1").arg(declared) : QString();
    return io::IoError(io::IoCode::Timeout,
                       QStringLiteral("The output from %1 stopped after %2%3 bytes (%4)")
                           .arg(s.address())
                           .arg(data.size())
                           .arg(of, why));
  };
  qsizetype fed = 0;  // the bytes the content end has seen
  // One byte a read: a read never waits for bytes the instrument has not sent, whatever the
  // transport; the content's own end, not a pause, ends the output.
  for (;;) {
    char byte = 0;
    const std::chrono::milliseconds wait = data.isEmpty() ? firstByte : kOutputPause;
    bool got = false;
    try {
      got = readByte(s, wait, byte);
    } catch (const io::IoError &e) {
      throw cut(e.message());
    }
    if (!got) throw cut(QStringLiteral("no data for %1 ms").arg(wait.count()));
    data.append(byte);
    if (size_t(data.size()) > maxBytes)
      throw cut(QStringLiteral("longer than %1 bytes").arg(maxBytes));
    const bool complete = end(data, fed).has_value();
    fed = data.size();
    if (!complete) continue;
    // Complete. The line end the instrument sends after it belongs to it; anything else means
    // the content goes on.
    bool more = false;
    char next = 0;
    while (!more && readByte(s, kTrailingWait, next)) {
      data.append(next);
      more = next != '\r' && next != '\n';
    }
    if (!more) return data;
  }
}

}  // namespace norvik::addin
