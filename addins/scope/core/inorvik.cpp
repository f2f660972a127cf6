// INorvik: the add-in's contract class and the capture procedure.
#include "addins/common/utilities.h"
#include "addins/scope/core/strategies.h"
#include "addins/scope/log.h"
#include "addins/scope/dialog/fnvdlg.h"
#include "addins/scope/dialog/localize.h"
#include "platform/automation/samples.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/product.h"
#include "shared/capture_types.h"
#include "platform/automation/errors.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace norvik::scope {

// Carries out a capture from an oscilloscope for an automation host, which sets the options, calls
// GetDataFromInstrument and then reads the results from properties. The choices come from the
// stored settings, after the dialog has run if it is shown; connecting and acquiring is retried a
// limited number of times, then the waveforms are read and last the screen image. Each delivered
// waveform block adds a description, eleven preamble numbers and its samples, in the same order,
// so the three results must stay in step. Cancel and instrumentSilent_ are shared flags that make
// later steps skip their work.
INorvik::INorvik(std::shared_ptr<AddinModule> module) : module_(std::move(module)) {
  menuName_ = module_->family().menuName;
  module_->settingsKey = module_->family().defaultKey;
  module_->scope();
}

// Built once on the first call and shared by all instances, so the lambdas take the object as an
// argument and capture nothing. A host may have bound to the numeric ids, so an entry must keep
// its id when others are added or moved. Members such as HPPCLData and Execute answer with an
// empty value and exist to keep the contract complete.
const DispatchTable<INorvik> &INorvik::dispatchTable() {
  static const auto table =
      DispatchTable<INorvik>(QStringLiteral("INorvik"))
          .get(QStringLiteral("PictureBMP"), [](INorvik &) { return Variant(ComPtr<IUnknown>()); },
               {.dispid = 0x68030013})
          .get(QStringLiteral("HPPCLData"), [](INorvik &) { return Variant(); },
               {.dispid = 0x68030012})
          .get(QStringLiteral("HPGL2Data"), [](INorvik &) { return Variant(); },
               {.dispid = 0x68030011})
          .get(QStringLiteral("XYDescription"), [](INorvik &o) { return o.XYDescription; },
               {.dispid = 0x68030010})
          .get(QStringLiteral("xyData"), [](INorvik &) { return Variant(); },
               {.dispid = 0x6803000F})
          .putRef(QStringLiteral("YData"), [](INorvik &o, Variant &v) { o.YData = v; },
                  {.dispid = 0x6803000E})
          .get(QStringLiteral("YData"), [](INorvik &o) { return o.YData; })
          .property(QStringLiteral("ActionType"), &INorvik::ActionType, {.dispid = 0x6803000D})
          .property(QStringLiteral("showDialog"), &INorvik::showDialog, {.dispid = 0x6803000C})
          .put(QStringLiteral("RegistryKey"),
               [](INorvik &o, const QString &k) { o.setRegistryKey(k); }, {.dispid = 0x6803000B})
          .get(QStringLiteral("BMPfilePath"), [](INorvik &o) { return o.BMPfilePath; },
               {.dispid = 0x6803000A})
          .get(QStringLiteral("Preamble"), [](INorvik &o) { return o.Preamble; },
               {.dispid = 0x68030009})
          .get(QStringLiteral("ModifiedMenuName"), [](INorvik &o) { return o.ModifiedMenuName(); },
               {.dispid = 0x68030008})
          .method(QStringLiteral("AppendPreamble"),
                  [](INorvik &o, Variant &p) { o.AppendPreamble(p); }, {.dispid = 0x60030015})
          .method(QStringLiteral("AppendData"), [](INorvik &o, Variant &y) { o.AppendData(y); },
                  {.dispid = 0x60030016})
          .method(QStringLiteral("LShiftWord"),
                  [](INorvik &, int16_t w, Variant &c) { return LShiftWord(w, c.toInteger()); },
                  {.dispid = 0x60030017})
          .method(QStringLiteral("RShiftWord"),
                  [](INorvik &, int16_t w, Variant &c) { return RShiftWord(w, c.toInteger()); },
                  {.dispid = 0x60030018})
          .method(QStringLiteral("GetDataFromInstrument"),
                  [](INorvik &o) { o.GetDataFromInstrument(); }, {.dispid = 0x60030019})
          .get(QStringLiteral("DataType"), [](INorvik &o) { return o.DataType; },
               {.dispid = 0x68030007})
          .put(QStringLiteral("CountryCode"), [](INorvik &o, int32_t c) { o.CountryCode = c; },
               {.dispid = 0x68030006})
          .get(QStringLiteral("MenuName"), [](INorvik &o) { return o.menuName_; },
               {.dispid = 0x68030005})
          .get(QStringLiteral("Cancel"), [](INorvik &o) { return o.Cancel; },
               {.dispid = 0x68030004})
          .method(QStringLiteral("Execute"),
                  [](INorvik &, int32_t, Variant &) { return QString(); }, {.dispid = 0x6003001A})
          .property(
              QStringLiteral("numberPoints"), [](INorvik &o) { return o.numberPoints(); },
              [](INorvik &o, const QString &t) { o.setNumberPoints(t); }, {.dispid = 0x68030003})
          .get(QStringLiteral("version"), [](INorvik &o) { return o.version(); },
               {.dispid = 0x68030002})
          .get(QStringLiteral("SupportedInstruments"),
               [](INorvik &o) { return o.SupportedInstruments(); }, {.dispid = 0x68030000});
  return table;
}

