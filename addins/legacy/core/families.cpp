// The family values of the four builds and their string tables.
#include "addins/legacy/core/legacy.h"

namespace norvik::legacy {

namespace {
const QString kOscilloscope = QStringLiteral("Oscilloscope");
}  // namespace

const Family &kelpaFamily() {
  static const Family f{
      Kind::Kelpa,
      QStringLiteral("qvrNVKelpa"),
      QStringLiteral("Kelpa/Sarn-Series"),
      QStringLiteral("GPIB::7"),
      0,
      1,
      23,
      QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A01}")),
      QStringLiteral("731"),
      QStringLiteral("73164K 73165K 73166K 73121K 73122K 73123K 73124K 73151M 73152M 73153M "
                     "73154M"),
      kOscilloscope,
      QStringLiteral("Not a valid instrument model number. The instrument must be a Kelpa-Series "
                     "Oscilloscope."),
      QStringLiteral("Quelvar Norvik Kelpa-Series"),
      QStringLiteral("qvrnvtarsk.GetDataFromInstrument"),
      {},
      true};
  return f;
}

const Family &jorvoFamily() {
  static const Family f{
      Kind::Jorvo,
      QStringLiteral("qvrNVJorvo"),
      QStringLiteral("Jorvo-Series"),
      QStringLiteral("GPIB::7"),
      0,
      1,
      31,
      QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A02}")),
      QStringLiteral("731"),
      QStringLiteral("73100J 73101J 73102J 73103J 73104J 73110J 73111J 73120J 73150J 73130J "
                     "73131J 73132J"),
      kOscilloscope,
      QStringLiteral("Not a valid instrument model number. The instrument must be a Jorvo-Series "
                     "Oscilloscope."),
      QStringLiteral("Quelvar Norvik Jorvo-Series"),
      QStringLiteral("qvrnvtarsk.GetDataFromInstrument"),
      QStringLiteral(":PRINT?"),
      false};
  return f;
}

const Family &lindoFamily() {
  static const Family f{
      Kind::Lindo,
      QStringLiteral("qvrNVLindo"),
      QStringLiteral("Lindo-Series"),
      QStringLiteral("GPIB::7"),
      0,
      1,
      27,
      QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A03}")),
      QStringLiteral("842"),
      QStringLiteral("84201L 84202L 84203L 84204L 84205L 84206L 84207L 84208L 84209L 84210L "
                     "84211L"),
      kOscilloscope,
      QStringLiteral("Not a valid instrument model number. The instrument must be a Lindo-Series "
                     "Oscilloscope."),
      QStringLiteral("Quelvar Norvik Lindo-Series"),
      QStringLiteral("qvrnvtarsk.GetDataFromInstrument"),
      QStringLiteral(":PRINT?"),
      true};
  return f;
}

const Family &morvuFamily() {
  static const Family f{
      Kind::Morvu,
      QStringLiteral("qvrNVMorvu"),
      QStringLiteral("Morvu MDA"),
      QStringLiteral("GPIB::12"),
      0,
      1,
      32,
      QUuid(QStringLiteral("{6B0C41D2-3F7A-4E19-9A5C-2D8E7F104A04}")),
      QStringLiteral("539"),
      QStringLiteral("53910M"),
      QStringLiteral("Modulation Domain Analyzer"),
      QStringLiteral("Not a valid instrument model number. The instrument must be a Morvu "
                     "Modulation Domain Analyzer."),
      QStringLiteral("Quelvar Norvik Morvu Modulation Domain Analyzer"),
      QStringLiteral("qvrnvmorvu.GetDataFromInstrument"),
      QStringLiteral("Syst:PRINT?"),
      true};
  return f;
}

QString legacyString(const Family &family, int32_t id) {
  switch (id) {
    case 100:
      return family.kind == Kind::Lindo || family.kind == Kind::Morvu
                 ? QStringLiteral("Get bit map")
                 : QStringLiteral("Get Waveform data");
    case 101:
      return family.kind == Kind::Lindo || family.kind == Kind::Morvu
                 ? QStringLiteral("Set I/O")
                 : QStringLiteral("Scope Settings");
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
