/*
 * Reads and writes waveforms in three binary layouts: the program's own file, which saveDataBinary
 * writes and loadFileBin reads back, a scope file of several waveform blocks read one block a
 * call, and a table file with a text header followed by raw columns. The loaders compare the
 * announced sizes with the file before they allocate samples, and fill the caller's variables only
 * after the last read has worked. loadScopeFileBin also takes and returns a position, which the
 * caller passes back for the next block. The writers test what they can before they open a
 * FileWriter, and end with commit().
 */
#include "host/waveform/binary_files.h"

#include "platform/runtime/runtime.h"
#include "platform/ui/progress.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <vector>

namespace norvik::waveform {

namespace {

// The title's length byte follows directly at this offset, so another preamble size moves
// everything behind it and makes existing files unreadable.
constexpr qint64 kPreambleBytes = 8 * kPreambleSize;

// Reads n bytes at offset. Large reads go in steps that report progress; a cancel fails the read.
bool readAt(QFile &f, qint64 offset, void *dst, qint64 n) {
  // Steps of 4 MiB: a read of 10 MiB runs as 4, 4 and 2 and reports after each, while one of up to
  // 4 MiB runs in a single step and reports nothing.
  constexpr qint64 kStep = qint64(4) << 20;
  if (!f.seek(offset)) return false;
  auto *out = static_cast<char *>(dst);
  for (qint64 done = 0; done < n;) {
    const qint64 step = std::min(kStep, n - done);
    // A short read is a failure, so a partly filled buffer is not taken for a result.
    if (f.read(out + done, step) != step) return false;
    done += step;
    // Progress is measured against the whole file, hence the added offset. A cancel after the last
    // step still fails the read.
    if (n > kStep && !ui::reportProgress(offset + done, f.size())) return false;
  }
  return true;
}

// Copies the file's bytes straight into T, so T must be trivially copyable and the machine must
// share the file's byte order. An empty result means that the read failed.
template <class T>
std::optional<T> readValue(QFile &f, qint64 offset) {
  T v;
  if (!readAt(f, offset, &v, sizeof v)) return std::nullopt;
  return v;
}

void appendAnsiLine(std::string &out, const QString &text) {
  const QByteArray a = rt::toAnsi(text);
  out.append(a.constData(), static_cast<std::size_t>(a.size()));
  out.append("\r\n");
}

}  // namespace

// Stores the samples first to last, both included. Apart from flag 1 the preamble goes out as
// passed, so the caller has to set kPoints to the number of samples stored and flag 8 in
// kDataType, as loadFileBin depends on both. Bad arguments are refused before the file is opened.
Outcome saveDataBinary(const QString &path, const Preamble &range, const SampleView &samples,
                       const QString &title, int32_t first, int32_t last) {
  if (title.isEmpty() || title.size() > kMaxBinTitle)
    return Outcome::failure(
        QStringLiteral("The title must have 1 to %1 characters.").arg(kMaxBinTitle));
  if (samples.type() == SampleType::Double)
    return Outcome::failure(
        QStringLiteral("Double-precision samples cannot be stored in a binary waveform file."));
  // The order of the tests makes sure that last is not negative when it is cast to an unsigned
  // type.
  if (first < 0 || last < first || static_cast<std::size_t>(last) >= samples.size())
    return Outcome::failure(
        QStringLiteral("The range %1 to %2 lies outside the samples.").arg(first).arg(last));
  const std::optional<int32_t> flags = rt::toLong(range[kDataType]);
  if (!flags) return Outcome::failure(QStringLiteral("Overflow"));

  Preamble p = range;
  // Flag 1 marks Integer samples: 8 becomes 9 for them, and 9 becomes 8 for the others. Byte and
  // Single both leave it clear, and loadFileBin tells these two apart by a space at the end of the
  // title.
  p[kDataType] = samples.type() == SampleType::Integer ? (*flags | 1) : (*flags & ~1);

  FileWriter w(path);
  if (!w.open()) return Outcome::failure(w.errorString());
  for (double v : p) w.appendLE(v);
  const auto *utf16 = reinterpret_cast<const char16_t *>(title.utf16());
  const std::size_t titleBytes = static_cast<std::size_t>(title.size()) * 2;
  // The length is stored less one, so that 256 bytes still fit in a single byte. "AB" takes 4
  // bytes and is stored as 3, and loadFileBin adds the one again. A length of zero would wrap to
  // 255, which is why an empty title is refused above.
  w.appendLE(static_cast<uint8_t>(titleBytes - 1));
  for (qsizetype i = 0; i < title.size(); ++i) w.appendLE(static_cast<uint16_t>(utf16[i]));
  // The one is added after widening, so the count cannot overflow int32_t. The range 10 to 19
  // gives 9 + 1 = 10 samples.
  const SampleView part =
      samples.sub(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first) + 1);
  w.appendRaw(part.data(), part.size() * sampleSize(part.type()));
  return w.commit();
}

