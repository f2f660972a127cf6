/*
 * Tests saveBitmapFileAsType on real files: each test saves the small picture from sample as a
 * bitmap in a temporary folder, converts it and looks at what is on disk. The success path
 * compares pixels and the format detected from the bytes. The failure paths first put a known text
 * at a destination, then require a false result, a filled-in error and that text unchanged.
 */
#include "platform/imaging/imaging.h"

#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using norvik::imaging::saveBitmapFileAsType;

namespace {

// Red grows with x and green with y, so no two pixels are equal and a shifted or mirrored copy
// cannot pass. The largest values are 6 * 36 = 216 and 4 * 60 = 240, within a colour byte.
QImage sample() {
  QImage img(7, 5, QImage::Format_RGB32);  // odd width: BMP rows are padded
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 36, y * 60, (x * y) % 256));
  return img;
}

QByteArray formatOf(const QString &path) {
  QImageReader r(path);
  // The content must decide, since the first test also puts bitmap bytes under a .png name.
  r.setDecideFormatFromContent(true);
  return r.format();
}

QByteArray bytesOf(const QString &path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, so a lost destination also fails the comparison
  // with "old content".
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(ImagingConvert, BitmapToPngInPlaceAndBackKeepsEveryPixel) {
  const QString dir = norvik::test::makeTempDir("img");
  const QString bmp = dir + "/screen.bmp";
  ASSERT_TRUE(sample().save(bmp, "BMP"));

  // The host converts a bitmap just written to a .png name in place.
  const QString png = dir + "/screen.png";
  ASSERT_TRUE(QFile::copy(bmp, png));
  QString error;
  ASSERT_TRUE(saveBitmapFileAsType(png, png, "PNG", &error)) << error.toStdString();
  EXPECT_EQ(formatOf(png), "png");
  // QImage equality also depends on the pixel format, so the loaded picture is first brought to
  // that of sample.
  EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), sample());

  const QString back = dir + "/back.bmp";
  ASSERT_TRUE(saveBitmapFileAsType(png, back, "bmp", &error)) << error.toStdString();
  EXPECT_EQ(formatOf(back), "bmp");
  EXPECT_TRUE(bytesOf(back).startsWith("BM"));
  EXPECT_EQ(QImage(back).convertToFormat(QImage::Format_RGB32), sample());

  // An independent reader agrees on both files, where one is installed.
  const QString identify = QStandardPaths::findExecutable("identify");
  if (identify.isEmpty()) return;
  for (const auto &[path, want] : {std::pair{png, "PNG:7x5"}, std::pair{back, "BMP3:7x5"}}) {
    QProcess p;
    p.start(identify, {"-format", "%m:%wx%h", path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray(want));
  }
}

TEST(ImagingConvert, FailuresAreReportedAndKeepTheDestination) {
  const QString dir = norvik::test::makeTempDir("imgfail");
  const QString dest = dir + "/keep.png";
  {
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old content");
  }
  const QString notAPicture = dir + "/text.bmp";
  {
    QFile f(notAPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts with the bitmap signature "BM", so the first two bytes are not enough to refuse it.
    f.write("BM this is not a bitmap");
  }
  const QString bmp = dir + "/ok.bmp";
  ASSERT_TRUE(sample().save(bmp, "BMP"));

  struct Case {
    const char *what;
    QString source, destination, type;
  };
  const std::vector<Case> table = {
      {"missing source", dir + "/missing.bmp", dest, "PNG"},
      {"not a picture", notAPicture, dest, "PNG"},
      {"unknown type", bmp, dest, "GIF"},
      {"empty type", bmp, dest, ""},
      {"destination folder missing", bmp, dir + "/no/such/dir/x.png", "PNG"},
  };
  // Nothing restores the destination between cases, so an overwrite in one would show in the later
  // ones too.
  for (const auto &c : table) {
    QString error;
    EXPECT_FALSE(saveBitmapFileAsType(c.source, c.destination, c.type, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
    EXPECT_EQ(bytesOf(dest), QByteArray("old content")) << c.what;
  }
}

// A picture saved onto a full or read-only disk is reported and the old picture stays.
TEST(ImagingConvert, SavesOntoAFullOrReadOnlyDiskKeepTheDestination) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    norvik::test::SmallFileSystem fs;
    if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
    const QString dir = norvik::test::makeTempDir(QStringLiteral("imgsrc%1").arg(readOnly));
    const QString bmp = dir + "/ok.bmp";
    ASSERT_TRUE(sample().save(bmp, "BMP"));
    const QString dest = fs.path() + "/keep.png";
    // The old content must be written before the disk is filled or made read-only.
    norvik::test::writeFile(dest, "old content");
    if (readOnly)
      fs.setReadOnly(true);
    else
      fs.fill();
    QString error;
    EXPECT_FALSE(saveBitmapFileAsType(bmp, dest, "PNG", &error));
    EXPECT_FALSE(error.isEmpty());
    // The real cause is named, never an unknown error.
    if (!readOnly)
      EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
          << error.toStdString();
    EXPECT_EQ(bytesOf(dest), QByteArray("old content"));
  }
}
