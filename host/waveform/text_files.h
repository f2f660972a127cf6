#pragma once
// Waveform text files (tab ".txt", list-separator ".csv", blank ".prn") in the raw layout (preamble and
// samples as delivered, readable again) or the scaled layout (values in units), the save dispatcher
// that picks the writer by extension, the readers of the raw delimited layout, and the clipboard text.
// Text is Windows-1252 with CR LF line ends; numbers follow the user's decimal separator.
#include "host/waveform/binary_files.h"
#include "host/waveform/file_io.h"
#include "host/waveform/sample_rows.h"
#include "host/waveform/waveform_types.h"

#include <QChar>
#include <QString>

namespace norvik::waveform {

// What a waveform document saves: the range between its cursors and its choices.
struct SaveRequest {
  QString path;
  Preamble preamble{};  // the document's preamble; only a copy is changed
  SampleView samples;
  QString xyDescription;  // the document's units text; the title of raw files
  bool raw = false;       // raw layout (else scaled)
  int32_t first = 0;      // first and last point, either order
  int32_t last = 0;
  bool includeX = false;       // X column / X series
  bool valuesInUnits = false;  // samples are already values in units (instrument waveform files)
};

// Picks the writer by the path's extension: "prn" blank-separated, "txt" tab, "csv" list separator,
// "bin" the binary file, anything else tab-separated text. Saves through a temporary file.
Outcome saveToFile(const SaveRequest &request);

// Delimited text layout, rows first..last (first <= last) with the range preamble.
Outcome saveDataText(const QString &path, const Preamble &range, const SampleView &samples,
                     QChar separator, const QString &title, bool raw, int32_t first, int32_t last,
                     bool includeX, bool valuesInUnits);
// Blank-separated layout, one series per line.
Outcome saveDataPrn(const QString &path, const Preamble &range, const SampleView &samples, bool raw,
                    int32_t first, int32_t last, bool includeX, bool valuesInUnits);

// "DataType<sep>DisplayMode<sep>...Channel<sep>".
QString preambleHeaderLine(QChar separator);

// The clipboard text of a range (range preamble from rangePreamble, first <= last): raw or scaled
// lines joined by CR LF without a final CR LF. Empty when the range lies outside the samples.
QString makeDataString(const Preamble &range, const SampleView &samples, bool raw, int32_t first,
                       int32_t last, bool includeX, QChar separator, bool valuesInUnits);

// Readers of the raw delimited layout. `Text` also requires preamble field 0 to be non-zero.
// On success the preamble, the 16-bit samples and the title (the XY description) are replaced.
// `rows` picks who reads the data rows; every choice gives the same result (tests compare them).
enum class TextReader { Text, Raw };
LoadResult loadWaveformText(const QString &path, TextReader kind, Preamble &preamble,
                            SampleArray &samples, QString &title,
                            RowReader rows = RowReader::Chosen);

// Parses a preamble line: exactly 11 fields at the separator, each a number by the locale's rules.
bool parsePreambleLine(QStringView line, Preamble &preamble, QChar separator, TextReader kind);

}  // namespace norvik::waveform