// NoFile means that the path is not a file. Foreign covers every later failure, a failed open and
// a cancelled read included. In both cases preamble, samples and title stay as they were.
LoadResult loadFileBin(const QString &path, Preamble &preamble, SampleArray &samples,
                       QString &title) {
  const auto foreign = [](QString why) { return LoadResult{LoadStatus::Foreign, std::move(why)}; };
  if (!QFileInfo(path).isFile()) return {LoadStatus::NoFile, {}};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return foreign(f.errorString());
  const qint64 size = f.size();

  Preamble p{};
  if (size < kPreambleBytes + 1 || !readAt(f, 0, p.data(), kPreambleBytes))
    return foreign(QStringLiteral("shorter than a waveform file header"));
  const std::optional<int32_t> flags = rt::toLong(p[kDataType]);
  if (!flags || !(*flags & 8)) return foreign(QStringLiteral("not this program's binary file"));
  const std::optional<int32_t> n = rt::toLong(p[kPoints]);
  if (!n || *n < 1) return foreign(QStringLiteral("bad number of points"));

  const std::optional<uint8_t> len = readValue<uint8_t>(f, kPreambleBytes);
  if (!len) return foreign(QStringLiteral("no title"));
  const qint64 titleBytes = qint64(*len) + 1;
  // Rounded up to whole UTF-16 units. A length byte of 4 means 5 title bytes, and the buffer gets
  // 6 with a zero at the end, so the odd byte is not lost in the conversion.
  QByteArray raw(titleBytes + (titleBytes & 1), '\0');
  if (!readAt(f, kPreambleBytes + 1, raw.data(), titleBytes))
    return foreign(QStringLiteral("title cut short"));
  const QString t =
      QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);

  SampleType type = SampleType::Byte;
  // The flag comes before the title: an Integer file whose title ends in a space still loads as
  // Integer.
  if (*flags & 1)
    type = SampleType::Integer;
  else if (t.endsWith(QLatin1Char(' ')))
    type = SampleType::Single;
  const qint64 dataOffset = kPreambleBytes + 1 + titleBytes;
  const qint64 dataBytes = qint64(*n) * qint64(sampleSize(type));
  // Tested before the allocation, so a header cannot ask for more memory than the file has data
  // for. 1000 samples of 2 bytes need 2000 bytes here, and further bytes at the end are ignored.
  if (dataBytes > size - dataOffset)
    return foreign(QStringLiteral("fewer samples than the header announces"));

  SampleArray s(type, static_cast<std::size_t>(*n), SampleArray::Uninitialized{});
  if (!readAt(f, dataOffset, s.data(), dataBytes)) return foreign(f.errorString());
  preamble = p;
  samples = std::move(s);
  title = t;
  return {LoadStatus::Loaded, {}};
}

