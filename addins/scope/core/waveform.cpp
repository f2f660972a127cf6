// The family waveform reader: source, format and number of points, the ten-value preamble and
// the data block of one source.
#include "addins/scope/core/scope_addin.h"
#include "addins/scope/core/strategies.h"
#include "addins/scope/log.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/io/scoped_settings.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace norvik::scope::waveform {

// Captures one waveform source from the instrument and can gather several sources into one array.
// acquireWaveform turns the chosen source and point count into command text, then has the family's
// strategy do the transfer. getWaveformData stops the instrument, sets source, format and points,
// and reads the preamble before the samples. readSamples has the session write straight into its
// own array or into a SampleJoin slice, which counts only after keep; drop discards it after a
// failure. The point count from the preamble is finally checked against the samples received.
QString pointsText(const QString &choice) {
  if (choice.isEmpty()) return QStringLiteral("100");
  bool ok = false;
  const double v = choice.trimmed().toDouble(&ok);
  if (ok && !choice.trimmed().isEmpty()) {
    // Halves go to the even neighbour, so "250.5" gives " 250". A number outside 100 to 5000 falls
    // back to " 100" and is not clamped to the nearer limit.
    const double n = rt::roundHalfEven(v);
    if (n < 100 || n > 5000) return QStringLiteral(" 100");
    return QLatin1Char(' ') + QString::number(qint64(n));
  }
  static const std::pair<const char16_t *, const char16_t *> table[] = {
      {u"10k", u"10000"},   {u"20k", u"20000"},   {u"50k", u"50000"},  {u"100k", u"100000"},
      {u"200k", u"200000"}, {u"500k", u"500000"}, {u"1M", u"1000000"}, {u"2M", u"2000000"},
      {u"5M", u"5000000"},  {u"8M", u"8000000"}};
  for (const auto &[k, v2] : table)
    if (choice == QStringView(k)) return QString::fromUtf16(v2);
  // A choice that is neither a number nor in the table, such as "All", asks for the maximum.
  return QStringLiteral("MAX");
}

// The session turns 16-bit samples into the machine's byte order as they arrive.
int32_t readSamples(io::Session &s, bool word, SampleJoin *join, Variant &own) {
  // getWaveformData asks for the high byte first, so a little-endian machine passes 2 for words.
  // Byte data passes 0.
  constexpr int swap = std::endian::native == std::endian::little ? 2 : 0;
  const VarType type = word ? VarType::Integer : VarType::Byte;
  SafeArray a;
  size_t count = 0;
  // The callback gets the block's size in bytes and returns where to write, so no second copy of
  // the samples is needed.
  s.readBlock(
      [&](size_t n) -> uint8_t * {
        if (word && n % 2)
          throw ComError(E_FAIL, QStringLiteral("A 16-bit data block of an odd number of bytes"));
        count = word ? n / 2 : n;
        // Array bounds are 32-bit signed, so a larger count would not survive the conversion
        // below.
        if (count > size_t(INT32_MAX)) throw ComError::runtime(rterr::kOverflow);
        if (join) return join->slice(type, count);
        a = SafeArray::uninitialized(type, Bound{0, int32_t(count)});
        return word ? reinterpret_cast<uint8_t *>(a.data<int16_t>().data())
                    : a.data<uint8_t>().data();
      },
      word ? swap : 0);
  // Reached only when the whole block was read. If readBlock throws, the slice stays pending until
  // drop removes it.
  if (join) {
    join->keep();
  } else {
    // If the callback never ran, the array has no dimension yet; the caller then gets an empty
    // array of the right type.
    if (a.dims() == 0) a = SafeArray(type, 0);
    own = Variant(std::move(a));
  }
  return int32_t(count);
}