// Appends the menu name to the host's key and replaces the family's default. The key lives in the
// shared module, so from here on settings are read and written there for every object of the
// build, not just this one.
void INorvik::setRegistryKey(const QString &key) {
  module_->settingsKey = key + QLatin1Char('\\') + menuName_;
}

QString INorvik::numberPoints() const {
  try {
    return module_->setting(QStringLiteral("Number Points"));
  } catch (...) {
    logFailure();
    return {};
  }
}

// pointsStep turns the text into one of the family's steps. An empty result raises an error before
// anything is saved, so a rejected text leaves the stored number of points as it was.
void INorvik::setNumberPoints(const QString &text) {
  const QString result = addin::pointsStep(text, module_->family().middlePoints);
  if (result.isEmpty()) throw ComError::runtime(rterr::kReadOnlyProperty);
  module_->saveSetting(QStringLiteral("Number Points"), result);
}

QString INorvik::version() const {
  const Family &f = module_->family();
  return QStringLiteral("%1.%2.%3").arg(f.major).arg(f.minor).arg(f.revision);
}

// The table is loaded first because the model list comes from it. Splitting and joining only
// widens the separators: "A,B" becomes "A, B". A failure is logged and gives an empty text instead
// of an error in the host.
QString INorvik::SupportedInstruments() {
  try {
    module_->utilities.loadModelTable();
    return module_->utilities.modelList().split(QLatin1Char(',')).join(QStringLiteral(", "));
  } catch (...) {
    logFailure();
    return {};
  }
}

// The address is stored under a value named like the family's menu name, the same name
// setInstrumentAddress writes. A failed read is logged and gives an empty address.
QString INorvik::instrumentAddress() const {
  try {
    return module_->setting(menuName_);
  } catch (...) {
    logFailure();
    return {};
  }
}

void INorvik::setInstrumentAddress(const QString &a) {
  try {
    module_->saveSetting(menuName_, a);
  } catch (...) {
    logFailure();
  }
}

// Grows Preamble by one block of eleven values. An upper bound of 0 marks the one-element
// placeholder from readChoices, which the first block overwrites: the bound becomes 10 and the
// values fill 0 to 10. The next block raises it to 21 and fills 11 to 21. The argument is expected
// to be indexed from 0 to 10, since its index is added to the start of the new block.
void INorvik::AppendPreamble(const Variant &preamble) {
  SafeArray &p = Preamble.array();
  const SafeArray &arg = preamble.array();
  const int32_t upper = p.ubound() == 0 ? 10 : p.ubound() + 11;
  p.redimPreserve(upper);
  for (int32_t i = arg.ubound(); i >= arg.lbound(); --i)
    p.set(upper - 10 + i, Variant(arg.get(i).toDouble()));
}

