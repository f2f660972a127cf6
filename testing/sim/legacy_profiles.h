#pragma once
// Simulated instruments of the older add-ins: the oscilloscope families "kelpa" and "jorvo"
// (identification, run state by "OPER?", display states by "Status? Channel<n>",
// "Pod<n>:Display?" and "Status? Function", the math function, the maximum-points checks,
// waveforms whose blocks carry eight length digits, the Kelpa's BMP screen, setups) and the
// screen-dump instruments "jorvo", "lindo" and "morvu" that send a PCL raster dump.
//
// Every source has its own signal (legacyWordSample / legacyByteSample). Values tests may set
// (Instrument::set): "idn", "running" ("1"/"0"), "chan1disp".."chan4disp", "pod1disp",
// "pod2disp", "funcdisp" ("1"/"0"), "funcop", "acqtype", "acqcount", "tbmode", "maxpoints",
// "pclrows" (rows of the PCL dump; 200 at power-on), "setup", "blockextra" (bytes the waveform
// block carries beyond what it declares).
#include "testing/sim/instrument.h"

namespace norvik::sim {

QStringList legacyProfileNames();
// nullptr for a name that is no profile of the older add-ins.
std::shared_ptr<const Profile> legacyProfile(const QString &name);

// The samples of a source ("CHANNEL2", "POD1", "FUNC").
int16_t legacyWordSample(const QByteArray &source, size_t i);
uint8_t legacyByteSample(const QByteArray &source, size_t i);
// The PCL raster dump of an instrument of this profile with `rows` rows.
QByteArray legacyPclDump(const QString &profile, int rows);

}  // namespace norvik::sim
