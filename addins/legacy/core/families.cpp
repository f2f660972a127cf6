// The family profiles of the four builds (their values and the procedures in which they differ)
// and their string tables.
#include "addins/legacy/core/legacy.h"
#include "addins/legacy/dialog/dialogs.h"
#include "platform/automation/errors.h"
#include "platform/runtime/runtime.h"
#include "shared/capture_types.h"

namespace norvik::legacy {

namespace {

// Copied into a profile when its family function first runs, so that call must come after this
// file's namespace-scope strings have been built. A call from another file's static initialiser
// could come too early.
const QString kOscilloscope = QStringLiteral("Oscilloscope");

// The waveform, then its description from the source alone (asked of the instrument first).
void waveformAfterDescription(LegacyModule &m, addin::ContractFields &f, const QString &source,
                              const QString &points) {
  // Set before the transfer, so the field holds the new description even when the read then fails
  // and sets Cancel.
  f.XYDescription = MUtilities::getXYDescription(m.session.get(), source);
  waveform::getChannelWaveform(m, m.session.get(), f.yData, f.preamble, points, source, f.Cancel);
}

// The waveform, then its description from the source and the preamble read with it.
void waveformThenDescription(LegacyModule &m, addin::ContractFields &f, const QString &source,
                             const QString &points) {
  waveform::getChannelWaveform(m, m.session.get(), f.yData, f.preamble, points, source, f.Cancel);
  // After a failed read there is no preamble to rely on, so the description keeps its previous
  // text.
  if (!f.Cancel) f.XYDescription = MUtilities::getJorvoXYDescription(m, source, f.preamble);
}

// The data type is returned even when the image failed; the capture adds it to DataType only while
// Cancel is false.
int32_t bmpScreen(LegacyModule &m, addin::ContractFields &f) {
  screen::getScreenImage(m, m.session.get(), f.BMPfilePath, f.Cancel);
  return kDataImageFile;
}

// Serves Jorvo as well as the two dump families, with the same rule for the returned type as
// bmpScreen.
int32_t pclScreen(LegacyModule &m, addin::ContractFields &f) {
  screen::getPclScreen(m, m.session.get(), f.HPPCLData, f.Cancel);
  return kDataPcl;
}

// The order matters, because pointsByModel drops the last entry by position. The texts, leading
// blank included, equal those addin::pointsStep gives for numbers, so a stored step matches an
// entry exactly.
const QStringList kPoints{QStringLiteral(" 100"), QStringLiteral(" 250"), QStringLiteral(" 500"),
                          QStringLiteral(" 1000"), QStringLiteral(" 2000")};

// The five steps, and all points where the firmware reads them.
QStringList pointsByFirmware(const LegacyModule &, const QString &, int, bool maxPoints) {
  // Works on a copy, so the added entry does not reach the shared list.
  QStringList entries = kPoints;
  if (maxPoints) entries << QStringLiteral(" All");
  return entries;
}

// By the model code (five characters from the family prefix) and the sources displayed.
QStringList pointsByModel(const LegacyModule &m, const QString &model, int sourcesOn, bool) {
  // The prefix may stand anywhere in the model text, and what follows the code is cut off:
  // "73120J" gives "73120". Without the prefix the code is empty and the last return decides.
  const qsizetype at = model.indexOf(m.family().modelPrefix);
  const QString code = at < 0 ? QString() : model.mid(at, 5);
  static const QStringList always5{"73120", "73150", "73130", "73131", "73132"};
  if (code == QLatin1String("73110") || code == QLatin1String("73111"))
    return {QStringLiteral(" 250"), QStringLiteral(" 1000")};
  if (always5.contains(code)) return kPoints;
  // For "73102J", one displayed source gives all five steps; none, two or more give the first
  // four, up to " 1000".
  return sourcesOn == 1 ? kPoints : kPoints.mid(0, 4);  // the base series and any other code
}

// A number (not zero: on) or a truth value.
bool numberOrTruth(const QString &reply) {
  // The number is tried first, so "0" is off and "1" is on without parseBool. A reply that fits
  // neither form raises a type mismatch instead of passing for off.
  bool isNumber = false;
  const double v = reply.toDouble(&isNumber);
  if (isNumber) return v != 0;
  if (const auto b = rt::parseBool(reply)) return *b;
  throw ComError::runtime(rterr::kTypeMismatch,
                          QStringLiteral("display state is no Boolean: ") + reply);
}

// A reply without "ON" in it counts as off, an empty one included; nothing is thrown, unlike in
// numberOrTruth.
bool saysOn(const QString &reply) {
  return reply.contains(QLatin1String("ON"), Qt::CaseInsensitive);
}

// Used by Kelpa. A readWaveform that is not null makes GetDataFromInstrument take the captureScope
// path.
const Strategies kWaveformsBmp{.runDialog = FNVdlgTarsk::run,
                               .readWaveform = waveformAfterDescription,
                               .screenImage = bmpScreen,
                               .pointsList = pointsByFirmware,
                               .displayOn = numberOrTruth};
// Used by Jorvo, whose description needs the preamble, so the waveform has to be read first.
const Strategies kWaveformsPcl{.runDialog = FNVdlgTarsk::run,
                               .readWaveform = waveformThenDescription,
                               .screenImage = pclScreen,
                               .pointsList = pointsByModel,
                               .displayOn = saysOn};
// Shared by Lindo and Morvu. The null readWaveform sends the capture to captureDump, which calls
// runDialog and screenImage and none of the null entries.
const Strategies kDump{.runDialog = FNVdlgDurnel::run,
                       .readWaveform = nullptr,
                       .screenImage = pclScreen,
                       .pointsList = nullptr,
                       .displayOn = nullptr};

// The values are matched by position: the accessor ids, then getData, execute, numberPoints,
// version, supported and versionName. Two swapped ids would still compile but bind the wrong
// members. The 0 for supported makes makeTable leave out SupportedInstruments.
const DispatchIds kKelpaIds{
    {0x6803002B, 0x6803002A, 0x68030029, 0x68030028, 0x68030027, 0x68030026, 0x68030025, 0x68030024,
     0x68030023, 0x68030022, 0x68030021, 0x68030020, 0x6803001F, 0x6803001E, 0x6803001D, 0x6803001C,
     QStringLiteral("Cancel")},
    0x6003002D,
    0x6003002E,
    0x6803001A,
    0x68030019,
    0,
    QStringLiteral("Version")};
// The one table here with a supported id, so of these builds Jorvo alone offers
// SupportedInstruments.
const DispatchIds kJorvoIds{
    {0x68030014, 0x68030013, 0x68030012, 0x68030011, 0x68030010, 0x6803000F, 0x6803000E, 0x6803000D,
     0x6803000C, 0x6803000B, 0x6803000A, 0x68030009, 0x68030008, 0x68030007, 0x68030006, 0x68030005,
     QStringLiteral("cancel")},
    0x60030016,
    0x60030017,
    0x68030003,
    0x68030002,
    0x68030000,
    QStringLiteral("version")};
// Shared by Lindo and Morvu, so a change reaches both builds. Apart from supported, each id is one
// lower than Jorvo's, for example 0x60030015 against 0x60030016 for getData.
const DispatchIds kDumpIds{
    {0x68030013, 0x68030012, 0x68030011, 0x68030010, 0x6803000F, 0x6803000E, 0x6803000D, 0x6803000C,
     0x6803000B, 0x6803000A, 0x68030009, 0x68030008, 0x68030007, 0x68030006, 0x68030005, 0x68030004,
     QStringLiteral("Cancel")},
    0x60030015,
    0x60030016,
    0x68030002,
    0x68030001,
    0,
    QStringLiteral("version")};

// Tab captions of both dump families. String 102 in legacyString spells "Set I/O" itself and does
// not follow a change to kSetIo.
const QString kGetBitMap = QStringLiteral("Get bit map");
const QString kSetIo = QStringLiteral("Set I/O");

}  // namespace

// The profile is built once, on the first call, and stays in place, so callers may keep the
// reference. Fields not named take the defaults in Family. The address is stored under menuName,
// so with a changed text a saved address is no longer found. stopsForCapture makes captureScope
// stop the instrument and put its run state back, and firmwareMaxPoints makes it ask for the
// support that adds " All" to the points list.
const Family &kelpaFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVKelpa"),
      .menuName = QStringLiteral("Kelpa/Sarn-Series"),
      .defaultAddress = QStringLiteral("GPIB::7"),
      .major = 0,
      .minor = 1,
      .revision = 23,
      .clsid = QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A01}")),
      .modelPrefix = QStringLiteral("731"),
      .findModels = QStringLiteral("73164K 73165K 73166K 73121K 73122K 73123K 73124K 73151M "
                                   "73152M 73153M 73154M"),
      .instrumentClass = kOscilloscope,
      .text116 = QStringLiteral("Not a valid instrument model number. The instrument must be a "
                                "Kelpa-Series Oscilloscope."),
      .windowTitle = QStringLiteral("Quelvar Norvik Kelpa-Series"),
      .captureLabel = QStringLiteral("qvrnvtarsk.GetDataFromInstrument"),
      .pclQuery = {},
      .hostHandler = true,
      .strategies = &kWaveformsBmp,
      .ids = &kKelpaIds,
      .formName = QStringLiteral("FNVdlgTarsk"),
      .firstTab = QStringLiteral("Get Waveform data"),
      .secondTab = QStringLiteral("Scope Settings"),
      .addressNote = QStringLiteral(
          "This add-in supports the Kelpa/Sarn-Series oscilloscopes. The 73150 mixed-signal "
          "model and the other 731xx model numbers are served by the Jorvo-Series add-in."),
      .stopsForCapture = true,
      .firmwareMaxPoints = true,
      .unsignedBytes = true,
      .mathDisplayQuery = true,
      .pointsFromSetting = true,
      .sourceGroups = {{{"73164K", "73165K", "73166K"}, {" 1", " 2", " 3", " 4", " Math"}},
                       {{"73121K", "73122K", "73123K", "73124K"}, {" 1", " 2", " Math"}},
                       {{"73151M", "73152M", "73153M", "73154M"},
                        {" 1", " 2", " POD1", " POD2", " Math"}}},
      .slowSerialImageTimeout = 240000,
      .setupFilter = QStringLiteral("Scope settings (*.scp)|*.scp|All Files (*.*)|*.*|"),
  };
  return f;
}

