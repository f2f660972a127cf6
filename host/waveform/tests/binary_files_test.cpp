// The program's own binary file, the instrument binary waveform reader and the QVB export.
#include "host/waveform/binary_files.h"
#include "host/waveform/scaling.h"
#include "host/waveform/tests/test_support.h"
#include "host/waveform/text_files.h"
#include "testing/main/test_env.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace norvik::waveform {
namespace {

using test::get;

// Gives the tests a working directory and compares the files they write, byte for byte, with
// golden files from the test data directory.
class WaveformBinaryFiles : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this initializer calls makeTempDir once per
  // test.
  QString dir = norvik::test::makeTempDir(QStringLiteral("bin"));
  QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
  // NORVIK_TEST_DATA_DIR must be defined as a string literal, since it is joined with "/" at
  // compile time.
  QString dataFile(const QString &name) const {
    return QStringLiteral(NORVIK_TEST_DATA_DIR "/") + name;
  }
  void expectGolden(const QString &written, const QString &golden) {
    const QByteArray got = test::readAll(written);
    // With the variable set, the golden file is first replaced by the bytes just written, so the
    // comparison below only has force in runs without it.
    if (qEnvironmentVariableIsSet("NORVIK_UPDATE_GOLDEN")) test::writeAll(dataFile(golden), got);
    EXPECT_EQ(got, test::readAll(dataFile(golden))) << golden.toStdString();
  }
};

// Saves words and bytes, checks the layout at fixed offsets, then loads each file again. The
// layout is 11 doubles (88 bytes), one title length byte, the title in UTF-16 and the samples.
TEST_F(WaveformBinaryFiles, SizesFlagsAndGoldenFiles) {
  std::vector<int16_t> words(1000);
  std::vector<uint8_t> bytes(1000);
  for (int i = 0; i < 1000; ++i) {
    words[i] = int16_t(i * 7 - 3000);
    bytes[i] = uint8_t(i * 13);
  }
  const QString title = QStringLiteral("sec,Volt,ab,cd");  // 14 characters
  struct Case {
    const char *name;
    SampleView s;
    bool x;
    // 88 preamble bytes + 1 length byte + 28 title bytes = 117; 1000 words add 2000 and 1000 bytes
    // add 1000. The X column adds nothing.
    qint64 size;
    // Element 0 of the file: 8 in each case, plus 1 for words and 4 when includeX is set, so words
    // with X give 13.
    double flags;
  } cases[] = {{"words.bin", test::view(words), false, 2117, 9},
               {"words_x.bin", test::view(words), true, 2117, 13},
               {"bytes.bin", test::view(bytes), false, 1117, 8}};
  for (const Case &c : cases) {
    SaveRequest r;
    r.path = path(QString::fromLatin1(c.name));
    r.preamble = test::samplePreamble(1000);
    r.samples = c.s;
    r.xyDescription = title;
    r.raw = false;  // the binary file keeps the samples whatever the view
    r.includeX = c.x;
    r.first = 0;
    r.last = 999;
    ASSERT_TRUE(saveToFile(r)) << c.name;
    const QByteArray f = test::readAll(r.path);
    ASSERT_EQ(f.size(), c.size) << c.name;
    EXPECT_EQ(get<double>(f, 0), c.flags) << c.name;
    // The length byte holds the title's size in bytes less one: 14 characters take 28 bytes, so
    // 27.
    EXPECT_EQ(uint8_t(f[88]), 27) << c.name;
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(f.constData() + 89), 14),
              title);
    // Compared as std::string, because comparing the two const char pointers would compare
    // addresses and not the text.
    if (c.name == std::string("words.bin") || c.name == std::string("bytes.bin"))
      expectGolden(r.path, QString::fromLatin1(c.name));

    Preamble p{};
    SampleArray s;
    QString t;
    ASSERT_TRUE(loadFileBin(r.path, p, s, t).loaded()) << c.name;
    EXPECT_EQ(t, title);
    EXPECT_EQ(p[kPoints], 1000);
    EXPECT_EQ(s.type(), c.s.type());
    ASSERT_EQ(s.size(), 1000u);
    // Compares the raw memory, so the byte count has to follow the sample type: 2000 for the
    // words, 1000 for the bytes.
    EXPECT_EQ(std::memcmp(s.view().data(), c.s.data(), 1000 * sampleSize(s.type())), 0);
  }
}

