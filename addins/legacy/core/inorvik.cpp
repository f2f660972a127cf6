// INorvik of the older add-ins: the contract members and the capture of each family.
#include "addins/common/utilities.h"
#include "addins/legacy/core/legacy.h"
#include "addins/legacy/dialog/dialogs.h"
#include "addins/legacy/log.h"
#include "platform/automation/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/capture_types.h"

#include <QFile>

namespace norvik::legacy {

namespace {

// Built from the family's ids, so builds can differ in whether SupportedInstruments exists and in
// how the version member is spelled.
DispatchTable<INorvik> makeTable(const Family &family) {
  const DispatchIds &ids = *family.ids;
  DispatchTable<INorvik> t(QStringLiteral("INorvik"));
  if (ids.supported != 0)
    t.get(QStringLiteral("SupportedInstruments"),
          [](INorvik &o) { return o.SupportedInstruments(); }, {.dispid = ids.supported});
  addin::addAccessors(t, ids.accessors);
  // Execute ignores its arguments and returns 0; a capture starts from GetDataFromInstrument.
  t.method(QStringLiteral("GetDataFromInstrument"), [](INorvik &o) { o.GetDataFromInstrument(); },
           {.dispid = ids.getData})
      .method(QStringLiteral("Execute"), [](INorvik &, Variant &, Variant &) { return int32_t(0); },
              {.dispid = ids.execute, .defaults = {Variant()}})
      .property(
          QStringLiteral("numberPoints"), [](INorvik &o) { return o.numberPoints(); },
          [](INorvik &o, Variant &v) {
            // A value that cannot be turned into text leaves the stored setting as it was.
            QString text;
            if (attempt([&] { text = v.toString(); })) o.setNumberPoints(text);
          },
          {.dispid = ids.numberPoints})
      .get(ids.versionName, [](INorvik &o) { return o.version(); }, {.dispid = ids.version});
  return t;
}

}  // namespace

INorvik::INorvik(std::shared_ptr<LegacyModule> module) : module_(std::move(module)) {
  MenuName = module_->family().menuName;
}

const DispatchTable<INorvik> &INorvik::dispatchTable() {
  // The ids come from the family built into this module, not from an object's, so one table serves
  // all objects.
  static const DispatchTable<INorvik> table = makeTable(buildFamily());
  return table;
}

void INorvik::setRegistryKey(const QString &key) {
  // A build that keeps its own key accepts the host's and leaves it unused.
  if (!module_->family().keepsOwnKey) module_->settingsKey = key;
}

// A failed read gives an empty text. captureScope treats that like " MAX": it is no number, so the
// maximum-points checks run.
QString INorvik::numberPoints() const {
  QString v;
  attempt([&] { v = module_->setting(QStringLiteral("Number Points")); });
  return v;
}

void INorvik::setNumberPoints(const QString &text) {
  // "300" is stored as " 250" and "max" as " MAX"; "6000" lies outside the steps and stays "6000".
  QString result = addin::pointsStep(text);
  if (result.isEmpty()) {
    // A number outside the steps is kept as handed over; other text is kept in capitals.
    bool number = false;
    text.trimmed().toDouble(&number);
    result = number && !text.trimmed().isEmpty() ? text : text.toUpper();
  }
  if (!attempt([&] { module_->saveSetting(QStringLiteral("Number Points"), result); }))
    qCWarning(lcLegacy) << "Number Points not saved";
}

QString INorvik::version() const {
  const Family &f = module_->family();
  return QStringLiteral("%1.%2.%3").arg(f.major).arg(f.minor).arg(f.revision);
}

QString INorvik::SupportedInstruments() const { return module_->family().findModels; }

QString INorvik::Channel() const {
  QString v;
  attempt([&] { v = module_->setting(QStringLiteral("Channel")); });
  return v;
}

QString INorvik::instrumentAddress() const {
  QString v;
  attempt([&] { v = module_->setting(module_->family().menuName); });
  return v;
}

// A false result does not mean that the user gave up: OK leaves Cancel untouched and the caller's
// loop tries again, while the Cancel button sets the field that ends it. A check that throws
// counts as not connected.
bool INorvik::connectOrAsk(const QString &address, bool *maxPoints) {
  LegacyModule &m = *module_;
  bool connected = false;
  if (!attempt([&] {
        connected = MUtilities::isConnected(m, address, false, ConnectedModel, maxPoints);
      }))
    connected = false;
  if (!connected) {
    QString text = m.string(kMsgRetry);
    // Replaces the first '#' by cutting the text, so a '#' in the address itself stays as it is.
    const qsizetype at = text.indexOf(QLatin1Char('#'));
    if (at >= 0) text = text.left(at) + address + text.mid(at + 1);
    text = addin::withReason(text, m.connectFailure);
    if (ui::msgBox(text, ui::vbCritical | ui::vbOKCancel, kTitle) == ui::vbCancel) Cancel = true;
  }
  return connected;
}

void INorvik::GetDataFromInstrument() {
  LegacyModule &m = *module_;
  m.newErrorHandler();
  m.errors().saveLogToFile(true);
  m.errors().addToStack(QStringLiteral("GetDataFromInstrument"));
  Cancel = false;
  try {
    // A family that reads waveforms captures them with the screen image; the others dump the
    // screen alone.
    if (m.family().strategies->readWaveform)
      captureScope();
    else
      captureDump();
  } catch (const std::exception &) {
    // An exception may have left the instrument stopped, because captureScope puts the run state
    // back on its normal ways out only.
    if (m.family().stopsForCapture) MUtilities::setRunStopMode(m, false);
    m.errors().handleError(m.family().captureLabel, CErrorHandler::kLogOnly, -1);
  }
}

void INorvik::captureScope() {
  LegacyModule &m = *module_;
  const Family &family = m.family();
  // The run state this capture finds; it is put back on every way out.
  m.runFlag = false;
  int passes = 0;
  bool connected = false, abort = false, screenOn = true, waveOn = true;
  QString source, points, address;
  bool maxPoints = false;
  for (;;) {
    // The dialog comes before the settings are read, on each pass, so that what it stores takes
    // effect in the same pass. Without it the stored values are used.
    if (showDialog) Cancel = family.strategies->runDialog(m);
    source = Channel();
    points = numberPoints();
    address = instrumentAddress();
    // A missing setting counts as on. Text that is no truth value raises a type mismatch, which
    // ends the capture in GetDataFromInstrument's handler.
    auto flag = [&](const QString &name) {
      const auto b = rt::parseBool(m.setting(name, QStringLiteral("1")).trimmed());
      if (!b) throw ComError::runtime(rterr::kTypeMismatch);
      return *b;
    };
    screenOn = flag(QStringLiteral("Screen"));
    waveOn = flag(QStringLiteral("Waveform"));
    abort = false;
    connected = false;
    if (!Cancel) connected = connectOrAsk(address, family.firmwareMaxPoints ? &maxPoints : nullptr);
    if (family.stopsForCapture && !Cancel) MUtilities::setRunStopMode(m, true);
    bool numeric = false;
    points.trimmed().toDouble(&numeric);
    // A numeric choice such as " 1000" skips both checks; " MAX" or an empty setting goes through
    // them.
    if (waveOn && !numeric && !Cancel && connected) {
      attempt([&] { MUtilities::checkMaxPointsSetup(m, abort); });
      // A failed estimate must not block the capture, so abort is cleared.
      if (!abort && !attempt([&] { MUtilities::getAvailablePoints(m, source, abort); }))
        abort = false;
      // Without a dialog the next pass would meet the same settings, so the refusal ends the
      // capture.
      if (abort && !showDialog) Cancel = true;
    }
    ++passes;
    // The fourth attempt is the last; one that connects still captures.
    if (passes > 3 && !(connected && !abort)) Cancel = true;
    if (Cancel || (connected && !abort)) break;
  }

  ui::doEvents();
  // Cleared before the cancel test, so a cancelled capture reports no action or data type left
  // from an earlier one.
  ActionType = 0;
  DataType = 0;
  if (Cancel || !connected) {
    // Cancelled after the stop (the transfer-time estimate, the dialog of a later pass): the
    // instrument runs again as it did.
    if (family.stopsForCapture && m.runFlag) MUtilities::setRunStopMode(m, false);
    return;
  }
  if (waveOn) {
    // The read reports a failure through Cancel, so the flags are set after that test. The image
    // adds its type and action with an or, and a capture with both parts reports both.
    family.strategies->readWaveform(m, *this, source, points);
    if (!Cancel) {
      DataType = kDataWaveform;
      ActionType |= kActionWaveformData;
    }
  }
  if (screenOn) {
    const int32_t type = family.strategies->screenImage(m, *this);
    if (!Cancel) {
      DataType |= type;
      ActionType |= kActionNewDocument;
    }
  }
  if (family.stopsForCapture) MUtilities::setRunStopMode(m, false);
}

// The loop follows captureScope without the points checks and run control: after each of three
// failed connections the user may try again, and the fourth sets Cancel.
void INorvik::captureDump() {
  LegacyModule &m = *module_;
  int passes = 0;
  bool connected = false;
  for (;;) {
    if (showDialog) Cancel = m.family().strategies->runDialog(m);
    const QString address = instrumentAddress();
    connected = false;
    if (!Cancel) connected = connectOrAsk(address, nullptr);
    ++passes;
    if (passes > 3 && !connected) Cancel = true;
    if (Cancel || connected) break;
  }
  ui::doEvents();
  ActionType = 0;
  DataType = 0;
  // The loop ends with Cancel or with a connection, so past this line the instrument has answered.
  if (Cancel) return;
  const int32_t type = m.family().strategies->screenImage(m, *this);
  if (!Cancel) {
    DataType |= type;
    ActionType |= kActionNewDocument;
  }
}

}  // namespace norvik::legacy