// Joins one-dimensional sample arrays end to end. An empty YData simply takes over the first
// array; later ones are added behind it, by block copy when both hold bytes or both hold 16-bit
// values, and otherwise one element at a time.
void INorvik::AppendData(const Variant &ydata) {
  const SafeArray &arg = ydata.array();
  if (arg.dims() != 1) throw ComError::runtime(rterr::kTypeMismatch);
  if (YData.isEmpty()) {
    YData = ydata;
    return;
  }
  SafeArray &y = YData.array();
  // Samples of a byte block are kept as 16-bit values when a 16-bit block follows them.
  if (y.elementType() == VarType::Byte && arg.elementType() != VarType::Byte) {
    // The wider copy keeps the lower bound and the count, and each byte keeps its unsigned value:
    // 200 stays 200 and does not turn negative.
    SafeArray wide(VarType::Integer, Bound{y.lbound(), y.count()});
    const auto src = y.cdata<uint8_t>();
    auto dst = wide.data<int16_t>();
    for (size_t i = 0; i < src.size(); ++i) dst[i] = int16_t(src[i]);
    YData = Variant(std::move(wide));
  }
  // Fetched again because the widening above may have replaced the array that y refers to.
  SafeArray &out = YData.array();
  // The old count is taken before the array grows, since it is also the place where the new
  // samples start. With lower bound 0, 3 old and 2 new samples, the new upper bound is 4 and the
  // copy starts at element 3.
  const int32_t n = out.count(), m = arg.count();
  const int32_t lb = out.lbound();
  out.redimPreserve(lb + n + m - 1);
  if (out.elementType() == arg.elementType() && out.elementType() == VarType::Integer) {
    // The offset n counts elements, whereas the length is in bytes. The target pointer is taken
    // only after the array has grown, because resizing may move its storage.
    std::memcpy(out.data<int16_t>().data() + n, arg.cdata<int16_t>().data(),
                size_t(m) * sizeof(int16_t));
  } else if (out.elementType() == arg.elementType() && out.elementType() == VarType::Byte) {
    std::memcpy(out.data<uint8_t>().data() + n, arg.cdata<uint8_t>().data(), size_t(m));
  } else {
    for (int32_t i = arg.lbound(); i <= arg.ubound(); ++i)
      out.set(lb + n + (i - arg.lbound()), arg.get(i));
  }
}

// Shifts by multiplying with a power of two, so that a result outside 16 bits raises an overflow
// where a plain shift would lose bits: 3 by 4 gives 48, but 16384 by 1 would be 32768 and fails. A
// negative count scales the value down, rounded as rt::toInteger does.
int16_t INorvik::LShiftWord(int16_t w, int16_t c) {
  const auto r = rt::toInteger(double(w) * std::pow(2.0, double(c)));
  if (!r) throw ComError::runtime(rterr::kOverflow);
  return *r;
}

// Divides instead of shifting, which rounds negative values towards zero: -5 by 1 gives -2, where
// an arithmetic shift would give -3. Counts from 31 are refused because the divisor would no
// longer fit a signed 32-bit integer, and negative counts because shifting by them is undefined.
// Counts from 16 to 30 give 0.
int16_t INorvik::RShiftWord(int16_t w, int16_t c) {
  if (c >= 31) throw ComError::runtime(rterr::kOverflow);
  if (c < 0) throw ComError::runtime(rterr::kInvalidCall);
  return int16_t(int32_t(w) / (int32_t(1) << c));
}

namespace {
// Trims the stored text before parsing it. Text that is no boolean raises a type mismatch, which
// ends the capture in GetDataFromInstrument's handler rather than passing for the fallback.
bool settingBool(AddinModule &m, const QString &name, const QString &fallback) {
  const QString v = m.setting(name, fallback);
  const auto b = rt::parseBool(QStringView(v).trimmed());
  if (!b) throw ComError::runtime(rterr::kTypeMismatch);
  return *b;
}
}  // namespace

namespace standard {
// Used by families whose strategies name no acquire step of their own. Stopping comes first so
// that the sources are read from one held acquisition; a single run follows only when a new one
// was asked for. The pause follows in both cases, before the reading begins.
void acquire(AddinModule &, CScope &scope, bool newAcquisition) {
  attempt("stop, and a new acquisition when asked", [&] {
    scope.StopRunning();
    if (newAcquisition) scope.RunSingle();
  });
  ui::services().sleep(600);
}
}  // namespace standard

