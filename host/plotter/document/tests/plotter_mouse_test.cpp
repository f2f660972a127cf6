// Mouse gestures on a screen document (rubber band, comment position, popup), copy and zoom-in,
// paste, and the one-level undo with its redo.
#include "host/plotter/document/tests/plotter_test_support.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinterInfo>

namespace norvik::plotter {
namespace {

using norvik::plotter::test::differingPixels;
using norvik::plotter::test::FakeHost;
using norvik::plotter::test::makeDocument;
using norvik::plotter::test::plotFixture;

// Drives a plotter document through synthetic Qt mouse events or direct handler calls, then checks
// both its state flags and its rendered pixels. Drawing loads a fixture plot and keeps a picture
// of it as the baseline, and a later comparison with zero differing pixels proves that an overlay
// left no trace. Gestures sent to the widget are in view pixels, while the picPlotterMouse
// handlers take user units. Two kinds of undo are covered: a drawing that merely gets its covering
// bitmap dropped, and a bitmap that is swapped with a saved picture.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  // Follows Qt's own event contract: buttons() on a release no longer contains the released
  // button, and a move reports its button only through buttons(), with button() being NoButton.
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  // Delivered synchronously, so the handlers have run when this returns and a test can check the
  // document's state on the next line.
  QApplication::sendEvent(w, &e);
}

// Goes through the midpoint so that the band is moved once while already drawn: from (100,100) to
// (200,150) the stops are (150,125) and then the end point. A band that failed to erase its
// earlier outline would leave extra pixels behind.
void drag(QWidget *w, QPoint from, QPoint to) {
  mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, from);
  mouse(w, QEvent::MouseMove, Qt::LeftButton, (from + to) / 2);
  mouse(w, QEvent::MouseMove, Qt::LeftButton, to);
  mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, to);
}

// Makes a picture with detail in both directions, so that a shifted or scaled copy shows up in a
// pixel comparison. The seed changes the red channel only, which is enough to tell two pictures
// apart: pixel (0,0) has red 1 for seed 1 and red 2 for seed 2.
QImage stripes(QSize size, int seed = 0) {
  QImage img(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      img.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 5) & 255, (x / 8 % 2) * 255));
  return img;
}

// A document showing the fixture plot. Member order matters: the document is made with a pointer
// to host, and since members are destroyed in reverse order, doc goes before host.
struct Drawing {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  std::unique_ptr<frmPlotter> doc;
  QImage plain;
  explicit Drawing(bool options = false) {
    host.withOptions = options;
    doc = makeDocument(&host, QSize(800, 600));
    doc->setHPGL2BinaryData(plotFixture());
    doc->Plot();
    // Cleared after loading, so that a later isDirty() reports what the test's own action did.
    doc->setDirty(false);
    // Taken before any gesture; the tests compare against this picture to see whether the plot is
    // untouched.
    plain = doc->FormPicture();
  }
  QWidget *view() const { return doc->picPlotter(); }
};

