// Waveform transfer of the Kelpa and Jorvo add-ins: the points text, the data format, the
// command sequence, and the two read paths (the library's block reader, and the serial path
// that reads the raw block and takes it apart itself).
#include "addins/legacy/core/legacy.h"
#include "addins/legacy/log.h"
#include "platform/automation/errors.h"
#include "platform/io/block.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

namespace norvik::legacy::waveform {

namespace {

io::Session &need(io::Session *s) {
  if (!s) throw ComError::runtime(rterr::kObjectNotSet, QStringLiteral("No instrument session"));
  return *s;
}

void readPreamble(io::Session &s, std::array<double, 11> &preamble) {
  s.output(QStringView(u":Waveform:Preamble?"));
  const QStringList fields = s.enterFields();
  for (qsizetype i = 0; i < fields.size() && i < 10; ++i) {
    bool ok = false;
    const double v = fields[i].trimmed().toDouble(&ok);
    if (!ok)
      throw ComError::runtime(rterr::kTypeMismatch, QStringLiteral("preamble field is no number"));
    preamble[size_t(i)] = v;
  }
}

// Steps shared by both paths: format, points, source, preamble. Returns the word format.
bool prepare(LegacyModule &m, io::Session &s, const QString &operand, const QString &points,
             std::array<double, 11> &preamble) {
  const bool word = MUtilities::isAveragedOrMath(&s, operand) == QLatin1String("True");
  if (word) {
    s.output(QStringView(u":WAVeform:UNSigned OFF"));
    s.output(QStringView(u":Waveform:Format Word"));
  } else {
    if (m.family().unsignedBytes && !operand.contains(QLatin1String("POD")))
      s.output(QStringView(u":WAVeform:UNSigned on"));
    s.output(QStringView(u":Waveform:Format Byte"));
  }
  s.output(QStringLiteral(":Waveform:points ") + points);
  s.output(QStringLiteral(":Waveform:Source ") + operand);
  readPreamble(s, preamble);
  return word;
}

void checkCount(LegacyModule &m, int64_t count, double expected, bool serial) {
  if (double(count) == expected) return;
  const QString n = rt::str(double(count)), e = rt::str(expected);
  if (serial) {
    ui::msgBox(QStringLiteral("Returned number of points (") + n +
                   QStringLiteral(") is incorrect, expected ") + e +
                   QStringLiteral(". Possible problem with instrument connection"),
               ui::vbOKOnly, m.family().deliverable);
    m.errors().handleError(QStringLiteral("GetWaveformData, points returned  = ") + n +
                               QStringLiteral(", expected ") + e,
                           CErrorHandler::kLogOnly, -1, ErrorInfo{});
  } else {
    ui::msgBox(QStringLiteral("Returned number of points (") + n +
                   QStringLiteral(") incorrect. Possible problem with instrument connection"),
               ui::vbOKOnly, m.family().deliverable);
    m.errors().handleError(QStringLiteral("GetWaveformData, points returned  = ") + n +
                               QStringLiteral(", preamble ") + e,
                           CErrorHandler::kLogOnly, -1, ErrorInfo{});
  }
}

// A failure throws: the caller reports it and delivers nothing of the source.
void getWaveformData(LegacyModule &m, io::Session &s, const QString &operand, const QString &points,
                     std::array<double, 11> &preamble, Variant &yData) {
  const bool word = prepare(m, s, operand, points, preamble);
  s.output(QStringView(u":Waveform:data?"));
  int64_t count = 0;
  if (word) {
    const io::Words samples = s.enterBlockInt16BE();
    count = int64_t(samples.size());
    yData = integers(samples);
  } else {
    const QByteArray samples = s.enterBlock();
    count = samples.size();
    yData = bytes(QByteArrayView(samples));
  }
  checkCount(m, count, preamble[2], false);
}

// The serial path: the raw reply "#8", eight digits, the data and a line feed, read into a
// buffer sized from the preamble's point count.
void getWaveformDataSerial(LegacyModule &m, io::Session &s, const QString &operand,
                           const QString &points, std::array<double, 11> &preamble,
                           Variant &yData) {
  try {
    const bool word = prepare(m, s, operand, points, preamble);
    s.setReadTerminator(-1);
    s.output(QStringView(u":Waveform:data?"));
    // The point count comes from the instrument: bounded before it sizes the buffer.
    const double p = preamble[2];
    if (!(p >= 0 && p <= double(kMaxSerialPoints)))
      throw ComError::runtime(rterr::kOverflow,
                              QStringLiteral("preamble point count out of range"));
    const int64_t width = word ? 2 : 1;
    const int64_t size = width * int64_t(p) + 12;
    std::vector<uint8_t> buffer(size_t(size), 0);
    int32_t count = int32_t(size);
    s.readBytes(buffer, count);
    // The end: the last index t whose byte is 0 and whose predecessor is a line feed.
    int64_t t = size - 1;
    while (t >= 1 && !(buffer[size_t(t - 1)] == 10 && buffer[size_t(t)] == 0)) --t;
    if (t < 1)
      throw ComError::runtime(rterr::kInvalidCall, QStringLiteral("no end of the waveform block"));
    // The block header must be "#8" and eight digits that give the length of the data found.
    const io::BlockHeader header =
        io::parseBlockHeader({buffer.data(), size_t(std::min<int64_t>(t, 10))}, UINT64_MAX);
    if (t < 11 || header.status == io::HeaderStatus::NotABlock || buffer[1] != '8')
      throw ComError::runtime(rterr::kInvalidCall,
                              QStringLiteral("the reply is no waveform block"));
    if (header.status != io::HeaderStatus::Complete)
      throw ComError::runtime(rterr::kInvalidCall, QStringLiteral("the block length is no number"));
    const int64_t declared = int64_t(header.dataLength);
    const int64_t data = t - 11;
    if (declared != data)
      throw ComError::runtime(
          rterr::kInvalidCall,
          QStringLiteral("the block declares %1 bytes and holds %2").arg(declared).arg(data));
    int64_t n = 0;
    if (word) {
      n = data / 2;
      std::vector<int16_t> samples(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i)
        samples[size_t(i)] = int16_t(uint16_t(buffer[size_t(10 + 2 * i)] << 8) |
                                     uint16_t(buffer[size_t(11 + 2 * i)]));
      yData = integers(samples);
    } else {
      n = data;
      yData = bytes(std::span<const uint8_t>(buffer.data() + 10, size_t(n)));
    }
    checkCount(m, n, p, true);
  } catch (const std::exception &) {
    logFailure();
    // What the instrument still sends of this reply must not become the next reply.
    attempt("clear the session after a failed block", [&] { s.clear(); });
    throw;
  }
}

QString descriptionOf(const std::exception &e) {
  if (const auto *c = dynamic_cast<const ComError *>(&e)) return c->info().description;
  return QString::fromLocal8Bit(e.what());
}

}  // namespace

QString pointsText(const QString &choice) {
  const QString t = choice.trimmed();
  if (t.isEmpty()) return QStringLiteral(" 100");
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok) return QStringLiteral(" MAX");
  auto n = rt::toLong(v);
  int32_t k = n ? *n : 100;
  if (k < 100 || k > 5000) k = 100;
  return QStringLiteral(" %1").arg(k);
}

