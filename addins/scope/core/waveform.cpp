// The family waveform reader: source, format and number of points, the ten-value preamble and
// the data block of one source.
#include "addins/scope/core/strategies.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace norvik::scope::waveform {

QString pointsText(const QString &choice) {
  if (choice.isEmpty()) return QStringLiteral("100");
  bool ok = false;
  const double v = choice.trimmed().toDouble(&ok);
  if (ok && !choice.trimmed().isEmpty()) {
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
  return QStringLiteral("MAX");
}

// A block of big-endian 16-bit samples read straight into the sample array; the session turns
// each piece into the machine's byte order as it arrives.
SafeArray readWords(io::Session &s) {
  constexpr int swap = std::endian::native == std::endian::little ? 2 : 0;
  SafeArray a;
  s.readBlock(
      [&](size_t n) -> uint8_t * {
        if (n % 2)
          throw ComError(E_FAIL, QStringLiteral("A 16-bit data block of an odd number of bytes"));
        if (n / 2 > size_t(INT32_MAX)) throw ComError::runtime(6);
        a = SafeArray(VarType::Integer, int32_t(n / 2));
        return reinterpret_cast<uint8_t *>(a.data<int16_t>().data());
      },
      swap);
  if (a.dims() == 0) a = SafeArray(VarType::Integer, 0);
  return a;
}

SafeArray readBytes(io::Session &s) {
  SafeArray a;
  s.readBlock([&](size_t n) -> uint8_t * {
    if (n > size_t(INT32_MAX)) throw ComError::runtime(6);
    a = SafeArray(VarType::Byte, int32_t(n));
    return a.data<uint8_t>().data();
  });
  if (a.dims() == 0) a = SafeArray(VarType::Byte, 0);
  return a;
}

}  // namespace norvik::scope::waveform

namespace norvik::scope::standard {

using waveform::readBytes;
using waveform::readWords;

bool readWaveform(AddinModule &m, io::Session &s, const QString &operand, const QString &points,
                  std::array<double, 11> &block, Variant &samples) {
  try {
    const bool word = Utilities::UseWordFormat(&s, operand);
    const bool pod = operand.contains(QLatin1String("POD"), Qt::CaseInsensitive);
    s.output(QStringView(u":STOP"));
    s.output(QString(QStringLiteral(":WAVeform:SOURce ") + operand));
    if (word) {
      s.output(QStringView(u":WAVeform:FORMat WORD"));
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
    const QStringList fields = s.enterFields();
    for (int i = 0; i < 10; ++i) {
      if (i >= fields.size()) throw ComError::runtime(9);
      const auto v = rt::parseNumber(QStringView(fields[i]).trimmed());
      bool ok = false;
      const double d = v ? *v : fields[i].trimmed().toDouble(&ok);
      if (!v && !ok) throw ComError::runtime(13);
      block[size_t(i)] = d;
    }
    s.output(QStringView(u":WAVeform:DATA?"));
    SafeArray data = word ? readWords(s) : readBytes(s);
    const int32_t count = data.count();
    samples = Variant(std::move(data));
    ui::services().sleep(500);
    if (block[2] != double(count)) {
      const QString crlf = QStringLiteral("\r\n");
      ui::services().messageBox(
          QStringLiteral("Returned number of points incorrect.") + crlf +
              QStringLiteral("Expected = ") + rt::Format(block[2], u"###,###") + crlf +
              QStringLiteral("Actual = ") + rt::Format(double(count), u"###,###") + crlf +
              QStringLiteral("Possible problem with instrument connection."),
          ui::vbExclamation | ui::vbOKOnly, m.family().deliverable);
      m.errors().HandleError(QStringLiteral("GetWaveformData, points returned  = ") +
                                 rt::Str(double(count)) + QStringLiteral(", preamble ") +
                                 rt::Str(block[2]),
                             0, -1, ErrorInfo{});
    }
    return true;
  } catch (...) {
    m.errors().HandleError(QStringLiteral("Inside GetWaveformData, Error "), 1, 202);
    return false;
  }
}

}  // namespace norvik::scope::standard

namespace norvik::scope::waveform {

bool AcquireWaveform(AddinModule &m, io::Session *session, Variant &samples,
                     std::array<double, 11> &block, const QString &points, const QString &source,
                     bool &cancel) {
  bool ok = true;
  try {
    const QString sent = pointsText(points);
    QString operand = source;
    int32_t number = 0;
    Utilities::GetSourceOperand(operand, number);
    io::Session &s = need(session);
    const int32_t old = s.timeout();
    s.setTimeout(40000);
    ok = strategiesOf(m.family()).readWaveform(m, s, operand, sent, block, samples);
    s.setTimeout(old);
    block[10] = double(number);
  } catch (...) {
    cancel = true;
    m.utilities.SetRunStopMode(false);
    return false;
  }
  return ok;
}

bool joinSamples(std::span<const Variant> parts, Variant &ydata) {
  if (parts.empty()) return false;
  VarType type = VarType::Empty;
  int64_t total = 0;
  for (const Variant &p : parts) {
    if (!p.isArray() || p.array().dims() != 1) return false;
    const VarType t = p.array().elementType();
    if ((t != VarType::Integer && t != VarType::Byte) || (type != VarType::Empty && t != type))
      return false;
    type = t;
    total += int64_t(p.array().size());
  }
  if (total > INT32_MAX) return false;
  if (parts.size() == 1) {
    ydata = parts[0];
    return true;
  }
  // The first part's bounds, grown by the others.
  const int32_t lb = parts[0].array().lbound();
  SafeArray out(type, Bound{lb, int32_t(total)});
  const size_t width = type == VarType::Integer ? sizeof(int16_t) : sizeof(uint8_t);
  auto *dst = type == VarType::Integer ? reinterpret_cast<uint8_t *>(out.data<int16_t>().data())
                                       : out.data<uint8_t>().data();
  for (const Variant &p : parts) {
    const SafeArray &a = p.array();
    const void *src = type == VarType::Integer
                          ? static_cast<const void *>(a.cdata<int16_t>().data())
                          : static_cast<const void *>(a.cdata<uint8_t>().data());
    const size_t bytes = a.size() * width;
    if (bytes) std::memcpy(dst, src, bytes);
    dst += bytes;
  }
  ydata = Variant(std::move(out));
  return true;
}

}  // namespace norvik::scope::waveform
