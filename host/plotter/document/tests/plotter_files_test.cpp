// Files and pictures of screen documents: ".hpg" round trips through the window, saves by
// extension and what a failed save leaves, raw ".hgl" streams, command text files, bitmaps and PNG
// files checked with ImageMagick, pictures fitted into the window, PCL dumps.
#include "host/plotter/document/hpg_file.h"
#include "host/plotter/document/tests/plotter_test_support.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace norvik::plotter {
using norvik::test::readFile;
using norvik::test::writeFile;

namespace {

using norvik::plotter::test::FakeHost;
using norvik::plotter::test::makeDocument;
using norvik::plotter::test::plotFixture;
using norvik::test::haveProgram;
using norvik::test::runProgram;

// Red and green change with nearly every step in x and y, and blue switches every 8 columns, so a
// shifted, scaled or mirrored picture does not match by chance.
QImage stripes(QSize size) {
  QImage img(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      img.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x / 8 % 2) * 255));
  return img;
}

TEST(PlotterFiles, HpgRoundTripThroughTheWindow) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("hpg"));
  const QString path = dir + QStringLiteral("/plot.hpg");
  FakeHost host;
  auto doc = makeDocument(&host);
  doc->setHPGL2BinaryData(plotFixture());
  doc->Plot();
  // The four commands of one comment are added behind the entries a new document's overlay already
  // has: position, character size, pen, label.
  HPGL2CommandArray overlay = doc->comments();
  for (const QString &c : {QStringLiteral("PA100,200"), QStringLiteral("SR.9,2"),
                           QStringLiteral("SP3"), QStringLiteral("LBHello \u00e9")})
    overlay.append(c);
  doc->setComments(overlay);
  // Drawn again once the overlay is set, because this picture is compared below with that of a
  // document built from the file.
  doc->RefreshPlotter();

  EXPECT_TRUE(doc->saveToFile(path));
  EXPECT_EQ(doc->caption(), path);
  EXPECT_FALSE(doc->isDirty());
  // The closing empty string takes the status text back once the save is over.
  EXPECT_EQ(
      host.statusTexts,
      (QStringList{QStringLiteral("Saving Plotter data as Text"),
                   QStringLiteral("Saving Plotter data as HPGL2 string commands"), QString()}));
  // The file holds the command list as cut (an array of variants) and the overlay as texts.
  const QByteArray bytes = readFile(path);
  // Byte 12 is the first one behind the outer header, so these two are the tag of the command
  // list, low byte first.
  EXPECT_EQ(bytes.mid(12, 2), QByteArray::fromHex("0C20"));
  const auto record = PlotterHpgFile::decode(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->comments.form, HPGL2CommandArray::Form::Texts);

  FakeHost host2;
  auto reopened = makeDocument(&host2);
  EXPECT_TRUE(reopened->loadFileHpg(path));
  // The second document has its own host and has seen nothing but the file, so what matches here
  // came through the record.
  EXPECT_EQ(reopened->HPGL2StringCommands(), doc->HPGL2StringCommands());
  EXPECT_EQ(reopened->comments(), overlay);
  EXPECT_TRUE(reopened->isHPGL2Picture());
  EXPECT_EQ(norvik::plotter::test::differingPixels(reopened->FormPicture(), doc->FormPicture()), 0);

  // Saving again over a longer file leaves nothing of the old one behind.
  doc->setHPGL2StringCommands(HPGL2CommandArray::fromTexts({QStringLiteral("SP1")}));
  EXPECT_TRUE(doc->saveToFile(path));
  const QByteArray shorter = readFile(path);
  // The size shows that the file was cut to the new record. Decoding alone would not, since bytes
  // after the record are ignored.
  EXPECT_LT(shorter.size(), bytes.size());
  EXPECT_EQ(PlotterHpgFile::decode(shorter)->commands.toStringList(),
            QStringList{QStringLiteral("SP1")});

  // A damaged file and a missing one leave the document as it was.
  writeFile(dir + QStringLiteral("/bad.hpg"), bytes.left(bytes.size() / 2));
  // Half the bytes end inside the record, which decode refuses; the second path does not exist.
  // The overlay checked afterwards is the one from the successful load.
  EXPECT_FALSE(reopened->loadFileHpg(dir + QStringLiteral("/bad.hpg")));
  EXPECT_FALSE(reopened->loadFileHpg(dir + QStringLiteral("/missing.hpg")));
  EXPECT_EQ(reopened->comments(), overlay);
  // Holds for the whole test: the two failed loads report through their return value only.
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(PlotterFiles, SaveChoosesByExtensionAndRefusesOthers) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("ext"));
  FakeHost host;
  auto doc = makeDocument(&host);
  doc->setHPGL2BinaryData(plotFixture());
  doc->Plot();
  doc->setCaption(QStringLiteral("Screen1"));
  // The mixed case shows that the extension is recognised whatever its spelling.
  for (const char *name : {"a.BMP", "b.Png", "c.hpg"}) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    // Set again for each file, so that the clean state afterwards can only come from this save.
    doc->setDirty(true);
    EXPECT_TRUE(doc->saveToFile(path)) << name;
    EXPECT_TRUE(QFile::exists(path)) << name;
    EXPECT_FALSE(doc->isDirty());
    EXPECT_EQ(doc->caption(), path);
  }
  // Both files are checked by their opening bytes, so the extension must have chosen the format
  // and not just the name.
  EXPECT_TRUE(readFile(dir + QStringLiteral("/a.BMP")).startsWith("BM"));
  EXPECT_TRUE(readFile(dir + QStringLiteral("/b.Png")).startsWith("\x89PNG"));

  // The loop above left the path of c.hpg as the caption; a known one is needed to see that
  // refused saves do not change it.
  doc->setCaption(QStringLiteral("Screen1"));
  for (const char *name : {"d.jpg", "noextension"}) {
    doc->setDirty(true);
    ui.messageBoxes.clear();
    EXPECT_FALSE(doc->saveToFile(dir + QLatin1Char('/') + QLatin1String(name))) << name;
    // An ASSERT, because the lines below index the first box.
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("File type not supported."));
    EXPECT_EQ(ui.messageBoxes[0].style, ui::vbCritical);
    EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
    EXPECT_TRUE(doc->isDirty());
    EXPECT_EQ(doc->caption(), QStringLiteral("Screen1"));
  }
}

