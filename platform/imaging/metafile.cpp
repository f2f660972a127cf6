#include "platform/imaging/metafile.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>
// The layout of the drawing libwmf hands over (its own copy of gd), to free it.
#include <libwmf/gd/gd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace norvik::imaging {

namespace {

constexpr double kDotsPerInch = 96;
constexpr unsigned kMaxSide = 8192;

quint16 word(QByteArrayView b, qsizetype at) {
  return quint16(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// The libwmf session of one reading, closed and destroyed whatever happens. The drawing it
// made belongs to the caller, and libwmf exports no function to free it: its true-colour pixels
// are one block behind the first row pointer.
class Player {
 public:
  ~Player() {
    if (auto *im = static_cast<gdImagePtr>(image_)) {
      std::free(im->polyInts);
      std::free(im->style);
      if (im->tpixels) std::free(im->tpixels[0]);
      std::free(im->tpixels);
      std::free(im);
    }
    if (!api_) return;
    if (open_) wmf_mem_close(api_);
    wmf_api_destroy(api_);
  }
  wmfAPI *api_ = nullptr;
  bool open_ = false;
  void *image_ = nullptr;
};

QString errorText(wmf_error_t e) {
  switch (e) {
    case wmf_E_InsMem:
      return QStringLiteral("There is not enough memory to draw the metafile.");
    case wmf_E_BadFile:
    case wmf_E_BadFormat:
    case wmf_E_EOF:
      return QStringLiteral("The metafile is damaged or incomplete.");
    default:
      return QStringLiteral("The metafile cannot be drawn (libwmf error %1).").arg(int(e));
  }
}

}  // namespace

bool isMetafile(QByteArrayView b) {
  if (b.size() >= 4 && uint8_t(b[0]) == 0xD7 && uint8_t(b[1]) == 0xCD && uint8_t(b[2]) == 0xC6 &&
      uint8_t(b[3]) == 0x9A)
    return true;
  // Type 1 (memory) or 2 (disk), a header of 9 words, version 0x0100 or 0x0300.
  return b.size() >= 18 && (word(b, 0) == 1 || word(b, 0) == 2) && word(b, 2) == 9 &&
         (word(b, 4) == 0x0100 || word(b, 4) == 0x0300);
}

QImage readMetafile(const QByteArray &bytes, QString *error) {
  const auto fail = [error](const QString &why) {
    if (error) *error = why;
    return QImage();
  };
  if (!isMetafile(bytes)) return fail(QStringLiteral("The file is no Windows metafile."));

  Player p;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_gd_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmf_error_t e = wmf_api_create(&p.api_, flags, &options);
  if (e != wmf_E_None) {
    // wmf_api_create leaves nothing to destroy when it fails.
    p.api_ = nullptr;
    return fail(errorText(e));
  }
  // libwmf reads from the buffer without writing to it.
  QByteArray data = bytes;
  e = wmf_mem_open(p.api_, reinterpret_cast<unsigned char *>(data.data()), long(data.size()));
  if (e != wmf_E_None) return fail(errorText(e));
  p.open_ = true;

  wmfD_Rect bbox;
  e = wmf_scan(p.api_, 0, &bbox);
  if (e != wmf_E_None) return fail(errorText(e));
  unsigned width = 0, height = 0;
  e = wmf_display_size(p.api_, &width, &height, kDotsPerInch, kDotsPerInch);
  if (e != wmf_E_None) return fail(errorText(e));
  if (width == 0 || height == 0) return fail(QStringLiteral("The metafile has no size."));
  if (width > kMaxSide || height > kMaxSide) {
    const double shrink = double(kMaxSide) / double(std::max(width, height));
    e = wmf_display_size(p.api_, &width, &height, kDotsPerInch * shrink, kDotsPerInch * shrink);
    if (e != wmf_E_None) return fail(errorText(e));
    width = std::clamp(width, 1u, kMaxSide);
    height = std::clamp(height, 1u, kMaxSide);
  }

  wmf_gd_t *gd = WMF_GD_GetData(p.api_);
  gd->type = wmf_gd_image;
  gd->bbox = bbox;
  gd->width = width;
  gd->height = height;
  e = wmf_play(p.api_, 0, &bbox);
  p.image_ = gd->gd_image;
  if (e != wmf_E_None) return fail(errorText(e));
  const auto *image = static_cast<gdImagePtr>(gd->gd_image);
  if (image && !image->trueColor) return fail(QStringLiteral("The metafile drew no picture."));
  const int *pixels = image ? wmf_gd_image_pixels(gd->gd_image) : nullptr;
  if (!pixels) return fail(QStringLiteral("The metafile drew no picture."));

  // The drawing's pixels are 0xAARRGGBB with a 7-bit transparency (0 opaque, 127 clear): laid
  // on white, as the document shows every picture.
  QImage out(int(width), int(height), QImage::Format_RGB32);
  if (out.isNull()) return fail(errorText(wmf_E_InsMem));
  for (unsigned y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(int(y)));
    for (unsigned x = 0; x < width; ++x) {
      const unsigned px = unsigned(pixels[size_t(y) * width + x]);
      const unsigned clear = std::min(127u, (px >> 24) & 0x7F);
      const auto mix = [clear](unsigned c) { return (c * (127 - clear) + 255 * clear) / 127; };
      line[x] = qRgb(int(mix((px >> 16) & 0xFF)), int(mix((px >> 8) & 0xFF)), int(mix(px & 0xFF)));
    }
  }
  return out;
}

}  // namespace norvik::imaging
