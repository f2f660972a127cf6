/*
 * Lays out one sheet in inches and turns inches into device pixels only while drawing, so the same
 * geometry serves different resolutions. renderPage writes the header, asks cellRect for each
 * picture's place and fitPicture for its size, then draws the frame and dividers last, over the
 * pictures. The border code repeats cellRect's fractions 0.05, 0.5 and 0.95, so the two must
 * change together.
 */
#include "host/commands/page_renderer.h"

#include "host/plotter/engine/pcl_to_bmp.h"

#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace norvik::hostcmd {

// The width limits when the picture is flatter than the cell. In a 4 x 4 cell, 800 x 600 has a =
// 0.75 and 0.25 > 0.1875, giving 4 x 3, while 600 x 800 gives 3 x 4.
QSizeF fitPicture(QSizeF picture, double W, double H, bool fitToPage) {
  if (picture.width() <= 0 || picture.height() <= 0 || W <= 0 || H <= 0) return {W, H};
  const double a = picture.height() / picture.width();
  if (a == 0 || fitToPage || !std::isfinite(a)) return {W, H};
  if (1.0 / W > a / H) return {W, a * W};
  return {H / a, H};
}

// Cells count from 1, across and then down. 0.45 spans from a 0.05 margin to the middle, so
// neighbouring cells meet at 0.5.
QRectF cellRect(const PageLayout &layout, int cell, double w, double h) {
  const double x1 = 0.05 * w, y1 = 0.05 * h, x2 = 0.5 * w, y2 = 0.5 * h;
  switch (layout.perPage) {
    case 2:
      if (layout.portrait) return QRectF(x1, cell == 2 ? y2 : y1, 0.9 * w, 0.45 * h);
      return QRectF(cell == 2 ? x2 : x1, y1, 0.45 * w, 0.9 * h);
    case 4:
      return QRectF((cell == 2 || cell == 4) ? x2 : x1, cell >= 3 ? y2 : y1, 0.45 * w, 0.45 * h);
    default:
      return QRectF(x1, y1, 0.9 * w, 0.9 * h);
  }
}

void renderPage(QPainter &painter, double dpi, double w, double h, const PageLayout &layout,
                std::span<const QImage> pictures, const QString &header) {
  auto px = [dpi](double inches) { return inches * dpi; };
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Header line; its top at 0.15 inch.
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(10);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetricsF fm(font, painter.device());
  painter.drawText(QPointF(px(0.05 * w), px(0.15) + fm.ascent()), header);

  for (size_t i = 0; i < pictures.size() && int(i) < layout.perPage; ++i) {
    const QImage &picture = pictures[i];
    // The index still advances, so later pictures keep their own cells.
    if (picture.isNull()) continue;
    const QRectF cell = cellRect(layout, int(i) + 1, w, h);
    const QSizeF size =
        fitPicture(QSizeF(picture.size()), cell.width(), cell.height(), layout.fitToPage);
    plotter::drawPictureSmooth(
        painter, QRectF(px(cell.left()), px(cell.top()), px(size.width()), px(size.height())),
        picture);
  }

  if (layout.border) {
    // Width 0 makes a cosmetic pen, one device pixel wide at any dpi.
    painter.setPen(QPen(Qt::black, 0));
    auto line = [&](double ax, double ay, double bx, double by) {
      painter.drawLine(QPointF(px(ax), px(ay)), QPointF(px(bx), px(by)));
    };
    line(0.05 * w, 0.05 * h, 0.95 * w, 0.05 * h);
    line(0.05 * w, 0.95 * h, 0.95 * w, 0.95 * h);
    line(0.05 * w, 0.05 * h, 0.05 * w, 0.95 * h);
    line(0.95 * w, 0.05 * h, 0.95 * w, 0.95 * h);
    const bool horizontal = layout.perPage == 4 || (layout.perPage == 2 && layout.portrait);
    const bool vertical = layout.perPage == 4 || (layout.perPage == 2 && !layout.portrait);
    if (horizontal) line(0.05 * w, 0.5 * h, 0.95 * w, 0.5 * h);
    if (vertical) line(0.5 * w, 0.05 * h, 0.5 * w, 0.95 * h);
  }
  painter.restore();
}

// Only the left and top margins come off: paper 8.5 wide with printing from 0.25 gives 8.25.
QSizeF printerPageSize(const QPrinter &printer) {
  const QPageLayout pl = printer.pageLayout();
  const QRectF paper = pl.fullRect(QPageLayout::Inch);
  const QRectF paint = pl.paintRect(QPageLayout::Inch);
  return {paper.width() - paint.left(), paper.height() - paint.top()};
}

}  // namespace norvik::hostcmd
