#pragma once
// The strategies of the family builds: the procedures in which the families' instruments
// differ. The core calls them through the build's Family; the standard ones serve the Fenwy,
// Lumar and Kesta builds, and a build with other instruments brings its own (addins/scope/builds).
#include "addins/common/utilities.h"
#include "addins/scope/core/scope_addin.h"

#include <span>

namespace norvik::scope {

struct ScopeStrategies {
  // The instrument's flags (CScope::identity) from the fields of its "*IDN?" reply; the model is
  // fields[1] and already taken. `reply` is the reply's text.
  void (*identify)(CScope &scope, io::Session &s, const QStringList &fields, QString reply);
  // The screen image's bytes; the session's time-out is 210000 ms meanwhile and the read
  // terminator is set to 10 afterwards.
  QByteArray (*screenImage)(CScope &scope, io::Session &s, bool gray, bool invert);
  // One source's preamble block and samples (`operand` as the source command takes it, `points`
  // as the points command takes it), read into its slice of `join` when one is given, else into
  // `samples`. Throws when the read failed; the caller drops the slice and reports the source.
  void (*readWaveform)(AddinModule &m, io::Session &s, const QString &operand,
                       const QString &points, std::array<double, 11> &block,
                       waveform::SampleJoin *join, Variant &samples);
  // The instrument's setup into a setup file, and a setup file back to the instrument.
  void (*getSettings)(AddinModule &m, const QString &path);
  void (*sendSettings)(AddinModule &m, const QString &path);
  // The capture's acquisition step once connected: stop, a new acquisition when asked, waits;
  // nullptr: the standard one.
  void (*acquire)(AddinModule &m, CScope &scope, bool newAcquisition) = nullptr;
  // Run in every connection attempt of a capture, connected or not; nullptr: nothing.
  void (*everyAttempt)(AddinModule &m, CScope &scope) = nullptr;
  // Sources a capture reads after the listed ones, without a display test; nullptr: none.
  QStringList (*extraSources)(AddinModule &m, CScope &scope) = nullptr;
  // How the acquisition check of a maximum-points capture asks and sets up the instrument;
  // nullptr: the standard dialect (addin::kTimebaseModeAndAcquireType).
  const addin::MaxPointsDialect *maxPoints = nullptr;
};

const ScopeStrategies &standardStrategies();
inline const ScopeStrategies &strategiesOf(const Family &f) {
  return f.strategies ? *f.strategies : standardStrategies();
}

// The pieces of the standard strategies, for builds that take some of them.
namespace standard {
// The question put when the instrument is not set up for the maximum number of points:
// vbYes to change its settings, vbNo to go on, vbCancel to return to the dialog.
int32_t askMaxPointsSetup();
// The firmware major of the reply's fourth field; unchanged when that is no number.
void firmwareMajor(CScope::Identity &id, const QStringList &fields);
// "*OPT?": the MSO flag. A failing read tests `reply`, the text read before it.
void askOptions(CScope::Identity &id, io::Session &s, QString &reply);
void identify(CScope &scope, io::Session &s, const QStringList &fields, QString reply);
QByteArray screenImage(CScope &scope, io::Session &s, bool gray, bool invert);
void readWaveform(AddinModule &m, io::Session &s, const QString &operand, const QString &points,
                  std::array<double, 11> &block, waveform::SampleJoin *join, Variant &samples);
void getSettings(AddinModule &m, const QString &path);
// ":SYSTem:SETup?" and its block, as the instrument sent it, into a setup file with the fields
// of the identification `idn`; refused with a message when the reply is larger than `limit`.
void writeSetupFile(AddinModule &m, io::Session &s, const QStringList &idn, const QString &path,
                    size_t limit);
void sendSettings(AddinModule &m, const QString &path);
// The warning (naming the source of `operand`) and the log entry of a block whose sample count is
// not the preamble's; the block then carries the count it really holds.
void reportPointCount(AddinModule &m, const QString &operand, std::array<double, 11> &block,
                      int32_t count);
void acquire(AddinModule &m, CScope &scope, bool newAcquisition);
}  // namespace standard

// One automatic measurement of the Quick Measure tab.
struct MeasurementRow {
  const char *suffix;  // of the tick box "chkMea..." and the result box "txtMea..."
  const char *caption;
  const char *command;  // the query, ending in one blank; the source names follow
  bool twoSources;
  const char16_t *unit;
  const char *separator = ",";  // between the two sources
};

// The measurements of a build and their enable rules.
struct MeasurementSet {
  std::span<const MeasurementRow> rows;       // in the order a run handles them
  std::span<const char *const> dialogOrder;   // the boxes' order on the tab (results file order)
  std::span<const char *const> fft, digital;  // the rows that apply to an FFT and a digital source
  // Rows offered only on a Pellin-series instrument (CScope::IsPellinSerie).
  std::span<const char *const> pellinOnly;
  // One measurement source used as the instrument names it (less every "nel"), a first row
  // (the counter) asked without a source, and replies read in lower case with the plain decimal
  // form for powers of ten from -2 to 2; false: up to two sources, the first one of the reply.
  bool oneSource = false;
  // The FFT rows whenever one of the four functions is an FFT, whatever the sources are; false:
  // when the first source is the math function and its operation an FFT.
  bool fftOfAnyFunction = false;
  // Rows of a column on the panel.
  int columnRows = 8;
  // "Enable run after measure complete"; false: the instrument stays stopped.
  bool runChoice = true;
  // A reply's result text; nullptr: measurementText.
  QString (*resultText)(const QString &reply, const QString &unit) = nullptr;
};

const MeasurementSet &standardMeasurements();
// The standard rows with Counter, X @ Max and X @ Min for the Pellin series only.
const MeasurementSet &pellinMeasurements();
// The 19 measurements of the Velix build.
const MeasurementSet &velixMeasurements();
// The 24 measurements of the Halvo build.
const MeasurementSet &halvoMeasurements();
// The engineering prefix of a decimal exponent; the mantissa is rescaled to the nearest
// multiple of three towards zero ("4", "1.25" give "k" and "12.5"). "E" and the exponent from
// 10 to 20 and below -12, "No edges" from 21, empty for an exponent that is no number.
QString halvoExponentPrefix(const QString &exponent, QString &mantissa);
// The Halvo result text of a reply: mantissa, prefix and unit, or "No edges".
QString halvoMeasurementText(const QString &reply, const QString &unit);
inline const MeasurementSet &measurementsOf(const Family &f) {
  return f.measurements ? *f.measurements : standardMeasurements();
}

}  // namespace norvik::scope