TEST(PlotterFiles, FailedSaveIsReportedKeepsTheOldFileAndTheDocumentUnsaved) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("fail"));
  FakeHost host;
  auto doc = makeDocument(&host);
  doc->setCaption(QStringLiteral("Screen2"));

  // A command too long for the record: nothing is written over the existing file.
  const QString hpg = dir + QStringLiteral("/old.hpg");
  writeFile(hpg, "previous content");
  // 70002 bytes exceed the 65535 a record's text can hold, so encode gives nullopt and there are
  // no bytes to write.
  doc->setHPGL2StringCommands(
      HPGL2CommandArray::fromTexts({QStringLiteral("LB") + QString(70000, QLatin1Char('x'))}));
  EXPECT_FALSE(doc->saveToFile(hpg));
  EXPECT_EQ(readFile(hpg), QByteArray("previous content"));

  // A folder that cannot be made: bitmap and PNG saves fail.
  writeFile(dir + QStringLiteral("/file"), "x");
  // "file" is an ordinary file, so no folder of that name can exist below dir and the three saves
  // have nowhere to go.
  for (const char *name : {"/file/a.bmp", "/file/a.png", "/file/a.hpg"}) {
    // Replaces the overlong command, which would otherwise make a.hpg fail for a reason that has
    // nothing to do with the folder.
    doc->setHPGL2StringCommands(HPGL2CommandArray::fromTexts({QStringLiteral("SP1")}));
    EXPECT_FALSE(doc->saveToFile(dir + QLatin1String(name))) << name;
  }
  EXPECT_TRUE(doc->isDirty());
  EXPECT_EQ(doc->caption(), QStringLiteral("Screen2"));
  // One box for the overlong command and one for each of the three paths.
  ASSERT_EQ(ui.messageBoxes.size(), 4u);
  for (const auto &box : ui.messageBoxes) {
    EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("Error saving file")))
        << box.prompt.toStdString();
    // The mask leaves only the icon part of the style, so other style bits do not matter here.
    EXPECT_EQ(box.style & ui::kIconMask, ui::vbCritical);
  }
  EXPECT_EQ(host.statusTexts.last(), QString()) << "the status text is taken back";
  // No temporary file of the PNG save is left behind.
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("qvr*")}, QDir::Files).isEmpty());
}

