#include "host/waveform/text_files.h"

#include "host/waveform/number_text.h"
#include "host/waveform/sample_rows.h"
#include "host/waveform/scaling.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/progress.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace norvik::waveform {

namespace {

const char *const kPreambleNames[kPreambleSize] = {
    "DataType",   "DisplayMode", "Points",  "Count",      "Xincrement", "Xorigin",
    "Xreference", "Yincrement",  "Yorigin", "Yreference", "Channel"};

// Collects text in memory (clipboard text); the file writer has the same two members.
struct StringSink {
  std::string text;
  std::string &buffer() { return text; }
  void flushIfFull() {}
};

void appendAnsi(std::string &out, const QString &text) {
  const QByteArray a = rt::toAnsi(text);
  out.append(a.constData(), static_cast<std::size_t>(a.size()));
}

void appendChar(std::string &out, QChar c) {
  if (c.unicode() < 0x80)
    out.push_back(static_cast<char>(c.unicode()));
  else
    appendAnsi(out, QString(c));
}

bool finite(const Preamble &p) {
  for (double v : p)
    if (!std::isfinite(v)) return false;
  return true;
}

void headerLine(std::string &out, QChar sep) {
  for (const char *name : kPreambleNames) {
    out.append(name);
    appendChar(out, sep);
  }
}

void preambleValues(std::string &out, NumberTexts &nt, const Preamble &p, QChar sep) {
  for (int i = 0; i < kPreambleSize; ++i) {
    if (i) appendChar(out, sep);
    nt.general(out, p[i]);
  }
}

bool rangeInside(const SampleView &s, int32_t first, int32_t last) {
  return first >= 0 && first <= last && static_cast<std::size_t>(last) < s.size();
}

// The scaled lines of an 8- or 16-bit sample array with X values, points first..last: what
// NumberTexts::scaledLine gives line by line, written into a block that goes to the sink's buffer
// whole. nullopt (nothing written) when the texts cannot be written as ANSI bytes this way; false
// when a value is not finite.
template <class Sink>
std::optional<bool> scaledIntegralLines(Sink &sink, NumberTexts &nt, const Preamble &p,
                                        const SampleView &s, std::string_view sep, int32_t first,
                                        int32_t last, bool valuesInUnits) {
  if (sep.size() > 8 || rt::regional().decimal.unicode() >= 0x80) return std::nullopt;
  constexpr std::size_t kBlock = 32 * 1024;
  constexpr std::size_t kLineMax = 2 + rt::kScientificAnsiMax + 8 + 16;
  char block[kBlock + kLineMax];
  char *b = block;
  std::string &out = sink.buffer();
  for (int32_t i = first; i <= last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double y = yValue(p, s, k, valuesInUnits);
    const double x = scaledX(p, static_cast<double>(i - first));
    if (!std::isfinite(y) || !std::isfinite(x)) return false;
    *b++ = '\r';
    *b++ = '\n';
    b = rt::writeScientificAnsi(b, x, 8);
    std::memcpy(b, sep.data(), sep.size());
    b += sep.size();
    std::size_t n = 0;
    const char *text = nt.yTextOfSample(s, k, y, n);
    std::memcpy(b, text, 16);
    b += n;
    if (std::size_t(b - block) >= kBlock) {
      out.append(block, std::size_t(b - block));
      b = block;
      sink.flushIfFull();
    }
  }
  out.append(block, std::size_t(b - block));
  return true;
}

// Writes the delimited layout (text files, and without title and closing line the clipboard text).
// `lineEnd` follows every line but the last data line when `finalLineEnd` is false.
template <class Sink>
bool delimitedRows(Sink &sink, const Preamble &p, const SampleView &s, QChar sepChar, bool raw,
                   int32_t first, int32_t last, bool includeX, bool valuesInUnits,
                   const char *xHeading, bool finalLineEnd) {
  NumberTexts nt;
  std::string &out = sink.buffer();
  std::string sep;
  appendChar(sep, sepChar);
  const auto name = channelName(static_cast<int32_t>(rt::roundHalfEven(p[kSource])));
  if (raw) {
    headerLine(out, sepChar);
    out.append("\r\n");
    preambleValues(out, nt, p, sepChar);
    out.append("\r\n");
    if (includeX) {
      out.append("point");
      out.append(sep);
    }
  } else if (includeX) {
    out.append(xHeading);
    out.append(sep);
  }
  appendAnsi(out, name);
  const bool integral = s.type() == SampleType::Byte || s.type() == SampleType::Integer;
  if (!raw && includeX && integral) {
    if (const auto done = scaledIntegralLines(sink, nt, p, s, sep, first, last, valuesInUnits)) {
      if (!*done) return false;
      if (finalLineEnd) out.append("\r\n");
      return true;
    }
  }
  for (int32_t i = first; i <= last; ++i) {
    const auto j = static_cast<std::size_t>(i - first);
    if (raw) {
      out.append("\r\n");
      if (includeX) {
        NumberTexts::integer(out, static_cast<int64_t>(j));
        out.append(sep);
      }
      nt.sample(out, s, static_cast<std::size_t>(i));
    } else {
      const double y = yValue(p, s, static_cast<std::size_t>(i), valuesInUnits);
      if (!std::isfinite(y)) return false;
      const double x = includeX ? scaledX(p, static_cast<double>(j)) : 0.0;
      if (!std::isfinite(x)) return false;
      if (nt.scaledLine(out, sep, includeX, x, s, static_cast<std::size_t>(i), y, integral)) {
        sink.flushIfFull();
        continue;
      }
      out.append("\r\n");
      if (includeX) {
        nt.xValue(out, x);
        out.append(sep);
      }
      if (integral)
        nt.yValueOfSample(out, s, static_cast<std::size_t>(i), y);
      else
        nt.yValue(out, y);
    }
    sink.flushIfFull();
  }
  if (finalLineEnd) out.append("\r\n");
  return true;
}

}  // namespace

