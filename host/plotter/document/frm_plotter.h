#pragma once
// frmPlotter: the screen document, a child window of the main window that shows either a drawing
// of the HP-GL/2 plotter emulator or a bitmap (a PCL screen dump, an image file, a pasted or
// cropped picture).
//
// Two layers: picPlotter, the visible surface the emulator draws on (scrolled by HScroll1 and
// VScroll1, with cmdFiller in the corner between them), and picDest, the bitmap layer, which is
// never shown directly and takes the size of every picture put into it. The flags isBitMap and
// isHPGL2Picture tell the kind: empty, drawing, bitmap, or a drawing covered by a bitmap (after a
// paste or a zoom-in on a drawing; undo drops the bitmap again).
//
// The mouse on picPlotter: a left drag marks a rubber band rectangle (XOR, never redraws the
// plot), a left press while the options dialog is visible places a comment position with a small
// cross, a right press opens the main window's plot popup. Copy puts the drawing or the rectangle
// on the clipboard; zoom-in crops the document to the rectangle; paste puts a clipboard picture
// into the bitmap layer; one-level undo swaps the bitmap layer with the picture kept before the
// last paste or crop.
//
// Files: ".hpg" (PlotterHpgFile), raw ".hgl" streams (read whole), plotter command
// text files (one command a line), BMP and PNG pictures. Saves go through a temporary file and a
// rename: a failed save is reported, keeps the previous file, and leaves caption and isDirty as
// they were.
//
// Pending window events run while a plot or a PCL raster is drawn; a document closed meanwhile
// is not drawn into and its callers return at once.
#include "host/plotter/document/plotter_host.h"
#include "host/plotter/document/screen_document.h"
#include "host/plotter/engine/hpgl2_command_array.h"
#include "host/plotter/engine/image_surface.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPushButton;
class QScrollBar;
class QMdiSubWindow;

namespace norvik::plotter {

class clsPlotterSimulator;
class frmOptionsPlotter;
class frmPlotter;

// The visible layer: a persistent image the size of the widget showing it, fitted into the
// document window by the emulator.
class PlotterSurface : public ImageSurface {
 public:
  PlotterSurface(QWidget *window, QWidget *view);
  void resize(QSize pixels) override;
  // The surface becomes `picture` (in its own format, at its size), and the view takes its size.
  void showPicture(const QImage &picture);
  QSize parentSize() const override;
  void repaint() override;

 private:
  QWidget *window_;
  QWidget *view_;
};

// picPlotter: shows the surface and hands its mouse events to the document in the surface's
// current scale.
class PlotterView : public QWidget {
  Q_OBJECT
 public:
  explicit PlotterView(frmPlotter *doc);
  PlotterSurface &surface() { return surface_; }
  const PlotterSurface &surface() const { return surface_; }
  // A widget position in the surface's current scale.
  QPointF toUser(QPointF widgetPos) const;
  // A position in the surface's current scale as a widget position.
  QPointF toWidget(double x, double y) const { return surface_.toDevice(x, y); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  frmPlotter *doc_;
  PlotterSurface surface_;
};

class frmPlotter : public QWidget, public IScreenDocument {
  Q_OBJECT

 public:
  // Creates and loads the window. host may be null (tests): no options dialog, no popup, no
  // printing, messages through the UI seam.
  explicit frmPlotter(IPlotterHost *host = nullptr, QWidget *parent = nullptr);
  ~frmPlotter() override;

  // ----- the emulator and loading -----------------------------------------------------------
  clsPlotterSimulator *plotter() const { return plotter_.get(); }
  // The load steps (run once, by the constructor).
  void formLoad();

  // ----- files (saveToFile returns whether the file was written) -------------------------------
  // Saves by the extension of the path: ".hpg", ".bmp", ".png" (letters in any case); any other
  // shows "File type not supported.". On success the caption becomes the path and isDirty False.
  bool saveToFile(const QString &fullFilePath);
  // Writes the ".hpg" record of the command list and the overlay; failures are logged.
  bool savePlotterData(const QString &FilePath);
  // Reads a ".hpg" file and draws it; false (document unchanged) when there is no such file or
  // it is no well-formed plotter document.
  bool loadFileHpg(const QString &fp);
  // Reads a raw plotter stream (the whole file, up to 256 MiB) and plots it; without a file an
  // empty drawing. False when there was no file to read.
  bool loadFileHgl(const QString &fp);
  // Reads a plotter command text file (one command a line, CR LF) and draws it.
  bool loadFileTxt(const QString &fp);
  // Loads a picture into the bitmap layer and shows it fitted; an empty path re-shows the
  // bitmap layer. False when there was nothing to show.
  bool LoadFileBMP(const QString &fp) override;
  // The bitmap layer becomes `picture`, fitted into the window.
  bool showBitmap(const QImage &picture);
  // Decodes a PCL raster dump into the bitmap layer and shows it; false when it held no raster.
  bool PCLtoBMP(const QByteArray &Data) override;