// Offers the memory of an earlier result for the next join. An array that is not one-dimensional,
// or holds neither Integer nor Byte, is ignored.
void SampleJoin::reuse(SafeArray previous) {
  const VarType t = previous.elementType();
  if (previous.dims() != 1 || (t != VarType::Integer && t != VarType::Byte)) return;
  previous.resizeUninitialized(0);  // keeps its memory unless another array shares it
  spare_ = std::move(previous);
}

// Makes room for count more samples behind the kept ones and returns the address to fill. The
// slice must be closed by keep or drop before it counts; a further slice call drops an open one
// first.
uint8_t *SampleJoin::slice(VarType type, size_t count) {
  drop();
  if (type != VarType::Integer && type != VarType::Byte)
    throw ComError::runtime(rterr::kTypeMismatch);
  const uint64_t total = uint64_t(used_) + count;
  if (total > uint64_t(INT32_MAX)) throw ComError::runtime(rterr::kOverflow);
  // Reserves for later sources as well: with 1000 samples kept, a count of 1000 and more_ at 2,
  // the room is 2000 + 2000 = 4000. The cap keeps it within a 32-bit bound.
  const size_t room =
      size_t(std::min<uint64_t>(total + uint64_t(count) * uint64_t(more_), uint64_t(INT32_MAX)));
  pending_ = true;
  if (out_.dims() == 0 && spare_.dims() == 1 && spare_.elementType() == type) {
    out_ = std::exchange(spare_, SafeArray());
    out_.resizeUninitialized(int32_t(count), room);
  } else if (out_.dims() == 0) {
    // The spare has the wrong type or no dimension here; it is released before the new array is
    // allocated.
    spare_ = SafeArray();
    out_ = SafeArray::uninitialized(type, Bound{0, int32_t(count)}, room);
  } else if (type == VarType::Byte && out_.elementType() == VarType::Integer) {
    // Bytes cannot be read directly into a 16-bit array, so they wait in bytes_ and keep widens
    // them. out_ does not grow until then.
    bytes_ = SafeArray::uninitialized(VarType::Byte, Bound{0, int32_t(count)});
    return bytes_.data<uint8_t>().data();
  } else {
    // The first words after byte sources turn the samples kept so far into 16-bit ones, since the
    // joined array has a single element type.
    if (type == VarType::Integer && out_.elementType() == VarType::Byte) widen(room);
    out_.resizeUninitialized(int32_t(total), room);
  }
  if (out_.elementType() == VarType::Integer)
    return reinterpret_cast<uint8_t *>(out_.data<int16_t>().data() + used_);
  return out_.data<uint8_t>().data() + used_;
}

// Copies the kept bytes into a 16-bit array with the same values, so 200 stays 200. The capacity
// is passed on for the resize that follows in slice.
void SampleJoin::widen(size_t room) {
  SafeArray wide = SafeArray::uninitialized(VarType::Integer, Bound{0, int32_t(used_)}, room);
  const auto src = out_.cdata<uint8_t>();
  auto dst = wide.data<int16_t>();
  for (size_t i = 0; i < used_; ++i) dst[i] = int16_t(src[i]);
  out_ = std::move(wide);
}

// Makes the pending slice part of the join; without one it does nothing. With 1000 samples kept
// and 500 bytes waiting in bytes_, out_ grows to 1500 and the bytes are widened into its tail.
void SampleJoin::keep() {
  if (!pending_) return;
  pending_ = false;
  if (bytes_.dims()) {
    const auto src = bytes_.cdata<uint8_t>();
    out_.resizeUninitialized(int32_t(used_ + src.size()));
    auto dst = out_.data<int16_t>().subspan(used_);
    for (size_t i = 0; i < src.size(); ++i) dst[i] = int16_t(src[i]);
    bytes_ = SafeArray();
  }
  used_ = out_.size();
}

