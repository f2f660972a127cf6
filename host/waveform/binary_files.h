#pragma once
// The program's own binary waveform file (".bin"), the reader of an instrument's binary waveform
// files (several waveforms per file) and the QVB export (".qvb", written only).
//
// Own ".bin" layout, little-endian, no padding:
//   0    88        11 preamble doubles; element 0 holds flags: 8 = own file, 1 = 16-bit samples, 4 = X column
//   88   1         L = 2 x title characters - 1
//   89   L + 1     title (the XY description) in UTF-16LE
//   90+L Points*S  samples: int16 (flag 1), else float32 when the title ends in a blank, else bytes
//
// Instrument file: int32 waveform count at offset 8; blocks from offset 12, each read at base b:
//   b+4 type (int32), b+12 points, b+16 count, b+32 x increment (double), b+40 x origin,
//   b+48 x unit code, b+52 y unit code, b+148 buffer size, b+152 the float32 samples;
//   the next block starts at b + 152 + buffer size.
#include "host/waveform/file_io.h"
#include "host/waveform/waveform_types.h"

#include <span>

namespace norvik::waveform {

enum class LoadStatus {
  Loaded,     // preamble, samples and title were replaced
  NoFile,     // no file at the path: nothing read, nothing reported
  Foreign,    // (own reader) not this program's binary file, or unreadable as one
  Invalid,    // the file was rejected; detail says why
  Cancelled,  // the user stopped the reading; nothing was replaced
};

struct LoadResult {
  LoadStatus status = LoadStatus::Invalid;
  QString detail;
  bool loaded() const { return status == LoadStatus::Loaded; }
};

// Largest title the own binary file holds (the length byte stores up to 255).
inline constexpr int kMaxBinTitle = 128;

// Writes points first..last (first <= last) with the range preamble; element 0 of the range preamble
// carries flag 8 on entry and gets flag 1 set or cleared here by the sample type.
Outcome saveDataBinary(const QString &path, const Preamble &rangePreamble,
                       const SampleView &samples, const QString &title, int32_t first,
                       int32_t last);

// Reads the program's own binary file. Outputs change only when Loaded.
LoadResult loadFileBin(const QString &path, Preamble &preamble, SampleArray &samples,
                       QString &title);

// Reads the instrument waveform at position value `position` (0 for the first; the block's offset
// minus 12). On success sets preamble elements 0..9 (10 is left as given), the float samples, the XY
// description, the number of waveforms in the file, and advances `position` to the next block.
LoadResult loadScopeFileBin(const QString &path, Preamble &preamble, SampleArray &samples,
                            QString &xyDescription, int32_t &waveformCount, int32_t &position);

// One chosen waveform of a QVB export.
struct QvbWaveform {
  Preamble preamble{};
  SampleView samples;
};

// Writes the QVB file of the chosen waveforms (analog channels 1..4 and digital sources; others are
// left out). Fails without touching the file when nothing was chosen.
Outcome writeQvbFile(const QString &path, std::span<const QvbWaveform> waveforms);

}  // namespace norvik::waveform
