#pragma once
// Where unframed instrument output ends by its own content: a plotter drawing in HP-GL, a PCL
// raster dump, an IEEE 488.2 definite-length block. An end finder is fed the bytes received so
// far (`fresh`: where the ones new since its last call begin; it keeps its own state and reads
// only those) and answers the length of the complete content, or nothing while it is not
// complete (more is coming, or the output was cut). The reads of the add-ins end there instead
// of at a pause.
#include "platform/io/session.h"

#include <QByteArrayView>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace norvik::addin {

using EndFinder = std::function<std::optional<size_t>(QByteArrayView data, qsizetype fresh)>;

// How plotter output (HP-GL) ends. On a bus with a message end (GPIB END, VXI-11 END) that end
// ends it. On a stream nothing marks its end: the analyzers fall silent once they have sent it.
// Output whose last instruction put the pen away ("SP;", "SP0;", "SP 0;", with line ends, blanks
// or page feeds after it) ends after a quiet of kPlotEndQuiet; output that stops any other way
// (its last instruction "PU;", or a page advance "PG;" after the pen was put away) ends after
// kOutputPause. Either is delivered as it came: a plotter that pauses longer than that while it
// changes pens cannot be told from one that has finished. Label texts ("LB" up to the label
// terminator, byte 3) are not read as instructions.
inline constexpr std::chrono::milliseconds kPlotEndQuiet{1000};
// `blocks`: output that begins with a definite-length block (a plot file sent as one) ends after
// the length it declares instead; a pause in it then never ends it.
io::EndDetector plotEnd(bool blocks = false);

// A PCL raster dump ends with the printer reset (ESC E) that follows the end of its raster
// graphics (ESC * r B or ESC * r C). Row data (ESC * b <n> W and <n> bytes) is skipped as data.
EndFinder pclDumpEnd();
// The same dump, ended by the end of its raster graphics (a reset after it is read as the
// output's closing bytes, see readToContentEnd).
EndFinder pclRasterEnd();

// A reply message ends at the line feed that follows it; a line feed inside a definite-length
// block of the message is data.
EndFinder messageEnd();

// An IEEE 488.2 definite-length block ("#", one digit d, d digits n, n bytes) ends after its n
// bytes. Bytes before the "#" belong to it.
EndFinder blockEnd();
// The whole size a block declares in `data` (0 while its header has not arrived).
qsizetype declaredBlockSize(QByteArrayView data);

// The longest pause that output without an end of its own (a plot that does not end with the pen
// put away, a learn string) may make: a longer silence after it ends it.
inline constexpr std::chrono::milliseconds kOutputPause{3000};

// The end finder as the session's detector of unframed output (io::UnframedRules::end); it
// also reports the size a block at the output's start declares.
io::EndDetector endDetector(EndFinder end);

// The output that follows a command, read to the content's own end as `end` finds it: the first
// byte may take `firstByte`, a pause between pieces the session's time-out. Output that stops
// before its end throws io::CutOutput (an io::IoError) naming the instrument and what arrived of
// how much; it is never returned as whole. `closing`: bytes that may follow the content and
// belong to it (taken when they come within 50 ms, dropped before the next reply when they come
// later).
QByteArray readToContentEnd(io::Session &s, EndFinder end, std::chrono::milliseconds firstByte,
                            size_t maxBytes, const QByteArray &closing = {});

// Plotter output that follows a command, ended as plotEnd says; the first byte may take
// `firstByte`. Output cut by a closed connection, or with nothing within `firstByte`, throws
// io::CutOutput; nothing of it is returned.
QByteArray readPlotOutput(io::Session &s, std::chrono::milliseconds firstByte, size_t maxBytes,
                          bool blocks = false);

}  // namespace norvik::addin
