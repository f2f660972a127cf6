#include "host/plotter/engine/image_surface.h"

#include "host/plotter/engine/plotter_error.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>

namespace norvik::plotter {

namespace {

constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch

QImage newImage(QSize s, OleColor back) {
  if (s.isEmpty()) return QImage();
  QImage img(s, QImage::Format_RGB32);
  if (img.isNull()) raise(rterr::kOutOfMemory);
  img.setDotsPerMeterX(kDotsPerMeter96);
  img.setDotsPerMeterY(kDotsPerMeter96);
  img.fill(toQColor(back));
  return img;
}

// A one-pixel device at 96 dots per inch for font metrics, so that text sizes do not depend on
// the image (which may be empty).
const QImage &metricsDevice() {
  static const QImage dev = [] {
    QImage d(1, 1, QImage::Format_RGB32);
    d.setDotsPerMeterX(kDotsPerMeter96);
    d.setDotsPerMeterY(kDotsPerMeter96);
    return d;
  }();
  return dev;
}

// Cuts the line a-b to the rectangle r (Liang-Barsky); false when nothing of it is inside.
bool clipLine(QPointF &a, QPointF &b, const QRectF &r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  const QPointF a0 = a;
  if (t1 < 1) b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
  if (t0 > 0) a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
  return true;
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The first bit at or after `x` (counted from the top bit of the first byte) that is set, or clear
// when `set` is false; `total` when there is none.
int nextRunBit(const std::uint8_t *bits, int x, int total, bool set) {
  while (x < total) {
    const int byte = x >> 3;
    const auto v = std::uint8_t((set ? bits[byte] : ~bits[byte]) << (x & 7));
    if (v) return std::min(total, x + std::countl_zero(v));
    x = (byte + 1) * 8;
  }
  return total;
}

// The first bit of the run of set bits that holds bit `x`, not before `floor`.
int runStart(const std::uint8_t *bits, int x, int floor) {
  while (x > floor) {
    const int prev = x - 1;
    // The bits of prev's byte up to prev, prev lowest.
    const unsigned v = unsigned(bits[prev >> 3]) >> (7 - (prev & 7));
    const int ones = std::countr_one(v);
    if (ones <= (prev & 7)) return std::max(floor, x - ones);
    x -= ones;
  }
  return floor;
}

}  // namespace

ImageSurface::ImageSurface(QSize parentSize, QSize size) : parent_(parentSize) {
  if (!size.isEmpty()) resize(size);
}

ImageSurface::~ImageSurface() { endPainting(); }

void ImageSurface::ensureRgb() {
  if (img_.isNull() || img_.format() == QImage::Format_RGB32) return;
  endPainting();
  QImage rgb = img_.convertToFormat(QImage::Format_RGB32);
  if (rgb.isNull()) raise(rterr::kOutOfMemory);
  rgb.setDotsPerMeterX(kDotsPerMeter96);
  rgb.setDotsPerMeterY(kDotsPerMeter96);
  img_ = rgb;
}

void ImageSurface::adoptPicture(const QImage &picture) {
  const QSize s = picture.size();
  if (s.width() > kMaxSide || s.height() > kMaxSide || qint64(s.width()) * s.height() > kMaxPixels)
    raise(rterr::kInvalidPropertyValue);
  endPainting();
  img_ = picture;
  pic_ = picture;
  picFill_.reset();
  plain_ = false;
  drawnSinceCommit_ = false;
}

QPainter *ImageSurface::painter() {
  if (img_.isNull()) return nullptr;
  if (!painter_) {
    ensureRgb();
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&img_)) {
      painter_.reset();
      return nullptr;
    }
    painter_->setRenderHint(QPainter::Antialiasing, false);
    penValid_ = false;
    fontSet_ = false;
  }
  markDrawn();
  return painter_.get();
}

