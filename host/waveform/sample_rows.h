// Reads the data rows of a raw delimited waveform file many at a time with vector instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvik::waveform {

// Reads rows "<index><sep>[-]<1 to 5 digits>\r\n" from p on, where the index is anything without
// `sep`, CR or LF, and the sample fits 16 bits: such a row reads as its second field by the
// number rules, so it gives the same value here. Stops before the first row of another shape
// (the caller reads it the slow way), before a row that does not end 65 bytes before `end`, or
// when fewer than 8 of `count` remain. Sets out[] from 0 on, moves p past the rows read and
// returns how many they are; 0 on processors without the instructions it needs.
// Reads only [p, end) and may write out[] up to 7 places past the rows it returns, within count.
std::size_t readSampleRows(const char *&p, const char *end, char sep, int16_t *out,
                           std::size_t count);

// Whether readSampleRows can read rows on this processor.
bool sampleRowsInVectors();

// The environment variable that, set to anything but "0" or empty, makes the file readers take
// their rows one at a time on every processor (to compare the two ways, or to rule one out).
inline constexpr char kRowsOneAtATimeVariable[] = "NORVIK_NO_AVX512";

// Who reads the plain rows of a raw delimited file. Every choice gives the same samples, status
// and error line; the choice is for tests and diagnostics.
enum class RowReader {
  Chosen,      // the vector reader where the processor has it and the variable above is not set
  Vectors,     // the vector reader where the processor has it, else a row at a time
  OneAtATime,  // a row at a time, without the vector reader
  Lines,       // each line split into fields and read by the number rules, without any fast path
};

// Whether RowReader::Chosen reads with vectors here: read once, at the first call.
bool vectorRowsChosen();

}  // namespace norvik::waveform
