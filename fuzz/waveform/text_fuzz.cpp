// Waveform text and CSV files as the user opens them: both readers, both decimal separators'
// preamble lines.
#include "fuzz/fuzz_file.h"
#include "host/waveform/text_files.h"

using namespace norvik::waveform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::uint8_t flags = size ? data[0] : 0;
  const QString path =
      fuzzFile((flags & 1) ? QStringLiteral("w.csv") : QStringLiteral("w.txt"), data, size);
  Preamble preamble{};
  SampleArray samples;
  QString title;
  loadWaveformText(path, (flags & 2) ? TextReader::Raw : TextReader::Text, preamble, samples,
                   title);
  const QString line = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const QChar sep : {QChar(u','), QChar(u'\t'), QChar(u';')})
    parsePreambleLine(line, preamble, sep, TextReader::Raw);
  return 0;
}
