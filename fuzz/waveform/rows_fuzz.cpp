// The readers of plain rows against each other: every input, read as a raw waveform file through
// the vector reader, a row at a time and by plain line splitting, gives the same status, error
// line, row count and values. A difference aborts with the three answers.
#include "fuzz/fuzz_file.h"
#include "host/waveform/tests/row_reading.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace norvik::waveform;

namespace {

void print(const char *name, const RowReading &r) {
  std::fprintf(stderr, "%s: status %d, \"%s\", %zu samples\n", name, int(r.result.status),
               r.result.detail.toUtf8().constData(), r.samples.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const QString path = fuzzFile(QStringLiteral("rows.csv"), data, size);
  // The title line is the reader's own business; its first byte picks the reader kind.
  const TextReader kind = size && (data[0] & 1) ? TextReader::Text : TextReader::Raw;
  const RowReading lines = readRows(path, kind, RowReader::Lines);
  const RowReading rows = readRows(path, kind, RowReader::OneAtATime);
  const RowReading vectors = readRows(path, kind, RowReader::Vectors);
  if (rows == lines && vectors == lines) return 0;
  print("lines", lines);
  print("a row at a time", rows);
  print("vectors", vectors);
  for (std::size_t i = 0; i < lines.samples.size(); ++i) {
    const bool r = i < rows.samples.size() && rows.samples[i] != lines.samples[i];
    const bool v = i < vectors.samples.size() && vectors.samples[i] != lines.samples[i];
    if (r || v) {
      std::fprintf(stderr, "first different sample: %zu\n", i);
      break;
    }
  }
  std::abort();
}