TEST(PlotterFiles, RawPlotterStreamsAreReadWhole) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("hgl"));
  FakeHost host;
  auto doc = makeDocument(&host);

  // A plot of 1.1 MB: every vector is read, the last one included.
  QByteArray big = "IN;SP1;";
  // The remainder keeps x between 0 and 5999. A round adds at most 21 bytes, so at least 52000
  // rounds are needed to reach 1.1 MB.
  for (int i = 0; big.size() < 1100000; ++i)
    big += "PU" + QByteArray::number(i % 6000) + ",0;PD" + QByteArray::number(i % 6000) + ",5000;";
  // No round of the loop makes "PD3,4" (x = 3 gives "PD3,5000"), so finding it below proves that
  // the end of the file was read.
  big += "PU1,2;PD3,4;";
  writeFile(dir + QStringLiteral("/big.hgl"), big);
  EXPECT_TRUE(doc->loadFileHgl(dir + QStringLiteral("/big.hgl")));
  // Loading adds two zero bytes behind the content of the file.
  EXPECT_EQ(doc->HPGL2BinaryData(), big + QByteArray(2, '\0'));
  const QList<QString> cmds = doc->HPGL2StringCommands().elements();
  // Two commands a round over more than 52000 rounds give over 104000; a list cut short at some
  // fixed size would fall below the bound.
  EXPECT_GT(cmds.size(), 100000);
  EXPECT_TRUE(cmds.contains(QStringLiteral("PD3,4"))) << qPrintable(cmds.last());
  EXPECT_TRUE(doc->isHPGL2Picture());

  writeFile(dir + QStringLiteral("/small.hgl"), "SP1;PA0,0;");
  EXPECT_TRUE(doc->loadFileHgl(dir + QStringLiteral("/small.hgl")));
  // The length is given because the literal contains zero bytes, at which the constructor would
  // otherwise stop: ten characters and the two added zeros.
  EXPECT_EQ(doc->HPGL2BinaryData(), QByteArray("SP1;PA0,0;\0\0", 12));

  // Without a file an empty drawing.
  EXPECT_FALSE(doc->loadFileHgl(dir + QStringLiteral("/missing.hgl")));
  // Unlike loadFileHpg, a missing file here clears the previous plot, and the document still
  // counts as an HP-GL/2 drawing.
  EXPECT_TRUE(doc->HPGL2BinaryData().isEmpty());
  EXPECT_TRUE(doc->isHPGL2Picture());
}

TEST(PlotterFiles, CommandTextFilesHoldOneCommandALine) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("txt"));
  FakeHost host;
  auto doc = makeDocument(&host);
  writeFile(dir + QStringLiteral("/plot.txt"),
            "SP2\r\nPA0,0\r\nPD\r\nPA6000,5000\r\nLB\xe9t\xe9\r\n");
  EXPECT_TRUE(doc->loadFileTxt(dir + QStringLiteral("/plot.txt")));
  EXPECT_EQ(doc->HPGL2StringCommands(),
            HPGL2CommandArray::fromTexts(
                {"SP2", "PA0,0", "PD", "PA6000,5000", QStringLiteral("LB\u00e9t\u00e9"), ""}));
  EXPECT_TRUE(doc->isHPGL2Picture());
  // The line from 0,0 to 6000,5000 is drawn with pen 2, expected in pure red. Its exact place
  // depends on the scaling, so any red pixel will do.
  bool red = false;
  const QImage img = doc->FormPicture();
  for (int y = 0; y < img.height() && !red; ++y)
    for (int x = 0; x < img.width() && !red; ++x) red = img.pixel(x, y) == qRgb(255, 0, 0);
  EXPECT_TRUE(red);
}

