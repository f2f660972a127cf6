// PCL raster dumps from an instrument: decoded, then painted shrunk into a small box. The same
// dump cut short at a few places must either say it was cut or decode to the rows of the whole
// dump: a cut never passes for a whole dump.
#include "fuzz/plotter/fuzz_app.h"
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/pcl_to_bmp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace norvik::plotter;

namespace {

// The rows a raster may have here. The decoder sets aside room for every row its limits allow
// before the first row (at the 6,600-row default, 5 MB a decode, which AddressSanitizer maps,
// poisons and quarantines afresh each time); the rows' count is only a counter to the parse, and
// a declared or decoded height above the limit still takes the limit's path. Rows keep their
// full default width.
constexpr std::int32_t kMaxRows = 120;

struct Outcome {
  QByteArray raster;
  qint64 width = 0, height = 0;
  PclDataEnd end = PclDataEnd::Stopped;
  bool reported = false;
};

Outcome decode(clsPclToBMP &decoder, const QByteArray &data) {
  bool reported = false;
  decoder.setErrorReporter([&](const QString &) { reported = true; });
  decoder.setMaxHeight(kMaxRows);
  decoder.setPclData(data);
  decoder.pclToRaster();
  const qint64 w = decoder.rasterWidth(), h = decoder.rasterHeight();
  if (decoder.rasterData().size() != w * h) __builtin_trap();  // rows at a fixed stride, always
  // A cut is always reported, and names a row that lost bytes.
  if (decoder.isDataCut() && !reported) __builtin_trap();
  const PclRowFault &f = decoder.rowFault();
  if (decoder.dataEnd() == PclDataEnd::CutInRow &&
      (f.row < 1 || f.row > h || f.held < 0 || f.held >= f.declared))
    __builtin_trap();
  if (decoder.dataEnd() == PclDataEnd::RowMisfit && (f.row < 1 || f.row > h)) __builtin_trap();
  return {decoder.rasterData(), w, h, decoder.dataEnd(), reported};
}

// Row y of a raster, as wide as `width` (zero past the raster's own width).
QByteArray rowOf(const Outcome &o, qint64 y, qint64 width) {
  QByteArray r = o.raster.mid(qsizetype(y * o.width), qsizetype(std::min(o.width, width)));
  r.append(QByteArray(qsizetype(width - r.size()), '\0'));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  startFuzzApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const QByteArray pcl(reinterpret_cast<const char *>(data), qsizetype(size));
  clsPclToBMP decoder;
  const Outcome whole = decode(decoder, pcl);

  // Cut at three places the input chooses: a prefix that does not say it was cut holds rows that
  // the whole dump holds too, each as wide as there.
  std::uint32_t pick = size ? data[size - 1] * 2654435761u + std::uint32_t(size) : 0;
  for (int k = 0; k < 3 && size > 1; ++k, pick = pick * 1664525u + 1013904223u) {
    clsPclToBMP cut;
    const Outcome part = decode(cut, pcl.left(qsizetype(pick % size)));
    if (part.end >= PclDataEnd::CutInCommand) continue;
    if (part.height > whole.height || part.width > whole.width) __builtin_trap();
    for (qint64 y = 0; y < part.height; ++y)
      if (rowOf(part, y, whole.width) != rowOf(whole, y, whole.width)) __builtin_trap();
  }

  // The whole dump's raster, painted shrunk.
  decoder.setErrorReporter([](const QString &) {});
  ImageSurface box(QSize(64, 64), QSize(64, 64));
  decoder.setIsPBoxScaled(true);
  decoder.setPictureBox(&box);
  decoder.fillPictureBox();
  return 0;
}
