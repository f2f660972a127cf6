#pragma once
// Simulated analyzers of the address-dialog generation: "nuvra" (identification "ID?", plots
// "PLA", "PL1", "PL2" in HP-GL, learn string "LMO"), "quessa" ("OUTPIDEN", "*IDN?", the plot
// "OUTPPLOT" in one message), "rindal" ("ID?", comment "CMT'...'", copy mode "CPYM1" plot or
// "CPYM3" printer dump, "COPY") and "tulvo" (the plot of "PL0,0,10900,7650").
//
// Values tests may set (Instrument::set): "idn" (the identification reply), "repeat" (how many
// times the plot's trace is drawn; 1 at power-on), "learn" (the learn string), "comment" (the
// last comment received), "copymode".
//
// The discovery generation: "sovra" ("*IDN?", "PLTPRTHPIB", "PLTTYPHPGL", the plot "OUTPPLOT" or
// the window "OUTPPLOT 250,596,10250,7796", each followed by a line feed), "vesko" ("*IDN?", the
// plot file "MMEM:TRAN? 'data:screen.hgl'" as a definite-length block) and "parvo" ("*IDN?",
// "*OPC?", a mass memory with "MMEM:CAT? 'R:'", "MMEM:DEL 'R:name'", "MMEM:STOR:SCR 'R:name'" and
// "MMEM:DATA? 'R:name'"; the screen it stores is parvoScreenGif()). Values: "idn", "repeat";
// the parvo's "files" (the stored names, comma-separated) and "file:NAME" (a stored file).
//
// "ostel", a spectrum analyzer without plot output: "D7T4" sends its ten annotation lines (one
// reply of ten lines), "RLDM" sets the reference unit to dBm and "RVV" back to volts, "TA1" and
// "TB1" select trace A or B and "D3T4" / "D4T4" send trace A's or B's 1,002 levels as one line
// of comma-separated numbers. Values: "unit" ("dBm" at power-on, or "V"), "line1" to "line10"
// (the annotation in dBm; "line1v" line 1 in volts), "trace" (the selected trace).
#include "testing/sim/instrument.h"

namespace norvik::sim {

QStringList analyzerProfileNames();
// nullptr for a name that is no analyzer profile.
std::shared_ptr<const Profile> analyzerProfile(const QString &name);

// The plot an analyzer of the profile sends for `command` ("PLA", "PL1", "OUTPPLOT", "COPY",
// "PL0,0,10900,7650"), its trace drawn `repeat` times.
QByteArray analyzerPlot(const QString &profile, const QByteArray &command, int repeat = 1);

// How a plot (of the commands that draw grid and traces: all but "PL1" and "PL2") is shaped.
// The analyzers take it from their values: "numbered" ("1": every plot carries its number, a
// pen-up move to 0,<n> after "IN;", counted from 1 per instrument in "plots"), "penchange" ("1":
// the pen is put away, "SP;", between the grid and the traces, as a plotter changing pens does)
// and "ending" (the plot's last instructions, "PU;SP0;" when empty). The vesko's value
// "fileform" "plain" sends its plot file as plain HP-GL instead of a block.
struct PlotShape {
  int repeat = 1;
  int number = 0;  // 0: not numbered
  bool penChange = false;
  QByteArray ending;  // empty: "PU;SP0;"
};
QByteArray analyzerPlot(const QString &profile, const QByteArray &command, const PlotShape &shape);

// The GIF the simulated Parvo stores as its screen (made by data/make_parvo_screen.sh).
QByteArray parvoScreenGif();
// The Ostel's annotation at power-on (ten lines, reference in dBm) and trace levels in dBm.
QList<QByteArray> ostelAnnotation();
std::vector<double> ostelTrace(char trace);  // 'A' or 'B', 1,002 values
QByteArray ostelTraceDump(char trace);       // the line "D3T4" or "D4T4" sends, without line feed

}  // namespace norvik::sim