// Saves part of a float waveform and expects the file to hold that part alone, with Points and
// Xorigin moved to fit it.
TEST_F(WaveformBinaryFiles, RangeOfFloatSamplesComesBackAsValuesInUnits) {
  std::vector<float> f(1000);
  for (int i = 0; i < 1000; ++i) f[i] = float(i) * 0.25f - 3.0f;
  SaveRequest r;
  r.path = path(QStringLiteral("floats.bin"));
  r.preamble = test::samplePreamble(1000);
  r.samples = test::view(f);
  r.xyDescription = QStringLiteral("sec,Volt, , ");
  r.valuesInUnits = true;
  // The ends are given in descending order on purpose: 199..100 must be saved as 100..199, which
  // is 100 points.
  r.first = 199;
  r.last = 100;
  ASSERT_TRUE(saveToFile(r));
  Preamble p{};
  SampleArray s;
  QString t;
  ASSERT_TRUE(loadFileBin(r.path, p, s, t).loaded());
  // The description ends in a blank field, and its last space must survive the round trip.
  EXPECT_TRUE(t.endsWith(QLatin1Char(' ')));
  EXPECT_EQ(p[kPoints], 100);
  // X of the first saved point: 100 steps of 1e-6 from the old origin of -0.0005.
  EXPECT_DOUBLE_EQ(p[kXorigin], 100 * 1e-6 - 0.0005);
  ASSERT_EQ(s.type(), SampleType::Single);
  ASSERT_EQ(s.size(), 100u);
  // Exact comparison is right here: the samples are stored as floats and no scaling comes between
  // saving and loading.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(s.as<float>()[i], f[100 + i]);
}

// Tries the longest title, titles just outside the limits and a sample type the format refuses. A
// refused save must leave the existing file as it was.
TEST_F(WaveformBinaryFiles, TitleLimitsAndUnstorableSamples) {
  const std::vector<int16_t> w(10, 1);
  const std::vector<double> d(10, 1.0);
  // Each call writes to the same path, so a refused save has an earlier file that it could damage.
  const auto save = [&](const QString &title, SampleView s) {
    SaveRequest r;
    r.path = path(QStringLiteral("t.bin"));
    r.preamble = test::samplePreamble(10);
    r.samples = s;
    r.xyDescription = title;
    r.last = 9;
    return saveToFile(r);
  };
  const SampleView words = test::view(w);
  ASSERT_TRUE(save(QString(128, QLatin1Char('x')), words));
  // 128 characters are 256 bytes, stored as 255, the largest value of the length byte. One more
  // character would need 257, and an empty title would need -1.
  EXPECT_EQ(uint8_t(test::readAll(path(QStringLiteral("t.bin")))[88]), 255);
  const QByteArray before = test::readAll(path(QStringLiteral("t.bin")));
  EXPECT_FALSE(save(QString(129, QLatin1Char('x')), words));
  EXPECT_FALSE(save(QString(), words));
  EXPECT_FALSE(save(QStringLiteral("a,b"), test::view(d)));
  EXPECT_EQ(test::readAll(path(QStringLiteral("t.bin"))), before);
}