// Cuts out_ back to the kept samples. A widening already done by slice remains, which changes the
// element type but no value.
void SampleJoin::drop() {
  if (!pending_) return;
  pending_ = false;
  bytes_ = SafeArray();
  // With nothing kept, the array loses its dimension too, so the next slice can choose its type
  // afresh.
  if (used_ == 0)
    out_ = SafeArray();
  else
    out_.resizeUninitialized(int32_t(used_));
}

// Adds samples that are already in memory by the same slice and keep steps as a read. slice
// rejects an element type other than Integer or Byte before the data is touched.
void SampleJoin::append(const SafeArray &a) {
  const bool word = a.elementType() == VarType::Integer;
  uint8_t *dst = slice(a.elementType(), a.size());
  const void *src = word ? static_cast<const void *>(a.cdata<int16_t>().data())
                         : static_cast<const void *>(a.cdata<uint8_t>().data());
  if (a.size()) std::memcpy(dst, src, a.size() * (word ? sizeof(int16_t) : sizeof(uint8_t)));
  keep();
}

// Hands over the joined samples and leaves the join empty for further use. A pending slice is
// discarded, and with nothing kept the result is an empty Variant.
Variant SampleJoin::take() {
  drop();
  spare_ = SafeArray();
  if (used_ == 0) return Variant();
  used_ = 0;
  // Gives up the room reserved for sources that did not come.
  out_.squeeze();
  return Variant(std::exchange(out_, SafeArray()));
}

// Fills elements 0 to 9; element 10 is left for the source number that acquireWaveform stores.
// Missing or non-numeric fields throw, while fields beyond the tenth are ignored.
void readPreamble(io::Session &s, std::array<double, 11> &block) {
  const QStringList fields = s.enterFields();
  for (int i = 0; i < 10; ++i) {
    if (i >= fields.size()) throw ComError::runtime(rterr::kSubscriptOutOfRange);
    const auto v = rt::parseNumber(QStringView(fields[i]).trimmed());
    bool ok = false;
    const double d = v ? *v : fields[i].trimmed().toDouble(&ok);
    if (!v && !ok) throw ComError::runtime(rterr::kTypeMismatch);
    block[size_t(i)] = d;
  }
}