// keepsOwnKey makes setRegistryKey ignore the host's key. stopsForCapture stays false, so
// captureScope does not call setRunStopMode. Models outside the two source groups, such as 73110J,
// get the default sources " 1" and " 2".
const Family &jorvoFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVJorvo"),
      .menuName = QStringLiteral("Jorvo-Series"),
      .defaultAddress = QStringLiteral("GPIB::7"),
      .major = 0,
      .minor = 1,
      .revision = 31,
      .clsid = QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A02}")),
      .modelPrefix = QStringLiteral("731"),
      .findModels = QStringLiteral("73100J 73101J 73102J 73103J 73104J 73110J 73111J 73120J "
                                   "73150J 73130J 73131J 73132J"),
      .instrumentClass = kOscilloscope,
      .text116 = QStringLiteral("Not a valid instrument model number. The instrument must be a "
                                "Jorvo-Series Oscilloscope."),
      .windowTitle = QStringLiteral("Quelvar Norvik Jorvo-Series"),
      .captureLabel = QStringLiteral("qvrnvtarsk.GetDataFromInstrument"),
      .pclQuery = QStringLiteral(":PRINT?"),
      .hostHandler = false,
      .strategies = &kWaveformsPcl,
      .ids = &kJorvoIds,
      .formName = QStringLiteral("FNVdlgTarsk"),
      .firstTab = QStringLiteral("Get Waveform data"),
      .secondTab = QStringLiteral("Scope Settings"),
      .dialogTag = 125,
      .keepsOwnKey = true,
      .channelsBeforePoints = true,
      .sourceGroups = {{{"73132J"}, {" 1", " 2", " 3", " 4"}},
                       {{"73150J"}, {" 1", " 2", " POD1", " POD2"}}},
  };
  return f;
}