// A file that is not in the program's own format must give Foreign and leave the caller's preamble
// and title untouched; a missing file gives NoFile instead.
TEST_F(WaveformBinaryFiles, OwnReaderHandsForeignAndBrokenFilesOn) {
  std::vector<int16_t> w(50, 3);
  SaveRequest r;
  r.path = path(QStringLiteral("good.bin"));
  r.preamble = test::samplePreamble(50);
  r.samples = test::view(w);
  r.xyDescription = QStringLiteral("sec,Volt");
  r.last = 49;
  ASSERT_TRUE(saveToFile(r));
  const QByteArray good = test::readAll(r.path);

  struct Case {
    const char *what;
    QByteArray bytes;
  };
  // Each damaged copy starts again from the good bytes, so it differs from a loadable file in one
  // respect only.
  std::vector<Case> cases;
  QByteArray b = good;
  test::put<double>(b, 0, 1.0);  // no flag 8
  cases.push_back({"no own flag", b});
  b = good;
  // A double this large has no int32 value and converting it would be undefined behaviour, so the
  // range has to be checked before the flags are tested.
  test::put<double>(b, 0, 1e300);
  cases.push_back({"flags beyond 32 bits", b});
  b = good;
  // Byte 16 is where element 2 of the preamble starts, the Points value.
  test::put<double>(b, 16, 0.0);
  cases.push_back({"Points 0", b});
  b = good;
  test::put<double>(b, 16, -5.0);
  cases.push_back({"Points negative", b});
  b = good;
  // 2e9 still fits an int32, but its 4e9 sample bytes do not, so this also catches a size worked
  // out in 32 bits.
  test::put<double>(b, 16, 2e9);
  cases.push_back({"Points beyond the file", b});
  cases.push_back({"cut in the samples", good.left(good.size() - 1)});
  // The title starts at byte 89, so 92 bytes keep only three of its 16; 40 bytes end inside the
  // 88-byte preamble.
  cases.push_back({"cut in the title", good.left(92)});
  cases.push_back({"cut in the preamble", good.left(40)});
  cases.push_back({"empty", QByteArray()});
  cases.push_back({"instrument file", test::scopeFile({test::scopeBlock({1, 2, 3})})});
  for (const Case &c : cases) {
    test::writeAll(path(QStringLiteral("x.bin")), c.bytes);
    Preamble p{};
    // Marker values that no case writes to the file, so a reader that fills its results before it
    // has checked the file shows up below.
    p[kSource] = 42;
    SampleArray s;
    QString t = QStringLiteral("keep");
    EXPECT_EQ(loadFileBin(path(QStringLiteral("x.bin")), p, s, t).status, LoadStatus::Foreign)
        << c.what;
    EXPECT_EQ(p[kSource], 42) << c.what;
    EXPECT_EQ(t, QStringLiteral("keep")) << c.what;
  }
  Preamble p{};
  SampleArray s;
  QString t;
  EXPECT_EQ(loadFileBin(path(QStringLiteral("none.bin")), p, s, t).status, LoadStatus::NoFile);
}

// Walks a file of three waveforms by passing the position from one call to the next, then tries a
// file of one waveform and reads past its end.
TEST_F(WaveformBinaryFiles, InstrumentFilesOfOneAndThreeWaveforms) {
  std::vector<test::ScopeBlock> blocks(3);
  for (int k = 0; k < 3; ++k) {
    blocks[k].samples.resize(1000);
    for (int i = 0; i < 1000; ++i) blocks[k].samples[i] = float(k) + float(i) * 0.001f;
    blocks[k].type = k + 1;
    blocks[k].count = 10 * k;
    // The third block carries unit codes other than 2 and 1. The description expected below shows
    // that X code 0 and Y code 7 both come out as Volt.
    blocks[k].xunit = k == 2 ? 0 : 2;
    blocks[k].yunit = k == 2 ? 7 : 1;
  }
  test::writeAll(path(QStringLiteral("three.bin")), test::scopeFile(blocks));
  test::writeAll(path(QStringLiteral("one.bin")), test::scopeFile({blocks[0]}));

  // Declared outside the loop because pos is both input and output: each load starts where the one
  // before it stopped.
  int32_t pos = 0, count = 0;
  // Each waveform moves the position on by 152 header bytes and 1000 floats of 4 bytes, 4152 in
  // all. Position 0 is the first block, so the file header is not counted.
  const int32_t wantPos[] = {4152, 8304, 12456};
  for (int k = 0; k < 3; ++k) {
    Preamble p{};
    p[kSource] = 0;
    SampleArray s;
    QString xy;
    ASSERT_TRUE(loadScopeFileBin(path(QStringLiteral("three.bin")), p, s, xy, count, pos).loaded())
        << k;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pos, wantPos[k]);
    EXPECT_EQ(p[kDataType], 1);
    // The display mode is the block's type less one: types 1, 2 and 3 give 0, 1 and 2.
    EXPECT_EQ(p[kDisplayMode], k);
    EXPECT_EQ(p[kPoints], 1000);
    EXPECT_EQ(p[kCount], 10 * k);
    EXPECT_EQ(p[kXincrement], 1e-6);
    EXPECT_EQ(p[kXorigin], -5e-4);
    for (int i = kXreference; i <= kYreference; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(p[kSource], 0);
    EXPECT_EQ(xy, k == 2 ? QStringLiteral("Volt,Volt, , ") : QStringLiteral("sec,Volt, , "));
    ASSERT_EQ(s.type(), SampleType::Single);
    ASSERT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.as<float>()[999], blocks[k].samples[999]);
  }
  // The position still points past the third waveform of the other file, so it has to go back to
  // 0.
  pos = 0;
  Preamble p{};
  SampleArray s;
  QString xy;
  ASSERT_TRUE(loadScopeFileBin(path(QStringLiteral("one.bin")), p, s, xy, count, pos).loaded());
  EXPECT_EQ(count, 1);
  // Past the last waveform there is nothing to read.
  EXPECT_EQ(loadScopeFileBin(path(QStringLiteral("one.bin")), p, s, xy, count, pos).status,
            LoadStatus::Invalid);
  pos = 0;
  EXPECT_EQ(loadScopeFileBin(path(QStringLiteral("none.bin")), p, s, xy, count, pos).status,
            LoadStatus::NoFile);
}

