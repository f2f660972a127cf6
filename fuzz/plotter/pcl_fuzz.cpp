// PCL raster dumps from an instrument: decoded, then painted shrunk into a small box.
#include "fuzz/plotter/fuzz_app.h"
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/pcl_to_bmp.h"

#include <cstddef>
#include <cstdint>

using namespace norvik::plotter;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  startFuzzApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  clsPclToBMP decoder;
  decoder.setErrorReporter([](const QString &) {});
  decoder.setPclData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  decoder.PCLtoRaster();
  const qint64 expected = qint64(decoder.rasterWidth()) * decoder.rasterHeight();
  if (decoder.rasterData().size() != expected) __builtin_trap();  // rows at a fixed stride, always

  ImageSurface box(QSize(64, 64), QSize(64, 64));
  decoder.setIsPBoxScaled(true);
  decoder.setPictureBox(&box);
  decoder.fillPictureBox();
  return 0;
}
