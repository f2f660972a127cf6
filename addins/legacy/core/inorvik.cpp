// INorvik of the older add-ins: the contract members and the capture of each family.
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

// Dispatch ids of each build (the host binds by name; the ids are kept as the builds fix them).
struct BuildIds {
  addin::AccessorIds accessors;
  int32_t getData, execute, numberPoints, version, supported;
  QString versionName;
};

const BuildIds &idsOf(Kind kind) {
  static const BuildIds kelpa{
      {0x6803002B, 0x6803002A, 0x68030029, 0x68030028, 0x68030027, 0x68030026, 0x68030025,
       0x68030024, 0x68030023, 0x68030022, 0x68030021, 0x68030020, 0x6803001F, 0x6803001E,
       0x6803001D, 0x6803001C, QStringLiteral("Cancel")},
      0x6003002D,
      0x6003002E,
      0x6803001A,
      0x68030019,
      0,
      QStringLiteral("Version")};
  static const BuildIds jorvo{
      {0x68030014, 0x68030013, 0x68030012, 0x68030011, 0x68030010, 0x6803000F, 0x6803000E,
       0x6803000D, 0x6803000C, 0x6803000B, 0x6803000A, 0x68030009, 0x68030008, 0x68030007,
       0x68030006, 0x68030005, QStringLiteral("cancel")},
      0x60030016,
      0x60030017,
      0x68030003,
      0x68030002,
      0x68030000,
      QStringLiteral("version")};
  static const BuildIds lindo{
      {0x68030013, 0x68030012, 0x68030011, 0x68030010, 0x6803000F, 0x6803000E, 0x6803000D,
       0x6803000C, 0x6803000B, 0x6803000A, 0x68030009, 0x68030008, 0x68030007, 0x68030006,
       0x68030005, 0x68030004, QStringLiteral("Cancel")},
      0x60030015,
      0x60030016,
      0x68030002,
      0x68030001,
      0,
      QStringLiteral("version")};
  switch (kind) {
    case Kind::Kelpa:
      return kelpa;
    case Kind::Jorvo:
      return jorvo;
    default:
      return lindo;
  }
}

