// The Halvo build: mixed-signal instruments known by their model letters, the screen image as a
// BMP block, the waveform reader with headers and long-form replies off (channels and math as
// big-endian words, pods as bytes, streaming off for the models that stream), setups read with
// headers off, a second of settling after the stop, its own maximum-points check, and its 24
// measurements with the mantissa scaled to the engineering prefix.
#include "addins/scope/core/strategies.h"
#include "addins/scope/log.h"
#include "platform/io/scoped_settings.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <cmath>

namespace norvik::scope {

namespace {

// The models whose waveforms stream unless told not to.
constexpr const char *kStreamingPatterns[] = {"DSO588", "DSO589", "MSO587", "DSA584"};

void halvoIdentify(CScope &scope, io::Session &, const QStringList &fields, QString) {
  CScope::Identity &id = scope.identity();
  id.ver3 = id.ver52 = id.pellin = false;
  // A reply without a model field keeps what the last identification found.
  if (fields.size() < 2) return;
  const QString &model = scope.model();
  id.mso = model.right(1).contains(QLatin1Char('D'), Qt::CaseInsensitive) ||
           model.left(3).contains(QLatin1String("MSO"), Qt::CaseInsensitive);
}

QByteArray halvoScreenImage(CScope &, io::Session &s, bool, bool invert) {
  s.setReadTerminator(-1);
  s.output(invert ? QStringView(u":DISPlay:DATA? BMP, SCReen, ON, Inv")
                  : QStringView(u":DISPlay:DATA? BMP, SCReen"));
  return s.enterBlock();
}

// Pods are read as bytes, everything else (channels, math, all pods together) as words.
bool useWordFormat(const QString &operand) {
  return !operand.contains(QLatin1String("POD"), Qt::CaseInsensitive) ||
         operand.contains(QLatin1String("PODAll"), Qt::CaseInsensitive);
}

void streamingOff(io::Session &s) {
  const QStringList fields = s.query(u"*IDN?").split(QLatin1Char(','));
  if (fields.size() < 2)
    throw ComError(E_UNEXPECTED, QStringLiteral("The identification names no model."));
  const QString model = fields[1].trimmed();
  for (const char *pattern : kStreamingPatterns)
    if (model.contains(QLatin1String(pattern), Qt::CaseInsensitive))
      s.output(QStringView(u"WAVeform:STReaming OFF"));
}

void halvoReadWaveform(AddinModule &m, io::Session &s, const QString &operand, const QString &,
                       std::array<double, 11> &block, waveform::SampleJoin *join,
                       Variant &samples) {
  const bool word = useWordFormat(operand);
  streamingOff(s);
  s.output(QStringView(u":WAVEFORM:VIEW MAIN"));
  s.output(QStringView(u":System:Header OFF"));
  s.output(QStringView(u":System:LONGform OFF"));
  if (word) {
    s.output(QStringView(u":WAVeform:FORMat WORD"));
    s.output(QStringView(u":WAVEFORM:BYTEORDER MSBFIRST"));
  } else {
    s.output(QStringView(u":WAVEFORM:BYTEORDER MSBFIRST"));
    s.output(QStringView(u":WAVeform:FORMat BYTE"));
  }
  s.output(QString(QStringLiteral(":WAVeform:SOURce ") + operand));
  // The reply holds more than the ten values the block takes.
  s.output(QStringView(u":WAVeform:PREamble?"));
  waveform::readPreamble(s, block);
  s.output(QStringView(u":WAVeform:DATA?"));
  const int32_t count = waveform::readSamples(s, word, join, samples);
  standard::reportPointCount(m, operand, block, count);
}

// Setups are read with headers off; the session gets its time-out and read terminator back.
void halvoGetSettings(AddinModule &m, const QString &path) {
  io::Session *s = m.utilities.session();
  if (!s) {
    m.errors().handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
                           ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    return;
  }
  io::ScopedSettings kept(*s);
  kept.keepTimeout().keepReadTerminator();
  s->output(QStringView(u"*idn?"));
  const QStringList idn = s->enterFields();
  s->output(QStringView(u":SYSTem:Header OFF\r\n"));
  // At most 1,000,000 bytes with the reply's closing line feed.
  standard::writeSetupFile(m, *s, idn, path, size_t(m.family().setupBufferBytes) - 1);
}

// The instrument settles for a second after it stopped.
void halvoAcquire(AddinModule &, CScope &scope, bool newAcquisition) {
  try {
    scope.StopRunning();
    if (newAcquisition) scope.RunSingle();
  } catch (const std::exception &e) {
    qCInfo(lcScope) << "Halvo capture: stop or single acquisition not sent:" << e.what();
  }
  ui::services().sleep(1000);
}

// The time base's view and the averaging switch (0 off, 1 on) instead of its mode and the
// acquisition type.
constexpr addin::MaxPointsDialect kHalvoMaxPoints{
    u":timebase:VIEW?",    u":ACQuire:AVERAGE?",   u"0", u"1",
    u"TIMebase:VIEW Main", u":ACQuire:AVERAGE OFF"};

const ScopeStrategies kHalvo{
    halvoIdentify, halvoScreenImage, halvoReadWaveform, halvoGetSettings, standard::sendSettings,
    halvoAcquire,  nullptr,          nullptr,           &kHalvoMaxPoints};

// In the order a measuring run handles them.
constexpr MeasurementRow kRows[] = {
    {"DutyCycle", "Duty Cycle", ":MEASure:DUTYcycle? ", false, u"%"},
    {"Freq", "Freqeuncy", ":MEASure:FREQuency? ", false, u"Hz"},
    {"Period", "Period", ":MEASure:PERiod? ", false, u"s"},
    {"RiseTime", "Rise Time", ":MEASure:RISetime? ", false, u"s"},
    {"FallTime", "Fall Time", ":MEASure:FALLtime? ", false, u"s"},
    {"PWidth", "+ Width", ":MEASure:PWIDth? ", false, u"s"},
    {"NWidth", "- Width", ":MEASure:NWIDth? ", false, u"s"},
    {"TMax", "T Max", ":MEASure:TMAX? ", false, u"s"},
    {"TMin", "T Min", ":MEASure:TMIN? ", false, u"s"},
    {"Phase", "Phase", ":MEASure:PHASe? ", true, u"\u00B0", ","},
    {"VUpper", "Upper", ":MEASure:VUPPer? ", false, u"V"},
    {"Average", "Average", ":MEASure:VAVerage? DISPlay, ", false, u"V"},
    {"Amplitude", "Amplitude", ":MEASure:VAMPlitude? ", false, u"V"},
    {"Base", "Base", ":MEASure:VBASe? ", false, u"V"},
    {"Max", "Maximum", ":MEASure:VMAX? ", false, u"V"},
    {"Min", "Minimum", ":MEASure:VMIN? ", false, u"V"},
    {"P2P", "Peak-Peak", ":MEASure:VPP? ", false, u"V"},
    {"RMS", "RMS", ":MEASure:VRMS? DISPlay, DC, ", false, u"V"},
    {"Top", "Top", ":MEASure:VTOP? ", false, u"V"},
    {"Preshoot", "Preshoot", ":MEASure:PREShoot? ", false, u"%"},
    {"Overshoot", "Overshoot", ":MEASure:OVERshoot? ", false, u"%"},
    {"VMiddle", "Middle", ":MEASure:VMIDdle? ", false, u"V"},
    {"VLower", "Lower", ":MEASure:VLOWer? ", false, u"V"},
    {"DeltaTime", "Delta Time", ":MEASure:DELTatime? ", true, u"s", ", "},
};

// Two columns of twelve, top to bottom.
constexpr const char *kDialogOrder[] = {
    "Amplitude", "Average", "Base",      "TMin",    "TMax",   "DutyCycle", "FallTime", "Freq",
    "Max",       "Min",     "Overshoot", "P2P",     "Period", "Phase",     "Preshoot", "RiseTime",
    "RMS",       "Top",     "VUpper",    "VMiddle", "VLower", "PWidth",    "NWidth",   "DeltaTime"};

constexpr const char *kFft[] = {"Average", "TMin", "TMax", "Max", "Min", "P2P"};
constexpr const char *kDigital[] = {"DutyCycle", "Freq", "Period", "PWidth", "NWidth"};

}  // namespace

QString halvoExponentPrefix(const QString &exponent, QString &mantissa) {
  bool ok = false;
  const int e = exponent.trimmed().toInt(&ok);
  if (!ok) return {};
  if (e >= 21) return QStringLiteral("No edges");
  if (e > 9 || e < -12) return QStringLiteral("E") + exponent;
  if (e == 9) return QStringLiteral("G");
  // The multiple of three nearest to e towards zero, and the rest as a power of ten.
  const int third = e >= 0 ? e / 3 : -((-e) / 3);
  const int rest = e - 3 * third;
  if (rest != 0) {
    bool number = false;
    const double v = mantissa.trimmed().toDouble(&number);
    if (!number)
      throw ComError(E_UNEXPECTED,
                     QStringLiteral("A measurement mantissa that is no number: \"%1\"")
                         .arg(mantissa.left(40)));
    // Twelve significant digits drop the binary residue of the scaling (3.5 x 0.1).
    mantissa = QString::number(v * std::pow(10.0, rest), 'g', 12);
  }
  return Utilities::prefixLetter(3 * third);
}

QString halvoMeasurementText(const QString &reply, const QString &unit) {
  QString text = reply;
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  const QStringList pieces = text.split(QLatin1Char('E'));
  if (pieces.size() < 2)
    throw ComError(
        E_UNEXPECTED,
        QStringLiteral("A measurement reply without exponent: \"%1\"").arg(text.left(40)));
  QString mantissa = pieces[0];
  const QString prefix = halvoExponentPrefix(pieces[1], mantissa);
  if (prefix == QLatin1String("No edges")) return prefix;
  return mantissa + prefix + unit;
}

const MeasurementSet &halvoMeasurements() {
  static const MeasurementSet set{.rows = kRows,
                                  .dialogOrder = kDialogOrder,
                                  .fft = kFft,
                                  .digital = kDigital,
                                  .pellinOnly = {},
                                  .fftOfAnyFunction = true,
                                  .columnRows = 12,
                                  .runChoice = false,
                                  .resultText = halvoMeasurementText};
  return set;
}

const Family &halvoFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVHalv"),
      .menuName = QStringLiteral("Quelvar Halvo Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Halvo Series"),
      .major = 2,
      .minor = 0,
      .revision = 12,
      .typeLib = QUuid(QStringLiteral("{92AF0EFA-EA0E-44F2-9955-9DC0D84CEA05}")),
      .clsid = QUuid(QStringLiteral("{4362D64C-71AB-4959-9DCE-B375A745108C}")),
      .iid = QUuid(QStringLiteral("{095DAB79-13C4-4BBB-8B78-164DBDB5D20B}")),
      .typeLibDescription = QStringLiteral("Norvik 2.0 Add-in for Quelvar Halvo Series"),
      // 21 numeric models (four mixed-signal ones end in "D"), then the oscilloscopes, the
      // mixed-signal oscilloscopes and the signal analyzers. No entry is part of another.
      .models = QStringLiteral(
          "58100,58104,58110,58114,58120,58122,58124,58132,58134,58142,58152,58154,58164,58172,"
          "58182,58184,58194,58205D,58215D,58225D,58235D,"
          "DSO5804A,DSO5814A,DSO5824A,DSO5834A,DSO5844A,DSO5854A,DSO5864A,DSO5874A,DSO5884A,"
          "DSO5894A,DSO5804B,DSO5814B,DSO5824B,DSO5834B,DSO5844B,DSO5854B,DSO5864B,DSO5874B,"
          "DSO5884B,DSO5894B,"
          "MSO5804A,MSO5814A,MSO5824A,MSO5834A,MSO5844A,MSO5854A,MSO5864A,MSO5874A,"
          "MSO5804B,MSO5814B,MSO5824B,MSO5834B,MSO5844B,MSO5854B,MSO5864B,MSO5874B,"
          "DSA5804A,DSA5814A,DSA5824A,DSA5834A,DSA5844A,DSA5804B,DSA5814B,DSA5824B,DSA5834B,"
          "DSA5844B"),
      .channels = QStringLiteral("4,4,4,4,4,2,4,2,4,2,2,4,4,2,2,4,4,4,4,4,4,"
                                 "4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,"
                                 "4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,"
                                 "4,4,4,4,4,4,4,4,4,4"),
      .setupBufferBytes = 1000000,
      .scopeClsid = QUuid(QStringLiteral("{6F7CC44A-AB6C-43A3-BA88-6E518C948AB6}")),
      .formName = QStringLiteral("FNVdlgHalv"),
      .traceFiles = false,
      .maskFiles = false,
      .strategies = &kHalvo,
      .measurements = &halvoMeasurements(),
      .channelState = {u":STAT? CHAN%1", u":STAT? FUNC", MathSource::kFftFunctions, true},
      .scopeClass = ScopeClassLayout::kReduced,
      .grayScale = false,
      .recordLength = true,
      .runChoice = false,
      .measurementsOnFind = false,
      .settingsPanel = {.tab = u"Scope Settings",
                        .frame = u"Scope Settings",
                        .save = u"Get setting from scope and save to file",
                        .send = u"Open file and send settings to scope",
                        .saveTag = u"1016",
                        .sendTag = u"1017"},
      .connectionAttempts = 4,
      .runStateQuery = u":OPER?",
      .mathFunctionQuery = u":FUNC1?",
  };
  return f;
}

}  // namespace norvik::scope