// Changes one field at a time in a file with a single block of five samples. Each bad value must
// give Invalid with a detail text, and leave position and description alone.
TEST_F(WaveformBinaryFiles, InstrumentReaderChecksEveryCountSizeAndOffset) {
  const std::vector<float> five = {1, 2, 3, 4, 5};
  struct Case {
    const char *what;
    QByteArray bytes;
    int32_t position;
  };
  // Builds the five-sample block and lets the caller's function change it before it goes into a
  // file.
  const auto block = [&](auto edit) {
    test::ScopeBlock b = test::scopeBlock(five);
    edit(b);
    return b;
  };
  // The block takes 152 + 5 * 4 = 172 bytes, so 6 points or position 200 are just too much. A
  // buffer size of -152 would cancel the block header and leave the position standing still.
  std::vector<Case> cases = {
      {"points 0", test::scopeFile({block([](auto &b) { b.points = 0; })}), 0},
      {"points negative", test::scopeFile({block([](auto &b) { b.points = -1; })}), 0},
      {"points beyond the file", test::scopeFile({block([](auto &b) { b.points = 6; })}), 0},
      {"points huge", test::scopeFile({block([](auto &b) { b.points = 0x7fffffff; })}), 0},
      {"buffer negative", test::scopeFile({block([](auto &b) { b.bufferSize = -152; })}), 0},
      {"buffer beyond the file", test::scopeFile({block([](auto &b) { b.bufferSize = 1 << 30; })}),
       0},
      {"count 0", test::scopeFile({block([](auto &) {})}, 0), 0},
      {"count negative", test::scopeFile({block([](auto &) {})}, -3), 0},
      {"count beyond the file", test::scopeFile({block([](auto &) {})}, 1000000), 0},
      {"position negative", test::scopeFile({block([](auto &) {})}), -12},
      {"position past the end", test::scopeFile({block([](auto &) {})}), 200},
      {"header only", test::scopeFile({}, 1), 0},
      {"shorter than the header", QByteArray("AGSF", 4), 0},
  };
  for (const Case &c : cases) {
    test::writeAll(path(QStringLiteral("bad.bin")), c.bytes);
    Preamble p{};
    SampleArray s;
    QString xy = QStringLiteral("keep");
    int32_t count = -7, pos = c.position;
    const LoadResult r = loadScopeFileBin(path(QStringLiteral("bad.bin")), p, s, xy, count, pos);
    EXPECT_EQ(r.status, LoadStatus::Invalid) << c.what;
    EXPECT_FALSE(r.detail.isEmpty()) << c.what;
    EXPECT_EQ(pos, c.position) << c.what;
    EXPECT_EQ(xy, QStringLiteral("keep")) << c.what;
  }
  // A zero buffer size still moves on by the block header: no endless walk.
  test::writeAll(path(QStringLiteral("zero.bin")),
                 test::scopeFile({block([](auto &b) { b.bufferSize = 0; }), block([](auto &) {})}));
  Preamble p{};
  SampleArray s;
  QString xy;
  int32_t count = 0, pos = 0;
  ASSERT_TRUE(loadScopeFileBin(path(QStringLiteral("zero.bin")), p, s, xy, count, pos).loaded());
  // Only the 152 header bytes count here, although the block's five samples follow them in the
  // file.
  EXPECT_EQ(pos, 152);
}

