// The QImage surface and the recording surface.
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/recording_surface.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace norvik::plotter {
namespace {

// Exact comparisons: a pixel of any other colour is neither black nor white.
bool black(const QImage &img, int x, int y) { return img.pixel(x, y) == qRgb(0, 0, 0); }
bool white(const QImage &img, int x, int y) { return img.pixel(x, y) == qRgb(255, 255, 255); }

// Counts the pixels that are not pure white, so coloured and grey ones are included.
int blackPixels(const QImage &img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

// Covers both directions of the mapping between user units and pixels, first with one unit to a
// pixel and then with a y axis that points upwards.
TEST(PlotterImageSurface, LinesInPixelsAndUserUnits) {
  ImageSurface s(QSize(100, 100), QSize(100, 100));
  s.moveTo(10, 10);
  s.lineTo(90, 10, 0);
  QImage img = s.image();
  EXPECT_TRUE(black(img, 50, 10));
  EXPECT_TRUE(white(img, 50, 11));

  // y upwards: the user point (0, 0) is the bottom-left corner.
  s.cls();
  // Top 100 with height -100 puts y = 100 at the upper edge and y = 0 at the lower one: the user
  // point (25, 20) lands at 100 - 20 = 80 pixels from the top.
  s.setScaleTop(100);
  s.setScaleLeft(0);
  s.setScaleHeight(-100);
  s.setScaleWidth(100);
  s.moveTo(0, 20.5);
  s.lineTo(99, 20.5, 0);
  img = s.image();
  // 20.5 maps to 79.5, between two pixel rows, so either of them may take the line.
  EXPECT_TRUE(black(img, 50, 79) || black(img, 50, 80));
  EXPECT_EQ(s.toDevice(25, 20), QPointF(25, 80));
  EXPECT_EQ(s.toUser(QPointF(25, 80)), QPointF(25, 20));
  // 96 dots per inch: 96 / 0.0254 is about 3780 per metre.
  EXPECT_EQ(s.image().dotsPerMeterX(), 3780);
}

TEST(PlotterImageSurface, XorTwiceRestoresThePicture) {
  ImageSurface s(QSize(60, 60), QSize(60, 60));
  s.moveTo(5, 5);
  s.lineTo(50, 40, 0x0000FF);
  const QImage before = s.image();
  // In this mode the same line in the same colour undoes itself. It crosses the earlier line, so
  // drawn pixels have to come back as well as blank ones.
  s.setDrawMode(XorPen);
  s.moveTo(0, 30);
  s.lineTo(59, 30, 0x808080);
  EXPECT_NE(s.image(), before);
  // Needed again because lineTo() leaves the current point at the end of the line.
  s.moveTo(0, 30);
  s.lineTo(59, 30, 0x808080);
  EXPECT_EQ(s.image(), before);
}

TEST(PlotterImageSurface, ResizeKeepsTheDrawingAndClsShowsThePicture) {
  ImageSurface s(QSize(100, 100), QSize(40, 40));
  s.pset(5, 5, 0);
  // Wider but lower than before: the pixel at (5, 5) lies in both sizes and is kept, and the added
  // area on the right is blank.
  s.resize(QSize(80, 20));
  EXPECT_EQ(s.size(), QSize(80, 20));
  EXPECT_TRUE(black(s.image(), 5, 5));
  EXPECT_TRUE(white(s.image(), 70, 10));
  // Makes the drawing so far the background that cls() returns to. The point set after it is
  // wiped, the one before it stays.
  s.commitPicture();
  s.pset(10, 10, 0);
  s.cls();
  EXPECT_TRUE(black(s.image(), 5, 5));
  EXPECT_TRUE(white(s.image(), 10, 10));
  EXPECT_EQ(s.currentPoint(), QPointF(0, 0));
  // A null image takes the background away; the surface is blank again at once, without a cls().
  s.setPicture(QImage());
  EXPECT_TRUE(white(s.image(), 5, 5));
  EXPECT_THROW(s.resize(QSize(-1, 5)), PlotterError);
  EXPECT_THROW(s.resize(QSize(40000, 5)), PlotterError);
}

// A picture committed before anything was drawn is kept as its colour: cls shows it in that
// colour even after the background colour changed, and picture() hands it out as an image.
TEST(PlotterImageSurface, BlankCommittedPictureKeepsItsColour) {
  ImageSurface s(QSize(100, 100), QSize(30, 20));
  // The low byte of a colour is red, so 0x0000FF reads back as qRgb(255, 0, 0).
  s.setBackColor(0x0000FF);
  s.cls();
  s.commitPicture();
  s.setBackColor(0xFFFFFF);
  s.pset(3, 3, 0);
  s.cls();
  EXPECT_EQ(s.image().pixel(3, 3), qRgb(255, 0, 0));
  EXPECT_EQ(s.picture().size(), QSize(30, 20));
  EXPECT_EQ(s.picture().pixel(29, 19), qRgb(255, 0, 0));
  s.resize(QSize(40, 20));  // the picture covers only its own size
  s.cls();
  // The picture is 30 pixels wide, so x = 29 still shows its red, while x = 35 lies beyond it and
  // takes the present background colour, white.
  EXPECT_EQ(s.image().pixel(29, 5), qRgb(255, 0, 0));
  EXPECT_TRUE(white(s.image(), 35, 5));
  s.setPicture(QImage());
  EXPECT_TRUE(white(s.image(), 3, 3));
  EXPECT_TRUE(s.picture().isNull());
}

// Plotting again draws into the same image: the surface's picture never shares it, so no stroke
// makes a copy of the whole image (a copy gives the image a new cache key).
TEST(PlotterImageSurface, ReplotDrawsWithoutCopyingTheImage) {
  ImageSurface s(QSize(400, 300));
  clsPlotterSimulator p;
  p.setPictureBox(&s);
  QByteArray plot("IN;IP0,0,10000,7727;SC0,6000,0,5000;SP1;PD;PA100,100,3000,4000;PU;SP0;");
  p.setHPGL2Data(plot.append(2, '\0'));
  p.Plot();
  // In Qt the upper half of the cache key identifies the image data and the lower half changes
  // with drawing in place, so only the upper half is compared. No copy of the image may be held
  // across the next plot: it would share the data and force the very copy this test rules out.
  const qint64 key = s.image().cacheKey() >> 32;
  ASSERT_GT(blackPixels(s.image()), 0);
  p.Plot();
  p.Refresh();
  EXPECT_EQ(s.image().cacheKey() >> 32, key);
  EXPECT_GT(blackPixels(s.image()), 0);
}

TEST(PlotterImageSurface, StylesWidthsAndInvisibleLines) {
  ImageSurface s(QSize(200, 20), QSize(200, 20));
  s.setDrawStyle(Dash);
  s.moveTo(0, 5);
  s.lineTo(199, 5, 0);
  const QImage dashed = s.image();
  int on = 0;
  for (int x = 0; x < 200; ++x) on += black(dashed, x, 5);
  // Loose bounds instead of an exact pattern: more than half of the 200 pixels are drawn, yet
  // clear gaps remain.
  EXPECT_GT(on, 100);
  EXPECT_LT(on, 190);

  s.cls();
  s.setDrawStyle(Invisible);
  s.moveTo(0, 5);
  s.lineTo(199, 5, 0);
  EXPECT_EQ(blackPixels(s.image()), 0);
  // An invisible line draws nothing but still moves the current point, so that a following line
  // starts at the right place.
  EXPECT_EQ(s.currentPoint(), QPointF(199, 5));

  s.setDrawStyle(Solid);
  // A width of 5 is centred on the line: at y = 10 it reaches from 8 to 12, the two rows checked
  // below.
  s.setDrawWidth(5);
  s.moveTo(20, 10);
  s.lineTo(180, 10, 0);
  EXPECT_TRUE(black(s.image(), 100, 8));
  EXPECT_TRUE(black(s.image(), 100, 12));
  EXPECT_THROW(s.setDrawStyle(7), PlotterError);
  EXPECT_THROW(s.setDrawWidth(0), PlotterError);
}

TEST(PlotterImageSurface, FarCoordinatesAreClippedNotOverflowed) {
  ImageSurface s(QSize(100, 100), QSize(100, 100));
  s.setScaleLeft(0);
  s.setScaleTop(0);
  // 100 pixels span 1e-30 units, so x = 1e-20 is 1e12 pixels away, more than a 32-bit integer
  // holds. The line has to be clipped before its ends become pixel numbers; y = 5e-31 is the
  // middle, row 50.
  s.setScaleWidth(1e-30);
  s.setScaleHeight(1e-30);
  s.moveTo(-1e-20, 5e-31);
  s.lineTo(1e-20, 5e-31, 0);
  EXPECT_TRUE(black(s.image(), 50, 50));
  // Still within single precision, whose largest value is about 3.4e38, so the point is accepted
  // although it lies far outside the box.
  s.pset(3e38, 3e38, 0);
  EXPECT_THROW(s.lineTo(1e300, 0, 0), PlotterError);  // beyond single precision
}

TEST(PlotterImageSurface, TextAdvancesTheCurrentPoint) {
  ImageSurface s(QSize(200, 50), QSize(200, 50));
  s.setFontName("Courier New");
  s.setFontSize(12);
  s.moveTo(10, 10);
  s.print("MMM");
  const double w = s.textWidth("MMM");
  EXPECT_NEAR(s.currentX(), 10 + w, 1e-9);
  // In a fixed-pitch font three letters are as wide as any other three, so this fails if a
  // proportional font is substituted. Arial below shows the opposite.
  EXPECT_NEAR(w, 3 * s.textWidth("i"), 1e-6);  // the fixed-pitch twin
  EXPECT_GT(s.textHeight("B"), 10);
  EXPECT_GT(blackPixels(s.image()), 20);
  s.setFontName("Arial");
  EXPECT_LT(s.textWidth("i"), s.textWidth("M"));
}

TEST(PlotterImageSurface, RasterRowsAtFullAndReducedScale) {
  // The highest bit is the leftmost pixel: 0x80 sets just the first of its eight, 0x01 the last.
  // Five bytes fill the 40 pixels.
  const std::uint8_t row[] = {0x80, 0xFF, 0x01, 0x00, 0xA5};
  ImageSurface s(QSize(40, 4), QSize(40, 4));
  s.paintRasterRow(1, row, 5);
  const QImage img = s.image();
  const QString expected =
      "10000000111111110000000100000000"
      "10100101";
  QString got;
  for (int x = 0; x < 40; ++x) got += black(img, x, 1) ? u'1' : u'0';
  EXPECT_EQ(got, expected);
  // The total over the whole image equals that of the row, so nothing was painted above or below
  // it.
  EXPECT_EQ(blackPixels(img), expected.count(u'1'));

  // The same row on a box half the raster's size covers the matching half.
  ImageSurface half(QSize(20, 2), QSize(20, 2));
  // 40 x 4 units on 20 x 2 pixels halve the raster. Row 1 falls into pixel row 0, and the full
  // second byte, x 8 to 15, covers pixels 4 to 7.
  half.setScaleWidth(40);
  half.setScaleHeight(4);
  half.paintRasterRow(1, row, 5);
  EXPECT_TRUE(black(half.image(), 0, 0));
  EXPECT_TRUE(black(half.image(), 6, 0));
  EXPECT_TRUE(white(half.image(), 14, 0));
  EXPECT_TRUE(white(half.image(), 6, 1));
}

// Each run of set bits filled by QPainter as the device rectangle it covers: how scaled raster
// rows were painted before they were written into the image directly.
void paintRunsWithPainter(QImage &img, const ImageSurface &s, int y, const std::uint8_t *bits,
                          int count, bool xorMode, QColor color) {
  QPainter p(&img);
  p.setCompositionMode(xorMode ? QPainter::RasterOp_SourceXorDestination
                               : QPainter::CompositionMode_SourceOver);
  auto isSet = [&](int k) { return (bits[k >> 3] & (0x80u >> (k & 7))) != 0; };
  for (int x = 0; x < count * 8;) {
    if (!isSet(x)) {
      ++x;
      continue;
    }
    int end = x;
    while (end < count * 8 && isSet(end)) ++end;
    // The run is x up to but not including end. A mirrored scale gives the corners in reverse
    // order, hence normalized().
    QRectF r = QRectF(s.toDevice(x, y), s.toDevice(end, y + 1)).normalized();
    // A run narrower than a pixel still shows, so thin lines do not vanish when the raster is
    // reduced.
    if (r.width() < 1) r.setWidth(1);
    if (r.height() < 1) r.setHeight(1);
    // Position and size are rounded separately: a left edge of 2.6 with a width of 1.2 becomes 2
    // with a width of 2. The direct painting has to follow the same rule to match pixel for pixel.
    r = QRectF(std::floor(r.left()), std::floor(r.top()), std::ceil(r.width()),
               std::ceil(r.height()))
            .intersected(QRectF(0, 0, img.width(), img.height()));
    if (!r.isEmpty()) p.fillRect(r, color);
    x = end;
  }
}

TEST(PlotterImageSurface, ScaledRasterRowsMatchRunsFilledByPainter) {
  struct Case {
    const char *name;
    QSize box;
    SurfaceScale scale;
    int drawMode;
  };
  const Case cases[] = {
      {"reduced", {97, 61}, {ScaleMode::User, 0, 0, 400, 120}, CopyPen},
      {"reduced, XOR", {97, 61}, {ScaleMode::User, 0, 0, 400, 120}, XorPen},
      {"enlarged by a fraction", {500, 90}, {ScaleMode::User, 0, 0, 192, 40}, CopyPen},
      {"many runs to a pixel", {13, 7}, {ScaleMode::User, 0, 0, 400, 120}, CopyPen},
      {"shifted, partly outside", {120, 50}, {ScaleMode::User, 37.5, 3, 150, 45}, CopyPen},
      {"shifted, partly outside, XOR", {120, 50}, {ScaleMode::User, 37.5, 3, 150, 45}, XorPen},
      {"mirrored", {130, 60}, {ScaleMode::User, 400, 120, -400, -120}, CopyPen},
      {"identity, XOR", {160, 40}, {ScaleMode::Pixel, 0, 0, 0, 0}, XorPen},
  };
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed, so the rows are the same in each run. Its higher bits are
  // the ones used below.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImageSurface s(c.box, c.box);
    s.setScale(c.scale);
    s.setDrawMode(c.drawMode);
    // Three different channel values, so that swapped red and blue would show.
    s.setForeColor(0x00336699);
    // A deep copy, so that the reference is painted apart from the surface's own image.
    QImage expected = s.image().copy();
    for (int y = 0; y < 120; ++y) {
      // Sparse, dense, full and mixed bytes; runs cross byte boundaries; the last row sticks
      // out past the box on the right.
      std::uint8_t row[52];
      for (std::uint8_t &b : row) {
        const std::uint32_t r = next() >> 24;
        b = r < 64 ? 0 : r < 128 ? 0xFF : r < 160 ? 0x55 : std::uint8_t(next() >> 16);
      }
      // 52 bytes are 416 pixels, past the 400 units of the reduced cases.
      const int count = y == 119 ? 52 : 50;
      s.paintRasterRow(y, row, count);
      paintRunsWithPainter(expected, s, y, row, count, c.drawMode == XorPen,
                           toQColor(s.foreColor()));
    }
    // Compared after all 120 rows because rows share pixels when reduced: painting over or XOR-ing
    // the same pixel again has to add up to the same result.
    EXPECT_EQ(s.image(), expected);
  }
}

TEST(PlotterRecordingSurface, FixedMetricsAndDescriptions) {
  RecordingSurface s(QSize(100, 100), QSize(100, 100));
  s.setFontSize(9);
  // Widths depend on no installed font: 0.8 of the font size for a character and 1.6 for the
  // height, so three characters at size 9 are 21.6 wide.
  EXPECT_DOUBLE_EQ(s.textWidth("abc"), 3 * 9 * 0.8);
  EXPECT_DOUBLE_EQ(s.textHeight("x"), 9 * 1.6);
  s.setScaleHeight(-50);  // y upwards, two pixels a unit
  // 100 pixels over -50 units are two pixels to a unit, and the sign follows the axis: 14.4
  // becomes -7.2.
  EXPECT_DOUBLE_EQ(s.textHeight("x"), -9 * 1.6 / 2);
  s.moveTo(1, 2);
  s.lineTo(3, 4, 0xFF);
  s.setDrawMode(XorPen);
  s.pset(5, 6, 0);
  s.print("A");
  // Coordinates are recorded in user units, without the scale applied. The text stands at 5,6
  // because pset() moved the current point there; moveTo() and the draw mode leave no entry of
  // their own.
  EXPECT_EQ(s.describe(), (QStringList{"line 1,2 3,4 &HFF w1 s0", "point 5,6 &H0 w1",
                                       "text \"A\" 5,6 &H0 MS Sans Serif 9"}));
}

}  // namespace
}  // namespace norvik::plotter