QString preambleHeaderLine(QChar separator) {
  std::string out;
  headerLine(out, separator);
  return rt::fromAnsi(QByteArrayView(out.data(), static_cast<qsizetype>(out.size())));
}

Outcome saveDataText(const QString &path, const Preamble &range, const SampleView &samples,
                     QChar separator, const QString &title, bool raw, int32_t first, int32_t last,
                     bool includeX, bool valuesInUnits) {
  if (!rangeInside(samples, first, last))
    return Outcome::failure(
        QStringLiteral("The range %1 to %2 lies outside the samples.").arg(first).arg(last));
  if (!finite(range))
    return Outcome::failure(QStringLiteral("The preamble holds a value that is not a number."));
  FileWriter w(path);
  if (!w.open()) return Outcome::failure(w.errorString());
  if (raw) {
    appendAnsi(w.buffer(), title);
    w.buffer().append("\r\n");
  }
  if (!delimitedRows(w, range, samples, separator, raw, first, last, includeX, valuesInUnits,
                     "x-axis", true)) {
    w.cancel();
    return Outcome::failure(QStringLiteral("A value cannot be written as a number."));
  }
  w.buffer().append("\r\n");
  return w.commit();
}

Outcome saveDataPrn(const QString &path, const Preamble &p, const SampleView &s, bool raw,
                    int32_t first, int32_t last, bool includeX, bool valuesInUnits) {
  if (!rangeInside(s, first, last))
    return Outcome::failure(
        QStringLiteral("The range %1 to %2 lies outside the samples.").arg(first).arg(last));
  if (!finite(p))
    return Outcome::failure(QStringLiteral("The preamble holds a value that is not a number."));
  FileWriter w(path);
  if (!w.open()) return Outcome::failure(w.errorString());
  NumberTexts nt;
  std::string &out = w.buffer();
  // One line of values, each followed by a blank; `put` appends point i's value or returns false.
  const auto series = [&](auto put) {
    for (int32_t i = first; i <= last; ++i) {
      if (!put(i)) return false;
      out.push_back(' ');
      w.flushIfFull();
    }
    out.append("\r\n");
    return true;
  };
  const auto finiteValue = [&](double v, bool x) {
    if (!std::isfinite(v)) return false;
    x ? nt.xValue(out, v) : nt.yValue(out, v);
    return true;
  };
  const QString name = channelName(static_cast<int32_t>(rt::roundHalfEven(p[kSource])));
  bool ok = true;
  if (raw) {
    headerLine(out, QLatin1Char(' '));
    out.append("\r\n");
    preambleValues(out, nt, p, QLatin1Char(' '));
    out.append("\r\n");
    if (includeX) {
      out.append("point \r\n");
      series([&](int32_t i) { return NumberTexts::integer(out, i - first), true; });
    }
    appendAnsi(out, name);
    out.append("\r\n");
    series([&](int32_t i) { return nt.sample(out, s, static_cast<std::size_t>(i)), true; });
  } else {
    if (includeX) {
      out.append("x-axis \r\n");
      ok = series(
          [&](int32_t i) { return finiteValue(scaledX(p, static_cast<double>(i - first)), true); });
    }
    appendAnsi(out, name);
    out.append("\r\n");
    const bool integral = s.type() == SampleType::Byte || s.type() == SampleType::Integer;
    ok = ok && series([&](int32_t i) {
           const auto k = static_cast<std::size_t>(i);
           const double y = yValue(p, s, k, valuesInUnits);
           if (!integral || !std::isfinite(y)) return finiteValue(y, false);
           nt.yValueOfSample(out, s, k, y);
           return true;
         });
  }
  if (!ok) {
    w.cancel();
    return Outcome::failure(QStringLiteral("A value cannot be written as a number."));
  }
  return w.commit();
}