// Starts each capture with a fresh error handler and a cleared Cancel, so nothing from the
// previous call carries over into them. Exceptions derived from std::exception end here and are
// only logged, so the host has to judge the outcome by the result properties.
void INorvik::GetDataFromInstrument() {
  module_->newErrorHandler();
  module_->errors().saveLogToFile(true);
  module_->errors().addToStack(QStringLiteral("GetDataFromInstrument"));
  Cancel = false;
  try {
    capture();
  } catch (const std::exception &e) {
    // A ComError keeps its own code and description. Other exceptions have only a text, which is
    // wrapped with the general failure code so that both kinds are logged in one form.
    const ErrorInfo info = [&] {
      if (auto *ce = dynamic_cast<const ComError *>(&e)) return ce->info();
      return ErrorInfo{E_FAIL, {}, QString::fromLocal8Bit(e.what()), {}, 0};
    }();
    module_->errors().handleError(module_->family().deliverable +
                                      QStringLiteral(".GetDataFromInstrument: ") + info.description,
                                  CErrorHandler::kLogOnly, -1, info);
  }
}

// The settings as one connection attempt found them. They are read anew for each attempt, because
// the user may change them when the dialog comes up again.
struct INorvik::Choices {
  QStringList sources;
  QString points, address;
  bool screen = false, gray = false, invert = false, wave = false, newAcquisition = false,
       d0d7 = false, d8d15 = false;
};

namespace {
Variant blockVariant(const std::array<double, 11> &block) {
  return doubles(std::span<const double>(block));
}

// Only the source is put in upper case, so the name to look for must be passed in upper case:
// "pod1" in the list matches "POD1".
bool listed(const QStringList &sources, QLatin1StringView name) {
  for (const QString &s : sources)
    if (s.toUpper() == name) return true;
  return false;
}
}  // namespace

void INorvik::capture() {
  AddinModule &m = *module_;
  // The previous capture's samples lend their memory to this capture's, unless the host still
  // holds them: repeated captures of the same size then touch no fresh memory.
  waveform::SampleJoin joined;
  // This has to happen before readChoices, which puts a placeholder in YData and would drop the
  // old array.
  if (YData.isArray()) joined.reuse(std::exchange(YData.array(), SafeArray()));
  // The capture dialog loads the model table when it opens; without it the capture loads it.
  m.utilities.loadModelTable();
  Choices choices;
  bool connected = false;
  // The loop ends on Cancel, or on a connection that does not send the user back to the dialog.
  // With a limit of 3, a third attempt without success sets Cancel, so the reading below is
  // skipped.
  for (int attempts = 1;; ++attempts) {
    choices = readChoices();
    bool returnToDialog = false;
    connected = connectAndAcquire(choices, returnToDialog);
    if (Cancel || (connected && !returnToDialog)) break;
    if (attempts >= m.family().connectionAttempts) {
      Cancel = true;
      break;
    }
  }

  ui::services().doEvents();
  // Cleared only now, so that a silence noted during the previous capture does not make this one
  // skip its sources. The two result flags start from 0 and are then built up by the reading
  // steps; a cancelled capture leaves them at 0.
  instrumentSilent_ = false;
  ActionType = 0;
  DataType = 0;
  if (!Cancel && connected) {
    // The waveforms must come before the image: readScreenImage looks at DataType to learn whether
    // anything was delivered already, and at the silence flag the waveform reading may have set.
    if (choices.wave) readWaveforms(choices, joined);
    if (choices.screen) readScreenImage(choices);
  }
  // Not tied to Cancel, because the acquire step may have stopped the instrument before a later
  // step cancelled the capture.
  if (m.runAfterCapture) m.scope().SetRun();
}