// Loads the block at position, which counts from the end of the 12-byte file header, and moves
// position on to the next block. A caller starts with 0 and stops after waveformCount blocks. On
// failure position and the other outputs keep their values.
LoadResult loadScopeFileBin(const QString &path, Preamble &preamble, SampleArray &samples,
                            QString &xyDescription, int32_t &waveformCount, int32_t &position) {
  constexpr qint64 kFileHeader = 12, kBlockHeader = 152;
  const auto invalid = [](QString why) { return LoadResult{LoadStatus::Invalid, std::move(why)}; };
  if (!QFileInfo(path).isFile()) return {LoadStatus::NoFile, {}};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return invalid(f.errorString());
  const qint64 size = f.size();

  const std::optional<int32_t> count = readValue<int32_t>(f, 8);
  if (!count) return invalid(QStringLiteral("shorter than the file header"));
  // Every block needs at least its 152-byte header, so a file with 304 bytes behind the file
  // header can announce two waveforms at most.
  if (*count < 1 || *count > (size - kFileHeader) / kBlockHeader)
    return invalid(QStringLiteral("bad number of waveforms: %1").arg(*count));
  if (position < 0) return invalid(QStringLiteral("bad position"));
  const qint64 b = qint64(position) + kFileHeader;
  // From here on the whole block header lies inside the file, up to the last field at 148.
  if (b + kBlockHeader > size) return invalid(QStringLiteral("no waveform at this position"));

  const auto i32 = [&](qint64 off) { return readValue<int32_t>(f, b + off); };
  const auto f64 = [&](qint64 off) { return readValue<double>(f, b + off); };
  const auto type = i32(4), points = i32(12), cnt = i32(16), xunit = i32(48), yunit = i32(52),
             buffer = i32(148);
  const auto xinc = f64(32), xorg = f64(40);
  if (!type || !points || !cnt || !xunit || !yunit || !buffer || !xinc || !xorg)
    return invalid(f.errorString());
  if (*points < 1) return invalid(QStringLiteral("bad number of points: %1").arg(*points));
  // This size decides how far position moves on, while the number of samples read follows from
  // points. Each is therefore held against the rest of the file by itself.
  if (*buffer < 0 || *buffer > size - (b + kBlockHeader))
    return invalid(QStringLiteral("bad buffer size: %1").arg(*buffer));
  // Widened before the multiplication, since a large point count times 4 would overflow int32_t.
  const qint64 dataBytes = qint64(*points) * 4;
  if (dataBytes > size - (b + kBlockHeader))
    return invalid(QStringLiteral("fewer samples than the block announces"));
  // Position 0 and a buffer of 4000 bytes give 4152, which is byte 4164 of the file. The sum is
  // made in 64 bits and tested first, because position holds only 32.
  const qint64 next = qint64(position) + *buffer + kBlockHeader;
  if (next > std::numeric_limits<int32_t>::max()) return invalid(QStringLiteral("file too large"));

  SampleArray s(SampleType::Single, static_cast<std::size_t>(*points),
                SampleArray::Uninitialized{});
  if (!readAt(f, b + kBlockHeader, s.data(), dataBytes)) return invalid(f.errorString());

  // Entries not assigned here, such as kSource, keep what the caller had in them.
  preamble[kDataType] = 1;
  preamble[kDisplayMode] = double(*type) - 1.0;
  preamble[kPoints] = *points;
  preamble[kCount] = *cnt;
  preamble[kXincrement] = *xinc;
  preamble[kXorigin] = *xorg;
  preamble[kXreference] = preamble[kYincrement] = preamble[kYorigin] = preamble[kYreference] = 0;
  samples = std::move(s);
  xyDescription = unitName(*xunit) + QLatin1Char(',') + unitName(*yunit) + QStringLiteral(", , ");
  waveformCount = *count;
  position = static_cast<int32_t>(next);
  return {LoadStatus::Loaded, {}};
}

