#pragma once
// PlotSurface: the drawing surface the plotter emulator and the PCL painter draw on, in the manner
// of a picture box: a persistent image with a background picture, a user coordinate scale, a
// current point, pen state (colour, width, style, mode) and a font.
//
// Coordinates given to the drawing calls are user units of the current scale. In pixel mode one
// unit is one pixel from the top-left corner; in user mode (scaleLeft, scaleTop) is the top-left
// corner and scaleWidth/scaleHeight the extent of the surface (a negative height makes y grow
// upwards). Text sizes come back in user units and keep the scale's sign.
//
// Two implementations: ImageSurface (a QImage drawn with QPainter and real fonts) and
// RecordingSurface (records every operation, fixed text metrics, for tests).
//
// lifeToken() lets an owner of a raw pointer see that the surface is gone.
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace norvik::plotter {

// Colours as 0x00BBGGRR.
using OleColor = std::uint32_t;
QColor toQColor(OleColor c);
OleColor fromQColor(const QColor &c);

enum class ScaleMode { Pixel, User };

// Line styles (line type of a pen).
enum DrawStyle : int {
  Solid = 0,
  Dash = 1,
  Dot = 2,
  DashDot = 3,
  DashDotDot = 4,
  Invisible = 5,
  InsideSolid = 6
};
// Drawing modes used here: XOR with the picture (rubber bands) and plain copy.
enum DrawMode : int { XorPen = 7, CopyPen = 13 };

struct SurfaceScale {
  ScaleMode mode = ScaleMode::Pixel;
  double left = 0, top = 0, width = 0, height = 0;
};

class PlotSurface {
 public:
  virtual ~PlotSurface();
  PlotSurface(const PlotSurface &) = delete;
  PlotSurface &operator=(const PlotSurface &) = delete;

  // ----- size, in pixels ----------------------------------------------------------------------
  virtual QSize size() const = 0;
  // Resizes the surface; the drawing is kept at the top-left, new parts show the background.
  // Throws PlotterError (invalid property value) for a negative or unreasonably large size.
  virtual void resize(QSize pixels) = 0;
  // Inner size of the window the surface is fitted into.
  virtual QSize parentSize() const = 0;
  // A printer page is not fitted to a window.
  virtual bool isPrinter() const { return false; }

  // ----- scale --------------------------------------------------------------------------------
  ScaleMode scaleMode() const { return scale_.mode; }
  void setScaleMode(ScaleMode m);
  double scaleLeft() const;
  double scaleTop() const;
  double scaleWidth() const;
  double scaleHeight() const;
  // Each switches to user mode; a zero or non-finite extent is refused (invalid property value).
  void setScaleLeft(double v);
  void setScaleTop(double v);
  void setScaleWidth(double v);
  void setScaleHeight(double v);
  SurfaceScale scale() const { return scale_; }
  void setScale(const SurfaceScale &s) { scale_ = s; }

  // User units to device pixels (x to the right, y downwards).
  QPointF toDevice(double x, double y) const;
  QPointF toDevice(QPointF p) const { return toDevice(p.x(), p.y()); }
  // Device pixels to user units (mouse positions).
  QPointF toUser(QPointF device) const;
  // Signed user units per pixel along x and y.
  double unitsPerPixelX() const;
  double unitsPerPixelY() const;

  // ----- current point (user units) ---------------------------------------------------------
  // Positions are single-precision numbers: a position beyond that range throws PlotterError
  // (overflow) and leaves the current point as it was. So do lineTo and pset.
  double currentX() const { return cur_.x(); }
  double currentY() const { return cur_.y(); }
  QPointF currentPoint() const { return cur_; }
  void setCurrentX(double x);
  void setCurrentY(double y);
  void moveTo(double x, double y);

  // ----- pen and colours ------------------------------------------------------------------------
  OleColor foreColor() const { return fore_; }
  void setForeColor(OleColor c) { fore_ = c; }
  OleColor backColor() const { return back_; }
  void setBackColor(OleColor c) { back_ = c; }
  int drawWidth() const { return drawWidth_; }
  void setDrawWidth(int w);  // 1 to 32767 pixels
  int drawStyle() const { return drawStyle_; }
  void setDrawStyle(int s);  // 0 to 6
  int drawMode() const { return drawMode_; }
  void setDrawMode(int m);  // 1 to 16; 7 (XOR) and 13 (copy) are drawn as such, others as copy

  // ----- font ---------------------------------------------------------------------------------
  QString fontName() const { return fontName_; }
  void setFontName(const QString &name);
  double fontSize() const { return fontSize_; }
  void setFontSize(double points);  // above 0, at most 2048
  bool fontBold() const { return bold_; }
  void setFontBold(bool b);

  // ----- drawing ------------------------------------------------------------------------------
  // A line from the current point to (x, y); the current point moves there.
  void lineTo(double x, double y, OleColor color);
  void lineTo(double x, double y) { lineTo(x, y, fore_); }
  // One point; the current point moves there.
  void pset(double x, double y, OleColor color);
  void pset(double x, double y) { pset(x, y, fore_); }
  // Text with its top-left corner at the current point, in the fore colour; the current x moves
  // past it.
  void print(const QString &text);
  double textWidth(const QString &text) const;
  double textHeight(const QString &text) const;

  // Clears to the background colour and the background picture; the current point goes to 0, 0.
  void cls();
  // The background picture (shown by cls); setting one redraws the surface from it.
  virtual void setPicture(const QImage &picture) = 0;
  virtual QImage picture() const = 0;
  // Makes the current drawing the background picture.
  virtual void commitPicture() = 0;
  // The current drawing.
  virtual QImage image() const = 0;
  // Asks the window showing the surface to repaint.
  virtual void repaint() {}

  // Paints one row of a 1-bit raster (1 = black, most significant bit leftmost) at raster row y,
  // byte c covering x = 8c to 8c + 7 in user units, in the fore colour; 0 bits are left alone.
  virtual void paintRasterRow(int y, const std::uint8_t *bits, int count);
  // Becomes a whole 1-bit raster (0 white, 1 black) at the raster's own size in one step: what
  // resizing a surface cleared to white and painting the raster's rows into it in black would
  // give. Returns false, changing nothing, when the surface is not cleared to white or does not
  // copy black; the caller then resizes and paints row by row.
  virtual bool paintRaster(const QImage &mono) { return (void)mono, false; }

  std::weak_ptr<const int> lifeToken() const { return life_; }

 protected:
  PlotSurface();

  virtual void drawLineUser(QPointF from, QPointF to, OleColor color) = 0;
  virtual void drawPointUser(QPointF at, OleColor color) = 0;
  virtual void drawTextUser(QPointF topLeft, const QString &text, OleColor color) = 0;
  virtual double textWidthPixels(const QString &text) const = 0;
  virtual double textHeightPixels(const QString &text) const = 0;
  virtual void fontChanged() {}
  virtual void clearSurface() = 0;

 private:
  std::shared_ptr<const int> life_;
  SurfaceScale scale_;
  QPointF cur_;
  OleColor fore_ = 0;
  OleColor back_ = 0xFFFFFF;
  int drawWidth_ = 1;
  int drawStyle_ = Solid;
  int drawMode_ = CopyPen;
  QString fontName_ = QStringLiteral("MS Sans Serif");
  double fontSize_ = 8.25;
  bool bold_ = false;
};

}  // namespace norvik::plotter