DispatchTable<INorvik> makeTable(Kind kind) {
  const BuildIds &ids = idsOf(kind);
  DispatchTable<INorvik> t(QStringLiteral("INorvik"));
  if (kind == Kind::Jorvo)
    t.get(QStringLiteral("SupportedInstruments"),
          [](INorvik &o) { return o.SupportedInstruments(); }, {.dispid = ids.supported});
  addin::addAccessors(t, ids.accessors);
  t.method(QStringLiteral("GetDataFromInstrument"), [](INorvik &o) { o.GetDataFromInstrument(); },
           {.dispid = ids.getData})
      .method(QStringLiteral("Execute"), [](INorvik &, Variant &, Variant &) { return int32_t(0); },
              {.dispid = ids.execute, .defaults = {Variant()}})
      .property(
          QStringLiteral("numberPoints"), [](INorvik &o) { return o.numberPoints(); },
          [](INorvik &o, Variant &v) {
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
  static const DispatchTable<INorvik> table = makeTable(buildFamily().kind);
  return table;
}

void INorvik::setRegistryKey(const QString &key) {
  // The Jorvo add-in accepts the key and keeps its own.
  if (module_->family().kind != Kind::Jorvo) module_->settingsKey = key;
}

QString INorvik::numberPoints() const {
  QString v;
  attempt([&] { v = module_->setting(QStringLiteral("Number Points")); });
  return v;
}

void INorvik::setNumberPoints(const QString &text) {
  QString result = text;
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (ok && !text.trimmed().isEmpty()) {
    if (v >= 0 && v <= 175)
      result = QStringLiteral(" 100");
    else if (v > 175 && v <= 325)
      result = QStringLiteral(" 250");
    else if (v > 325 && v <= 750)
      result = QStringLiteral(" 500");
    else if (v > 750 && v <= 1500)
      result = QStringLiteral(" 1000");
    else if (v > 1500 && v <= 5000)
      result = QStringLiteral(" 2000");
  } else {
    const QString up = text.toUpper();
    result = up.contains(QLatin1String("MAX")) || up.contains(QLatin1String("ALL"))
                 ? QStringLiteral(" MAX")
                 : up;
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

QString INorvik::InstrumentAddress() const {
  QString v;
  attempt([&] { v = module_->setting(module_->family().menuName); });
  return v;
}

bool INorvik::runDialog() {
  LegacyModule &m = *module_;
  if (m.family().kind == Kind::Kelpa || m.family().kind == Kind::Jorvo) {
    auto &d = FNVdlgTarsk::of(m);
    d.showDialog(true, QString());
    return d.Cancel();
  }
  auto &d = FNVdlgDurnel::of(m);
  d.showDialog(true, QString());
  return d.Cancel();
}

bool INorvik::connectOrAsk(const QString &address, bool *maxPoints) {
  LegacyModule &m = *module_;
  bool connected = false;
  if (!attempt([&] {
        connected = MUtilities::isConnected(m, address, false, ConnectedModel, maxPoints);
      }))
    connected = false;
  if (!connected) {
    QString text = m.string(kMsgRetry);
    const qsizetype at = text.indexOf(QLatin1Char('#'));
    if (at >= 0) text = text.left(at) + address + text.mid(at + 1);
    if (ui::msgBox(text, ui::vbCritical | ui::vbOKCancel, kTitle) == ui::vbCancel) Cancel = true;
  }
  return connected;
}

void INorvik::GetDataFromInstrument() {
  LegacyModule &m = *module_;
  m.newErrorHandler();
  m.errors().SaveLogToFile(true);
  m.errors().AddToStack(QStringLiteral("GetDataFromInstrument"));
  Cancel = false;
  try {
    if (m.family().kind == Kind::Kelpa || m.family().kind == Kind::Jorvo)
      captureScope();
    else
      captureDump();
  } catch (const std::exception &) {
    if (m.family().kind == Kind::Kelpa) MUtilities::SetRunStopMode(m, false);
    m.errors().HandleError(m.family().captureLabel, CErrorHandler::kLogOnly, -1);
  }
}

void INorvik::captureScope() {
  LegacyModule &m = *module_;
  const bool kelpa = m.family().kind == Kind::Kelpa;
  int passes = 0;
  bool connected = false, abort = false, screenOn = true, waveOn = true;
  QString source, points, address;
  bool maxPoints = false;
  for (;;) {
    if (showDialog) Cancel = runDialog();
    source = Channel();
    points = numberPoints();
    address = InstrumentAddress();
    auto flag = [&](const QString &name) {
      const auto b = rt::parseBool(m.setting(name, QStringLiteral("1")).trimmed());
      if (!b) throw ComError::runtime(rterr::kTypeMismatch);
      return *b;
    };
    screenOn = flag(QStringLiteral("Screen"));
    waveOn = flag(QStringLiteral("Waveform"));
    abort = false;
    connected = false;
    if (!Cancel) connected = connectOrAsk(address, kelpa ? &maxPoints : nullptr);
    if (kelpa && !Cancel) MUtilities::SetRunStopMode(m, true);
    bool numeric = false;
    points.trimmed().toDouble(&numeric);
    if (waveOn && !numeric && !Cancel && connected) {
      attempt([&] { MUtilities::CheckMaxPointsSetup(m, abort); });
      if (!abort && !attempt([&] { MUtilities::GetAvailablePoints(m, source, abort); }))
        abort = false;
      if (abort && !showDialog) Cancel = true;
    }
    ++passes;
    // The fourth attempt is the last; one that connects still captures.
    if (passes > 3 && !(connected && !abort)) Cancel = true;
    if (Cancel || (connected && !abort)) break;
  }

  ui::doEvents();
  ActionType = 0;
  DataType = 0;
  if (Cancel || !connected) return;
  if (waveOn) {
    if (kelpa) {
      XYDescription = MUtilities::GetXYDescription(m.session.get(), source);
      waveform::GetChannelWaveform(m, m.session.get(), yData, preamble, points, source, Cancel);
      if (!Cancel) {
        DataType = kDataWaveform;
        ActionType |= kActionWaveformData;
      }
    } else {
      waveform::GetChannelWaveform(m, m.session.get(), yData, preamble, points, source, Cancel);
      if (!Cancel) {
        XYDescription = MUtilities::GetJorvoXYDescription(m, source, preamble);
        DataType = kDataWaveform;
        ActionType |= kActionWaveformData;
      }
    }
  }
  if (screenOn) {
    if (kelpa) {
      screen::GetScreenImage(m, m.session.get(), BMPfilePath, Cancel);
      if (!Cancel) {
        DataType |= kDataImageFile;
        ActionType |= kActionNewDocument;
      }
    } else {
      screen::GetPCLScreen(m, m.session.get(), HPPCLData, Cancel);
      if (!Cancel) {
        DataType |= kDataPcl;
        ActionType |= kActionNewDocument;
      }
    }
  }
  if (kelpa) MUtilities::SetRunStopMode(m, false);
}

void INorvik::captureDump() {
  LegacyModule &m = *module_;
  int passes = 0;
  bool connected = false;
  for (;;) {
    if (showDialog) Cancel = runDialog();
    const QString address = InstrumentAddress();
    connected = false;
    if (!Cancel) connected = connectOrAsk(address, nullptr);
    ++passes;
    if (passes > 3 && !connected) Cancel = true;
    if (Cancel || connected) break;
  }
  ui::doEvents();
  ActionType = 0;
  DataType = 0;
  if (Cancel) return;
  screen::GetPCLScreen(m, m.session.get(), HPPCLData, Cancel);
  if (!Cancel) {
    DataType |= kDataPcl;
    ActionType |= kActionNewDocument;
  }
}

}  // namespace norvik::legacy