// Exports a mix of sources and checks the text header, then the data after it: analog channels one
// after another, digital ones interleaved row by row.
TEST_F(WaveformBinaryFiles, QvbExport) {
  std::vector<uint8_t> ch1(500), ch2(500), pod(500);
  for (int i = 0; i < 500; ++i) {
    ch1[i] = uint8_t(i);
    ch2[i] = uint8_t(255 - i % 256);
    pod[i] = uint8_t(i * 3);
  }
  std::vector<int16_t> words = {-2, 300, 7};
  std::vector<float> floats = {1.5f, 2.5f};
  // The trigger row is -Xorigin / Xincrement, here 5e-6 / 1e-8 = 500.
  const auto pre = [](double points, double source) {
    Preamble p = test::samplePreamble(points, source);
    p[kXorigin] = -5e-6;
    p[kXincrement] = 1e-8;
    return p;
  };
  // Sources 1 to 4 become analog tables. Source 8 becomes the column D0-D7, 103 becomes D3 and 205
  // becomes D13, all three in one digital table.
  const std::vector<QvbWaveform> list = {
      {pre(500, 1), test::view(ch1)},   {pre(500, 5), test::view(ch1)},  // math: left out
      {pre(500, 8), test::view(pod)},   {pre(500, 2), test::view(ch2)},
      {pre(3, 3), test::view(words)},   {pre(2, 4), test::view(floats)},  // no column, no data
      {pre(500, 103), test::view(ch2)}, {pre(500, 205), test::view(ch1)},
  };
  const QString out = path(QStringLiteral("e.qvb"));
  ASSERT_TRUE(writeQvbFile(out, list));
  expectGolden(out, QStringLiteral("export.qvb"));
  const QByteArray f = test::readAll(out);
  // The marker is 12 characters long. When it is missing, indexOf gives -1 and end becomes 11,
  // which the next check refuses.
  const qsizetype end = f.indexOf("HEADER_END\r\n") + 12;
  ASSERT_GT(end, 12);
  const QByteArray header = f.left(end);
  EXPECT_TRUE(
      header.startsWith("QUELVAR_BINARY_DATA\r\nHEADER_BEGIN\r\n# "
                        "-------------------------------------------------\r\n"));
  EXPECT_TRUE(header.contains(
      "TABLE_BEGIN \"Scope Analog 1\" ANALOG\r\nBYTE_ORDER = LITTLE_ENDIAN\r\nNUM_ROWS = 500\r\n"
      "TRIGGER_ROW = 500\r\nCOLUMN \"1\" VALUE NBYTES=1 INTEGER WIDTH_BITS=8\r\nX_INC = "
      "1E-08\r\n"));
  EXPECT_TRUE(header.contains("COLUMN \"3\" VALUE NBYTES=2 INTEGER WIDTH_BITS=16\r\n"));
  // Float samples still get a table with its rows and trigger row, but X_INC follows at once with
  // no COLUMN line.
  EXPECT_TRUE(header.contains(
      "TABLE_BEGIN \"Scope Analog 4\" ANALOG\r\nBYTE_ORDER = LITTLE_ENDIAN\r\nNUM_ROWS = 2\r\n"
      "TRIGGER_ROW = 500\r\nX_INC"));
  EXPECT_FALSE(header.contains("Analog 5"));
  EXPECT_TRUE(header.contains(
      "TABLE_BEGIN \"Scope Digital\" DIGITAL\r\nNUM_ROWS = 500\r\nTRIGGER_ROW = 500\r\n"
      "TIME_SOURCE PERIOD = 1E-08\r\nCOLUMN \"D0-D7\" VALUE NBYTES=1 INTEGER WIDTH_BITS=8\r\n"
      "COLUMN \"D3\" VALUE NBYTES=1 INTEGER WIDTH_BITS=1\r\n"
      "COLUMN \"D13\" VALUE NBYTES=1 INTEGER WIDTH_BITS=1\r\nTABLE_END\r\n"));
  // Data: channel 1, channel 2, the three words of channel 3, then 500 rows of three digital bytes.
  ASSERT_EQ(f.size(), end + 500 + 500 + 6 + 500 * 3);
  EXPECT_EQ(f.mid(end, 500), QByteArray(reinterpret_cast<const char *>(ch1.data()), 500));
  EXPECT_EQ(f.mid(end + 500, 500), QByteArray(reinterpret_cast<const char *>(ch2.data()), 500));
  // The words start after the 1000 bytes of channels 1 and 2, so offset 1002 is the second word.
  EXPECT_EQ(get<int16_t>(f, end + 1002), 300);
  // The digital rows start after 500 + 500 + 6 bytes; row 7 is then 3 * 7 = 21 bytes further on.
  const qsizetype d = end + 1006;
  EXPECT_EQ(uint8_t(f[d + 3 * 7 + 0]), pod[7]);
  // The columns keep the order of the list. A one-bit column still stores the whole sample byte,
  // here 255 - 7 = 248 for D3.
  EXPECT_EQ(uint8_t(f[d + 3 * 7 + 1]), ch2[7]);
  EXPECT_EQ(uint8_t(f[d + 3 * 7 + 2]), ch1[7]);
}