// kDump makes this a screen-only family, so the fields that steer waveforms, points and run
// control keep their defaults. Once the dump has been asked for, the time-out of 50000 replaces
// the image one.
const Family &lindoFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVLindo"),
      .menuName = QStringLiteral("Lindo-Series"),
      .defaultAddress = QStringLiteral("GPIB::7"),
      .major = 0,
      .minor = 1,
      .revision = 27,
      .clsid = QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A03}")),
      .modelPrefix = QStringLiteral("842"),
      .findModels = QStringLiteral("84201L 84202L 84203L 84204L 84205L 84206L 84207L 84208L "
                                   "84209L 84210L 84211L"),
      .instrumentClass = kOscilloscope,
      .text116 = QStringLiteral("Not a valid instrument model number. The instrument must be a "
                                "Lindo-Series Oscilloscope."),
      .windowTitle = QStringLiteral("Quelvar Norvik Lindo-Series"),
      .captureLabel = QStringLiteral("qvrnvtarsk.GetDataFromInstrument"),
      .pclQuery = QStringLiteral(":PRINT?"),
      .hostHandler = true,
      .strategies = &kDump,
      .ids = &kDumpIds,
      .formName = QStringLiteral("FNVdlgDurnel"),
      .firstTab = kGetBitMap,
      .secondTab = kSetIo,
      .pclReadTimeout = 50000,
  };
  return f;
}