void ImageSurface::endPainting() const {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

void ImageSurface::resize(QSize s) {
  if (s.width() < 0 || s.height() < 0 || s.width() > kMaxSide || s.height() > kMaxSide ||
      qint64(s.width()) * s.height() > kMaxPixels)
    raise(rterr::kInvalidPropertyValue);
  if (s == img_.size()) return;
  endPainting();
  QImage next = newImage(s, backColor());
  // A plain image of the background colour stays plain when it grows or shrinks.
  const bool plain = img_.isNull() || (plain_ && plainColor_ == backColor());
  if (!next.isNull() && !img_.isNull() && !plain) {
    QPainter p(&next);
    p.drawImage(0, 0, img_);
  }
  img_ = next;
  drawnSinceCommit_ = true;
  plain_ = plain;
  plainColor_ = backColor();
}

void ImageSurface::setPicture(const QImage &picture) {
  pic_ = picture;
  picFill_.reset();
  clearSurface();
}

QImage ImageSurface::picture() const {
  if (picFill_) return newImage(picFillSize_, *picFill_);
  return pic_;
}

void ImageSurface::commitPicture() {
  const QSize picSize = picFill_ ? picFillSize_ : pic_.size();
  if (!drawnSinceCommit_ && picSize == img_.size()) return;
  endPainting();
  if (plain_) {
    pic_ = QImage();
    picFill_ = plainColor_;
    picFillSize_ = img_.size();
  } else {
    pic_ = img_;
    picFill_.reset();
  }
  drawnSinceCommit_ = false;
}

QImage ImageSurface::image() const {
  endPainting();
  return img_;
}

void ImageSurface::clearSurface() {
  if (img_.isNull()) return;
  endPainting();
  drawnSinceCommit_ = true;
  // The colour the picture leaves everywhere, when it does.
  std::optional<OleColor> uniform;
  if (pic_.isNull() && !picFill_)
    uniform = backColor();
  else if (picFill_ && picFillSize_.width() >= img_.width() &&
           picFillSize_.height() >= img_.height())
    uniform = *picFill_;
  if (uniform && plain_ && plainColor_ == *uniform) return;  // already so: nothing to redo
  if (img_.format() != QImage::Format_RGB32)
    img_ = newImage(img_.size(), backColor());
  else
    img_.fill(toQColor(backColor()));
  if (picFill_) {
    const QRect area = QRect(QPoint(0, 0), picFillSize_).intersected(img_.rect());
    if (!area.isEmpty() && *picFill_ != backColor()) {
      QPainter p(&img_);
      p.fillRect(area, toQColor(*picFill_));
    }
  } else if (!pic_.isNull()) {
    QPainter p(&img_);
    p.drawImage(0, 0, pic_);
  }
  plain_ = bool(uniform);
  plainColor_ = uniform.value_or(0);
}

void ImageSurface::applyPen(OleColor color, bool point) {
  const int width = drawWidth();
  const int style = drawStyle();
  const int mode = drawMode();
  if (penValid_ && penColor_ == color && penWidth_ == width && penStyle_ == style &&
      penMode_ == mode && penPoint_ == point)
    return;
  QPen pen(toQColor(color));
  pen.setWidth(width <= 1 ? 0 : width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  if (!point) {
    switch (style) {
      case Dash:
        pen.setDashPattern({18, 6});
        break;
      case Dot:
        pen.setDashPattern({3, 3});
        break;
      case DashDot:
        pen.setDashPattern({9, 6, 3, 6});
        break;
      case DashDotDot:
        pen.setDashPattern({9, 3, 3, 3, 3, 3});
        break;
      default:
        break;
    }
  }
  painter_->setPen(pen);
  painter_->setCompositionMode(mode == XorPen ? QPainter::RasterOp_SourceXorDestination
                                              : QPainter::CompositionMode_SourceOver);
  penValid_ = true;
  penColor_ = color;
  penWidth_ = width;
  penStyle_ = style;
  penMode_ = mode;
  penPoint_ = point;
}

void ImageSurface::drawLineUser(QPointF from, QPointF to, OleColor color) {
  if (drawStyle() == Invisible) return;
  QPointF a = toDevice(from), b = toDevice(to);
  if (!finite(a) || !finite(b)) return;
  const double margin = 64.0 + drawWidth();
  const QRectF bounds(-margin, -margin, img_.width() + 2 * margin, img_.height() + 2 * margin);
  if (!bounds.contains(a) || !bounds.contains(b)) {
    if (!clipLine(a, b, bounds)) return;
  }
  QPainter *p = painter();
  if (!p) return;
  applyPen(color, false);
  p->drawLine(QLineF(a, b));
}

void ImageSurface::drawPointUser(QPointF at, OleColor color) {
  if (drawStyle() == Invisible) return;
  const QPointF d = toDevice(at);
  const double margin = 1.0 + drawWidth();
  if (!finite(d) || d.x() < -margin || d.y() < -margin || d.x() > img_.width() + margin ||
      d.y() > img_.height() + margin)
    return;
  QPainter *p = painter();
  if (!p) return;
  applyPen(color, true);
  p->drawPoint(d);
}

QFont ImageSurface::currentFont() const {
  QFont f(fontName());
  f.setPointSizeF(fontSize());
  f.setBold(fontBold());
  return f;
}

const QFontMetricsF &ImageSurface::metrics() const {
  if (!fm_) fm_ = std::make_unique<QFontMetricsF>(currentFont(), &metricsDevice());
  return *fm_;
}

void ImageSurface::fontChanged() {
  fm_.reset();
  fontSet_ = false;
}

void ImageSurface::drawTextUser(QPointF topLeft, const QString &text, OleColor color) {
  const QPointF d = toDevice(topLeft);
  if (!finite(d) || std::fabs(d.x()) > 1e6 || std::fabs(d.y()) > 1e6) return;
  QPainter *p = painter();
  if (!p) return;
  if (!fontSet_) {
    p->setFont(currentFont());
    fontSet_ = true;
  }
  applyPen(color, true);
  p->drawText(QPointF(d.x(), d.y() + metrics().ascent()), text);
}

double ImageSurface::textWidthPixels(const QString &text) const {
  return metrics().horizontalAdvance(text);
}

double ImageSurface::textHeightPixels(const QString &) const { return metrics().height(); }

bool ImageSurface::paintRaster(const QImage &mono) {
  const QSize size = mono.size();
  const bool white = img_.isNull() ? backColor() == 0xFFFFFF
                                   : plain_ && plainColor_ == 0xFFFFFF && backColor() == 0xFFFFFF;
  if (!white || drawMode() != CopyPen || foreColor() != 0 || mono.format() != QImage::Format_Mono ||
      mono.colorCount() != 2 || mono.color(0) != qRgb(255, 255, 255) ||
      mono.color(1) != qRgb(0, 0, 0) || size.isEmpty() || size.width() > kMaxSide ||
      size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)
    return false;
  endPainting();
  QImage raster = mono;
  raster.setDotsPerMeterX(kDotsPerMeter96);
  raster.setDotsPerMeterY(kDotsPerMeter96);
  img_ = raster;
  markDrawn();
  resize(size);  // already that size: a window showing the surface follows it
  return true;
}

void ImageSurface::paintRasterRow(int y, const std::uint8_t *bits, int count) {
  if (img_.isNull() || count <= 0) return;
  const SurfaceScale s = scale();
  const bool identity =
      s.mode == ScaleMode::Pixel ||
      (s.left == 0 && s.top == 0 && s.width == img_.width() && s.height == img_.height());
  const QRgb rgb = toQColor(foreColor()).rgb();
  if (identity && drawMode() == CopyPen) {
    if (y < 0 || y >= img_.height()) return;
    endPainting();
    ensureRgb();
    markDrawn();
    auto *line = reinterpret_cast<QRgb *>(img_.scanLine(y));
    const int w = img_.width();
    const int n = std::min(count, (w + 7) / 8);
    for (int c = 0; c < n; ++c) {
      const std::uint8_t b = bits[c];
      if (b == 0) continue;
      const int x0 = c * 8;
      if (b == 0xFF && x0 + 8 <= w) {
        for (int k = 0; k < 8; ++k) line[x0 + k] = rgb;
        continue;
      }
      for (int k = 0; k < 8; ++k)
        if ((b & (0x80u >> k)) && x0 + k < w) line[x0 + k] = rgb;
    }
    return;
  }
  // Scaled: each run of black pixels becomes the device rectangle it covers, written straight
  // into the image (as QPainter would fill it: copied, or XORed in the XOR mode). A full-page
  // raster has millions of runs, too many for one painter call each. The rectangle is the one
  // toDevice() and QRectF give: its edges (floor of the nearer side, at least one pixel, the
  // width rounded up) come out the same, computed once per row for y.
  const int w = img_.width(), h = img_.height();
  const bool user = s.mode == ScaleMode::User;
  // One side of a device rectangle from device coordinates d0..d1: [first, last) in pixels,
  // clipped to 0..size, empty (first >= last) when outside or not finite. Returns the far edge
  // before clipping (NaN when not finite).
  auto span = [](double d0, double d1, int size, int &first, int &last) {
    first = last = 0;
    if (!std::isfinite(d0) || !std::isfinite(d1)) return std::nan("");
    double extent = d1 - d0;
    if (extent < 0) {
      d0 += extent;
      extent = -extent;
    }
    if (extent < 1) extent = 1;
    const double lo = std::floor(d0), hi = lo + std::ceil(extent);
    if (lo >= size || hi <= 0) return hi;
    first = int(std::max(lo, 0.0));
    last = int(std::min(hi, double(size)));
    return hi;
  };
  int top, bottom;
  if (user)
    span((y - s.top) * h / s.height, (y + 1 - s.top) * h / s.height, h, top, bottom);
  else
    span(y, y + 1, h, top, bottom);
  if (top >= bottom) return;
  endPainting();
  ensureRgb();
  markDrawn();
  const bool xorMode = drawMode() == XorPen;
  const QRgb fill = xorMode ? (rgb & 0x00FFFFFFu) : rgb;
  const int bitsTotal = count * 8;
  auto deviceX = [&](int u) { return (u - s.left) * w / s.width; };
  // Copying left to right, a run that ends where the previous run's rectangle reaches (less a
  // rounding margin) lands inside that rectangle: its rectangle starts no further left and reaches
  // less than a pixel past its end. Such runs are skipped, which leaves a box much narrower than
  // the raster with about one run per pixel to paint.
  const bool skipCovered = !xorMode && user && s.width > 0;
  for (int x = nextRunBit(bits, 0, bitsTotal, true); x < bitsTotal;) {
    const int end = nextRunBit(bits, x, bitsTotal, false);
    int left, right;
    const double reach =
        user ? span(deviceX(x), deviceX(end), w, left, right) : span(x, end, w, left, right);
    for (int row = top; left < right && row < bottom; ++row) {
      auto *line = reinterpret_cast<QRgb *>(img_.scanLine(row));
      if (xorMode)
        for (int c = left; c < right; ++c) line[c] ^= fill;
      else
        std::fill(line + left, line + right, fill);
    }
    int next = end;
    if (skipCovered && std::isfinite(reach) && end < bitsTotal) {
      const double limit = reach - 1.0 / 1024;
      // The last raster column whose runs end inside: estimated, then settled exactly.
      int covered =
          int(std::clamp(std::floor(limit * s.width / w + s.left), double(end), double(bitsTotal)));
      while (covered < bitsTotal && deviceX(covered + 1) <= limit) ++covered;
      while (covered > end && deviceX(covered) > limit) --covered;
      if (covered > end)
        next = covered < bitsTotal && (bits[covered >> 3] & (0x80u >> (covered & 7)))
                   ? runStart(bits, covered, end)
                   : covered;
    }
    x = nextRunBit(bits, next, bitsTotal, true);
  }
}

}  // namespace norvik::plotter
