#include "addins/common/content_end.h"
#include "platform/io/block.h"
#include "platform/io/io_error.h"

#include <cctype>

namespace norvik::addin {

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The block header at `at` (any declared length is taken: the reads bound what they keep).
io::BlockHeader headerAt(QByteArrayView data, qsizetype at) {
  return io::parseBlockHeader(
      {reinterpret_cast<const uint8_t *>(data.data()) + at, size_t(data.size() - at)}, UINT64_MAX);
}

}  // namespace

EndFinder hpglPlotEnd() {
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

namespace {

// The PCL parser of the dump ends: commands are read whole, row data (ESC * b <n> W and <n>
// bytes) is skipped as data. `atReset`: the dump ends at the printer reset (ESC E) after the end
// of raster graphics; else at the command that ends raster graphics.
EndFinder pclEnd(bool atReset) {
  // Where the next command begins, and whether the raster graphics have ended.
  struct State {
    qsizetype pos = 0;
    bool rasterEnded = false;
  };
  auto st = std::make_shared<State>();
  return [st, atReset](QByteArrayView data, qsizetype) -> std::optional<size_t> {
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
      i = j;
      if (rasterEnd && !atReset) return size_t(j);
      st->rasterEnded = st->rasterEnded || rasterEnd;
    }
    return std::nullopt;
  };
}

}  // namespace

EndFinder pclDumpEnd() { return pclEnd(true); }

EndFinder pclRasterEnd() { return pclEnd(false); }

EndFinder messageEnd() {
  // Where scanning goes on, and how many bytes of a block's data are still to be skipped.
  struct State {
    qsizetype pos = 0;
    qsizetype blockLeft = 0;
  };
  auto st = std::make_shared<State>();
  return [st](QByteArrayView data, qsizetype) -> std::optional<size_t> {
    const qsizetype n = data.size();
    qsizetype &i = st->pos;
    while (i < n) {
      if (st->blockLeft > 0) {
        const qsizetype skip = std::min(st->blockLeft, n - i);
        i += skip;
        st->blockLeft -= skip;
        continue;
      }
      const char c = data[i];
      if (c == '\n') return size_t(++i);
      if (c != '#') {
        ++i;
        continue;
      }
      // "#", a digit d, d digits n, n bytes of any value. "#0" (no declared length), a "#"
      // with no digit after it and a count that is no number are text: a line feed ends them.
      const io::BlockHeader h = headerAt(data, i);
      if (h.status == io::HeaderStatus::NeedMore) return std::nullopt;
      if (h.status != io::HeaderStatus::Complete) {
        ++i;
        continue;
      }
      i += qsizetype(h.headerLength);
      st->blockLeft = qsizetype(h.dataLength);
    }
    return std::nullopt;
  };
}

qsizetype declaredBlockSize(QByteArrayView data) {
  const qsizetype hash = data.indexOf('#');
  if (hash < 0) return 0;
  const io::BlockHeader h = headerAt(data, hash);
  if (h.status != io::HeaderStatus::Complete) return 0;
  return hash + qsizetype(h.headerLength) + qsizetype(h.dataLength);
}

EndFinder blockEnd() {
  auto size = std::make_shared<qsizetype>(0);
  return [size](QByteArrayView data, qsizetype) -> std::optional<size_t> {
    if (*size == 0) *size = declaredBlockSize(data);
    if (*size == 0 || data.size() < *size) return std::nullopt;
    return size_t(*size);
  };
}

io::EndDetector endDetector(EndFinder end) {
  // The whole size, when the output starts with a block that declares it (0: not known yet, -1:
  // the output is no block).
  auto declared = std::make_shared<qsizetype>(0);
  return [end = std::move(end), declared](std::span<const uint8_t> bytes, size_t fresh) {
    const QByteArrayView data(reinterpret_cast<const char *>(bytes.data()),
                              qsizetype(bytes.size()));
    if (*declared == 0) {
      qsizetype first = 0;
      while (first < data.size() && (isLineEnd(data[first]) || data[first] == ' ')) ++first;
      if (first < data.size())
        *declared = data[first] == '#' ? declaredBlockSize(data) : qsizetype(-1);
    }
    io::ContentEnd seen;
    seen.expected = *declared > 0 ? uint64_t(*declared) : 0;
    if (const std::optional<size_t> length = end(data, qsizetype(fresh))) {
      seen.state = io::ContentEnd::State::Complete;
      seen.length = *length;
    }
    return seen;
  };
}

QByteArray readToContentEnd(io::Session &s, EndFinder end, std::chrono::milliseconds firstByte,
                            size_t maxBytes, const QByteArray &closing) {
  // The content's own end, not a pause, ends the output; a silence longer than kOutputPause
  // before it means the output was cut (io::CutOutput, with what arrived).
  io::UnframedRules rules;
  rules.end = endDetector(std::move(end));
  rules.firstByte = firstByte;
  rules.silence = kOutputPause;
  rules.maxBytes = maxBytes;
  rules.closing = closing;
  return s.readUnframed(rules);
}

}  // namespace norvik::addin