TEST(PlotterMouse, RubberBandIsDrawnAndRemovedWithoutRedrawingThePlot) {
  Drawing d;
  drag(d.view(), QPoint(100, 100), QPoint(200, 150));
  EXPECT_TRUE(d.doc->isRubberBandShown());
  EXPECT_FALSE(d.doc->bandDragging());
  const QImage banded = d.doc->FormPicture();
  // The outline has about 2 * (100 + 50) = 300 pixels. The bounds are loose because outline pixels
  // that match the plot beneath them are not counted, while a filled rectangle of some 5000 pixels
  // would still fail.
  const qsizetype changed = differingPixels(banded, d.plain);
  EXPECT_GT(changed, 250) << "the outline of a 100 x 50 rectangle";
  EXPECT_LT(changed, 400);
  // The band is kept in user units, so the pixel corner has to be converted before it is compared.
  const QPointF corner = d.doc->picPlotter()->toUser(QPointF(100, 100));
  EXPECT_NEAR(d.doc->bandCorners().topLeft().x(), corner.x(), 0.01);
  EXPECT_NEAR(d.doc->bandCorners().topLeft().y(), corner.y(), 0.01);

  // The next left press only removes it, leaving the drawing exactly as it was.
  mouse(d.view(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(300, 300));
  mouse(d.view(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(300, 300));
  EXPECT_FALSE(d.doc->isRubberBandShown());
  EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
  // The press after that starts a new one.
  mouse(d.view(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(300, 300));
  EXPECT_TRUE(d.doc->bandDragging());
  // Press and release at the same point give a band of zero size, which the release discards.
  mouse(d.view(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(300, 300));
  EXPECT_FALSE(d.doc->isRubberBandShown()) << "too small to stay";
  EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
  // A redraw takes a shown rectangle away.
  drag(d.view(), QPoint(10, 10), QPoint(90, 90));
  d.doc->RefreshPlotter();
  EXPECT_FALSE(d.doc->isRubberBandShown());
  EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
}

// One side of at least 10 units is enough to keep the rectangle, and the sign of the direction
// does not count. So 9 x 9 goes although both sides come close, 10 x 1 stays, and -10 x 0 stays as
// a mere line.
TEST(PlotterMouse, RectanglesUnderTenUnitsEachWayDisappear) {
  Drawing d;
  struct Case {
    double dx, dy;
    bool stays;
  };
  const Case cases[] = {
      {9, 9, false}, {10, 1, true}, {1, 10, true}, {-10, 0, true}, {0, -9.5, false}};
  for (const Case &c : cases) {
    // Calls the handlers directly in user units, which hits the limit of 10 exactly; pixel
    // positions sent through the widget would first be converted.
    d.doc->picPlotterMouseDown(Qt::LeftButton, 1000, 1000, {});
    d.doc->picPlotterMouseMove(1000 + c.dx, 1000 + c.dy);
    d.doc->picPlotterMouseUp(1000 + c.dx, 1000 + c.dy);
    EXPECT_EQ(d.doc->isRubberBandShown(), c.stays) << c.dx << " x " << c.dy;
    // A kept band has to go before the next case, because a left press on a shown band removes it
    // and starts no new one.
    if (c.stays) d.doc->picPlotterMouseDown(Qt::LeftButton, 0, 0, {});  // removes it
    EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
  }
}

TEST(PlotterMouse, PressWithTheOptionsShownPlacesACommentPosition) {
  Drawing d(true);
  frmOptionsPlotter *o = d.host.options;
  ASSERT_TRUE(o);
  d.doc->mnuPopupComments();
  ASSERT_TRUE(o->isVisible());
  EXPECT_EQ(o->SSTab1()->currentIndex(), 2);

  struct Case {
    double x, y;
    const char *xText, *yText;
  };
  // Coordinates are rounded down, not towards zero: 123.9 becomes 123, but -0.5 becomes -1. Values
  // that are not negative carry a leading space where the minus sign would stand.
  const Case cases[] = {{123.9, 456.2, " 123", " 456"}, {-0.5, 0, "-1", " 0"}};
  for (const Case &c : cases) {
    d.doc->picPlotterMouseDown(Qt::LeftButton, c.x, c.y, {});
    d.doc->picPlotterMouseUp(c.x, c.y);
    EXPECT_EQ(o->txtCommentsX()->text(), QLatin1String(c.xText));
    EXPECT_EQ(o->txtCommentsY()->text(), QLatin1String(c.yText));
    EXPECT_TRUE(d.doc->crossShown());
    EXPECT_FALSE(d.doc->isRubberBandShown());
  }
  // One marker at a time: the earlier one was taken away.
  const qsizetype marker = differingPixels(d.doc->FormPicture(), d.plain);
  EXPECT_GT(marker, 0);
  EXPECT_LT(marker, 60);

  // A right press only brings the dialog to the front.
  d.doc->picPlotterMouseDown(Qt::RightButton, 50, 60, {});
  // While the options dialog is shown, a right press must not ask the host for the popup menu.
  EXPECT_TRUE(d.host.popups.empty());
  EXPECT_TRUE(o->isVisible());

  // Cancel takes the marker away.
  o->cmdCancel_Click();
  EXPECT_FALSE(d.doc->crossShown());
  EXPECT_FALSE(o->isVisible());
  EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
}

TEST(PlotterMouse, PopupEntriesFollowTheDocument) {
  Drawing d;
  // The host records each popup request with its enabled entries. Without a rectangle there is no
  // region to zoom into, so that entry is off.
  d.doc->picPlotterMouseDown(Qt::RightButton, 123, 456, {});
  ASSERT_EQ(d.host.popups.size(), 1u);
  EXPECT_TRUE(d.host.popups[0].comments);
  EXPECT_FALSE(d.host.popups[0].zoom);
  // Printing is offered with or without a printer: without one the pages go to a PDF file.
  EXPECT_TRUE(d.host.popups[0].print);
  EXPECT_EQ(d.doc->popupPoint(), QPointF(123, 456));

  drag(d.view(), QPoint(100, 100), QPoint(200, 150));
  mouse(d.view(), QEvent::MouseButtonPress, Qt::RightButton, QPoint(150, 120));
  ASSERT_EQ(d.host.popups.size(), 2u);
  EXPECT_TRUE(d.host.popups[1].zoom);
  EXPECT_TRUE(d.doc->isRubberBandShown()) << "a right press leaves the rectangle";

  // Zooming in turns the view into a bitmap, which changes what the next popup may offer.
  d.doc->copyPicture(true);
  d.doc->picPlotterMouseDown(Qt::RightButton, 1, 1, {});
  ASSERT_EQ(d.host.popups.size(), 3u);
  EXPECT_FALSE(d.host.popups[2].comments) << "no comments on a bitmap";
  EXPECT_FALSE(d.host.popups[2].zoom);
}

TEST(PlotterMouse, CopyPutsTheDrawingOrTheRectangleOnTheClipboard) {
  Drawing d;
  QClipboard *clipboard = QGuiApplication::clipboard();
  // The bitmap layer as it was before any copy; copying a region must leave it like this.
  const QImage layer = d.doc->PictureBMP();

  d.doc->copyPicture();
  EXPECT_EQ(differingPixels(clipboard->image(), d.plain), 0);

  // With a rectangle only its region plus one pen width; the bitmap layer keeps its picture.
  for (int thickness : {1, 3}) {
    SCOPED_TRACE(thickness);
    d.doc->plotter()->setLineThickness(thickness);
    // A new thickness alters the drawn lines, so the plot is redrawn and a fresh baseline taken;
    // the one in Drawing belongs to the earlier thickness.
    d.doc->RefreshPlotter();
    const QImage plain = d.doc->FormPicture();
    // Dragged from bottom right to top left, so the region must be normalised before it is cut
    // out.
    drag(d.view(), QPoint(200, 150), QPoint(100, 100));
    // Forgets earlier pointer changes, so that front() and back() below belong to the copy alone.
    d.host.pointers.clear();
    d.doc->copyPicture();
    const QImage copied = clipboard->image();
    // For thickness 1 this is 101 x 51, for thickness 3 it is 103 x 53.
    EXPECT_EQ(copied.size(), QSize(100 + thickness, 50 + thickness));
    EXPECT_EQ(differingPixels(copied, plain.copy(QRect(QPoint(100, 100), copied.size()))), 0);
    EXPECT_FALSE(d.doc->isRubberBandShown());
    EXPECT_EQ(differingPixels(d.doc->FormPicture(), plain), 0);
    EXPECT_EQ(differingPixels(d.doc->PictureBMP(), layer), 0);
    EXPECT_FALSE(d.doc->isBitMap());
    ASSERT_FALSE(d.host.pointers.empty());
    EXPECT_EQ(d.host.pointers.front(), 11);
    EXPECT_EQ(d.host.pointers.back(), 0);
  }
}

TEST(PlotterMouse, ZoomInOnADrawingIsUndoneByDroppingTheCrop) {
  Drawing d;
  drag(d.view(), QPoint(100, 100), QPoint(300, 250));
  d.doc->copyPicture(true);
  EXPECT_TRUE(d.doc->isBitMap());
  EXPECT_TRUE(d.doc->isHPGL2Picture());
  EXPECT_TRUE(d.doc->isDirty());
  // No picture is saved here, yet undo is possible: the drawing still exists beneath the crop, and
  // dropping the crop brings it back.
  EXPECT_FALSE(d.doc->hasUndoPicture());
  EXPECT_TRUE(d.doc->canUndo());
  EXPECT_EQ(d.doc->PictureBMP().size(), QSize(201, 151));
  EXPECT_EQ(differingPixels(d.doc->PictureBMP(), d.plain.copy(100, 100, 201, 151)), 0);
  // The height is the limiting side: 600 / 151 = 3.97 is smaller than 800 / 201 = 3.98.
  EXPECT_EQ(d.doc->picPlotter()->height(), 600) << "the crop is shown fitted";

  d.doc->mnuUndo();
  EXPECT_FALSE(d.doc->isBitMap());
  EXPECT_FALSE(d.doc->canUndo());
  EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
  d.doc->mnuUndo();  // nothing to undo on a drawing
  EXPECT_FALSE(d.doc->isBitMap());
}

TEST(PlotterMouse, ZoomInOnABitmapSwapsWithUndoAndRedo) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  host.withOptions = false;
  auto doc = makeDocument(&host, QSize(800, 600));
  const QImage original = stripes(QSize(400, 300));
  doc->setPictureBMP(original);
  doc->setIsBitMap(true);
  doc->RefreshPlotter();
  ASSERT_EQ(doc->picPlotter()->size(), QSize(800, 600));
  drag(doc->picPlotter(), QPoint(0, 0), QPoint(199, 99));
  doc->copyPicture(true);
  const QImage crop = doc->PictureBMP();
  // The crop is measured in shown pixels, not in those of the source. The 400 x 300 picture is
  // displayed at twice its size, and the band from 0 to 199 and 0 to 99 gives 200 x 100 with the
  // pen width of one added.
  EXPECT_EQ(crop.size(), QSize(200, 100));
  EXPECT_TRUE(doc->hasUndoPicture());
  EXPECT_TRUE(doc->canUndo());

  doc->mnuUndo();
  EXPECT_EQ(differingPixels(doc->PictureBMP(), original), 0);
  EXPECT_TRUE(doc->canUndo());
  // With a bitmap, undo exchanges the current and the saved picture, so a second call works as
  // redo and canUndo() stays true in between.
  doc->mnuUndo();
  EXPECT_EQ(differingPixels(doc->PictureBMP(), crop), 0);
  EXPECT_TRUE(doc->isBitMap());
}

TEST(PlotterMouse, PasteFillsTheBitmapLayerWithOneLevelOfUndo) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  host.withOptions = false;
  QClipboard *clipboard = QGuiApplication::clipboard();
  auto doc = makeDocument(&host, QSize(800, 600));
  doc->setDirty(false);

  // An empty window: a bitmap without anything to undo.
  const QImage first = stripes(QSize(120, 60), 1);
  clipboard->setImage(first);
  doc->pasteToPlotter();
  EXPECT_TRUE(doc->isBitMap());
  EXPECT_FALSE(doc->isHPGL2Picture());
  EXPECT_FALSE(doc->hasUndoPicture());
  EXPECT_FALSE(doc->canUndo());
  EXPECT_TRUE(doc->isDirty());
  EXPECT_EQ(differingPixels(doc->PictureBMP(), first), 0);
  // Fitted with the proportions kept: 800 / 120 = 6.67 is the smaller factor, so 120 x 60 becomes
  // 800 x 400.
  EXPECT_EQ(doc->picPlotter()->size(), QSize(800, 400));

  // A second paste keeps the first picture for undo; undo and redo swap them.
  const QImage second = stripes(QSize(50, 100), 2);
  clipboard->setImage(second);
  doc->pasteToPlotter();
  EXPECT_TRUE(doc->canUndo());
  doc->mnuUndo();
  EXPECT_EQ(differingPixels(doc->PictureBMP(), first), 0);
  doc->mnuUndo();
  EXPECT_EQ(differingPixels(doc->PictureBMP(), second), 0);

  // A picture beyond the layer's limits is passed over.
  clipboard->setImage(QImage(40000, 4, QImage::Format_RGB32));
  doc->pasteToPlotter();
  // The rejected paste must leave the current picture in place rather than empty the layer.
  EXPECT_EQ(differingPixels(doc->PictureBMP(), second), 0);

  // Paste on a drawing covers it; undo drops the cover.
  Drawing d;
  clipboard->setImage(first);
  d.doc->pasteToPlotter();
  EXPECT_TRUE(d.doc->isBitMap());
  EXPECT_TRUE(d.doc->canUndo());
  d.doc->mnuUndo();
  EXPECT_FALSE(d.doc->isBitMap());
  EXPECT_EQ(differingPixels(d.doc->FormPicture(), d.plain), 0);
}

}  // namespace
}  // namespace norvik::plotter