TEST(PlotterFiles, BitmapAndPngRoundTripsCheckedWithImageMagick) {
  if (!haveProgram(QStringLiteral("identify")) || !haveProgram(QStringLiteral("compare")))
    GTEST_SKIP() << "ImageMagick is not installed";
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("magick"));
  FakeHost host;

  // A drawing saves what the screen shows.
  auto doc = makeDocument(&host, QSize(640, 480));
  doc->setHPGL2BinaryData(plotFixture());
  doc->Plot();
  // Taken before the saves, as the reference for what the files must contain.
  const QImage shown = doc->FormPicture();
  const QString bmp = dir + QStringLiteral("/plot.bmp"), png = dir + QStringLiteral("/plot.png");
  ASSERT_TRUE(doc->saveToFile(bmp));
  ASSERT_TRUE(doc->saveToFile(png));
  QByteArray out;
  // The format ends in a line break, so identify prints one line for each file in the order given:
  // the bitmap first, then the PNG.
  ASSERT_TRUE(runProgram(QStringLiteral("identify"),
                         {QStringLiteral("-format"), QStringLiteral("%m %w %h\n"), bmp, png},
                         &out));
  // ImageMagick names the bitmap form by its header version ("BMP3").
  const QString size = QStringLiteral(" %1 %2").arg(shown.width()).arg(shown.height());
  const QStringList lines = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("BMP")) && lines[0].endsWith(size))
      << out.toStdString();
  EXPECT_EQ(lines[1].toStdString(), (QStringLiteral("PNG") + size).toStdString());
  // The AE metric is the number of pixels that differ. The printed count is what gets tested; the
  // result of the call itself is not used.
  runProgram(QStringLiteral("compare"),
             {QStringLiteral("-metric"), QStringLiteral("AE"), bmp, png, QStringLiteral("null:")},
             &out, true);
  EXPECT_EQ(out.trimmed(), QByteArray("0")) << "the PNG holds the same pixels as the bitmap";
  EXPECT_EQ(norvik::plotter::test::differingPixels(QImage(bmp), shown), 0);

  // A bitmap document saves its bitmap layer at full resolution and opens it again unchanged.
  const QImage picture = stripes(QSize(1000, 300));
  // The picture is 1000 pixels wide and the window only 640, so a save of the fitted view instead
  // of the layer would show in the size that identify prints.
  const QString source = dir + QStringLiteral("/source.png");
  ASSERT_TRUE(picture.save(source));
  FakeHost host2;
  auto pic = makeDocument(&host2, QSize(640, 480));
  ASSERT_TRUE(pic->LoadFileBMP(source));
  EXPECT_TRUE(pic->isBitMap());
  const QString saved = dir + QStringLiteral("/picture.png");
  ASSERT_TRUE(pic->saveToFile(saved));
  ASSERT_TRUE(runProgram(QStringLiteral("identify"),
                         {QStringLiteral("-format"), QStringLiteral("%m %w %h"), saved}, &out));
  EXPECT_EQ(out, QByteArray("PNG 1000 300"));
  runProgram(
      QStringLiteral("compare"),
      {QStringLiteral("-metric"), QStringLiteral("AE"), source, saved, QStringLiteral("null:")},
      &out, true);
  EXPECT_EQ(out.trimmed(), QByteArray("0"));

  // Reads the saved file through the document's own loader as well, into a window that has not
  // held the picture before.
  FakeHost host3;
  auto again = makeDocument(&host3, QSize(640, 480));
  ASSERT_TRUE(again->LoadFileBMP(saved));
  EXPECT_EQ(norvik::plotter::test::differingPixels(again->PictureBMP(), picture), 0);
}