namespace {

void getWaveformData(AddinModule &m, io::Session *session, const QString &operand,
                     const QString &points, std::array<double, 11> &block, SampleJoin *join,
                     Variant &samples) {
  io::Session &s = need(session);
  const bool word = Utilities::transfersAsWords(session, operand);
  const bool pod = operand.contains(QLatin1String("POD"), Qt::CaseInsensitive);
  // Stopped first, so that the preamble and the data block describe the same acquisition.
  s.output(QStringView(u":STOP"));
  s.output(QString(QStringLiteral(":WAVeform:SOURce ") + operand));
  if (word) {
    s.output(QStringView(u":WAVeform:FORMat WORD"));
    // Signed words match the Integer elements that readSamples stores; the byte format below is
    // unsigned to match Byte.
    s.output(QStringView(u":WAVeform:UNSigned OFF"));
    s.output(QStringView(u":WAVeform:BYTeorder MSBFirst"));
  } else {
    s.output(QStringView(u":WAVeform:FORMat BYTE"));
    if (!pod) s.output(QStringView(u":WAVeform:UNSigned ON"));
  }
  if (m.scope().IsVer3()) s.output(QStringView(u":WAVeform:POINts:MODE MAX"));
  s.output(QString(QStringLiteral(":WAVeform:POINts ") + points));
  ui::services().sleep(500);
  s.query(u":WAVeform:POINts?");
  s.output(QStringView(u":WAVeform:PREamble?"));
  waveform::readPreamble(s, block);
  s.output(QStringView(u":WAVeform:DATA?"));
  const int32_t count = readSamples(s, word, join, samples);
  ui::services().sleep(500);
  standard::reportPointCount(m, operand, block, count);
}

// The text of the exception being handled.
QString currentErrorText() {
  // A bare rethrow works only while an exception is being handled, so this may be called from a
  // catch block only.
  try {
    throw;
  } catch (const ComError &e) {
    return e.info().description;
  } catch (const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Whether the exception being handled is a read that timed out.
bool currentErrorIsTimeout() {
  try {
    throw;
  } catch (const io::IoError &e) {
    return e.isTimeout();
  } catch (const ComError &e) {
    return e.info().hr == HRESULT(io::IoCode::Timeout);
  } catch (...) {
    return false;
  }
}

}  // namespace

}  // namespace norvik::scope::waveform

namespace norvik::scope::standard {

void reportPointCount(AddinModule &m, const QString &operand, std::array<double, 11> &block,
                      int32_t count) {
  // A 32-bit count is exact in a double, so plain equality is enough. A mismatch is reported but
  // does not fail the capture.
  if (block[2] == double(count)) return;
  const QString crlf = QStringLiteral("\r\n");
  ui::services().messageBox(QStringLiteral("Returned number of points incorrect.") + crlf +
                                QStringLiteral("Source = ") + operand.trimmed() + crlf +
                                QStringLiteral("Expected = ") + rt::Format(block[2], u"###,###") +
                                crlf + QStringLiteral("Actual = ") +
                                rt::Format(double(count), u"###,###") + crlf +
                                QStringLiteral("Possible problem with instrument connection."),
                            ui::vbExclamation | ui::vbOKOnly, m.family().deliverable);
  m.errors().handleError(QStringLiteral("GetWaveformData, ") + operand.trimmed() +
                             QStringLiteral(", points returned  = ") + rt::str(double(count)) +
                             QStringLiteral(", preamble ") + rt::str(block[2]),
                         CErrorHandler::kLogOnly, -1, ErrorInfo{});
  // The waveform carries the number of samples it really holds: the host cuts the joined
  // samples of a capture into sources by these counts.
  block[2] = double(count);
}

void readWaveform(AddinModule &m, io::Session &s, const QString &operand, const QString &points,
                  std::array<double, 11> &block, waveform::SampleJoin *join, Variant &samples) {
  waveform::getWaveformData(m, &s, operand, points, block, join, samples);
}

}  // namespace norvik::scope::standard

namespace norvik::scope::waveform {

bool acquireWaveform(AddinModule &m, io::Session *session, SampleJoin *join, Variant &samples,
                     std::array<double, 11> &block, const QString &points, const QString &source,
                     bool &cancel, bool *silent) {
  bool ok = true;
  try {
    const QString sent = pointsText(points);
    // A copy, because source is still needed unchanged for the failure message.
    QString operand = source;
    int32_t number = 0;
    Utilities::getSourceOperand(operand, number, m.family().mathOperand);
    io::Session &s = need(session);
    io::ScopedSettings kept(s);
    kept.setTimeout(40000);
    try {
      strategiesOf(m.family()).readWaveform(m, s, operand, sent, block, join, samples);
    } catch (...) {
      // The source is dropped, nothing of it delivered; the message names it and the cause.
      logFailure("read the waveform");
      ok = false;
      // Only a timeout sets the flag, and a caller that passes no pointer gets just the false
      // result.
      if (silent && currentErrorIsTimeout()) *silent = true;
      if (join) join->drop();
      m.errors().handleError(
          QStringLiteral("Inside GetWaveformData, Error "), CErrorHandler::kShowMessageAndDetails,
          202,
          ErrorInfo{
              E_FAIL,
              {},
              QStringLiteral("%1 was not captured: %2").arg(source.trimmed(), currentErrorText()),
              {},
              0});
    }
    // Also runs after a failed read, so the block names its source either way.
    block[10] = double(number);
  } catch (...) {
    logFailure();
    // Failures outside the read itself end the whole capture, whereas a failed read just loses
    // this source and leaves cancel alone.
    cancel = true;
    m.utilities.setRunStopMode(false);
    return false;
  }
  return ok;
}

}  // namespace norvik::scope::waveform