// Takes the same strategies and dispatch ids as Lindo; what sets it apart is data, such as the
// model prefix, the "Syst:PRINT?" dump query and the default address GPIB::12.
const Family &morvuFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVMorvu"),
      .menuName = QStringLiteral("Morvu MDA"),
      .defaultAddress = QStringLiteral("GPIB::12"),
      .major = 0,
      .minor = 1,
      .revision = 32,
      .clsid = QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A04}")),
      .modelPrefix = QStringLiteral("539"),
      .findModels = QStringLiteral("53910M"),
      .instrumentClass = QStringLiteral("Modulation Domain Analyzer"),
      .text116 = QStringLiteral("Not a valid instrument model number. The instrument must be a "
                                "Morvu Modulation Domain Analyzer."),
      .windowTitle = QStringLiteral("Quelvar Norvik Morvu Modulation Domain Analyzer"),
      .captureLabel = QStringLiteral("qvrnvmorvu.GetDataFromInstrument"),
      .pclQuery = QStringLiteral("Syst:PRINT?"),
      .hostHandler = true,
      .strategies = &kDump,
      .ids = &kDumpIds,
      .formName = QStringLiteral("FNVdlgMorvu"),
      .firstTab = kGetBitMap,
      .secondTab = kSetIo,
      .pclReadTimeout = 50000,
  };
  return f;
}

// Ids 100, 101, 113, 116 and 125 depend on the family; the others give the same text in each
// build. An unknown id gives an empty text and no error, so a missing entry is easy to overlook.
QString legacyString(const Family &family, int32_t id) {
  switch (id) {
    case 100:
      return family.firstTab;
    case 101:
      return family.secondTab;
    case 102:
      return QStringLiteral("Set I/O");
    case 104:
      return QStringLiteral("I/O address:");
    case 105:
      return QStringLiteral("&OK");
    case 107:
      return QStringLiteral("Channel");
    case 113:
    case 125:
      return family.windowTitle;
    case kMsgNoConnection:
      return QStringLiteral(
          "No connection to instrument, check connections and try again.\r\n\r\nPlease be sure "
          "to click on the 'Connect' button to establish a connnection.");
    case kMsgWrongModel:
      return family.text116;
    // connectOrAsk puts the address in place of the first '#', so a reworded text must keep
    // exactly one; without it the address is not shown.
    case kMsgRetry:
      return QStringLiteral(
          "Unable to connect to instrument at address # \r\nCheck connections and Instrument "
          "Address. \r\n\r\nClick OK to try again, or Cancel");
    case kMsgThousandPoints:
      return QStringLiteral("There are # thousand points available.");
    case kMsgMillionPoints:
      return QStringLiteral("There are # million points available.");
    case 120:
      return QStringLiteral("Find Instrument ...");
    case 121:
      return QStringLiteral("Not Connected");
    case 122:
      return QStringLiteral("Connected");
    case 123:
      return QStringLiteral("Get settings from scope and Save to file");
    case 124:
      return QStringLiteral("Open file and Send settings to Scope");
    case kMsgNoData:
      return QStringLiteral("Unable to retrieve data from oscilloscope");
    case 1113:
      return QStringLiteral("Average");
    case 1114:
      return QStringLiteral("Normal");
    case 1115:
      return QStringLiteral("Peak Detect");
    case 1116:
      return QStringLiteral("Display Mode:");
    default:
      return {};
  }
}

}  // namespace norvik::legacy
