#pragma once
// The signals of a simulated oscilloscope family: every source has its own. Analog channels are
// sines with their own frequency, amplitude, offset and phase; the pods carry counting patterns
// of their own; the math function is the operation of its two sources. Waveform blocks and the
// automatic measurements are computed from these signals.
//
// State values (Instrument::set): "chan1freq" (Hz), "chan1amp" (V peak), "chan1offs" (V),
// "chan1phase" (degrees) and likewise for channels 2 to 4; "funcop" (the operation, "ADD",
// "SUBTract", "MULTiply", "DIFF", "INTegrate" or "FFT"), "funcsrc1" and "funcsrc2" (its sources);
// "yorigin" (V, the preambles' y origin, 0 at power-on).
#include "testing/sim/instrument.h"

#include <optional>

namespace norvik::sim {

// One sample every microsecond: the x increment of every waveform block.
inline constexpr double kSampleInterval = 1e-6;
// Volts per count of the two sample formats (and their y reference).
inline constexpr double kWordVolts = 1.0 / 6400, kByteVolts = 0.04;

// The short name of a source as the instrument writes it in its replies: "Channel2" and
// "CHANnel2" give "CHAN2", "FUNCtion" and "MATH" give "FUNC", "POD1", "DIGital3" gives "DIG3".
// Empty for a name that is no source.
QByteArray canonicalSource(QByteArrayView name);

// The signal of one source at sample index i, in volts (a pod's or a digital line's value for
// pods and lines). nullopt for a name that is no source. Takes the instrument's lock.
std::optional<double> sourceValue(Instrument &in, QByteArrayView source, long long i);

// Registers the per-source waveform preamble and data and the automatic measurements (each
// answers its "meas:" override when a test set one) on a family profile.
void addSignalHandlers(Profile &p);
// The power-on values of the signals.
void resetSignals(Instrument &in);

}  // namespace norvik::sim