void getChannelWaveform(LegacyModule &m, io::Session *session, Variant &yData,
                        std::array<double, 11> &preamble, const QString &points,
                        const QString &source, bool &failed) {
  QString operand = source;
  try {
    const QString pts = pointsText(points);
    int32_t number = 0;
    MUtilities::getSourceOperand(operand, number);
    io::Session &s = need(session);
    if (s.address().contains(QLatin1String("COM"), Qt::CaseInsensitive))
      getWaveformDataSerial(m, s, operand, pts, preamble, yData);
    else
      getWaveformData(m, s, operand, pts, preamble, yData);
    preamble[10] = number;
  } catch (const std::exception &e) {
    qCWarning(lcLegacy) << "getChannelWaveform failed:" << e.what();
    failed = true;
    // Nothing of the source is delivered, neither what arrived nor an earlier capture's samples;
    // the message names the source and what went wrong.
    yData = Variant();
    const QString name = operand.trimmed().isEmpty() ? source.trimmed() : operand.trimmed();
    m.errors().handleError(
        QStringLiteral("Inside GetWaveformData, Error "), CErrorHandler::kShowMessageAndDetails,
        kMsgNoData,
        ErrorInfo{E_FAIL,
                  {},
                  QStringLiteral("No waveform of %1: %2").arg(name, descriptionOf(e)),
                  {},
                  0});
    if (m.family().stopsForCapture) MUtilities::setRunStopMode(m, false);
  }
}

}  // namespace norvik::legacy::waveform
