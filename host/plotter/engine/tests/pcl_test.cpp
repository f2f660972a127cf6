// The PCL raster decoder and its painter.
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/pcl_to_bmp.h"
#include "host/plotter/engine/recording_surface.h"
#include "host/plotter/engine/tests/test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <random>
#include <vector>

using namespace std::string_view_literals;

namespace norvik::plotter::test {
namespace {

// The byte 0x1B that starts a command in the data built here.
const QByteArray kEsc("\x1b");

// ESC * <command>
QByteArray esc(const char *command) { return kEsc + "*" + command; }

// ESC * b <n> W and n bytes of fill.
QByteArray row(int n, char fill) {
  // The count written into the command is the number of bytes that follow, so such a row is whole
  // and well formed: row(2, 'a') gives ESC * b 2 W a a. Tests of cut or misfit rows write the
  // command by hand.
  return esc(QByteArray("b").append(QByteArray::number(n)).append('W').constData()) +
         QByteArray(n, fill);
}

// Decodes its data once, within the constructor, and keeps the decoder and its messages for the
// checks. The error reporter holds a pointer to this object, so a Decoded must stay where it was
// built: a copy or a moved one would still report into the first.
struct Decoded {
  clsPclToBMP pcl;
  QStringList errors;
  explicit Decoded(const QByteArray &data, const std::function<void(clsPclToBMP &)> &setup = {}) {
    // Set before the data are handed over and parsed, so that a message from any of these steps is
    // collected.
    pcl.setErrorReporter([this](const QString &m) { errors << m; });
    // Runs before the parse because limits changed afterwards would not affect it.
    if (setup) setup(pcl);
    pcl.setPclData(data);
    pcl.pclToRaster();
  }
};

// Width is counted in bytes, not in pixels: 200 rows of 80 bytes give 16,000 bytes, and row y
// begins at byte 80 * y. Each row is filled with its own number, so a row stored at the wrong
// place shows up.
TEST(PclDecoder, RowsOfUnencodedData) {
  QByteArray data = esc("r1A") + esc("b0M");
  for (int i = 0; i < 200; ++i) data += row(80, char(i));
  data += esc("rB");
  Decoded d(data);
  EXPECT_EQ(d.pcl.errNum(), 0);
  EXPECT_EQ(d.pcl.rasterHeight(), 200);
  EXPECT_EQ(d.pcl.rasterWidth(), 80);
  EXPECT_TRUE(d.pcl.isRasterData());
  ASSERT_EQ(d.pcl.rasterData().size(), 16000);
  EXPECT_EQ(d.pcl.rasterData().at(80 * 7), char(7));
  EXPECT_EQ(d.pcl.rasterData().at(80 * 199 + 79), char(199));
  EXPECT_TRUE(d.errors.isEmpty());
}

// A control byte of 0 to 127 announces that many literal bytes plus one, 0xFF down to 0x81 repeat
// the next byte, and 0x80 yields nothing. So 0x02 takes three literals, and 0xFE, which is -2,
// gives 1 + 2 = 3 copies.
TEST(PclDecoder, PackBitsRuns) {
  // The lengths are given explicitly because the data hold zero bytes, at which a plain C string
  // would end. In the last case 00 11 gives one byte, FF 22 two and 01 33 44 two, five in all.
  struct Case {
    const char *name;
    QByteArray rowData;
    QByteArray expected;
  } cases[] = {
      {"literal run", QByteArray("\x02\x01\x02\x03", 4), QByteArray("\x01\x02\x03", 3)},
      {"repeat run", QByteArray("\xfe\xaa", 2), QByteArray("\xaa\xaa\xaa", 3)},
      {"no-operation byte counts", QByteArray("\x80\x00\x07", 3), QByteArray("\x07", 1)},
      {"runs together", QByteArray("\x00\x11\xff\x22\x01\x33\x44", 7),
       QByteArray("\x11\x22\x22\x33\x44", 5)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The lower-case m lets the same escape sequence go on, so b2m4W selects method 2 and then
    // announces four bytes. The count is that of the encoded bytes, control bytes included, not of
    // the decoded ones.
    const QByteArray data = esc(QByteArray("b2m")
                                    .append(QByteArray::number(c.rowData.size()))
                                    .append('W')
                                    .constData()) +
                            c.rowData + esc("rB");
    Decoded d(data);
    EXPECT_EQ(d.pcl.errNum(), 0);
    EXPECT_EQ(d.pcl.rasterHeight(), 1);
    EXPECT_EQ(d.pcl.rasterData(), c.expected);
  }
}

TEST(PclDecoder, OutcomesAndLimits) {
  // The expected height and width are what is left in the decoder when it stops, also after an
  // error. A row is counted before its width is tested: 826 bytes give height 1 but width 0, while
  // a source width or height above the limit ends the parse before any row. The source width clips
  // in bytes here: r2S leaves two of a row's four.
  struct Case {
    const char *name;
    QByteArray data;
    // As the cases show, 0 is a normal end, 2 data without a usable escape, 3 an unknown
    // compression method, 4 too many rows and 5 too great a width. Reaching the declared height is
    // a normal end, not error 4.
    int errNum, height, width;
  } cases[] = {
      {"no escape before the last byte", "plain text\x1b", 2, 0, 0},
      {"unknown compression method", esc("b5M") + row(4, 'x'), 3, 0, 0},
      {"unknown method in a combined command", esc("b5m8W") + QByteArray(8, 'x'), 3, 0, 0},
      {"unknown method inside raster graphics", esc("r1A") + row(2, 'a') + esc("b5m2W") + "xy", 3,
       1, 2},
      {"source height at the limit", esc("r6600T") + row(2, 'a'), 0, 1, 2},
      {"source height above the limit", esc("r6601T") + row(2, 'a'), 4, 0, 0},
      {"source width above the limit", esc("r6601S") + row(2, 'a'), 5, 0, 0},
      {"row of 825 bytes", row(825, 'a'), 0, 1, 825},
      {"row of 826 bytes", row(826, 'a'), 5, 1, 0},
      {"rows beyond the declared height end the raster",
       esc("r3T") + row(1, 'a') + row(1, 'b') + row(1, 'c') + row(1, 'd'), 0, 3, 1},
      {"a row without bytes", esc("b0W") + row(2, 'a'), 0, 2, 2},
      {"inside raster graphics ESC E is passed over",
       esc("r1A") + row(1, 'a') + kEsc + "E" + row(1, 'b') + esc("rB"), 0, 2, 1},
      {"inside raster graphics the resolution is passed over",
       esc("r1A") + row(1, 'a') + esc("t300R") + row(1, 'b'), 0, 2, 1},
      {"ESC * r C ends", esc("r1A") + row(1, 'a') + esc("rC") + row(1, 'b'), 0, 1, 1},
      {"another command ends", esc("r1A") + row(1, 'a') + esc("p0X") + row(1, 'b'), 0, 1, 1},
      {"outside raster graphics the same commands are skipped",
       esc("rB") + esc("p0X") + esc("t300R") + kEsc + "E" + row(1, 'a') + row(1, 'b'), 0, 2, 1},
      {"source width clips rows", esc("r2S") + row(4, 'a') + row(1, 'b'), 0, 2, 2},
      {"raster graphics without a row", esc("r1A") + esc("rB"), 0, 0, 0},
      {"empty data", QByteArray(), 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.data);
    EXPECT_EQ(d.pcl.errNum(), c.errNum);
    EXPECT_EQ(d.pcl.rasterHeight(), c.height);
    EXPECT_EQ(d.pcl.rasterWidth(), c.width);
    // The buffer is exactly height times width even after an error; with height 1 and width 0 it
    // is empty.
    EXPECT_EQ(d.pcl.rasterData().size(), qsizetype(c.height) * c.width);
    // These outcomes are told by errNum() alone. The reporter stays silent, so a caller that
    // listens only to messages would miss them.
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.join(" | ").toStdString();
  }
}

// The limit is 6600 rows. Row 6601 is still counted and stored before the parse stops with error
// 4, and the nine rows after it are not read. With rows of one byte the data size equals the row
// count.
TEST(PclDecoder, TooManyRowsEndsOnceWithTheRowCounted) {
  QByteArray data;
  for (int i = 0; i < 6610; ++i) data += row(1, char(0x80));
  Decoded d(data);
  EXPECT_EQ(d.pcl.errNum(), 4);
  EXPECT_EQ(d.pcl.rasterHeight(), 6601);
  EXPECT_EQ(d.pcl.rasterData().size(), 6601);
  EXPECT_TRUE(d.errors.isEmpty());
}

// Rows stay at their own place: a short or blank row does not shift the rows after it.
TEST(PclDecoder, RowsKeepAFixedStride) {
  // The method stays set from one row to the next, so b0M is needed before the unencoded rows.
  // Under method 2 the single byte 0x80 produces no output, yet its row is counted.
  const QByteArray data = esc("b2m1W") + QByteArray("\x80", 1) +  // a blank row (no-operation only)
                          esc("b0M") + row(1, 'a') + row(3, 'b') + esc("b0W") + row(2, 'c');
  Decoded d(data);
  EXPECT_EQ(d.pcl.rasterWidth(), 3);
  EXPECT_EQ(d.pcl.rasterHeight(), 5);
  // The widest row, three bytes, sets the stride for all five, also for those decoded before it;
  // shorter rows are filled up with zeros. The length 15 is given because the expected bytes
  // contain zeros.
  EXPECT_EQ(d.pcl.rasterData(), QByteArray("\0\0\0"
                                           "a\0\0"
                                           "bbb"
                                           "\0\0\0"
                                           "cc\0",
                                           15));
}

// The largest raster the limits allow decodes whole: no buffer runs out on the way.
TEST(PclDecoder, LargestRasterDecodesWhole) {
  // 6600 dots are 825 bytes, the widest row the default limits accept. Source width and height are
  // declared at their limits as well, so the test stands on all the edges at once.
  QByteArray data = esc("r6600S") + esc("r6600T") + esc("r1A") + esc("b2M");
  for (int y = 0; y < 6600; ++y) {
    QByteArray r;
    // The control byte 0x81 is -127 and gives 128 copies. Six such runs make 768 bytes and the 57
    // literals bring the row to 825, from only 70 encoded bytes. The fill depends on y, so that
    // neighbouring rows differ.
    for (int k = 0; k < 6; ++k) r += QByteArray("\x81", 1) + char(y + k);  // 6 x 128 bytes
    r += QByteArray(1, char(56)) + QByteArray(57, char(0x55));             // 57 literal bytes
    // r.size() is the encoded length, which the command has to declare; the decoded length does
    // not appear in the data.
    data += esc(QByteArray::number(r.size()).prepend('b').append('W').constData()) + r;
  }
  data += esc("rB");
  Decoded d(data);
  EXPECT_EQ(d.pcl.errNum(), 0);
  EXPECT_EQ(d.pcl.rasterHeight(), 6600);
  EXPECT_EQ(d.pcl.rasterWidth(), 825);
  ASSERT_EQ(d.pcl.rasterData().size(), 6600 * 825);
  // The first run of row y holds the low byte of y: 6599 = 25 * 256 + 199, so the last row begins
  // with 199. The next check reads that row's very last byte, which comes from the literals.
  EXPECT_EQ(d.pcl.rasterData().at(6599 * 825), char(6599 & 0xFF));
  EXPECT_EQ(d.pcl.rasterData().at(6599 * 825 + 824), char(0x55));
  EXPECT_EQ(d.pcl.rasterData().left(2), QByteArray(2, '\0'));
  // The picture is made over the decoded rows, not over a copy of them.
  EXPECT_EQ(d.pcl.rasterImage().constBits(),
            reinterpret_cast<const uchar *>(d.pcl.rasterData().constData()));
  EXPECT_TRUE(d.errors.isEmpty());
}

// The second row is far wider than the default limit and arrives after a two-byte row has been
// stored. The buffer has to grow, and the first row must be kept and padded to the new stride of
// 10,000 bytes.
TEST(PclDecoder, RaisedLimitsGrowTheBuffer) {
  QByteArray data = row(2, 'a') + row(10000, 'b');
  // The limit is raised in the setup step, before the parse; with the default limit the second row
  // would end with error 5.
  Decoded d(data, [](clsPclToBMP &p) { p.setMaxWidth(200000); });
  EXPECT_EQ(d.pcl.errNum(), 0);
  EXPECT_EQ(d.pcl.rasterWidth(), 10000);
  ASSERT_EQ(d.pcl.rasterData().size(), 20000);
  // Row 0 keeps its two bytes and is blank after them. The last byte of row 1 is then at 10000 +
  // 9999.
  EXPECT_EQ(d.pcl.rasterData().left(3), QByteArray("aa\0", 3));
  EXPECT_EQ(d.pcl.rasterData().at(10000 + 9999), 'b');
}

// The lead of a message names the step that failed: reading a command, or building a row. A row
// that fails while its bytes are read has already been counted, hence height 1; a bad number in a
// command fails before a row begins.
TEST(PclDecoder, FailuresAreReportedWithTheirLead) {
  // 2147483648 is one more than a signed 32-bit number can hold. The long compressed row consists
  // of 0x80 bytes, which decode to nothing, so it is the count of encoded bytes, not the output,
  // that overflows.
  struct Case {
    const char *name;
    QByteArray data;
    QString lead;
    int height;
  } cases[] = {
      {"number cut off by the end", esc("b12"), "PCL to Raster \r\nError: ", 0},
      {"number above the 32-bit range", esc("b2147483648W"), "PCL to Raster \r\nError: Overflow",
       0},
      {"row data missing", esc("b5W"), "Build Raster \r\nError: ", 1},
      {"compressed row cut off", esc("b2m4W") + QByteArray("\xfe", 1),
       "Build Raster \r\nError: ", 1},
      {"compressed row of more than 32,767 bytes", esc("b2m40000W") + QByteArray(40000, char(0x80)),
       "Build Raster \r\nError: Overflow", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.data);
    // An assertion that ends the test, because the next line reads the first message and there may
    // be none.
    ASSERT_EQ(d.errors.size(), 1) << d.errors.join(" | ").toStdString();
    EXPECT_TRUE(d.errors[0].startsWith(c.lead)) << d.errors[0].toStdString();
    EXPECT_EQ(d.pcl.rasterHeight(), c.height);
  }
}

// How the data ended, for a caller that must not take a cut dump for a whole one: a cut or a
// misfit row is reported once, names the row, and stays the outcome whatever the parse meets
// after it.
TEST(PclDecoder, EndOfTheDataIsToldAndCutsAreReported) {
  // What a row declared with 80 bytes really holds in the misfit cases: the escape of the next
  // command stands where its 31st byte should be.
  const QByteArray thirty(30, 'a');
  // A row is cut when the data end before its declared bytes have arrived. It is a misfit when the
  // bytes were there but do not agree with the count: 05 x y z declares two bytes, yet its literal
  // run wants six, so the end of the data is no cut there. Surplus bytes after a row that form no
  // command are passed over without a fault. Some byte strings are split because a hex escape
  // would otherwise take a following letter such as a or b as another digit.
  struct Case {
    const char *name;
    QByteArray data;
    PclDataEnd end;
    // Row number counted from 1, declared bytes and bytes found, all in encoded bytes for a
    // compressed row. Thus FE 01 in a row of four is {1, 4, 2}, although it decodes to three
    // bytes. Empty braces stand for no fault.
    PclRowFault row;
    const char *error;  // start of the one message, or nullptr for none
  } cases[] = {
      {"end of raster graphics",
       esc("r1A") + row(2, 'a') + esc("rB"),
       PclDataEnd::Stopped,
       {},
       nullptr},
      {"rows past the declared height",
       esc("r1T") + row(2, 'a') + row(2, 'b'),
       PclDataEnd::Stopped,
       {},
       nullptr},
      {"data end between rows",
       esc("r1A") + row(2, 'a') + row(2, 'b'),
       PclDataEnd::RanOut,
       {},
       nullptr},
      {"data end after a row's last byte", esc("b2W") + "ab", PclDataEnd::RanOut, {}, nullptr},
      {"no escape at all", "plain text", PclDataEnd::RanOut, {}, nullptr},
      {"unencoded row cut: 65 of 80 bytes",
       row(80, 'a') + esc("b80W") + QByteArray(65, 'b'),
       PclDataEnd::CutInRow,
       {2, 80, 65},
       "Build Raster \r\nError: The data end in the middle of row 2: 65 of its 80 bytes"},
      {"row cut in its clipped bytes",
       esc("r2S") + esc("b4W") + "abc",
       PclDataEnd::CutInRow,
       {1, 4, 3},
       "Build Raster "},
      {"compressed row cut in a literal run",
       esc("b2m5W") + QByteArray("\x03"
                                 "ab",
                                 3),
       PclDataEnd::CutInRow,
       {1, 5, 3},
       "Build Raster "},
      {"compressed row cut before a control byte",
       esc("b2m4W") + QByteArray("\xfe\x01", 2),
       PclDataEnd::CutInRow,
       {1, 4, 2},
       "Build Raster "},
      {"compressed row cut before its repeated byte",
       esc("b2m2W") + QByteArray("\xfe", 1),
       PclDataEnd::CutInRow,
       {1, 2, 1},
       "Build Raster "},
      {"row declares 80 bytes and holds 30",
       esc("r1A") + esc("b80W") + thirty + row(80, 'b') + row(80, 'c') + esc("rB"),
       PclDataEnd::RowMisfit,
       {1, 80, 30},
       "Build Raster \r\nError: Row 1 declares 80 bytes, but the next command begins after 30."},
      {"bytes that are no command after a row are passed over",
       esc("b30W") + QByteArray(80, 'a') + row(2, 'b') + QByteArray(1, '\0') + row(2, 'c'),
       PclDataEnd::RanOut,
       {},
       nullptr},
      {"compressed row whose runs take the next command",
       esc("b2m2W") +
           QByteArray("\x05"
                      "xy",
                      3) +
           esc("b0m1W") + "b",
       PclDataEnd::RowMisfit,
       {1, 2, 3},
       "Build Raster \r\nError: Row 1 declares 2 bytes, but the next command begins after 3."},
      {"compressed row whose last run reaches past its bytes to the end",
       esc("b2m2W") + QByteArray("\x05xyz", 4),
       PclDataEnd::RowMisfit,
       {1, 2, 4},
       "Build Raster \r\nError: Row 1 declares 2 bytes, but its last run goes on"},
      {"a misfit row stays the outcome when a cut follows",
       esc("b80W") + thirty + row(80, 'x') + esc("b40W") + QByteArray(10, 'y'),
       PclDataEnd::RowMisfit,
       {1, 80, 30},
       "Build Raster "},
      {"number cut off",
       row(1, 'a') + esc("b12"),
       PclDataEnd::CutInCommand,
       {},
       "PCL to Raster \r\nError: The data end in the middle of a command."},
      {"escape character last",
       row(1, 'a') + kEsc,
       PclDataEnd::CutInCommand,
       {},
       "PCL to Raster \r\nError: The data end in the middle of a command."},
      {"ESC * last",
       esc("r1A") + row(1, 'a') + esc(""),
       PclDataEnd::CutInCommand,
       {},
       "PCL to Raster "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.data);
    EXPECT_EQ(d.pcl.dataEnd(), c.end);
    // Ties isDataCut() to the order of the enumerators: CutInCommand and whatever is declared
    // after it count as cut. A new outcome has to be placed in PclDataEnd with this in mind.
    EXPECT_EQ(d.pcl.isDataCut(), c.end >= PclDataEnd::CutInCommand);
    EXPECT_EQ(d.pcl.rowFault().row, c.row.row);
    EXPECT_EQ(d.pcl.rowFault().declared, c.row.declared);
    EXPECT_EQ(d.pcl.rowFault().held, c.row.held);
    // Only the first message is compared, and by its beginning; further messages would not fail
    // this test. Where no text is given, there must be no message at all.
    if (c.error) {
      ASSERT_FALSE(d.errors.isEmpty());
      EXPECT_TRUE(d.errors[0].startsWith(QLatin1String(c.error))) << d.errors[0].toStdString();
    } else {
      EXPECT_TRUE(d.errors.isEmpty()) << d.errors.join(" | ").toStdString();
    }
  }
}

// A cut row keeps the bytes that arrived, at its own place.
TEST(PclDecoder, CutRowKeepsWhatArrived) {
  // The second row declares four bytes and gets two. It is counted, its two bytes stand at the
  // start of its place, and the missing two are zero, so the raster keeps its full stride.
  Decoded d(row(4, 'a') + esc("b4W") + "bb");
  EXPECT_EQ(d.pcl.dataEnd(), PclDataEnd::CutInRow);
  EXPECT_EQ(d.pcl.rasterHeight(), 2);
  EXPECT_EQ(d.pcl.rasterData(), QByteArray("aaaabb\0\0", 8));
  EXPECT_EQ(d.errors.size(), 1);
}

// Setting new data does not reset the row count, so the second parse writes its row at index 1.
// The bytes of the first parse are not kept: row 0 is blank. A fresh raster needs a fresh decoder.
TEST(PclDecoder, SecondParseAddsToTheCounts) {
  Decoded d(row(1, 'a'));
  d.pcl.setPclData(row(1, 'b'));
  d.pcl.pclToRaster();
  EXPECT_EQ(d.pcl.rasterHeight(), 2);
  EXPECT_EQ(d.pcl.rasterData(), QByteArray("\0b", 2));
}

// A run of set bits becomes a line and a lone bit a point. Runs end at byte borders: FF FF gives 0
// to 7 and 8 to 15, not one line of 16. A0 is 10100000, so the second row has points at 0 and 2
// and, from its second byte, at 8 and 10.
TEST(PclPainter, PaintsWithPointsAndLinesAndSizesTheBox) {
  Decoded d(row(2, char(0xFF)) + row(2, char(0xA0)));
  RecordingSurface box(QSize(100, 100), QSize(100, 100));
  d.pcl.setPictureBox(&box);
  d.pcl.fillPictureBox();
  EXPECT_TRUE(d.errors.isEmpty());
  // Two bytes of eight pixels by two rows; the box takes the raster's size, whatever its own was.
  EXPECT_EQ(box.size(), QSize(16, 2));
  EXPECT_EQ(box.describe(),
            (QStringList{"cls &HFFFFFF", "resize 16x2", "line 0,0 7,0 &H0 w1 s0",
                         "line 8,0 15,0 &H0 w1 s0", "point 0,1 &H0 w1", "point 2,1 &H0 w1",
                         "point 8,1 &H0 w1", "point 10,1 &H0 w1"}));
  EXPECT_EQ(d.pcl.pictureBox(), nullptr);  // released after painting
}

TEST(PclPainter, ScaledBoxOnlyShrinks) {
  struct Case {
    QSize box;
    bool scaled;
    QSize expected;
  } cases[] = {
      {QSize(100, 100), false, QSize(160, 40)},
      {QSize(100, 100), true, QSize(100, 25)},
      {QSize(400, 20), true, QSize(80, 20)},
      {QSize(400, 400), true, QSize(160, 40)},
  };
  for (const auto &c : cases) {
    QByteArray data;
    for (int i = 0; i < 40; ++i) data += row(20, char(0x0F));
    Decoded d(data);
    // Has to be set before painting, because fillPictureBox() works out the size of the box.
    d.pcl.setIsPBoxScaled(c.scaled);
    ImageSurface box(QSize(1000, 1000), c.box);
    d.pcl.setPictureBox(&box);
    d.pcl.fillPictureBox();
    EXPECT_EQ(box.size(), c.expected);
  }
}

TEST(PclPainter, NothingToPaintIsReported) {
  Decoded d("no escape here");
  // Decoding has failed without a message, so the one message counted below comes from painting.
  EXPECT_EQ(d.pcl.errNum(), 2);
  RecordingSurface box;
  d.pcl.setPictureBox(&box);
  d.pcl.fillPictureBox();
  ASSERT_EQ(d.errors.size(), 1);
  EXPECT_TRUE(d.errors[0].startsWith("Fill PictureBox \r\nError: "));
}

TEST(PclPainter, ImageSurfaceGetsTheBitmap) {
  // The first row is unencoded, F0 F0. The second is compressed: FF 81 repeats 81 twice, and 81 is
  // 10000001, black at both ends of each byte.
  Decoded d(esc("r1A") + row(2, char(0xF0)) + esc("b2m2W") + QByteArray("\xff\x81", 2) + esc("rB"));
  ImageSurface box(QSize(100, 100), QSize(100, 100));
  d.pcl.setPictureBox(&box);
  d.pcl.fillPictureBox();
  const QImage img = box.image();
  ASSERT_EQ(img.size(), QSize(16, 2));
  QString got;
  // Reads the picture back row by row as one string, 1 for black, so that a failure shows the
  // whole pattern.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) got += img.pixel(x, y) == qRgb(0, 0, 0) ? u'1' : u'0';
  EXPECT_EQ(got,
            "1111000011110000"
            "1000000110000001");
}

// A surface cleared to white takes the raster at its own size in one step, still 1-bit; one with a
// background picture is painted row by row. Both show the same pixels.
TEST(PclPainter, WholeRasterAndRowByRowShowTheSamePixels) {
  // A fixed seed gives the same noise in each run. One row in three is solid black, which mixes
  // long runs with scattered bits; 13 bytes a row make the picture 104 pixels wide.
  std::mt19937 rng(5);
  QByteArray data = esc("r1A");
  for (int y = 0; y < 37; ++y) {
    QByteArray bytes(13, '\0');
    for (char &b : bytes) b = y % 3 == 0 ? char(0xFF) : char(rng());
    data += esc(QByteArray("b13W").constData()) + bytes;
  }
  Decoded d(data + esc("rB"));
  ImageSurface whole(QSize(800, 600), QSize(800, 600));
  d.pcl.setPictureBox(&whole);
  d.pcl.fillPictureBox();
  ImageSurface rows(QSize(800, 600), QSize(800, 600));
  // The background is plain white so that the two pictures can be equal. Merely having a picture
  // set is what sends this surface down the row-by-row path.
  QImage background(800, 600, QImage::Format_RGB32);
  background.fill(Qt::white);
  rows.setPicture(background);
  // The decoder lets go of its box after painting, so the second surface has to be set before the
  // second call.
  d.pcl.setPictureBox(&rows);
  d.pcl.fillPictureBox();
  EXPECT_TRUE(d.errors.isEmpty());
  EXPECT_EQ(whole.image().format(), QImage::Format_Mono);
  ASSERT_EQ(whole.size(), QSize(104, 37));
  ASSERT_EQ(rows.size(), QSize(104, 37));
  // Brought to one format first, since images of different formats do not compare equal.
  EXPECT_EQ(whole.image().convertToFormat(QImage::Format_RGB32), rows.image());
  // Drawing on it afterwards works on a 32-bit copy of the raster.
  whole.setForeColor(0x0000FF);
  whole.pset(1, 1, 0x0000FF);
  EXPECT_EQ(whole.image().format(), QImage::Format_RGB32);
  // Row 0 is one of the solid black rows, so a black corner shows that the raster survived the
  // change of format.
  EXPECT_EQ(whole.image().pixel(0, 0), qRgb(0, 0, 0));
}

// The raster as a 1-bit picture over its own bytes, and that picture at other sizes: shrunk, each
// pixel is the grey of the black it covers; grown, the nearest pixel.
TEST(PclPainter, RasterPictureAndItsScaledViews) {
  // The upper four rows are black at x 0 to 3 and 8 to 11, the lower four at 4 to 7 and 12 to 15.
  QByteArray data = esc("r1A");
  for (int y = 0; y < 8; ++y) data += row(2, y < 4 ? char(0xF0) : char(0x0F));
  Decoded d(data + esc("rB"));
  const QImage mono = d.pcl.rasterImage();
  ASSERT_EQ(mono.size(), QSize(16, 8));
  EXPECT_EQ(mono.format(), QImage::Format_Mono);
  // The image uses the decoder's own buffer, so it must not be used after the decoder is gone.
  EXPECT_EQ(mono.constBits(), reinterpret_cast<const uchar *>(d.pcl.rasterData().constData()));
  EXPECT_EQ(mono.pixel(3, 0), qRgb(0, 0, 0));
  EXPECT_EQ(mono.pixel(4, 0), qRgb(255, 255, 255));
  EXPECT_EQ(mono.pixel(12, 7), qRgb(0, 0, 0));
  EXPECT_TRUE(Decoded(esc("r1A") + esc("rB")).pcl.rasterImage().isNull());

  // Each target pixel covers a 4 x 4 block that is wholly black or wholly white, so no grey
  // appears.
  const QImage quarter = scaleMonoPicture(mono, QSize(4, 2));
  ASSERT_EQ(quarter.size(), QSize(4, 2));
  const QRgb k = qRgb(0, 0, 0), w = qRgb(255, 255, 255);
  EXPECT_EQ(quarter.pixel(0, 0), k);
  EXPECT_EQ(quarter.pixel(1, 0), w);
  EXPECT_EQ(quarter.pixel(3, 1), k);
  // Each target pixel covers 64 source pixels, 32 of them black: 255 - (255 * 32 + 32) / 64 = 255
  // - 128 = 127.
  const QImage halves = scaleMonoPicture(mono, QSize(2, 1));  // each half: half of it black
  EXPECT_EQ(halves.pixel(0, 0), halves.pixel(1, 0));
  EXPECT_EQ(qGray(halves.pixel(0, 0)), 127);
  // Doubled in size, source column 3 covers columns 6 and 7 and the white column 4 begins at 8, so
  // the edge stays sharp.
  const QImage grown = scaleMonoPicture(mono, QSize(32, 16));
  EXPECT_EQ(grown.pixel(7, 0), k);
  EXPECT_EQ(grown.pixel(8, 0), w);
  EXPECT_EQ(grown.pixel(31, 15), k);
  // A target without area gives a null image instead of an error.
  EXPECT_TRUE(scaleMonoPicture(mono, QSize(0, 5)).isNull());
}

// The grey of a 1-bit picture shrunk to W x H, counted pixel by pixel: target column i covers
// the source columns x with x * W / w == i, row j the rows from j * h / H up to (j + 1) * h / H.
std::vector<int> countedGrey(const QImage &mono, int W, int H) {
  const int w = mono.width(), h = mono.height();
  std::vector<int> black(size_t(W * H)), area(size_t(W * H)), grey(size_t(W * H));
  for (int j = 0; j < H; ++j)
    for (int y = int(qint64(j) * h / H); y < int(qint64(j + 1) * h / H); ++y)
      for (int x = 0; x < w; ++x) {
        // Columns go by the pixel's own position, rows by the borders of the target row, and the
        // two round differently. From 17 columns to 16, x = 0 and x = 1 both fall into column 0
        // and x = 2 into column 1. The 64-bit product cannot overflow.
        const size_t at = size_t(j * W + qint64(x) * W / w);
        ++area[at];
        black[at] += mono.pixel(x, y) == qRgb(0, 0, 0);
      }
  // Adding half the area rounds the black share to the nearest value. A target pixel that covers
  // no source pixel is white, which also avoids a division by zero.
  for (size_t at = 0; at < grey.size(); ++at)
    grey[at] = area[at] > 0 ? 255 - (255 * black[at] + area[at] / 2) / area[at] : 255;
  return grey;
}

// A w x h 1-bit picture: blank rows, black rows and noise.
QImage noisyMono(int w, int h, bool whiteIsZero, std::mt19937 &rng) {
  QImage mono(w, h, QImage::Format_Mono);
  mono.setColorTable(whiteIsZero ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                 : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Whole lines are written, including the bits past the width that pad a line. A scaler that
  // counted those bits as well would differ from the reference.
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < mono.bytesPerLine(); ++b)
      mono.scanLine(y)[b] = y % 5 == 0 ? 0 : y % 5 == 1 ? 0xFF : uchar(rng());
  return mono;
}

// Shrunk pictures against the count done pixel by pixel. Sizes where a byte of a row falls into
// one target column, into two, and into more; widths that leave part of a byte; both colour
// tables.
TEST(PclPainter, ShrunkPictureIsTheGreyOfTheBlackEachPixelCovers) {
  struct Case {
    int w, h, W, H;
    bool whiteIsZero;
  };
  // 160 to 10 puts 16 source columns, thus whole bytes, into a target column; 160 to 13 splits
  // some bytes between two; 96 to 40 spreads a byte over more. Widths such as 203 and 1001 end
  // within a byte, and 640 to 639 hardly shrinks at all.
  const Case cases[] = {{160, 40, 10, 5, true},  {160, 40, 13, 7, true},   {203, 31, 37, 9, true},
                        {203, 31, 37, 9, false}, {96, 20, 40, 19, false},  {1001, 3, 97, 2, true},
                        {17, 17, 16, 16, true},  {640, 12, 639, 11, true}, {64, 64, 3, 1, false},
                        {64, 40, 24, 15, true},  {123, 50, 70, 29, false}};
  // One generator runs through all cases, so adding or moving a case changes the noise of those
  // after it.
  std::mt19937 rng(11);
  for (const Case &c : cases) {
    const QImage mono = noisyMono(c.w, c.h, c.whiteIsZero, rng);
    const QImage shrunk = scaleMonoPicture(mono, QSize(c.W, c.H));
    ASSERT_EQ(shrunk.size(), QSize(c.W, c.H));
    const std::vector<int> grey = countedGrey(mono, c.W, c.H);
    for (int j = 0; j < c.H; ++j)
      for (int i = 0; i < c.W; ++i) {
        const int g = grey[size_t(j * c.W + i)];
        // Stops at the first wrong pixel, because one mistake in the scaler could otherwise print
        // thousands of failures.
        ASSERT_EQ(shrunk.pixel(i, j), qRgb(g, g, g))
            << c.w << "x" << c.h << " to " << c.W << "x" << c.H << " at " << i << "," << j;
      }
  }
}

// A black-on-white raster shrunk onto a page (an image, as a print preview or a raster printer's
// page) lands on the device pixels whose centres the target covers, each the grey of the black it
// covers, under the painter's translation, scale and clip; the page keeps its colour elsewhere.
// Heights past one band of rows. Other pictures, and rasters that grow, are drawn as QPainter's
// smooth drawImage draws them.
TEST(PclPainter, RasterDrawnSmoothOnAPage) {
  struct Case {
    const char *what;
    int w, h;
    QRectF target;
    double dx, dy, scale;
    QRect clip;  // in device pixels; empty: none
    bool mono;
  };
  const Case cases[] = {
      {"fractional target", 203, 170, QRectF(0.3, 10.6, 101.2, 142.9), 0, 0, 1, {}, true},
      {"translated and scaled", 640, 300, QRectF(10, 20, 180, 170), 7, 3, 0.5, {}, true},
      {"clipped", 300, 300, QRectF(5.2, 4.8, 150, 150), 0, 0, 1, QRect(20, 30, 47, 90), true},
      {"grows", 20, 10, QRectF(3, 4, 60, 30), 0, 0, 1, {}, true},
      {"not 1-bit", 300, 200, QRectF(1.5, 2.5, 120, 80), 0, 0, 1, {}, false},
  };
  const QRgb paper = qRgb(10, 200, 30);
  std::mt19937 rng(5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QImage picture = noisyMono(c.w, c.h, true, rng);
    if (!c.mono) picture = picture.convertToFormat(QImage::Format_RGB32);
    QImage page(200, 180, QImage::Format_RGB32);
    page.fill(paper);
    // Taken while the page is still blank; the reference drawing below starts from the same paper
    // colour.
    QImage expected = page;
    // Used for both painters, so that they work under the same state. The clip is set before
    // translating and scaling and therefore counts in device pixels.
    auto setUp = [&](QPainter &p) {
      if (!c.clip.isEmpty()) p.setClipRect(c.clip);
      p.translate(c.dx, c.dy);
      p.scale(c.scale, c.scale);
    };
    {
      QPainter p(&page);
      setUp(p);
      drawPictureSmooth(p, c.target, picture);
    }
    // Points are scaled first and then moved, as in setUp. In the second case left is 10 * 0.5 + 7
    // = 12 and the width 180 * 0.5 = 90.
    const QRectF device =
        QTransform::fromTranslate(c.dx, c.dy).scale(c.scale, c.scale).mapRect(c.target);
    // Pictures that are not 1-bit, and those narrower than their target, are compared with
    // QPainter's own smooth drawing rather than with the counted grey.
    if (!c.mono || c.w < device.width()) {
      QPainter p(&expected);
      setUp(p);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(c.target, picture);
      p.end();
      EXPECT_TRUE(page == expected);
      continue;
    }
    // The pixels whose centres lie inside the device rectangle.
    auto first = [](double edge) { return int(std::ceil(edge - 0.5)); };
    // The upper bounds are exclusive. In the clipped case the target runs from 5.2 to 155.2; the
    // first centre inside is that of pixel 5 and the first one beyond is that of pixel 155, which
    // makes 150 columns.
    const int X0 = first(device.left()), X1 = first(device.right());
    const int Y0 = first(device.top()), Y1 = first(device.bottom());
    // Counted for the whole target, not for its clipped part: the clip hides pixels but must not
    // change which source pixels a visible one covers.
    const std::vector<int> grey = countedGrey(picture, X1 - X0, Y1 - Y0);
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        QRgb want = paper;
        if (x >= X0 && x < X1 && y >= Y0 && y < Y1 && (c.clip.isEmpty() || c.clip.contains(x, y))) {
          const int g = grey[size_t((y - Y0) * (X1 - X0) + (x - X0))];
          want = qRgb(g, g, g);
        }
        ASSERT_EQ(page.pixel(x, y), want) << x << "," << y;
      }
  }
}

// The pending-events callback runs once after each painted row and may destroy the decoder or the
// box, or lead to a cancel. In all three parts painting has to end right there. Each row is a
// single FF byte and gives one line, so the number of lines is the number of rows painted.
TEST(PclPainter, DecoderOrBoxGoneMeanwhileStopsPainting) {
  QByteArray data;
  for (int i = 0; i < 10; ++i) data += row(1, char(0xFF));
  {
    // On the heap because the callback deletes it in the middle of its own fillPictureBox(). There
    // is no delete at the end: the third row has done it.
    auto *pcl = new clsPclToBMP;
    pcl->setPclData(data);
    pcl->pclToRaster();
    RecordingSurface box;
    pcl->setPictureBox(&box);
    int rows = 0;
    pcl->setPendingEvents([&] {
      if (++rows == 3) delete pcl;
    });
    pcl->fillPictureBox();
    EXPECT_EQ(rows, 3);
    // The box outlives the decoder here and still holds the three rows painted before the
    // deletion.
    EXPECT_EQ(box.describe(RecordingSurface::Op::Line).size(), 3);
  }
  {
    clsPclToBMP pcl;
    pcl.setPclData(data);
    pcl.pclToRaster();
    auto box = std::make_unique<RecordingSurface>();
    pcl.setPictureBox(box.get());
    int rows = 0;
    pcl.setPendingEvents([&] {
      // Destroys the box after the fourth of ten rows. The decoder must notice this before the
      // next row, and its pictureBox() is null afterwards.
      if (++rows == 4) box.reset();
    });
    pcl.fillPictureBox();
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(pcl.pictureBox(), nullptr);
  }
  {
    clsPclToBMP pcl;
    pcl.setPclData(data);
    pcl.pclToRaster();
    RecordingSurface box;
    pcl.setPictureBox(&box);
    int rows = 0;
    pcl.setPendingEvents([&] { ++rows; });
    // Turns true once two rows are painted. The counter moves only in the callback, so this also
    // shows that the check is asked between rows.
    pcl.setCancelCheck([&] { return rows == 2; });
    pcl.fillPictureBox();
    EXPECT_EQ(box.describe(RecordingSurface::Op::Line).size(), 2);
  }
}

}  // namespace
}  // namespace norvik::plotter::test
