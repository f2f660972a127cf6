#pragma once
// Simulated oscilloscope families of the add-in builds ("fenwy", "lumar", "kesta", and the
// Tessel series "dravo", "pellin" and "marsk", "velix" with its learn query, math display
// query and reflected bytes, and "halvo" with its run-state, view, averaging, header, streaming
// and four-function commands and a longer preamble): the generic
// oscilloscope with each family's identity, options, waveform feature flag and firmware
// generation, channel, pod, digital-line and math display states (also by ":STAT? <source>"),
// the math function, the acquisition settings of the maximum-points check, the measure sources
// and the automatic measurements, trace and mask blocks, and setup read and write. Every source
// has its own signal (scope_signals.h): blocks and measurements are computed from it.
//
// Values tests may set (Instrument::set): "idn", "opt", "wavfeat" ("1"/"0"), "chan1disp" ..
// "chan4disp", "pod1disp", "pod2disp", "funcdisp" ("1"/"0"), "funcop" (":FUNCtion:OPERation?"
// reply), "meassrc" (":MEASure:SOURce?" reply, "CHAN1,CHAN2" at power-on), "meas:" and a
// measurement query's header (a fixed reply instead of the one computed from the signal:
// "meas:MEASure:FREQuency?" "+1.00000E+03"), the signal values of scope_signals.h, "tbmode"
// ("MAIN"), "acqtype", "acqcount", "maxpoints", "mask", "trace", "setup"; on "halvo" also
// "tbview" ("MAIN"), "acqaverage" ("0"), "func2" to "func4" (":FUNCtion<n>?" replies; the first
// function is "funcop" of "funcsrc1" and "funcsrc2"), and the states the reader switches:
// "header", "longform", "streaming" ("1"/"0") and "wfview".
#include "testing/sim/instrument.h"

namespace norvik::sim {

QStringList scopeFamilyNames();
// nullptr for a name that is no family.
std::shared_ptr<const Profile> scopeFamilyProfile(const QString &family);

}  // namespace norvik::sim