// A list with nothing exportable still gives a valid empty file, while a list that cannot be
// written fails and keeps the file already there.
TEST_F(WaveformBinaryFiles, QvbExportEdgesAndFailures) {
  std::vector<uint8_t> b(10, 1);
  const SampleView bytes = test::view(b);
  const QString out = path(QStringLiteral("m.qvb"));
  // Only a math waveform: the opening lines and HEADER_END.
  ASSERT_TRUE(writeQvbFile(out, std::vector<QvbWaveform>{{test::samplePreamble(10, 5), bytes}}));
  EXPECT_EQ(test::readAll(out),
            "QUELVAR_BINARY_DATA\r\nHEADER_BEGIN\r\n# "
            "-------------------------------------------------\r\n"
            "HEADER_END\r\n");
  const QByteArray before = test::readAll(out);
  Preamble zeroInc = test::samplePreamble(10, 1);
  zeroInc[kXincrement] = 0;
  // In the last list the first waveform is good and only the second is short, with 9 samples for
  // 10 Points, so the failure must also be noticed late in a list.
  const std::vector<std::vector<QvbWaveform>> failing = {
      {},                                      // nothing chosen
      {{zeroInc, bytes}},                      // trigger row divides by zero
      {{test::samplePreamble(11, 2), bytes}},  // fewer samples than Points
      {{test::samplePreamble(10, 8), bytes}, {test::samplePreamble(10, 16), bytes.sub(0, 9)}},
  };
  for (const auto &list : failing) {
    EXPECT_FALSE(writeQvbFile(out, list));
    EXPECT_EQ(test::readAll(out), before);
  }
}

// Python's struct module reads the binary file as the layout says.
TEST_F(WaveformBinaryFiles, PythonStructReadsTheBinaryFile) {
  // Python is an outside reader here, so an error shared by the program's own writer and loader
  // cannot hide. Without python3 the test is skipped.
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "python3 not installed";
  // Both ends of the 16-bit range and the values around zero, so a wrong sign or byte order
  // changes the printed numbers.
  std::vector<int16_t> w = {-32768, -1, 0, 1, 32767};
  SaveRequest r;
  r.path = path(QStringLiteral("py.bin"));
  r.preamble = test::samplePreamble(5, 2);
  r.samples = test::view(w);
  r.xyDescription = QStringLiteral("sec,Volt");
  r.last = 4;
  ASSERT_TRUE(saveToFile(r));
  QProcess py;
  // In struct formats "<" means little-endian without padding. L is the title's byte count less
  // one, so the samples start at 90 + L: 105 for this title of 16 bytes.
  py.start(python, {QStringLiteral("-c"),
                    QStringLiteral("import struct,sys\n"
                                   "d=open(sys.argv[1],'rb').read()\n"
                                   "pre=struct.unpack_from('<11d',d,0)\n"
                                   "L=d[88]\n"
                                   "title=d[89:90+L].decode('utf-16-le')\n"
                                   "n=int(pre[2])\n"
                                   "s=struct.unpack_from('<%dh'%n,d,90+L)\n"
                                   "assert 90+L+2*n==len(d)\n"
                                   "print(int(pre[0]),title,*s)\n"),
                    r.path});
  ASSERT_TRUE(py.waitForFinished(30000));
  // A failed assert in the script ends Python with a nonzero code, and its traceback is shown with
  // the failure.
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromLatin1(py.readAllStandardOutput()).trimmed(),
            QStringLiteral("9 sec,Volt -32768 -1 0 1 32767"));
}

}  // namespace
}  // namespace norvik::waveform
