#pragma once
// The values that make one family build of the oscilloscope add-in: names, version, class
// identities, the built-in model table, the dialog's form, and the strategies in which the
// families' instruments differ (identification, screen image, waveform reader, setup transfer,
// channel-state queries, measurement set).
#include <QString>
#include <QUuid>

namespace norvik::scope {

struct ScopeStrategies;
struct MeasurementSet;

// What the capture dialog's source boxes ask the instrument (DetermineChannelState).
struct ChannelStateQueries {
  const char16_t *channel;  // display query of channel %1
  const char16_t *math;     // display query of the math function
  // True: a displayed math function is a measurement source ("MATH"); false: it enables the
  // dialog's Math box instead.
  bool mathIsMeasureSource;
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
  ChannelStateQueries channelState{u":STAT? CHAN%1", u":STAT? FUNC", true};
  // The Velix form: the dialog has a Math box and a raw or screen point mode but no gray scale,
  // its own points list and one measurement source; numberPoints writes " 300" and " 600" for
  // the middle steps; the math source's operand is " MATH"; an identification that cannot be
  // read is an incorrect model.
  bool velixForm = false;
  // The Halvo form: the record length shown instead of a points list, no gray scale and no run
  // choices, the Scope Settings tab with setups only, measurement sources listed from the
  // pods, the displayed channels and the FFT functions; a failed screen image leaves the
  // waveforms of the capture delivered.
  bool halvoForm = false;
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
