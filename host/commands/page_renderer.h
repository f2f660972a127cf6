#pragma once
// One page of the print dialog, drawn the same way on the printer and on the preview: a header
// line, each document's picture fitted into its cell, and optional borders. Geometry is in
// inches from the corner of the printable area; w and h reach from there to the right and
// bottom paper edges.
#include <QImage>
#include <QSizeF>
#include <QString>

#include <span>

class QPainter;
class QPrinter;

namespace norvik::hostcmd {

struct PageLayout {
  int perPage = 1;         // 1, 2 or 4 documents a page
  bool portrait = false;   // portrait layouts put two documents one above the other
  bool border = true;      // frame and cell dividers
  bool fitToPage = false;  // stretch each picture to its whole cell
};

// The size (inches) a picture of that shape gets in a cell of W x H: stretched when the shape
// is unknown or fitToPage is set, otherwise the largest size that keeps its shape.
QSizeF fitPicture(QSizeF picture, double W, double H, bool fitToPage);

// The top-left corner and available size (inches) of cell 1..perPage.
QRectF cellRect(const PageLayout &layout, int cell, double w, double h);

// Draws a page. The painter's origin is the corner of the printable area and `dpi` its device
// pixels per inch. pictures: the documents of this page in cell order (null images leave their
// cell empty).
void renderPage(QPainter &painter, double dpi, double w, double h, const PageLayout &layout,
                std::span<const QImage> pictures, const QString &header);

// The page's w and h (inches) of a printer, from its paper and printable area.
QSizeF printerPageSize(const QPrinter &printer);

}  // namespace norvik::hostcmd