TEST(PlotterFiles, PicturesAreFittedIntoTheWindow) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("fit"));
  struct Case {
    QSize picture;
    QSize shown;
  };
  // The smaller of the two ratios wins and the proportions stay. 200x100 in 800x600 allows 4 and
  // 6, so 4 gives 800x400; 100x200 allows 8 and 3, so 3 gives 300x600. 40x30 grows by 20 and fills
  // the window, so small pictures are enlarged too.
  const Case cases[] = {{QSize(200, 100), QSize(800, 400)},
                        {QSize(100, 200), QSize(300, 600)},
                        {QSize(40, 30), QSize(800, 600)}};
  for (const Case &c : cases) {
    FakeHost host;
    auto doc = makeDocument(&host, QSize(800, 600));
    const QString path = dir + QStringLiteral("/p.bmp");
    ASSERT_TRUE(stripes(c.picture).save(path, "BMP"));
    ASSERT_TRUE(doc->LoadFileBMP(path));
    EXPECT_EQ(doc->picPlotter()->size(), c.shown);
    EXPECT_EQ(doc->PictureBMP().size(), c.picture) << "the layer keeps the picture's own size";
    EXPECT_TRUE(doc->isBitMap());
    EXPECT_FALSE(doc->isHPGL2Picture());
  }
}

// A placeable Windows metafile of width x height units at 96 units an inch: a white page with a
// red rectangle from (50, 20) to (150, 80), drawn with solid brushes and no pen.
QByteArray makeMetafile(int16_t width, int16_t height) {
  QByteArray b;
  // Metafile fields are little-endian 16-bit words; w32 writes the low word first on top of this.
  const auto w16 = [&b](int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
  };
  const auto w32 = [&](uint32_t v) {
    w16(int(v & 0xFFFF));
    w16(int(v >> 16));
  };
  w32(0x9AC6CDD7);
  w16(0);
  // The bounding box as left, top, right, bottom, followed by the units per inch.
  for (int v : {0, 0, int(width), int(height), 96}) w16(v);
  w32(0);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten words written so far. The casts to uint8_t matter where
  // char is signed: 0xD7 would otherwise be extended with ones and spoil the upper byte.
  for (int i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8));
  w16(sum);
  // Each row is a function number and its parameters, which metafiles store in reverse order, so y
  // comes before x. Colours take two words, low first: 0x00FF, 0x0000 is red 255. Objects are
  // numbered in the order of their creation, so moving a create record changes what the
  // SELECTOBJECT rows pick.
  const std::vector<std::vector<int>> records = {
      {0x020B, 0, 0},                  // SETWINDOWORG y, x
      {0x020C, height, width},         // SETWINDOWEXT y, x
      {0x02FC, 0, 0xFFFF, 0x00FF, 0},  // CREATEBRUSHINDIRECT solid white (object 0)
      {0x02FC, 0, 0x00FF, 0x0000, 0},  // CREATEBRUSHINDIRECT solid red (object 1)
      {0x02FA, 5, 0, 0, 0, 0},         // CREATEPENINDIRECT null pen (object 2)
      {0x012D, 2},                     // SELECTOBJECT pen
      {0x012D, 0},                     // SELECTOBJECT white brush
      {0x041B, height, width, 0, 0},   // RECTANGLE bottom, right, top, left: the page
      {0x012D, 1},                     // SELECTOBJECT red brush
      {0x041B, 80, 150, 20, 50},       // RECTANGLE
      {0x0000}};                       // EOF
  // Sizes count 16-bit words: 9 for the header, and for each record its own words plus 2 for the
  // size field. The eleven records here hold 39 words, so the total is 9 + 39 + 22 = 70, and the
  // largest is the pen record with 8.
  uint32_t words = 9, largest = 0;
  for (const auto &r : records) {
    words += uint32_t(r.size()) + 2;
    largest = std::max(largest, uint32_t(r.size()) + 2);
  }
  // The standard header in its fixed order: type, header size in words, version, total size,
  // number of objects, largest record and a last field left at 0. The 3 must match the two brushes
  // and the pen created above.
  w16(1);
  w16(9);
  w16(0x0300);
  w32(words);
  w16(3);
  w32(largest);
  w16(0);
  for (const auto &r : records) {
    // The size field counts itself, hence the same 2 as in the totals.
    w32(uint32_t(r.size()) + 2);
    for (int v : r) w16(v);
  }
  return b;
}