Outcome saveToFile(const SaveRequest &r) {
  const QString ext = lowerExtension(r.path);
  Preamble p = r.preamble;
  int32_t first = r.first, last = r.last;
  rangePreamble(p, r.raw, r.includeX, first, last);
  if (ext == QLatin1String("prn"))
    return saveDataPrn(r.path, p, r.samples, r.raw, first, last, r.includeX, r.valuesInUnits);
  if (ext == QLatin1String("csv"))
    return saveDataText(r.path, p, r.samples, listSeparator(), r.xyDescription, r.raw, first, last,
                        r.includeX, r.valuesInUnits);
  if (ext == QLatin1String("bin")) {
    const std::optional<int32_t> flags = rt::toLong(p[kDataType]);
    if (!flags) return Outcome::failure(QStringLiteral("Overflow"));
    p[kDataType] = *flags | 8;
    return saveDataBinary(r.path, p, r.samples, r.xyDescription, first, last);
  }
  return saveDataText(r.path, p, r.samples, QLatin1Char('\t'), r.xyDescription, r.raw, first, last,
                      r.includeX, r.valuesInUnits);
}

QString makeDataString(const Preamble &range, const SampleView &samples, bool raw, int32_t first,
                       int32_t last, bool includeX, QChar separator, bool valuesInUnits) {
  if (!rangeInside(samples, first, last) || !finite(range)) return {};
  StringSink sink;
  if (!delimitedRows(sink, range, samples, separator, raw, first, last, includeX, valuesInUnits,
                     "x-axis-Sec", false))
    return {};
  return rt::fromAnsi(QByteArrayView(sink.text.data(), static_cast<qsizetype>(sink.text.size())));
}

// ---- readers ----

namespace {

// Reads a file line by line in large blocks. A line ends at CR LF, CR or LF; a final line end does not
// start another line, so "a\r\n\r\n" holds the lines "a" and "".
class LineReader {
 public:
  // `vectors`: plainSamples takes rows with the vector reader where it can. A file smaller than a
  // read block gets a buffer of its size.
  LineReader(QFile &f, bool vectors)
      : f_(f), cap_(firstCapacity(f)), buf_(allocate(cap_)), vectors_(vectors) {}

  bool atEnd() {
    fill();
    return pos_ >= end_ && eof_;
  }
  // Bytes of the file not yet handed out as lines.
  qint64 remaining() {
    fill();
    return static_cast<qint64>(end_ - pos_) + (eof_ ? 0 : f_.bytesAvailable());
  }
  bool failed() const { return failed_; }
  // The user stopped the reading (it then reads as failed).
  bool cancelled() const { return cancelled_; }

