// The Velix build: identification without options or feature tests, the screen image in colour
// with the display inverted around the read, a byte reader that reflects the samples about the
// instrument's Y reference, setups by the learn query "*LRN?", the math function as an extra
// capture source, and its own measurement set.
#include "addins/common/content_end.h"
#include "addins/common/setup_file.h"
#include "addins/scope/core/strategies.h"
#include "addins/scope/dialog/fnvdlg.h"
#include "addins/scope/log.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"

#include <cmath>

namespace norvik::scope {

namespace {

void velixIdentify(CScope &scope, io::Session &, const QStringList &fields, QString) {
  CScope::Identity &id = scope.identity();
  standard::firmwareMajor(id, fields);
  // No options and no feature queries: these instruments have neither.
  id.mso = id.ver3 = id.ver52 = id.pellin = false;
}

QByteArray velixScreenImage(CScope &, io::Session &s, bool, bool invert) {
  QByteArray bytes;
  if (invert) {
    s.output(QStringView(u":DISPlay:SCReen INVerted"));
    ui::services().sleep(100);
  }
  s.output(QStringView(u":DISPlay:DATA?"));
  ui::services().sleep(100);
  bytes = s.enterBlock();
  if (invert) s.output(QStringView(u":DISPlay:SCReen NORMal"));
  return bytes;
}

// The data block's bytes reflected about the Y reference (2 x reference - byte) into 16-bit
// samples, in the block's slice of `join` (or an array of its own): a byte reflected about 128
// may be 256, which no byte holds. The bytes arrive in the upper half of the slice and are
// reflected in place from the front: sample i covers bytes 2i and 2i + 1, which lie before
// byte n + i, the next one still to be read. Returns the number of samples.
int32_t readReflected(io::Session &s, double reference, waveform::SampleJoin *join, Variant &own) {
  SafeArray a;
  int16_t *words = nullptr;
  size_t count = 0;
  s.readBlock([&](size_t n) -> uint8_t * {
    if (n > size_t(INT32_MAX)) throw ComError::runtime(rterr::kOverflow);
    count = n;
    if (join) {
      words = reinterpret_cast<int16_t *>(join->slice(VarType::Integer, n));
    } else {
      a = SafeArray::uninitialized(VarType::Integer, Bound{0, int32_t(n)});
      words = a.data<int16_t>().data();
    }
    return reinterpret_cast<uint8_t *>(words) + n;
  });
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words) + count;
  for (size_t i = 0; i < count; ++i) {
    const double v = 2 * reference - double(bytes[i]);
    if (!(v >= -32768 && v <= 32767)) throw ComError::runtime(rterr::kOverflow);
    words[i] = int16_t(std::lround(v));
  }
  if (join) {
    join->keep();
  } else {
    if (a.dims() == 0) a = SafeArray(VarType::Integer, 0);
    own = Variant(std::move(a));
  }
  return int32_t(count);
}

void velixReadWaveform(AddinModule &m, io::Session &s, const QString &operand,
                       const QString &points, std::array<double, 11> &block,
                       waveform::SampleJoin *join, Variant &samples) {
  s.output(QStringView(u":STOP"));
  s.output(QString(QStringLiteral(":WAVeform:SOURce ") + operand));
  s.output(QStringView(u":WAVeform:FORMat BYTE"));
  // With the math function chosen every source of the capture is read at 500 points.
  if (m.dialog().mathTicked())
    s.output(QStringView(u":WAVeform:POINts 500"));
  else
    s.output(QString(QStringLiteral(":WAVeform:POINts ") + points));
  ui::services().sleep(500);
  s.query(u":WAVeform:POINts?");
  s.output(QStringView(u":WAVeform:PREamble?"));
  waveform::readPreamble(s, block);
  block[8] = -block[8];
  const QString reply = s.query(QStringLiteral(":WAVeform:YREFerence? ") + operand);
  const auto reference = rt::parseNumber(QStringView(reply).trimmed());
  if (!reference) throw ComError::runtime(rterr::kTypeMismatch);
  s.output(QStringView(u":WAVeform:DATA?"));
  const int32_t count = readReflected(s, *reference, join, samples);
  // The host cuts the joined samples of a capture into sources by the blocks' point counts.
  if (block[2] != double(count)) {
    qCInfo(lcScope) << "Velix block of" << count << "samples, preamble" << block[2];
    block[2] = double(count);
  }
  ui::services().sleep(500);
}

void noConnection(AddinModule &m) {
  m.errors().handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
                         ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
}
void critical(AddinModule &m, const QString &text) {
  ui::services().messageBox(text, ui::vbCritical | ui::vbOKOnly, m.family().deliverable);
}

void velixGetSettings(AddinModule &m, const QString &path) {
  io::Session *s = m.utilities.session();
  if (!s) return noConnection(m);
  s->output(QStringView(u"*idn?"));
  const QStringList idn = s->enterFields();
  s->output(QStringView(u"*LRN?"));
  s->setTimeout(10000);
  // The reply ends at its line feed; line feeds inside its setup block are data. Pauses up to
  // the 10 s time-out are waited through.
  const int32_t limit = m.family().setupBufferBytes;
  io::UnframedRules rules;
  rules.end = addin::endDetector(addin::messageEnd());
  rules.maxBytes = size_t(limit);
  QByteArray data;
  bool tooLong = false;
  try {
    data = s->readUnframed(rules);
  } catch (const io::CutOutput &e) {
    if (e.data().size() < limit) throw;
    tooLong = true;
  }
  if (tooLong || data.size() >= limit) {
    attempt("clear the rest of an oversized setup", [&] { s->clear(); });
    critical(m,
             QStringLiteral("The instrument's setup is larger than %1 bytes; no file was written.")
                 .arg(limit - 1));
    return;
  }
  CSetupFile f;
  // The learn string is the reply without its last byte, the line feed that ends it.
  f.LearnString = data.left(std::max<qsizetype>(data.size() - 1, 0));
  f.Model = idn.value(1).trimmed();
  f.Manufacturer = idn.value(0).trimmed();
  f.version = idn.value(3).trimmed();
  f.writeTo(path);
}

void velixSendSettings(AddinModule &m, const QString &path) {
  CSetupFile f;
  if (!CSetupFile::isACompatibleFile(path))
    return critical(m, QStringLiteral("Not a compatible file"));
  f.readFrom(path);
  if (!f.LearnString || f.LearnString->isEmpty())
    return critical(m, QStringLiteral("Not a compatible file"));
  if (!m.utilities.isSupportedModel(f.Model))
    return critical(m, QStringLiteral("Not a compatible instrument"));
  io::Session *s = m.utilities.session();
  if (!s) return noConnection(m);
  // The learn string is itself the command sequence that restores the setup.
  const QByteArray &learn = *f.LearnString;
  s->writeBytes(
      std::span(reinterpret_cast<const uint8_t *>(learn.constData()), size_t(learn.size())),
      int32_t(learn.size()));
}

// Every connection attempt: :STOP, 300 ms, :SINGLE for a new acquisition, 500 ms.
void velixAcquire(AddinModule &, CScope &scope, bool newAcquisition) {
  attempt("stop", [&] { scope.StopRunning(); });
  ui::services().sleep(300);
  if (newAcquisition) attempt("single acquisition", [&] { scope.RunSingle(); });
  ui::services().sleep(500);
}

// The point mode of the dialog, sent in every attempt (nothing happens without a session).
void velixEveryAttempt(AddinModule &m, CScope &scope) {
  attempt("point mode", [&] {
    scope.Output(m.dialog().screenPoints() ? QStringLiteral(":WAVeform:POINts:MODE NORMAL")
                                           : QStringLiteral(":WAVeform:POINts:MODE RAW"));
  });
}

// The math function after the listed sources, when chosen and displayed.
QStringList velixExtraSources(AddinModule &m, CScope &scope) {
  if (m.dialog().mathTicked() && scope.IsMathDisp()) return {QStringLiteral("Math")};
  return {};
}

const ScopeStrategies kVelix{velixIdentify,     velixScreenImage,  velixReadWaveform,
                             velixGetSettings,  velixSendSettings, velixAcquire,
                             velixEveryAttempt, velixExtraSources};

}  // namespace

