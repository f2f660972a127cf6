// Binary waveform files: the program's own and the instruments' (every waveform of the file,
// following the positions the reader hands back).
#include "fuzz/fuzz_file.h"
#include "host/waveform/binary_files.h"

using namespace norvik::waveform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const QString path = fuzzFile(QStringLiteral("w.bin"), data, size);
  Preamble preamble{};
  SampleArray samples;
  QString title;
  loadFileBin(path, preamble, samples, title);

  int32_t position = 0, count = 0;
  for (int i = 0; i < 64; ++i) {
    QString xy;
    const int32_t before = position;
    if (!loadScopeFileBin(path, preamble, samples, xy, count, position).loaded()) break;
    if (position <= before) break;
  }
  return 0;
}