  // Fast path of a data row whose field `column` is 1 to 5 plain digits with an optional minus sign and
  // fits 16 bits: takes the row and sets v. Returns false, taking nothing, for any other row, which the
  // caller then reads with next() and the locale's number rules.
  bool plainSample(char sep, int column, int16_t &v) {
    if (end_ - pos_ < kLookAhead) return false;
    const char *p = buf_.get() + pos_;
    const char *const lim = buf_.get() + end_ - 1;  // p < lim leaves room to look at p[1]
    const auto eol = [](char c) { return c == '\r' || c == '\n'; };
    for (int k = 0; k < column; ++k) {
      for (; *p != sep; ++p)
        if (eol(*p) || p + 1 >= lim) return false;
      ++p;
    }
    const bool minus = *p == '-';
    if (minus) ++p;
    const char *const digits = p;
    int32_t x = 0;
    for (unsigned d; (d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') < 10; ++p) {
      if (p - digits == 5 || p + 1 >= lim) return false;
      x = x * 10 + static_cast<int32_t>(d);
    }
    if (p == digits) return false;
    if (*p == sep) {
      for (; !eol(*p); ++p)
        if (p + 1 >= lim) return false;
    } else if (!eol(*p)) {
      return false;
    }
    if (minus) x = -x;
    if (x < -32768 || x > 32767) return false;
    p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
    pos_ = static_cast<std::size_t>(p - buf_.get());
    v = static_cast<int16_t>(x);
    return true;
  }

  // plainSample over many rows: takes the rows from here on while each reads the same without the
  // number rules; at most `count` of them. Returns how many it took. Rows with an index go through
  // the vector reader when the reader was made with it, and a row at a time where it stops,
  // until it can go on.
  std::size_t plainSamples(char sep, int column, int16_t *out, std::size_t count) {
    if (column != 1 || !vectors_) return plainRows(sep, column, out, count);
    std::size_t taken = 0;
    while (taken < count) {
      const char *p = buf_.get() + pos_;
      const std::size_t fast =
          readSampleRows(p, buf_.get() + end_, sep, out + taken, count - taken);
      pos_ = static_cast<std::size_t>(p - buf_.get());
      taken += fast;
      const std::size_t slow =
          plainRows(sep, column, out + taken, std::min<std::size_t>(count - taken, 64));
      taken += slow;
      if (fast + slow == 0) break;
    }
    return taken;
  }

  // The rows of plainSamples one at a time, while each is an index of 1 to 15 digits (when
  // `column` is 1), the separator, the sample as plainSample reads it and a line end, and
  // kLookAhead bytes stand behind its start. No bounds check per byte: every field it reads lies
  // within the look-ahead.
  std::size_t plainRows(char sep, int column, int16_t *out, std::size_t count) {
    if (column > 1 || end_ - pos_ < kLookAhead) return 0;
    const char *p = buf_.get() + pos_;
    const char *const stop = buf_.get() + end_ - kLookAhead;
    const auto digit = [](char c) {
      return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0' < 10;
    };
    std::size_t i = 0;
    int indexDigits = 0;
    for (; i < count && p < stop; ++i) {
      const char *q = p;
      if (column == 1) {
        // The index has as many digits as the last one, mostly: checked eight bytes at once.
        if (indexDigits && digitRun(q) == indexDigits && q[indexDigits] == sep) {
          q += indexDigits + 1;
        } else {
          int k = 0;
          while (k < 16 && digit(q[k])) ++k;
          if (k == 0 || k == 16 || q[k] != sep) break;
          q += k + 1;
          indexDigits = k < 8 ? k : 0;
        }
      }
      const bool minus = *q == '-';
      q += minus;
      int32_t x = 0;
      int k = 0;
      for (; k < 6 && digit(q[k]); ++k) x = x * 10 + (q[k] - '0');
      if (k == 0 || k == 6) break;
      q += k;
      if (*q == '\r') {
        ++q;
        if (*q == '\n') ++q;
      } else if (*q == '\n') {
        ++q;
      } else {
        break;
      }
      if (minus) x = -x;
      if (x < -32768 || x > 32767) break;
      out[i] = static_cast<int16_t>(x);
      p = q;
    }
    pos_ = static_cast<std::size_t>(p - buf_.get());
    return i;
  }

  // The next line; valid until the next call.
  std::string_view next() {
    for (;;) {
      const std::size_t e = lineEnd();
      if (e != kNone && (e + 1 < end_ || eof_ || buf_[e] == '\n')) {
        std::string_view line(buf_.get() + pos_, e - pos_);
        pos_ = e + 1;
        if (buf_[e] == '\r' && pos_ < end_ && buf_[pos_] == '\n') ++pos_;
        return line;
      }
      if (eof_) {
        std::string_view line(buf_.get() + pos_, end_ - pos_);
        pos_ = end_;
        return line;
      }
      refill();
    }
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  static constexpr std::size_t kNone = std::size_t(-1);
  static constexpr std::size_t kMaxLine = 1 << 20;
  static constexpr std::size_t kLookAhead = 64;
  // How many of the eight bytes at p (the first of them lowest) are digits before the first that
  // is not one (8: all are). Per byte, c - '0' or c + 0x46 has its top bit set unless c is a
  // digit; borrows and carries move only towards later bytes, past the first non-digit.
  static int digitRun(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const uint64_t other =
        ((w - 0x3030303030303030u) | (w + 0x4646464646464646u)) & 0x8080808080808080u;
    return other ? std::countr_zero(other) >> 3 : 8;
  }
  // Position of the next CR or LF from pos_, kNone when there is none.
  std::size_t lineEnd() const {
    for (const char *p = buf_.get() + pos_, *e = buf_.get() + end_; p != e; ++p)
      if (*p == '\n' || *p == '\r') return static_cast<std::size_t>(p - buf_.get());
    return kNone;
  }
  void fill() {
    if (pos_ >= end_ && !eof_) refill();
  }
  // Moves the unread rest to the front and reads the next block behind it; a line longer than the
  // buffer grows it.
  void refill() {
    const std::size_t rest = end_ - pos_;
    if (rest >= kMaxLine) {  // no line of a waveform text file is this long
      failed_ = eof_ = true;
      return;
    }
    // What the file still holds, up to a block; at least a byte, to see its end.
    const qint64 left = f_.size() - f_.pos();
    const std::size_t want = left < 1 ? 1 : std::min(kBlock, static_cast<std::size_t>(left));
    if (rest + want > cap_) {
      cap_ = rest + kBlock * 2;
      Buffer bigger(allocate(cap_));
      std::memcpy(bigger.get(), buf_.get() + pos_, rest);
      buf_ = std::move(bigger);
    } else if (rest) {
      std::memmove(buf_.get(), buf_.get() + pos_, rest);
    }
    pos_ = 0;
    end_ = rest;
    const qint64 n = f_.read(buf_.get() + end_, static_cast<qint64>(want));
    if (n < 0) failed_ = true;
    if (n <= 0)
      eof_ = true;
    else
      end_ += static_cast<std::size_t>(n);
    if (!ui::reportProgress(f_.pos(), f_.size())) cancelled_ = failed_ = eof_ = true;
  }

  struct Free {
    void operator()(char *p) const noexcept { std::free(p); }
  };
  using Buffer = std::unique_ptr<char[], Free>;
  static char *allocate(std::size_t bytes) {
    return static_cast<char *>(allocateBulkMemory(bytes));
  }
  static std::size_t firstCapacity(const QFile &f) {
    const qint64 size = f.size();
    return size >= 0 && size < qint64(kBlock) ? static_cast<std::size_t>(size) + 1 : kBlock * 2;
  }

  QFile &f_;
  std::size_t cap_;
  Buffer buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
  bool vectors_;
};

// Field `index` of a line split at `sep`; nullopt when the line has fewer fields.
std::optional<std::string_view> field(std::string_view line, char sep, int index) {
  const char *p = line.data(), *end = p + line.size();
  for (int k = 0; k < index; ++k) {
    while (p != end && *p != sep) ++p;
    if (p == end) return std::nullopt;
    ++p;
  }
  const char *start = p;
  while (p != end && *p != sep) ++p;
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

}  // namespace

bool parsePreambleLine(QStringView line, Preamble &preamble, QChar separator, TextReader kind) {
  const QList<QStringView> fields = line.split(separator);
  if (fields.size() != kPreambleSize) return false;
  Preamble p{};
  for (int i = 0; i < kPreambleSize; ++i) {
    const std::optional<double> v = rt::parseNumber(fields[i]);
    if (!v) return false;
    p[i] = *v;
  }
  if (kind == TextReader::Text) {
    const std::optional<int32_t> f0 = rt::toLong(p[0]);
    if (!f0 || *f0 == 0) return false;
  }
  preamble = p;
  return true;
}

LoadResult loadWaveformText(const QString &path, TextReader kind, Preamble &preamble,
                            SampleArray &samples, QString &title, RowReader rows) {
  const auto invalid = [](QString why) { return LoadResult{LoadStatus::Invalid, std::move(why)}; };
  if (!QFileInfo(path).isFile()) return {LoadStatus::NoFile, {}};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return invalid(f.errorString());
  const bool vectors = sampleRowsInVectors() && (rows == RowReader::Vectors ||
                                                 (rows == RowReader::Chosen && vectorRowsChosen()));
  const bool fastRows = rows != RowReader::Lines;
  LineReader in(f, vectors);

  const auto ansi = [](std::string_view s) {
    return rt::fromAnsi(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
  };
  if (in.atEnd()) return invalid(QStringLiteral("empty file"));
  const QString t = ansi(in.next());
  if (in.atEnd()) return invalid(QStringLiteral("no preamble header"));
  const std::string line2(in.next());
  if (line2.empty()) return invalid(QStringLiteral("empty preamble header"));
  const char sep = line2.back();
  const QString sepText = ansi(std::string_view(&sep, 1));
  const QString line3 = in.atEnd() ? ansi(line2) : ansi(in.next());

  Preamble p{};
  if (!parsePreambleLine(line3, p, sepText.front(), kind))
    return invalid(QStringLiteral("bad preamble line"));
  const std::optional<int32_t> points = rt::toLong(p[kPoints]);
  if (!points || *points < 1) return invalid(QStringLiteral("bad number of points"));
  // Each point takes at least one byte of the file: refuse counts the file cannot hold.
  if (*points > in.remaining())
    return invalid(QStringLiteral("more points than the file can hold"));
  const int32_t n = *points - 1;
  if (!in.atEnd()) in.next();  // column header
  const std::optional<int32_t> flags = rt::toLong(p[kDataType]);
  const int column = flags && (*flags & 4) ? 1 : 0;

  SampleArray s(SampleType::Integer, static_cast<std::size_t>(n) + 1, SampleArray::Uninitialized{});
  const std::span<int16_t> out = s.as<int16_t>();
  int32_t i = 0;
  for (; !in.atEnd() && i <= n; ++i) {
    if (fastRows) {
      i += static_cast<int32_t>(
          in.plainSamples(sep, column, out.data() + i, static_cast<std::size_t>(n - i) + 1));
      if (i > n || in.atEnd()) break;
      if (in.plainSample(sep, column, out[static_cast<std::size_t>(i)])) continue;
    }
    const std::string_view line = in.next();
    const auto fld = field(line, sep, column);
    if (!fld) return invalid(QStringLiteral("line %1 has no sample").arg(i + 5));
    const std::optional<int16_t> v = parseIntegerField(*fld);
    if (!v) return invalid(QStringLiteral("line %1: not a 16-bit sample").arg(i + 5));
    out[static_cast<std::size_t>(i)] = *v;
  }
  // Points past the end of the file read 0.
  std::fill(out.begin() + i, out.end(), int16_t{0});
  if (in.cancelled()) return {LoadStatus::Cancelled, QStringLiteral("cancelled")};
  if (in.failed()) return invalid(QStringLiteral("unreadable, or a line too long"));
  preamble = p;
  samples = std::move(s);
  title = t;
  return {LoadStatus::Loaded, {}};
}

}  // namespace norvik::waveform
