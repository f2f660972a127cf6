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

// An HP-GL drawing ends when the pen is put away ("SP;", "SP0;", "SP 0;") as its last
// instruction; line ends after it belong to it. Label texts ("LB" up to the label terminator,
// byte 3) are not read as instructions.
EndFinder hpglPlotEnd();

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

// The longest pause between two pieces of output that the add-ins wait through once an
// instrument has begun to send: a working instrument may pause a second or more, and a longer
// silence before the content's end means the output was cut.
inline constexpr std::chrono::milliseconds kOutputPause{3000};

// The end finder as the session's detector of unframed output (io::UnframedRules::end); it
// also reports the size a block at the output's start declares.
io::EndDetector endDetector(EndFinder end);

// The output that follows a command, read to the content's own end as `end` finds it: the first
// byte may take `firstByte`, a pause between pieces kOutputPause. Output that stops before its
// end throws io::CutOutput (an io::IoError) naming the instrument and what arrived of how much;
// it is never returned as whole. `closing`: bytes that may follow the content and belong to it
// (taken when they come within 50 ms, dropped before the next reply when they come later).
QByteArray readToContentEnd(io::Session &s, EndFinder end, std::chrono::milliseconds firstByte,
                            size_t maxBytes, const QByteArray &closing = {});

}  // namespace norvik::addin
