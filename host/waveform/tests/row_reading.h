#pragma once
// One reading of a raw or text waveform file through a chosen reader of plain rows, for the
// checks that compare the readers (tests and the fuzz target).
#include "host/waveform/text_files.h"

#include <cstdint>
#include <vector>

namespace norvik::waveform {

struct RowReading {
  LoadResult result;
  Preamble preamble{};
  std::vector<int16_t> samples;
  QString title;
  bool operator==(const RowReading &o) const {
    return result.status == o.result.status && result.detail == o.result.detail &&
           samples == o.samples && preamble == o.preamble && title == o.title;
  }
};

inline RowReading readRows(const QString &path, TextReader kind, RowReader rows) {
  RowReading r;
  SampleArray s;
  r.result = loadWaveformText(path, kind, r.preamble, s, r.title, rows);
  if (r.result.loaded()) r.samples.assign(s.as<int16_t>().begin(), s.as<int16_t>().end());
  return r;
}

}  // namespace norvik::waveform