const Family &velixFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVVelix"),
      .menuName = QStringLiteral("Quelvar Velix Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Velix Series"),
      .major = 0,
      .minor = 0,
      .revision = 176,
      .typeLib = QUuid(QStringLiteral("{D5D838FE-FD41-460B-AD6C-0CADD1C5F58A}")),
      .clsid = QUuid(QStringLiteral("{A7FE36F7-D596-4C37-9AF5-94F4D40DBEC1}")),
      .iid = QUuid(QStringLiteral("{0C580471-8537-4074-B1BF-994329666C72}")),
      .typeLibDescription = QStringLiteral("Norvik 4.2 Add-in for Quelvar Velix Series"),
      .models =
          QStringLiteral("VX1102,VX1112,VX1122,VX1132,VX1142,VX1152,VX1162,VX1604,VX1614,VX1624"),
      .channels = QStringLiteral("2,2,2,2,2,2,2,4,4,4"),
      .scopeClsid = QUuid(QStringLiteral("{D2A00A9E-C502-48F7-BB57-A4EDC433ABF9}")),
      .formName = QStringLiteral("FNVdlgKesta"),
      .traceFiles = false,
      .maskFiles = false,
      .strategies = &kVelix,
      .measurements = &velixMeasurements(),
      .channelState = {u":CHANnel%1:DISPlay?", u":MATH:DISPlay?", MathSource::kMathBox},
      .scopeClass = ScopeClassLayout::kMathDisplay,
      .grayScale = false,
      // Eight entries whatever the firmware, and none for all points.
      .fixedPoints = {QStringLiteral("100"), QStringLiteral("300"), QStringLiteral("600"),
                      QStringLiteral("1000"), QStringLiteral("2000"), QStringLiteral("5000"),
                      QStringLiteral("10k"), QStringLiteral("20k")},
      .middlePoints = {u" 300", u" 600"},
      .mathOperand = QStringLiteral(" MATH"),
      .silentIsWrongModel = true,
  };
  return f;
}

}  // namespace norvik::scope