TEST(PlotterFiles, WindowsMetafilesAreDrawnOnWhite) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("wmf"));
  writeFile(dir + QStringLiteral("/box.wmf"), makeMetafile(200, 100));
  FakeHost host;
  auto doc = makeDocument(&host);
  const bool loaded = doc->LoadFileBMP(dir + QStringLiteral("/box.wmf"));
  // Checked ahead of the load result so that a failure prints the message the document showed.
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(doc->isBitMap());
  const QImage picture = doc->PictureBMP();
  // At 96 units an inch one unit becomes one pixel, so the box of 200 x 100 units gives a picture
  // of that size.
  ASSERT_EQ(picture.size(), QSize(200, 100));
  // The first point is the middle of the red rectangle and the last lies 5 pixels inside its
  // corner at (50, 20), so a small shift is noticed. The two white points lie on the page outside
  // it.
  EXPECT_EQ(picture.pixel(100, 50), qRgb(255, 0, 0));
  EXPECT_EQ(picture.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(190, 90), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(55, 25), qRgb(255, 0, 0));
}

TEST(PlotterFiles, UnreadablePicturesAreReportedAndChangeNothing) {
  norvik::test::ScopedScriptedUi ui;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("wmf"));
  // A placeable metafile header and nothing to play.
  writeFile(dir + QStringLiteral("/drawing.wmf"),
            QByteArray::fromHex("d7cdc69a0000000000001027f0180000") + QByteArray(64, '\0'));
  // The first two letters are those of a bitmap file, but no valid header follows them.
  writeFile(dir + QStringLiteral("/broken.bmp"), "BM not really");
  FakeHost host;
  auto doc = makeDocument(&host);
  for (const char *name : {"/drawing.wmf", "/broken.bmp"}) {
    // Emptied for each file, so that the count of one below belongs to this load alone.
    ui.messageBoxes.clear();
    EXPECT_FALSE(doc->LoadFileBMP(dir + QLatin1String(name))) << name;
    ASSERT_EQ(ui.messageBoxes.size(), 1u) << name;
    EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(QStringLiteral("cannot be shown"))) << name;
    EXPECT_FALSE(doc->isBitMap());
  }
  // A missing file is passed over without a word.
  ui.messageBoxes.clear();
  // A missing file and an unreadable one both return false; only the unreadable one brings up a
  // box.
  EXPECT_FALSE(doc->LoadFileBMP(dir + QStringLiteral("/missing.bmp")));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(PlotterFiles, PclDumpBecomesTheBitmapLayer) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  auto doc = makeDocument(&host, QSize(800, 600));
  // A raster of ten rows between the start and end commands. Each row transfers the bytes FF 00,
  // one bit a pixel, so eight black pixels are followed by eight white ones.
  QByteArray pcl("\x1b*r1A");
  for (int i = 0; i < 10; ++i) pcl += QByteArray("\x1b*b2W\xff\x00", 8);
  pcl += "\x1b*rB";
  EXPECT_TRUE(doc->PCLtoBMP(pcl));
  EXPECT_TRUE(doc->isBitMap());
  const QImage layer = doc->PictureBMP();
  // Two bytes a row make 16 pixels, and ten rows make the height. The points below test both sides
  // of the edge between columns 7 and 8.
  ASSERT_EQ(layer.size(), QSize(16, 10));
  EXPECT_EQ(layer.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(layer.pixel(7, 9), qRgb(0, 0, 0));
  EXPECT_EQ(layer.pixel(8, 0), qRgb(255, 255, 255));
  // The width allows a factor of 50 and the height 60; the smaller one gives 800x500.
  EXPECT_EQ(doc->picPlotter()->size(), QSize(800, 500)) << "fitted into the window";
  EXPECT_TRUE(ui.messageBoxes.empty());

  // Handed to another document (a copy of the window), the raster stays 1-bit with its pixels.
  FakeHost host3;
  auto copy = makeDocument(&host3, QSize(800, 600));
  // The picture and the bitmap flag are set separately, and both must be in place before
  // RefreshPlotter draws.
  copy->setPictureBMP(doc->PictureBMP());
  copy->setIsBitMap(true);
  copy->RefreshPlotter();
  EXPECT_EQ(copy->PictureBMP().format(), QImage::Format_Mono);
  // Both sides are converted first, because the bits of a 1-bit image mean nothing without its
  // colour table.
  EXPECT_EQ(copy->PictureBMP().convertToFormat(QImage::Format_RGB32),
            layer.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(copy->picPlotter()->size(), QSize(800, 500));
  EXPECT_TRUE(ui.messageBoxes.empty());

  // Data without a raster: the decoder's message, nothing decoded.
  FakeHost host2;
  auto empty = makeDocument(&host2);
  // The raster is started and ended with no row in between.
  EXPECT_FALSE(empty->PCLtoBMP(QByteArray("\x1b*r1A\x1b*rB")));
  EXPECT_FALSE(ui.messageBoxes.empty());
}

}  // namespace
}  // namespace norvik::plotter

