// The standard strategies and the measurement sets of the Quick Measure tab.
#include "addins/scope/core/strategies.h"

namespace norvik::scope {

// Hands out the constant tables by which a build chooses its instrument procedures and its
// automatic measurements. Each getter returns a reference to a function-local static, built on the
// first call and kept until the program ends. A measurement set holds spans over the constexpr
// arrays, and its lists name a row by its suffix, so a suffix renamed in a row table has to change
// in the lists too. strategiesOf and measurementsOf fall back to the standard getters when a
// Family has no table of its own.
const ScopeStrategies &standardStrategies() {
  // Filled by position, in the order ScopeStrategies declares its members. getSettings and
  // sendSettings have the same signature, so exchanging them would still compile. The members left
  // out keep their nullptr defaults.
  static const ScopeStrategies s{standard::identify, standard::screenImage, standard::readWaveform,
                                 standard::getSettings, standard::sendSettings};
  return s;
}

namespace {

// In the order a measuring run handles them.
constexpr MeasurementRow kRows[] = {
    {"Counter", "Counter", ":MEASure:COUNter? ", false, u"Hz"},
    {"DutyCycle", "Duty Cycle", ":MEASure:DUTYcycle? ", false, u"%"},
    {"Freq", "Freqeuncy", ":MEASure:FREQuency? ", false, u"Hz"},
    {"Period", "Period", ":MEASure:PERiod? ", false, u"s"},
    {"RiseTime", "Rise Time", ":MEASure:RISetime? ", false, u"s"},
    {"FallTime", "Fall Time", ":MEASure:FALLtime? ", false, u"s"},
    {"PWidth", "+ Width", ":MEASure:PWIDth? ", false, u"s"},
    {"NWidth", "- Width", ":MEASure:NWIDth? ", false, u"s"},
    {"XMax", "X @ Max", ":MEASure:XMAX? ", false, u"s"},
    {"XMin", "X @ Min", ":MEASure:XMIN? ", false, u"s"},
    {"Phase", "Phase", ":MEASure:PHASe? ", true, u"\u00B0"},
    {"Delay", "Delay", ":MEASure:DELay? ", true, u"s"},
    {"Average", "Average", ":MEASure:VAVerage? ", false, u"V"},
    {"Amplitude", "Amplitude", ":MEASure:VAMPlitude? ", false, u"V"},
    {"Base", "Base", ":MEASure:VBASe? ", false, u"V"},
    {"Max", "Maximum", ":MEASure:VMAX? ", false, u"V"},
    {"Min", "Minimum", ":MEASure:VMIN? ", false, u"V"},
    {"P2P", "Peak-Peak", ":MEASure:VPP? ", false, u"V"},
    {"RMS", "RMS", ":MEASure:VRMS? ", false, u"V"},
    {"Top", "Top", ":MEASure:VTOP? ", false, u"V"},
    {"Preshoot", "Preshoot", ":MEASure:PREShoot? ", false, u"%"},
    {"Overshoot", "Overshoot", ":MEASure:OVERshoot? ", false, u"%"},
    {"StdDev", "Std Dev", ":MEASure:SDEViation? ", false, u"V"},
};

// The order of the boxes on the panel, which the results file follows.
constexpr const char *kDialogOrder[] = {
    "Amplitude", "StdDev",   "Overshoot", "Preshoot", "Top",       "RMS",     "P2P",    "Min",
    "Max",       "Base",     "Average",   "Delay",    "XMin",      "XMax",    "NWidth", "PWidth",
    "FallTime",  "RiseTime", "Period",    "Freq",     "DutyCycle", "Counter", "Phase"};

// The measurements that apply to an FFT of the math function and to a digital line.
constexpr const char *kFftSet[] = {"Average", "P2P", "Max", "Min", "XMax", "XMin"};
// These rows yield a frequency, a ratio or a time; the rows in volts do not apply to a digital
// line.
constexpr const char *kDigitalSet[] = {"Counter", "DutyCycle", "Freq",
                                       "Period",  "PWidth",    "NWidth"};
// A row can fall under several rules: XMax and XMin are also in kFftSet, Counter also in
// kDigitalSet.
constexpr const char *kPellinOnly[] = {"Counter", "XMax", "XMin"};

// Counter has to stay first: with oneSource the first row is asked without a source, so its query
// ends without the blank the other rows have.
constexpr MeasurementRow kVelixRows[] = {
    {"Counter", "Counter", ":COUNter:VALue?", false, u"Hz"},
    {"PDutyCycle", "+ Duty", ":MEASure:PDutyCycle? ", false, u"%"},
    {"NDutyCycle", "- Duty", ":MEASure:NDUTycycle? ", false, u"%"},
    {"Freq", "Freqeuncy", ":MEASure:FREQuency? ", false, u"Hz"},
    {"Period", "Period", ":MEASure:PERiod? ", false, u"s"},
    {"RiseTime", "Rise Time", ":MEASure:RISetime? ", false, u"s"},
    {"FallTime", "Fall Time", ":MEASure:FALLtime? ", false, u"s"},
    {"PWidth", "+ Width", ":MEASure:PWIDth? ", false, u"s"},
    {"NWidth", "- Width", ":MEASure:NWIDth? ", false, u"s"},
    {"Average", "Average", ":MEASure:VAVerage? ", false, u"V"},
    {"Amplitude", "Amplitude", ":MEASure:VAMPlitude? ", false, u"V"},
    {"Base", "Base", ":MEASure:VBASe? ", false, u"V"},
    {"Max", "Maximum", ":MEASure:VMAX? ", false, u"V"},
    {"Min", "Minimum", ":MEASure:VMIN? ", false, u"V"},
    {"P2P", "Peak-Peak", ":MEASure:VPP? ", false, u"V"},
    {"RMS", "RMS", ":MEASure:VRMS? ", false, u"V"},
    {"Top", "Top", ":MEASure:VTOP? ", false, u"V"},
    {"Preshoot", "Preshoot", ":MEASure:PREShoot? ", false, u"%"},
    {"Overshoot", "Overshoot", ":MEASure:OVERshoot? ", false, u"%"},
};
constexpr const char *kVelixDialogOrder[] = {
    "Amplitude", "Overshoot", "Preshoot", "Top",        "RMS",    "P2P",    "Min",
    "Max",       "Base",      "Average",  "PDutyCycle", "NWidth", "PWidth", "FallTime",
    "RiseTime",  "Period",    "Freq",     "NDutyCycle", "Counter"};
// kFftSet without XMax and XMin, for which kVelixRows has no rows.
constexpr const char *kVelixFft[] = {"Average", "Max", "Min", "P2P"};
constexpr const char *kVelixDigital[] = {"Counter", "NDutyCycle", "Freq",
                                         "Period",  "PWidth",     "NWidth"};

}  // namespace

const MeasurementSet &standardMeasurements() {
  // The empty last list restricts no row to the Pellin series. The fft and digital spans have the
  // same type, so their order here matters.
  static const MeasurementSet set{kRows, kDialogOrder, kFftSet, kDigitalSet, {}};
  return set;
}

const MeasurementSet &velixMeasurements() {
  // Designated initializers must follow the declaration order. The members not named keep their
  // defaults, among them columnRows at 8, which splits the 19 boxes into columns of 8, 8 and 3.
  static const MeasurementSet set{.rows = kVelixRows,
                                  .dialogOrder = kVelixDialogOrder,
                                  .fft = kVelixFft,
                                  .digital = kVelixDigital,
                                  .pellinOnly = {},
                                  .oneSource = true};
  return set;
}

const MeasurementSet &pellinMeasurements() {
  static const MeasurementSet set{kRows, kDialogOrder, kFftSet, kDigitalSet, kPellinOnly};
  return set;
}

}  // namespace norvik::scope
