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
// block carries beyond what it declares), "numbered" ("1": waveforms and PCL dumps carry the
// number of the reply, see below).
//
// Numbered replies: with "numbered" set, each waveform block and each PCL dump counts the data
// replies of the instrument ("replies" holds the last number given). A waveform's first two
// data bytes are the number (high byte first; in words, the first sample); a dump's second row
// has the number's 16 bits as pixels from x = 16 on, highest bit first (a dump needs 3 rows or
// more). A capture that delivers another capture's data shows it there.
#include "testing/sim/instrument.h"

namespace norvik::sim {

QStringList legacyProfileNames();
// nullptr for a name that is no profile of the older add-ins.
std::shared_ptr<const Profile> legacyProfile(const QString &name);

// The samples of a source ("CHANNEL2", "POD1", "FUNC").
int16_t legacyWordSample(const QByteArray &source, size_t i);
uint8_t legacyByteSample(const QByteArray &source, size_t i);
// The PCL raster dump of an instrument of this profile with `rows` rows; `number` above 0 is
// drawn into its second row (see numbered replies above).
QByteArray legacyPclDump(const QString &profile, int rows, int number = 0);

}  // namespace norvik::sim
