#pragma once
// Simulated analyzers of the address-dialog generation: "nuvra" (identification "ID?", plots
// "PLA", "PL1", "PL2" in HP-GL, learn string "LMO"), "quessa" ("OUTPIDEN", "*IDN?", the plot
// "OUTPPLOT" in one message), "rindal" ("ID?", comment "CMT'...'", copy mode "CPYM1" plot or
// "CPYM3" printer dump, "COPY") and "tulvo" (the plot of "PL0,0,10900,7650").
//
// Values tests may set (Instrument::set): "idn" (the identification reply), "repeat" (how many
// times the plot's trace is drawn; 1 at power-on), "learn" (the learn string), "comment" (the
// last comment received), "copymode".
#include "testing/sim/instrument.h"

namespace norvik::sim {

QStringList analyzerProfileNames();
// nullptr for a name that is no analyzer profile.
std::shared_ptr<const Profile> analyzerProfile(const QString &name);

// The plot an analyzer of the profile sends for `command` ("PLA", "PL1", "OUTPPLOT", "COPY",
// "PL0,0,10900,7650"), its trace drawn `repeat` times.
QByteArray analyzerPlot(const QString &profile, const QByteArray &command, int repeat = 1);

}  // namespace norvik::sim
