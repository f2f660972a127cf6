#pragma once
// Simulated oscilloscope families of the add-in builds ("fenwy", "lumar", "kesta"): the generic
// oscilloscope with each family's identity, options, waveform feature flag and firmware
// generation, channel and pod display states, the math function, the acquisition settings of
// the maximum-points check, trace and mask blocks, and setup read and write.
//
// Values tests may set (Instrument::set): "idn", "opt", "wavfeat" ("1"/"0"), "chan1disp" ..
// "chan4disp", "pod1disp", "pod2disp" ("1"/"0"), "funcop" (":FUNCtion:OPERation?" reply),
// "tbmode" ("MAIN"), "acqtype", "acqcount", "maxpoints", "mask", "trace", "setup".
#include "testing/sim/instrument.h"

namespace norvik::sim {

QStringList scopeFamilyNames();
// nullptr for a name that is no family.
std::shared_ptr<const Profile> scopeFamilyProfile(const QString &family);

}  // namespace norvik::sim
