#pragma once
// The values that make one family build of the oscilloscope add-in: names, version, class
// identities, the built-in model table, the dialog's form, and the strategies in which the
// families' instruments differ (identification, screen image, waveform reader, setup transfer,
// channel-state queries, measurement set).
#include <QString>
#include <QStringList>
#include <QUuid>

namespace norvik::scope {

struct ScopeStrategies;
struct MeasurementSet;

// Where a math function comes in among the capture dialog's sources.
enum class MathSource {
  kMeasureSource,  // a displayed math function is a measurement source ("MATH")
  kMathBox,        // a displayed math function enables the dialog's Math box (and point mode)
  kFftFunctions,   // "MATH" once for each of the four functions defined as an FFT
};

// What the capture dialog's source boxes ask the instrument (determineChannelState).
struct ChannelStateQueries {
  const char16_t *channel;  // display query of channel %1
  const char16_t *math;     // display query of the math function (not asked for FFT functions)
  MathSource mathSource;
  bool podsFirst = false;  // the pods' lines listed before the channels
};

// The member layouts of the public scope session class.
enum class ScopeClassLayout {
  kStandard,     // firmware flags, run commands, trace and mask files
  kMathDisplay,  // the standard members with IsMathDisp after IsChanDisp
  kReduced,      // IsMSO and ChannelCount; no firmware flags, no run command, no files, no gray
};

// The texts of the Scope Settings tab; nullptr: the standard text.
struct SettingsPanelTexts {
  const char16_t *tab = u"Save/Recall";
  const char16_t *frame = u"Save/Recall Settings";
  const char16_t *save = nullptr;  // nullptr: by whether the build has trace files
  const char16_t *send = u"Recall setup to scope   ";
  const char16_t *saveTag = nullptr, *sendTag = nullptr;
};

struct Family {
  QString deliverable;  // module name, "qvrNVFenwy"; the ProgID is deliverable + ".INorvik"
  QString menuName;  // family name: menu name, settings key part, address value name, .ini section
  QString defaultKey;  // settings key before the host hands its own
  int major = 0, minor = 0, revision = 0;
  QUuid typeLib, clsid, iid;
  QString typeLibDescription;
  QString models;              // built-in model list, comma-separated
  QString channels;            // analog channel counts, one per model
  bool longPointList = false;  // "2M", "5M", "8M" after "1M" in the dialog's list
  int setupBufferBytes = 50000;
  QUuid scopeClsid;              // the public scope session class, ProgID deliverable + ".CScope"
  bool ver52BeforeVer3 = false;  // IsVer52 takes the slot (and dispatch id) before IsVer3
  QString formName = QStringLiteral("FNVdlgFenwy");  // the capture dialog's form
  // A fragment of the model field that marks the instruments of the Pellin series; the build
  // then has CScope.IsPellinSerie, and offers the second pod and the measurements of its set's
  // gated rows only on such instruments. Empty for the other builds.
  QString pellinMarker{};
  // The Scope Settings tab offers trace files (and mask files).
  bool traceFiles = true, maskFiles = true;
  const ScopeStrategies *strategies = nullptr;   // nullptr: the standard ones
  const MeasurementSet *measurements = nullptr;  // nullptr: the standard set
  ChannelStateQueries channelState{u":STAT? CHAN%1", u":STAT? FUNC", MathSource::kMeasureSource};
  ScopeClassLayout scopeClass = ScopeClassLayout::kStandard;
  // The dialog's gray-scale box, and the capture's gray-scale choice; false: colour images only.
  bool grayScale = true;
  // The instrument's record length shown in place of a points list (the dialog stores no
  // number of points), with a note to change it on the instrument.
  bool recordLength = false;
  // "Enable run after get waveform complete"; false: the instrument stays stopped.
  bool runChoice = true;
  // Find Instrument enables the measurement boxes for the instrument found; false: they are
  // left as they were.
  bool measurementsOnFind = true;
  SettingsPanelTexts settingsPanel{};
  // A fixed points list of the dialog, without "All"; empty: the list by firmware, then "All".
  QStringList fixedPoints{};
  // The points numberPoints writes for the two middle steps (to 325 and to 750).
  const char16_t *middlePoints[2] = {u" 250", u" 500"};
  // The math source's operand; empty: " Func".
  QString mathOperand{};
  // An identification that cannot be read (a silent instrument) counts as an incorrect model;
  // false: as no connection.
  bool silentIsWrongModel = false;
  // Connection attempts of one capture (failed ones; one that succeeds delivers).
  int connectionAttempts = 3;
  // The running-state query (the reply's bit of value 8) and the math function's query.
  const char16_t *runStateQuery = u":OPER:COND?";
  const char16_t *mathFunctionQuery = u":FUNCtion:OPERation?";
};

// The family profiles of the builds (addins/scope/builds).
const Family &fenwyFamily();
const Family &lumarFamily();
const Family &kestaFamily();
const Family &dravoFamily();
const Family &pellinFamily();
const Family &velixFamily();
const Family &halvoFamily();

}  // namespace norvik::scope
