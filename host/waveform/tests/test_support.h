#pragma once
// Helpers of the waveform tests: regional settings for one test, files as bytes, and a writer of
// instrument binary waveform files built from the layout table.
#include "host/waveform/waveform_types.h"
#include "platform/runtime/runtime.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <optional>
#include <vector>

namespace norvik::waveform::test {

// Regional settings with a decimal point ("en") or a decimal comma ("de") for the life of the object.
class RegionalScope {
 public:
  explicit RegionalScope(bool decimalComma) {
    rt::Regional r;  // United States defaults
    if (decimalComma) {
      r.decimal = u',';
      r.thousands = u'.';
      r.list = u';';
    }
    rt::setRegional(r);
  }
  ~RegionalScope() { rt::resetRegional(); }
};

inline QByteArray readAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline void writeAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

template <class T>
void put(QByteArray &b, qsizetype offset, T v) {
  if (b.size() < offset + qsizetype(sizeof v)) b.resize(offset + sizeof v, '\0');
  std::memcpy(b.data() + offset, &v, sizeof v);
}

template <class T>
T get(const QByteArray &b, qsizetype offset) {
  T v{};
  std::memcpy(&v, b.constData() + offset, sizeof v);
  return v;
}

// One waveform block of an instrument file.
struct ScopeBlock {
  int32_t type = 1;
  int32_t count = 1;
  double xincrement = 1e-6;
  double xorigin = -5e-4;
  int32_t xunit = 2;
  int32_t yunit = 1;
  std::vector<float> samples;
  std::optional<int32_t> points;      // default: samples.size()
  std::optional<int32_t> bufferSize;  // default: 4 x samples.size()
};

inline ScopeBlock scopeBlock(std::vector<float> samples) {
  ScopeBlock b;
  b.samples = std::move(samples);
  return b;
}

// The file as the layout table gives it: 12-byte header with the count at offset 8, then the blocks.
inline QByteArray scopeFile(const std::vector<ScopeBlock> &blocks,
                            std::optional<int32_t> count = {}) {
  QByteArray f(12, '\0');
  std::memcpy(f.data(), "AGSF", 4);
  put<int32_t>(f, 8, count.value_or(int32_t(blocks.size())));
  for (const ScopeBlock &bl : blocks) {
    const int32_t bytes = int32_t(bl.samples.size() * 4);
    QByteArray block(152, '\0');
    put<int32_t>(block, 0, 152);
    put<int32_t>(block, 4, bl.type);
    put<int32_t>(block, 12, bl.points.value_or(int32_t(bl.samples.size())));
    put<int32_t>(block, 16, bl.count);
    put<double>(block, 32, bl.xincrement);
    put<double>(block, 40, bl.xorigin);
    put<int32_t>(block, 48, bl.xunit);
    put<int32_t>(block, 52, bl.yunit);
    std::memcpy(block.data() + 56, "label", 5);
    put<int32_t>(block, 148, bl.bufferSize.value_or(bytes));
    f.append(block);
    f.append(reinterpret_cast<const char *>(bl.samples.data()), bytes);
  }
  return f;
}

template <class T>
SampleView view(const std::vector<T> &v) {
  return SampleView(std::span<const T>(v));
}

inline Preamble samplePreamble(double points, double source = 1) {
  return {2, 0, points, 1, 1e-6, -0.0005, 0, 0.01, 0.5, 128, source};
}

}  // namespace norvik::waveform::test
