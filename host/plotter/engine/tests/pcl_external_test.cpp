// Independent check of the PCL decoder: raster dumps written by ImageMagick and by hp2xx decode
// to the bitmaps they came from.
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/pcl_to_bmp.h"
#include "host/plotter/engine/tests/test_support.h"
#include "testing/main/test_env.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvik::plotter::test {
using norvik::test::readFile;

namespace {

// Decodes and paints a dump; the painted picture, or a null image.
QImage decode(const QByteArray &pcl, int *errNum = nullptr) {
  // The order matters: the data is set before pclToRaster(), and the picture box before
  // fillPictureBox(). The error number is taken between decoding and painting.
  clsPclToBMP d;
  QStringList errors;
  d.setErrorReporter([&](const QString &m) { errors << m; });
  d.setPclData(pcl);
  d.pclToRaster();
  if (errNum) *errNum = d.errNum();
  // Smaller than the 203 pixel wide test pattern, so the size checks in expectSameBitmap() also
  // need painting to resize the surface.
  ImageSurface box(QSize(100, 100), QSize(100, 100));
  d.setPictureBox(&box);
  d.fillPictureBox();
  // Does not stop the function: gtest's ASSERT macros cannot be used in one that returns a value.
  EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
  return box.image();
}

// Whether the decoded picture shows the source's black pixels exactly, and white beyond them.
void expectSameBitmap(const QImage &decoded, const QImage &source) {
  // PCL raster rows are whole bytes, so the decoded picture may be up to 7 pixels wider: 203
  // pixels need 26 bytes, which is 208.
  ASSERT_GE(decoded.width(), source.width());
  ASSERT_LT(decoded.width(), source.width() + 8);
  ASSERT_EQ(decoded.height(), source.height());
  int differing = 0;
  for (int y = 0; y < decoded.height(); ++y)
    for (int x = 0; x < decoded.width(); ++x) {
      // The width test comes first so that source.pixel() is not called for the padding columns,
      // where black is wrong.
      const bool want = x < source.width() && qGray(source.pixel(x, y)) < 128;
      const bool got = decoded.pixel(x, y) == qRgb(0, 0, 0);
      // Counted rather than checked pixel by pixel, so a bad decode gives one failure and not
      // thousands.
      differing += want != got;
    }
  EXPECT_EQ(differing, 0);
}

QImage testPattern() {
  // 203 is not a multiple of 8, so the last byte of a row is only partly used.
  QImage img(203, 77, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // Keeps each pixel pure black or white, which leaves -monochrome no greys to turn into dots.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  p.drawRect(3, 4, 40, 20);
  p.drawEllipse(QPoint(120, 38), 30, 30);
  p.drawLine(0, 76, 202, 0);
  // Single dots break up the long runs that the filled shapes give, so run-length coding meets
  // both.
  for (int x = 0; x < 203; x += 3) p.drawPoint(x, 70 - (x % 7));
  p.fillRect(170, 10, 33, 60, Qt::black);  // reaches the right edge
  return img;
}

TEST(PclVersusImageMagick, DumpsDecodeToTheirSource) {
  if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage source = testPattern();
  const QString png = dir.filePath("source.png");
  ASSERT_TRUE(source.save(png));
  for (const char *compression : {"None", "RLE"}) {
    SCOPED_TRACE(compression);
    const QString pcl = dir.filePath(QStringLiteral("dump-%1.pcl").arg(compression));
    ASSERT_TRUE(
        runProgram("convert", {png, "-monochrome", "-compress", compression, "pcl:" + pcl}));
    // Starts at a value other than 0, so the check below shows that decode() has set it.
    int errNum = -1;
    const QImage decoded = decode(readFile(pcl), &errNum);
    EXPECT_EQ(errNum, 0);
    expectSameBitmap(decoded, source);
  }
}

TEST(PclVersusImageMagick, DeltaRowCompressionIsNotDecoded) {
  if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  QTemporaryDir dir;
  const QString png = dir.filePath("source.png"), pcl = dir.filePath("dump.pcl");
  ASSERT_TRUE(testPattern().save(png));
  // No -compress option here: convert picks its own method, which the decoder is expected to
  // refuse.
  ASSERT_TRUE(runProgram("convert", {png, "-monochrome", "pcl:" + pcl}));
  // Used directly because decode() expects that no error is reported.
  clsPclToBMP d;
  d.setPclData(readFile(pcl));
  d.pclToRaster();
  EXPECT_EQ(d.errNum(), 3);  // only methods 0 and 2 are known
}

TEST(PclVersusHp2xx, PlotterDumpDecodesToTheSameBitmap) {
  if (!haveProgram("hp2xx")) GTEST_SKIP() << "hp2xx is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString hgl = dir.filePath("plot.hgl"), pcl = dir.filePath("plot.pcl"),
                pbm = dir.filePath("plot.pbm");
  {
    // The inner scope closes the file, so the whole plot is on disk before hp2xx reads it.
    QFile f(hgl);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "IN;IP0,0,10000,7727;SC0,6000,0,5000;SP1;PU;PA0,0;PD;PA6000,0,6000,5000,0,5000,0,0;"
        "PU;PA300,300;PD;PA5700,4700;PU;PA3000,200;PD;PA200,4000,5800,4000,3000,200;PU;"
        "PA1000,2500;PD;PA1500,3000,2000,2500,2500,3000,3000,2500;PU;");
  }
  ASSERT_TRUE(runProgram("hp2xx", {"-q", "-m", "pcl", "-f", pcl, hgl}));
  // The same program draws the same plot in both formats, so the PBM file shows which pixels the
  // PCL dump should hold.
  ASSERT_TRUE(runProgram("hp2xx", {"-q", "-m", "pbm", "-f", pbm, hgl}));
  QImage source(pbm);
  ASSERT_FALSE(source.isNull());
  int errNum = -1;
  const QImage decoded = decode(readFile(pcl), &errNum);
  EXPECT_EQ(errNum, 0);
  expectSameBitmap(decoded, source.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace norvik::plotter::test
