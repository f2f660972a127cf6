#pragma once
// ImageSurface: a PlotSurface drawn into a QImage (32-bit RGB, 96 dots per inch) with QPainter and
// the system's fonts. The painter stays open between calls, so long plots draw quickly; image()
// closes it and hands out the drawing.
//
// A window that shows the drawing derives from it and answers parentSize() and repaint().
#include "host/plotter/engine/plot_surface.h"

#include <QFont>
#include <QImage>
#include <QPen>

#include <memory>
#include <optional>

class QPainter;
class QFontMetricsF;

namespace norvik::plotter {

class ImageSurface : public PlotSurface {
 public:
  // Largest side and area of the image, in pixels.
  static constexpr int kMaxSide = 32767;
  static constexpr qint64 kMaxPixels = qint64(1) << 28;

  explicit ImageSurface(QSize parentSize = QSize(800, 600), QSize size = QSize());
  ~ImageSurface() override;

  QSize size() const override { return img_.size(); }
  void resize(QSize pixels) override;
  QSize parentSize() const override { return parent_; }
  void setParentSize(QSize s) { parent_ = s; }

  void setPicture(const QImage &picture) override;
  // The surface becomes `picture` at its size, as drawing and as background picture, in the
  // picture's own format (a 1-bit raster stays 1-bit); it turns into 32-bit RGB only when
  // something is drawn on it.
  void adoptPicture(const QImage &picture);
  QImage picture() const override;
  void commitPicture() override;
  QImage image() const override;

  void paintRasterRow(int y, const std::uint8_t *bits, int count) override;
  // Takes the raster as the drawing, still 1-bit (a page-sized raster at 32 bits a pixel would
  // take 170 MB): it turns into 32-bit RGB only when something is drawn on it. Resizes through
  // resize(), so that a surface shown in a window sizes the window too.
  bool paintRaster(const QImage &mono) override;

 protected:
  void drawLineUser(QPointF from, QPointF to, OleColor color) override;
  void drawPointUser(QPointF at, OleColor color) override;
  void drawTextUser(QPointF topLeft, const QString &text, OleColor color) override;
  double textWidthPixels(const QString &text) const override;
  double textHeightPixels(const QString &text) const override;
  void fontChanged() override;
  void clearSurface() override;

 private:
  QPainter *painter();
  // The drawing as 32-bit RGB, converted from an adopted picture of another format.
  void ensureRgb();
  void endPainting() const;
  void applyPen(OleColor color, bool point);
  const QFontMetricsF &metrics() const;
  QFont currentFont() const;

  void markDrawn() {
    drawnSinceCommit_ = true;
    plain_ = false;
  }

  QSize parent_;
  QImage img_;
  // The background picture. A picture that is one colour all over (a drawing committed before
  // anything was drawn on it) is kept as that colour and size only: sharing the drawing with the
  // picture would make the next stroke copy the whole image.
  QImage pic_;
  std::optional<OleColor> picFill_;
  QSize picFillSize_;
  // The image is one colour all over (plainColor_): nothing drawn since it was cleared.
  bool plain_ = false;
  OleColor plainColor_ = 0;
  mutable std::unique_ptr<QPainter> painter_;
  // What the open painter was last given, so that unchanged pens are not set again.
  bool penValid_ = false;
  OleColor penColor_ = 0;
  int penWidth_ = 0, penStyle_ = 0, penMode_ = 0;
  bool penPoint_ = false;
  bool fontSet_ = false;
  bool drawnSinceCommit_ = true;
  mutable std::unique_ptr<QFontMetricsF> fm_;
};

}  // namespace norvik::plotter