// Writes one table for each analog waveform, then a single table shared by all digital ones, and
// after the header the raw data in the same order. A reader finds the columns by that order alone,
// so header and data loops must change together.
Outcome writeQvbFile(const QString &path, std::span<const QvbWaveform> waveforms) {
  if (waveforms.empty()) return Outcome::failure(QStringLiteral("No waveform was chosen."));
  std::vector<const QvbWaveform *> analog, digital;
  for (const QvbWaveform &w : waveforms) {
    const double s = w.preamble[kSource];
    // Waveforms whose source fits neither group are left out without an error.
    if (s > 0 && s < 5)
      analog.push_back(&w);
    else if (isDigitalSource(s))
      digital.push_back(&w);
  }

  const QString hyphens = QStringLiteral("# ") + QString(49, QLatin1Char('-'));
  const auto num = [](double v) { return rt::numberText(v); };
  // The row at which X reaches zero: an origin of -0.001 with an increment of 0.000001 gives row
  // 1000. A zero increment has no such row, and the caller of the lambda turns that into a
  // failure.
  const auto triggerRow = [](const Preamble &p) -> std::optional<int32_t> {
    if (p[kXincrement] == 0) return std::nullopt;
    return rt::toLong(-p[kXorigin] / p[kXincrement]);
  };
  const auto points = [](const Preamble &p) -> std::optional<int32_t> {
    return rt::toLong(p[kPoints]);
  };

  std::string header;
  appendAnsiLine(header, QStringLiteral("QUELVAR_BINARY_DATA"));
  appendAnsiLine(header, QStringLiteral("HEADER_BEGIN"));
  appendAnsiLine(header, hyphens);
  for (const QvbWaveform *w : analog) {
    const Preamble &p = w->preamble;
    const QString s = num(p[kSource]);
    const auto trig = triggerRow(p);
    if (!trig)
      return Outcome::failure(
          QStringLiteral("Cannot compute the trigger row of channel %1.").arg(s));
    appendAnsiLine(header, QStringLiteral("TABLE_BEGIN \"Scope Analog %1\" ANALOG").arg(s));
    appendAnsiLine(header, QStringLiteral("BYTE_ORDER = LITTLE_ENDIAN"));
    appendAnsiLine(header, QStringLiteral("NUM_ROWS = ") + num(p[kPoints]));
    appendAnsiLine(header, QStringLiteral("TRIGGER_ROW = %1").arg(*trig));
    // Other sample types get no COLUMN line, and the data loop below skips them by the same rule.
    if (w->samples.type() == SampleType::Byte)
      appendAnsiLine(header,
                     QStringLiteral("COLUMN \"%1\" VALUE NBYTES=1 INTEGER WIDTH_BITS=8").arg(s));
    else if (w->samples.type() == SampleType::Integer)
      appendAnsiLine(header,
                     QStringLiteral("COLUMN \"%1\" VALUE NBYTES=2 INTEGER WIDTH_BITS=16").arg(s));
    appendAnsiLine(header, QStringLiteral("X_INC = ") + num(p[kXincrement]));
    appendAnsiLine(header, QStringLiteral("X_ORG = ") + num(p[kXorigin]));
    appendAnsiLine(header, QStringLiteral("X_REF = ") + num(p[kXreference]));
    appendAnsiLine(header, QStringLiteral("Y_INC = ") + num(p[kYincrement]));
    appendAnsiLine(header, QStringLiteral("Y_ORG = ") + num(p[kYorigin]));
    appendAnsiLine(header, QStringLiteral("Y_REF = ") + num(p[kYreference]));
    appendAnsiLine(header, QStringLiteral("TABLE_END"));
    appendAnsiLine(header, hyphens);
  }
  int32_t digitalRows = 0;
  if (!digital.empty()) {
    const Preamble &p0 = digital.front()->preamble;
    const auto trig = triggerRow(p0);
    const auto rows = points(p0);
    if (!trig || !rows)
      return Outcome::failure(QStringLiteral("Cannot compute the rows of the digital table."));
    // The first digital waveform sets the rows, trigger row and period for the whole table. A
    // negative count becomes 0 and leaves the table without data.
    digitalRows = std::max<int32_t>(*rows, 0);
    appendAnsiLine(header, QStringLiteral("TABLE_BEGIN \"Scope Digital\" DIGITAL"));
    appendAnsiLine(header, QStringLiteral("NUM_ROWS = ") + num(p0[kPoints]));
    appendAnsiLine(header, QStringLiteral("TRIGGER_ROW = %1").arg(*trig));
    appendAnsiLine(header, QStringLiteral("TIME_SOURCE PERIOD = ") + num(p0[kXincrement]));
    for (const QvbWaveform *w : digital) {
      const double s = w->preamble[kSource];
      if (s == 8) {
        appendAnsiLine(header,
                       QStringLiteral("COLUMN \"D0-D7\" VALUE NBYTES=1 INTEGER WIDTH_BITS=8"));
      } else if (s == 16) {
        appendAnsiLine(header,
                       QStringLiteral("COLUMN \"D8-D15\" VALUE NBYTES=1 INTEGER WIDTH_BITS=8"));
      } else {
        // Turns the source into a bit number: 103 gives D3, and 203 gives 203 - 200 + 8 = D11.
        const auto bit = rt::toLong(s < 200 ? s - 100 : s - 200 + 8);
        if (!bit) return Outcome::failure(QStringLiteral("Overflow"));
        appendAnsiLine(
            header, QStringLiteral("COLUMN \"D%1\" VALUE NBYTES=1 INTEGER WIDTH_BITS=1").arg(*bit));
      }
      // The row loop at the end indexes each digital waveform up to digitalRows, so a shorter one
      // must be refused here. A longer one is cut to that length.
      if (w->samples.size() < static_cast<std::size_t>(digitalRows))
        return Outcome::failure(
            QStringLiteral("A digital waveform has fewer samples than the digital table."));
    }
    appendAnsiLine(header, QStringLiteral("TABLE_END"));
    appendAnsiLine(header, hyphens);
  }
  appendAnsiLine(header, QStringLiteral("HEADER_END"));

  // Check every column before the file is opened.
  for (const QvbWaveform *w : analog) {
    const auto rows = points(w->preamble);
    if (!rows) return Outcome::failure(QStringLiteral("Overflow"));
    // The test for a positive count has to come first, as a negative one would become a huge size
    // in the cast.
    if (*rows > 0 && static_cast<std::size_t>(*rows) > w->samples.size() &&
        (w->samples.type() == SampleType::Byte || w->samples.type() == SampleType::Integer))
      return Outcome::failure(
          QStringLiteral("An analog waveform has fewer samples than its points."));
  }

  FileWriter out(path);
  if (!out.open()) return Outcome::failure(out.errorString());
  out.append(header);
  for (const QvbWaveform *w : analog) {
    const SampleType t = w->samples.type();
    if (t != SampleType::Byte && t != SampleType::Integer) continue;
    // points() is known to have a value, because the check before the file was opened returned
    // otherwise.
    const int32_t rows = std::max<int32_t>(*points(w->preamble), 0);
    const SampleView part = w->samples.sub(0, static_cast<std::size_t>(rows));
    out.appendRaw(part.data(), part.size() * sampleSize(t));
  }
  // Digital data is interleaved: a row holds one byte of each digital waveform, in the order of
  // the COLUMN lines.
  for (int32_t row = 0; row < digitalRows; ++row) {
    for (const QvbWaveform *w : digital) {
      uint8_t byte;
      if (w->samples.type() == SampleType::Byte) {
        byte = w->samples.as<uint8_t>()[static_cast<std::size_t>(row)];
      } else {
        // Whether a value fits in a byte shows only here, with the file already open, so the
        // writer is cancelled before the failure goes back.
        const auto b = rt::toByte(w->samples.at(static_cast<std::size_t>(row)));
        if (!b) {
          out.cancel();
          return Outcome::failure(QStringLiteral("A digital sample does not fit in a byte."));
        }
        byte = *b;
      }
      out.appendLE(byte);
    }
  }
  return out.commit();
}

}  // namespace norvik::waveform