namespace norvik::plotter {

// Plotter files, bitmaps and PNG pictures saved onto a full or read-only disk: each save is
// reported, keeps the old file and leaves the document unsaved.
TEST(PlotterFiles, SavesOntoAFullOrReadOnlyDiskKeepTheOldFiles) {
  // Each pass gets a file system, message list and document of its own, so the full disk of the
  // first does not affect the second.
  for (const bool readOnly : {false, true}) {
    norvik::test::ScopedScriptedUi ui;
    norvik::test::SmallFileSystem fs;
    if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
    FakeHost host;
    auto doc = makeDocument(&host);
    doc->setHPGL2StringCommands(
        HPGL2CommandArray::fromTexts({QStringLiteral("SP1"), QStringLiteral("PA100,100")}));
    const QStringList names = {QStringLiteral("a.hpg"), QStringLiteral("a.bmp"),
                               QStringLiteral("a.png")};
    // The old files must exist before the disk is filled or made read-only, since they could not
    // be written afterwards.
    for (const QString &name : names) writeFile(fs.path() + u'/' + name, "previous content");
    if (readOnly)
      fs.setReadOnly(true);
    else
      fs.fill();
    for (const QString &name : names) {
      SCOPED_TRACE(name.toStdString() + (readOnly ? " read-only" : " full"));
      // The boxes add up over the three names, so each save is checked by the list growing by one.
      const size_t shown = ui.messageBoxes.size();
      EXPECT_FALSE(doc->saveToFile(fs.path() + u'/' + name));
      EXPECT_EQ(readFile(fs.path() + u'/' + name), QByteArray("previous content"));
      // The message names the real cause, never an unknown error.
      ASSERT_EQ(ui.messageBoxes.size(), shown + 1);
      const QString &prompt = ui.messageBoxes.back().prompt;
      if (!readOnly) {
        // The system's own text for a full disk is expected in the message. It comes in the local
        // encoding, hence fromLocal8Bit. The read-only pass is only checked for not reporting an
        // unknown error.
        EXPECT_TRUE(prompt.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << prompt.toStdString();
      }
      EXPECT_FALSE(prompt.contains(u"Unknown error")) << prompt.toStdString();
    }
    // After three failed saves the document must still count as changed, or the user could close
    // it and lose the work.
    EXPECT_TRUE(doc->isDirty());
    EXPECT_EQ(ui.messageBoxes.size(), size_t(names.size()));
  }
}

}  // namespace norvik::plotter