// Shows the dialog if asked and then takes all choices from the settings, so a capture with the
// dialog and one without it follow the same path. After a cancelled dialog the settings are still
// read, but connectAndAcquire then makes no connection.
INorvik::Choices INorvik::readChoices() {
  AddinModule &m = *module_;
  if (showDialog) {
    // The dialog saves the user's choices in the settings before it closes.
    FNVdlgFenwy &dialog = m.dialog();
    dialog.showDialog(showDialog, QString());
    Cancel = dialog.Cancel();
  }
  Choices c;
  c.sources =
      m.setting(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1")).split(QLatin1Char(','));
  c.points = numberPoints();
  c.address = instrumentAddress();
  // One element gives an upper bound of 0, which AppendPreamble and readWaveforms take to mean
  // that no block has been added. Setting it here starts each attempt from an empty result.
  Preamble = Variant(SafeArray(VarType::Double, 1));
  YData = Variant(SafeArray(VarType::Variant, 1));
  c.screen = settingBool(m, QStringLiteral("Screen"), QStringLiteral("1"));
  // For a family without gray images the setting is not even read, so a value left in the settings
  // cannot switch gray on.
  c.gray = m.family().grayScale && settingBool(m, QStringLiteral("GrayScale"), QStringLiteral("1"));
  c.invert = settingBool(m, QStringLiteral("InvertColor"), QStringLiteral("1"));
  c.wave = settingBool(m, QStringLiteral("Waveform"), QStringLiteral("1"));
  c.newAcquisition = settingBool(m, QStringLiteral("MakeNewAcquisition"), QStringLiteral("0"));
  c.d0d7 = settingBool(m, QStringLiteral("D0D7"), QStringLiteral("0"));
  c.d8d15 = settingBool(m, QStringLiteral("D8D15"), QStringLiteral("0"));
  return c;
}

// Makes one attempt and leaves repeating to capture. It returns whether the instrument is
// connected, and sets returnToDialog when the points setup has to be chosen again even though the
// connection works.
bool INorvik::connectAndAcquire(const Choices &c, bool &returnToDialog) {
  AddinModule &m = *module_;
  const ScopeStrategies &strategies = strategiesOf(m.family());
  bool connected = false;
  if (!Cancel) {
    try {
      connected = m.utilities.isConnected(c.address, false, model_, connected);
    } catch (...) {
      logFailure();
    }
    if (!connected) {
      QString text;
      MLocalize::fillPlaceholder(MLocalize::getResString(m, 117, {}), c.address, text);
      text = addin::withReason(text, m.utilities.connectFailure());
      // Cancel ends the capture, while OK leaves the flag alone so that capture's loop tries again
      // until its limit.
      if (ui::services().messageBox(text, ui::vbCritical | ui::vbOKCancel,
                                    QString::fromLatin1(kProgramTitle)) == ui::vbCancel)
        Cancel = true;
    }
  }
  if (!Cancel)
    (strategies.acquire ? strategies.acquire : standard::acquire)(m, m.scope(), c.newAcquisition);
  // Stands outside the Cancel test on purpose of its role: a family that supplies this step gets
  // it on cancelled attempts too.
  if (strategies.everyAttempt) strategies.everyAttempt(m, m.scope());
  // A plain number such as " 500" parses after trimming and needs no check. An entry such as "All"
  // or "2M" does not parse, so the instrument's points setup is checked, but only if waveforms are
  // wanted.
  bool numeric = false;
  c.points.trimmed().toDouble(&numeric);
  if (c.wave && !numeric && !Cancel) {
    try {
      m.utilities.checkMaxPointsSetup(returnToDialog);
    } catch (...) {
      logFailure();
    }
    // Without the dialog there is nothing to go back to, and another attempt would read the same
    // settings again, so the capture is cancelled.
    if (returnToDialog && !showDialog) Cancel = true;
  }
  return connected;
}

// Reads the sources in list order into one joined sample array and then sets the result flags from
// the number of preamble blocks. Sources that are hidden or fail are left out without ending the
// loop.
void INorvik::readWaveforms(Choices &c, waveform::SampleJoin &joined) {
  YData = Variant();
  XYDescription.clear();
  // Pods the user listed are delivered whole; a pod asked for only by its lines is added.
  const bool pod1 = listed(c.sources, QLatin1StringView("POD1"));
  const bool pod2 = listed(c.sources, QLatin1StringView("POD2"));
  // pod1 and pod2 were noted before the list grows and keep telling the two cases apart. With
  // "CHAN1" listed and only the lines D0 to D7 wanted, POD1 is added here while pod1 stays false,
  // so its eight lines are delivered but not the block itself.
  if (!pod1 && c.d0d7) c.sources << QStringLiteral("POD1");
  if (!pod2 && c.d8d15) c.sources << QStringLiteral("POD2");
  // The samples of every delivered block are read into `joined`, which becomes YData.
  std::array<double, 11> block{};
  QStringList unread;
  for (qsizetype k = 0; k < c.sources.size(); ++k) {
    const QString &element = c.sources[k];
    if (element.isEmpty()) continue;  // no channel ticked, only pods
    // Every further query would wait out its whole time-out on an instrument that stopped
    // answering: the sources still to come are named instead.
    if (instrumentSilent_) {
      unread << element;
      continue;
    }
    if (!shownForCapture(element)) continue;
    const QString up = element.toUpper();
    const bool isPod1 = up == QLatin1String("POD1"), isPod2 = up == QLatin1String("POD2");
    const bool whole = isPod1 ? pod1 : isPod2 ? pod2 : true;
    // The number of the pod's first line, 0 or 8, or -1 when no single lines are wanted. A pod
    // that is both listed and wanted by lines gives its whole block first and then the eight
    // lines.
    const int lineOffset = isPod1 && c.d0d7 ? 0 : isPod2 && c.d8d15 ? 8 : -1;
    // Tells the join how many sources follow this one: 2 when the first of three is read.
    joined.expectMore(int(c.sources.size() - k - 1));
    readSource(c.points, element, whole, lineOffset, block, joined);
  }
  if (!instrumentSilent_) readExtraSources(c.points, block, joined);
  if (!unread.isEmpty()) {
    AddinModule &m = *module_;
    QStringList lines;
    for (const QString &source : unread)
      lines << QStringLiteral("%1 was not captured: the instrument stopped answering.").arg(source);
    lines << QStringLiteral("Possible problem with instrument connection.");
    ui::services().messageBox(lines.join(QStringLiteral("\r\n")), ui::vbExclamation | ui::vbOKOnly,
                              m.family().deliverable);
    m.errors().handleError(QStringLiteral("GetDataFromInstrument, instrument silent, not read: ") +
                               unread.join(QLatin1Char(',')),
                           CErrorHandler::kLogOnly, -1, ErrorInfo{});
  }
  YData = joined.take();
  if (!Cancel) {
    // The bound shows how many blocks were added: 0 for none, 10 for one, 21 for two. Single pod
    // lines count as blocks, so one pod split into its eight lines gives 87 and is reported as
    // several waveforms.
    const int32_t ub = Preamble.array().ubound();
    if (ub > 10)
      DataType = kDataWaveforms;
    else if (ub > 0)
      DataType = kDataWaveform;
    if (ub > 0) ActionType |= kActionWaveformData;
  }
}

// Separates "not displayed", which is skipped quietly, from "no answer", which is shown to the
// user and logged. Either way only this source is left out and the loop goes on.
bool INorvik::shownForCapture(const QString &source) {
  AddinModule &m = *module_;
  const std::optional<bool> shown = m.scope().displayState(source);
  if (shown) return *shown;
  // Not a silent "not displayed": the user learns which source is missing and why.
  const QString text = QStringLiteral(
                           "%1 was not captured: the instrument did not say whether it is "
                           "displayed.\r\nPossible problem with instrument connection.")
                           .arg(source);
  ui::services().messageBox(text, ui::vbExclamation | ui::vbOKOnly, m.family().deliverable);
  m.errors().handleError(QStringLiteral("GetDataFromInstrument, no display state of ") + source,
                         CErrorHandler::kLogOnly, -1, ErrorInfo{});
  return false;
}

// Reads one source and delivers it whole, as eight digital lines, or both. Nothing is added to the
// description or the preamble until the read has succeeded, which keeps them in step with the
// samples.
void INorvik::readSource(const QString &points, const QString &source, bool whole, int lineOffset,
                         std::array<double, 11> &block, waveform::SampleJoin &joined) {
  AddinModule &m = *module_;
  const bool lines = lineOffset >= 0;
  // A block delivered as it is goes straight into its slice of YData; one split into digital
  // lines is read on its own first.
  const bool direct = whole && !lines;
  Variant samples;
  // A source whose read failed has no samples of its own: it is dropped (message 202 said so).
  if (!waveform::acquireWaveform(m, m.utilities.session(), direct ? &joined : nullptr, samples,
                                 block, points, source, Cancel, &instrumentSilent_))
    return;
  if (whole) {
    addDescription(source, -1);
    AppendPreamble(blockVariant(block));
    if (!direct) joined.append(samples.array());
  }
  if (lines) appendPodLines(source, lineOffset, samples.array(), block, joined);
}

// Splits a pod's samples into eight blocks, one for each bit. The caller's preamble block is
// reused and its last value overwritten, so the whole pod must have been appended before this
// runs.
void INorvik::appendPodLines(const QString &pod, int offset, const SafeArray &src,
                             std::array<double, 11> &block, waveform::SampleJoin &joined) {
  for (int b = 0; b < 8; ++b) {
    addDescription(pod, int16_t(b + offset));
    // One line's levels, 0 or 1, in the pod's sample type.
    SafeArray line = withSampleType(src.elementType() != VarType::Byte, [&]<class T>(T) {
      return mapSamples<T>(src, 0, int64_t(src.size()),
                           [b](T sample) { return sampleBit(sample, b); });
    });
    block[10] = double((offset ? 200 : 100) + b);
    AppendPreamble(blockVariant(block));
    joined.append(line);
  }
}

// Adds the sources a family names beyond the user's list, if it names any. They are read straight
// into the joined samples without asking whether they are displayed. Once the instrument falls
// silent, the rest are only logged.
void INorvik::readExtraSources(const QString &points, std::array<double, 11> &block,
                               waveform::SampleJoin &joined) {
  AddinModule &m = *module_;
  const ScopeStrategies &strategies = strategiesOf(m.family());
  if (!strategies.extraSources) return;
  for (const QString &source : strategies.extraSources(m, m.scope())) {
    Variant samples;
    if (instrumentSilent_) {
      qCWarning(lcScope) << "not read, the instrument stopped answering:" << source;
      continue;
    }
    if (!waveform::acquireWaveform(m, m.utilities.session(), &joined, samples, block, points,
                                   source, Cancel, &instrumentSilent_))
      continue;
    addDescription(source, -1);
    AppendPreamble(blockVariant(block));
  }
}

// Keeps a comma-separated list with one entry for each delivered block. A bit of -1 stands for a
// whole source, 0 to 15 for a digital line.
void INorvik::addDescription(const QString &source, int16_t bit) {
  const QString q = Utilities::getXYDescription(module_->utilities.session(), source, bit,
                                                QStringView(module_->family().mathFunctionQuery));
  if (!XYDescription.isEmpty()) XYDescription += QLatin1Char(',');
  XYDescription += q;
}

// Starts out as failed when the capture is cancelled or the instrument silent, so one flag covers
// both an image that was not asked for and one that could not be read.
void INorvik::readScreenImage(const Choices &c) {
  bool failed = Cancel || instrumentSilent_;
  QString path;
  // An instrument that stopped answering during the waveforms is not asked for its screen.
  if (!failed)
    module_->scope().GetBitMap(path, failed, c.gray, c.invert);
  else if (instrumentSilent_)
    qCWarning(lcScope) << "screen image not read, the instrument stopped answering";
  // A failed screen image cancels the capture only when it was all there was to deliver: the
  // waveforms already read still reach the host (message 202 told of the image).
  if (failed && DataType == 0) Cancel = true;
  if (!Cancel && !failed) {
    BMPfilePath = path;
    // Added to the flags rather than assigned, so that waveforms and an image from the same
    // capture are both announced to the host.
    DataType |= kDataImageFile;
    ActionType |= kActionNewDocument;
  } else if (!path.isEmpty()) {
    // Not handed to the host: the add-in removes its own temporary file.
    QFile::remove(path);
  }
}

}  // namespace norvik::scope