  // ----- drawing ------------------------------------------------------------------------------
  void Plot() override;
  void RefreshPlotter() override;
  QByteArray HPGL2BinaryData() const override;
  void setHPGL2BinaryData(const QByteArray &data) override;
  HPGL2CommandArray HPGL2StringCommands() const override;
  void setHPGL2StringCommands(const HPGL2CommandArray &cmds) override;
  double zoom() const;
  void setZoom(double zoom);
  HPGL2CommandArray comments() const;
  void setComments(const HPGL2CommandArray &overlay);
  bool isBitMap() const { return isBitMap_; }
  void setIsBitMap(bool v);
  bool isHPGL2Picture() const { return isHPGL2Picture_; }
  void setIsHPGL2Picture(bool v);
  // The bitmap layer's picture.
  QImage PictureBMP();
  void setPictureBMP(const QImage &picture);
  // The document's current picture, for printing and previews: the bitmap layer of a bitmap,
  // else the drawing as shown.
  QImage FormPicture();
  // Draws FormPicture into target, scaled to fit and centred, keeping its shape.
  void renderPicture(QPainter &painter, const QRectF &target);
  QString caption() const { return windowTitle(); }
  void setCaption(const QString &caption) { setWindowTitle(caption); }

  // ----- mouse, clipboard and undo ------------------------------------------------------------
  // Copies the rubber-band rectangle (or, without one, the whole drawing) to the clipboard;
  // with ZoomIn and a rectangle, the document is cropped to it instead.
  void copyPicture(bool ZoomIn = false);
  void pasteToPlotter();
  void mnuUndo();
  bool canUndo() const;
  void cancelCrossHair();
  bool isRubberBandShown() const { return bandShown_; }

  // ----- popup, options and printing ----------------------------------------------------------
  void mnuPopupAppearance();
  void mnuPopupComments();
  void mnuPopupCopy() { copyPicture(false); }
  void mnuPopupRefresh() { RefreshPlotter(); }
  void printPreview();
  void printFrm(bool showdlg);

  // ----- IScreenDocument ----------------------------------------------------------------------
  bool isDirty() const override { return dirty_; }
  void setDirty(bool dirty) override { dirty_ = dirty; }

  // ----- parts and state, for the main window and for tests -----------------------------------
  PlotterView *picPlotter() const { return picPlotter_; }
  ImageSurface &picDest() { return picDest_; }
  QScrollBar *hScroll() const { return HScroll1_; }
  QScrollBar *vScroll() const { return VScroll1_; }
  QPushButton *filler() const { return cmdFiller_; }
  // Width of the scroll bars and of the corner button, in pixels (300 twips).
  int barSize() const;
  bool crossShown() const { return crossShown_; }
  QPointF crossCentre() const { return {crossX_, crossY_}; }
  QRectF bandCorners() const {
    return QRectF(QPointF(bandX1_, bandY1_), QPointF(bandX2_, bandY2_));
  }
  bool bandDragging() const { return bandDragging_; }
  QPointF popupPoint() const { return {popupX_, popupY_}; }
  bool hasUndoPicture() const { return undoPicture_.has_value(); }
  IPlotterHost *host() const { return host_; }

  // Mouse events of picPlotter, positions in its current scale.
  void picPlotterMouseDown(Qt::MouseButton button, double x, double y, const QPoint &globalPos);
  void picPlotterMouseMove(double x, double y);
  void picPlotterMouseUp(double x, double y);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool event(QEvent *event) override;

 private:
  void updateScrollBars();
  void scrollPicture();
  void updateIcon();
  bool savePictureFile(const QString &path, QString *error);
  bool writePlotterData(const QString &path, QString *error);
  void openOptions(int tab);
  void saveUndoPicture();
  void drawCrossHair(double x, double y);
  void startRubberBand(double x, double y);
  void eraseRubberBand();

  void drawMark(const std::function<void(PlotSurface &)> &lines);
  void drawBandOutline();
  void drawCrossLines();
  void setPicDestPicture(const QImage &picture);
  void pointer(bool hourglass);
  frmOptionsPlotter *options() const;
  void hideOptions();
  void watchActivation();
  // Tells a drawing that runs pending events whether this window was closed meanwhile.
  std::function<bool()> closedCheck();
  void report(const QString &procedure, int sendType, int msgTag, const QString &description);
  void logOnly(const QString &procedure, const QString &description);
  QString text(int id, const char *english) const;

  IPlotterHost *host_;
  std::unique_ptr<clsPlotterSimulator> plotter_;
  bool loaded_ = false;
  bool closed_ = false;  // closed (and about to go) while a drawing ran pending events

  double popupX_ = 0, popupY_ = 0;
  bool dirty_ = true;
  float bandX1_ = 0, bandX2_ = 0, bandY1_ = 0, bandY2_ = 0;
  bool bandDragging_ = false;
  bool bandShown_ = false;
  double crossX_ = 0, crossY_ = 0;
  bool crossShown_ = false;
  float crossSize_ = 0;
  bool isBitMap_ = false;
  bool isHPGL2Picture_ = false;
  std::optional<QImage> undoPicture_;

  PlotterView *picPlotter_ = nullptr;
  ImageSurface picDest_;
  QScrollBar *HScroll1_ = nullptr;
  QScrollBar *VScroll1_ = nullptr;
  QPushButton *cmdFiller_ = nullptr;
  QPointer<QMdiSubWindow> watchedFrame_;
};

}  // namespace norvik::plotter
