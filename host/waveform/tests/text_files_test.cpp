// Waveform text files: golden files of every written layout, round trips under a decimal point and a
// decimal comma, the readers' refusals, the clipboard text, and failed saves that keep the old file.
#include "host/waveform/number_text.h"
#include "host/waveform/sample_rows.h"
#include "host/waveform/scaling.h"
#include "host/waveform/tests/test_support.h"
#include "host/waveform/text_files.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace norvik::waveform {
namespace {

using test::RegionalScope;

// Values run from -250 to 249 and jump about instead of rising steadily, so a row read from the
// wrong place shows up. Sample 10 is 370 - 250 = 120, and sample 14 is 518 % 500 - 250 = -232.
std::vector<int16_t> ramp(std::size_t n) {
  std::vector<int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(int(i * 37 % 500) - 250);
  return v;
}

// The folder comes from a macro that the build must define as a string literal, since it is joined
// to "/" at compile time.
QString dataFile(const QString &name) { return QStringLiteral(NORVIK_TEST_DATA_DIR "/") + name; }

// Compares a written file with its golden copy; NORVIK_UPDATE_GOLDEN=1 rewrites the golden copy.
void expectGolden(const QString &written, const QString &golden) {
  // The emptiness check comes before the update, so a save that produced nothing cannot replace a
  // golden copy with an empty file. After an update the comparison reads back the bytes just
  // stored.
  const QByteArray got = test::readAll(written);
  ASSERT_FALSE(got.isEmpty()) << written.toStdString();
  if (qEnvironmentVariableIsSet("NORVIK_UPDATE_GOLDEN")) test::writeAll(dataFile(golden), got);
  EXPECT_EQ(got, test::readAll(dataFile(golden))) << golden.toStdString();
}

// GoogleTest builds a new fixture for each test, so every test gets its own folder and its own
// samples. A request spans the samples member, whose storage lasts for the whole test.
class WaveformTextFiles : public ::testing::Test {
 protected:
  QString dir = norvik::test::makeTempDir(QStringLiteral("text"));
  QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
  std::vector<int16_t> samples = ramp(100);
  // The range is inclusive and counts samples from 0, so the defaults save the 10 samples 10 to
  // 19. The preamble still describes all 100 points of source 2; fitting it to the range is left
  // to the save.
  SaveRequest request(const QString &name, bool raw, bool x, int32_t first = 10,
                      int32_t last = 19) const {
    SaveRequest r;
    r.path = path(name);
    r.preamble = test::samplePreamble(100, 2);
    r.samples = test::view(samples);
    r.xyDescription = QStringLiteral("sec,Volt,Time,Counts");
    r.raw = raw;
    r.includeX = x;
    r.first = first;
    r.last = last;
    return r;
  }
};

// Reading files, once through each reader of plain rows: both give the same answer everywhere.
class WaveformTextReading : public WaveformTextFiles,
                            public ::testing::WithParamInterface<RowReader> {
 protected:
  // A skip in SetUp keeps the test body from running, so the vector half of the suite drops out on
  // processors without support while the other half still runs.
  void SetUp() override {
    if (GetParam() == RowReader::Vectors && !sampleRowsInVectors())
      GTEST_SKIP() << "this processor reads a row at a time";
  }
  // Tests of this class must read through this helper. A direct call of loadWaveformText with a
  // fixed reader would run the same path twice and leave the other one unchecked.
  LoadResult load(const QString &file, TextReader kind, Preamble &preamble, SampleArray &samples,
                  QString &title) {
    return loadWaveformText(file, kind, preamble, samples, title, GetParam());
  }
  void readMixedRows(bool crlfOnly);
};

// The generator puts the reader's name in the test name in place of an index. Only TEST_P tests of
// this class run twice; the TEST_F tests on the base class run once.
INSTANTIATE_TEST_SUITE_P(Rows, WaveformTextReading,
                         ::testing::Values(RowReader::Vectors, RowReader::OneAtATime),
                         [](const ::testing::TestParamInfo<RowReader> &info) {
                           return info.param == RowReader::Vectors ? "Vectors" : "OneAtATime";
                         });

TEST_F(WaveformTextFiles, GoldenFilesOfEveryWrittenLayout) {
  {
    // The scope ends with this block, so the comma files below start from reset settings.
    RegionalScope point(false);
    struct Case {
      const char *name;
      bool raw, x;
    } cases[] = {{"raw_x.txt", true, true},     {"raw.csv", true, false},
                 {"scaled.txt", false, false},  {"raw_x.prn", true, true},
                 {"scaled_x.prn", false, true}, {"raw.prn", true, false},
                 {"scaled_x.data", false, true}};
    for (const Case &c : cases) {
      ASSERT_TRUE(saveToFile(request(QString::fromLatin1(c.name), c.raw, c.x))) << c.name;
      expectGolden(path(QString::fromLatin1(c.name)), QString::fromLatin1(c.name));
    }
  }
  {
    RegionalScope comma(true);
    ASSERT_TRUE(saveToFile(request(QStringLiteral("scaled_x.csv"), false, true)));
    // The golden names differ from the written ones because the regional settings change the
    // content of the file but not the name it is saved under.
    expectGolden(path(QStringLiteral("scaled_x.csv")), QStringLiteral("scaled_x_comma.csv"));
    ASSERT_TRUE(saveToFile(request(QStringLiteral("raw_x.csv"), true, true)));
    expectGolden(path(QStringLiteral("raw_x.csv")), QStringLiteral("raw_x_comma.csv"));
  }
}

TEST_F(WaveformTextFiles, LayoutDetails) {
  RegionalScope point(false);
  ASSERT_TRUE(saveToFile(request(QStringLiteral("a.txt"), true, true)));
  // Splitting at LF leaves CR at the end of each piece. The file has 15 lines, the last of them
  // empty, and the text after the final LF adds a sixteenth, empty piece.
  const QList<QByteArray> lines = test::readAll(path(QStringLiteral("a.txt"))).split('\n');
  ASSERT_EQ(lines.size(),
            4 + 10 + 2);  // title, header, preamble, columns, 10 rows, empty line, end
  // The loop stops one short because the last piece lies after the final line end and has no CR.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].endsWith('\r')) << i;
  EXPECT_EQ(lines[0], "sec,Volt,Time,Counts\r");
  EXPECT_TRUE(lines[1].endsWith("Channel\t\r"));
  // Points 10, the X of point 10 as Xorigin, element 0 = raw + X column.
  EXPECT_EQ(lines[2], "5\t0\t10\t1\t1E-06\t-0.00049\t0\t0.01\t0.5\t128\t2\r");
  // The channel name comes from element 10 of the preamble, here source 2.
  EXPECT_EQ(lines[3], "point\tch2\r");
  // The point column counts from 0 within the saved range, while the sample is taken at its place
  // in the whole waveform: the first row pairs 0 with sample 10, which is 120.
  EXPECT_EQ(lines[4], "0\t" + QByteArray::number(samples[10]) + "\r");
  EXPECT_EQ(lines[14], "\r");
  EXPECT_EQ(lines[15], "");

  // Reversed cursors write the same file; a path without extension or with a dot only in a folder
  // name is tab-separated text.
  ASSERT_TRUE(saveToFile(request(QStringLiteral("b.txt"), true, true, 19, 10)));
  EXPECT_EQ(test::readAll(path(QStringLiteral("b.txt"))),
            test::readAll(path(QStringLiteral("a.txt"))));
  // The folder has to be made first, since a save into a missing folder fails. Its dot checks that
  // the extension is looked for in the file name alone: "my.data/trace" has none.
  QDir(dir).mkdir(QStringLiteral("my.data"));
  for (const QString &name : {QStringLiteral("noext"), QStringLiteral("my.data/trace")}) {
    ASSERT_TRUE(saveToFile(request(name, true, true)));
    EXPECT_EQ(test::readAll(path(name)), test::readAll(path(QStringLiteral("a.txt"))))
        << name.toStdString();
  }
}

TEST_P(WaveformTextReading, TitleIsWrittenInWindows1252) {
  SaveRequest r = request(QStringLiteral("t.txt"), true, false);
  r.xyDescription = QString::fromUtf8("s,\xc2\xb5V,\xe2\x82\xac,\xe2\x9c\x93");  // µ, €, ✓
  ASSERT_TRUE(saveToFile(r));
  // The micro sign and the euro sign have single bytes in Windows-1252, 0xB5 and 0x80. The check
  // mark has none and is written as a question mark.
  EXPECT_TRUE(test::readAll(r.path).startsWith("s,\xb5V,\x80,?\r\n"));
  SampleArray s;
  Preamble p{};
  QString title;
  ASSERT_TRUE(load(r.path, TextReader::Raw, p, s, title).loaded());
  // The loss is permanent: the reader turns the two bytes back into their characters, but the
  // question mark stays one.
  EXPECT_EQ(title, QString::fromUtf8("s,\xc2\xb5V,\xe2\x82\xac,?"));
}

TEST_P(WaveformTextReading, RawFilesRoundTripUnderBothDecimalSeparators) {
  for (bool comma : {false, true}) {
    RegionalScope regional(comma);
    for (const char *ext : {"txt", "csv"}) {
      for (bool x : {false, true}) {
        // The ranges are the whole waveform, a stretch inside it and a single point. The last one
        // gives a file with one row, where an off-by-one in the inclusive range would show at
        // once.
        for (auto [first, last] : {std::pair{0, 99}, std::pair{10, 19}, std::pair{42, 42}}) {
          const QString name = QStringLiteral("rt.%1").arg(QLatin1String(ext));
          SaveRequest r = request(name, true, x, first, last);
          r.preamble[kXincrement] = 1.0 / 3.0 * 1e-7;  // needs all 15 digits
          r.preamble[kYorigin] = -2.5e-20;
          ASSERT_TRUE(saveToFile(r));
          // The expected preamble is fitted to the range by the same function the scaling tests
          // check. It may swap its cursors, so it gets copies and the originals stay usable for
          // the sample checks below.
          Preamble want = r.preamble;
          int32_t f = first, l = last;
          rangePreamble(want, true, x, f, l);
          for (TextReader kind : {TextReader::Text, TextReader::Raw}) {
            Preamble p{};
            SampleArray s;
            QString title;
            const LoadResult res = load(r.path, kind, p, s, title);
            ASSERT_TRUE(res.loaded()) << ext << x << comma << res.detail.toStdString();
            EXPECT_EQ(title, r.xyDescription);
            // The tolerance is relative, so an element whose expected value is 0 must come back as
            // exactly 0.
            for (int i = 0; i < kPreambleSize; ++i)
              EXPECT_NEAR(p[i], want[i], std::fabs(want[i]) * 1e-14) << i;
            ASSERT_EQ(s.type(), SampleType::Integer);
            ASSERT_EQ(s.size(), std::size_t(last - first + 1));
            // The loaded array starts at the first saved sample, so its index is shifted by first:
            // in the range 10 to 19, element 0 is compared with samples[10].
            for (int i = first; i <= last; ++i) EXPECT_EQ(s.as<int16_t>()[i - first], samples[i]);
          }
        }
      }
    }
  }
}

TEST_P(WaveformTextReading, LargeFilesReadBackAcrossBlockBoundaries) {
  // Rows of varying length (with and without a minus sign, 1 to 6 characters) over several read blocks.
  std::vector<int16_t> big(400000);
  // 7919 is odd, so any 65536 rows in a row take each 16-bit value once, and 400000 rows go
  // through all of them about six times. The subtraction wraps in the unsigned type and the cast
  // brings it back: row 0 becomes -32768.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
  for (bool x : {false, true}) {
    SaveRequest r = request(QStringLiteral("big.txt"), true, x, 0, int32_t(big.size() - 1));
    r.samples = test::view(big);
    r.preamble[kPoints] = double(big.size());
    ASSERT_TRUE(saveToFile(r));
    Preamble p{};
    SampleArray s;
    QString t;
    ASSERT_TRUE(load(r.path, TextReader::Raw, p, s, t).loaded());
    // The size is checked first because std::equal takes its length from the first range alone and
    // would read past a shorter array.
    ASSERT_EQ(s.size(), big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), s.as<int16_t>().begin())) << x;
  }
}

// Rows the writer does not make, mixed into a file of several read blocks among plain rows: each
// reads as its sample field read by the locale's number rules, wherever it falls in a block, with
// every line end the reader knows, and with CR LF alone (as the writer ends lines).
TEST_P(WaveformTextReading, UnusualRowsAmongPlainOnesReadByTheNumberRules) {
  // A fatal failure inside the helper returns only from the helper, so the second pass still runs.
  // The trace tells which pass a message belongs to.
  for (const bool crlfOnly : {false, true}) {
    SCOPED_TRACE(crlfOnly ? "CR LF" : "CR LF, LF and CR");
    readMixedRows(crlfOnly);
  }
}

// The file and the expected values are built side by side, one entry in want for each row. Points
// is known only once all rows exist, so the preamble is put together after the loop and the rows
// are appended to it.
void WaveformTextReading::readMixedRows(bool crlfOnly) {
  // Rows without their line ends; each reads as parseIntegerField reads its second field.
  const char *const unusual[] = {"7,-0",  "7,00042", "7,000012", "7, 7 ",
                                 "7,1.5", "7,2.5",   "7,-32768", "7,32767",
                                 "7,5,9", "a1,6",    ",8",       "12345678901234567,9",
                                 "7,+5",  "7,1E3",   "a-b,7",    "x y\t,3"};
  const char *const ends[] = {"\r\n", "\n", "\r"};
  QByteArray file =
      "title\r\nDataType,DisplayMode,Points,Count,Xincrement,Xorigin,Xreference,"
      "Yincrement,Yorigin,Yreference,Channel,\r\n";
  std::vector<int16_t> want;
  QByteArray rows;
  for (int i = 0; i < 300000; ++i) {
    // With mixed ends, each seventh row takes the next of the three in turn: row 0 ends in CR LF,
    // row 7 in LF, row 14 in CR and row 21 in CR LF again. The other rows, and all rows when
    // crlfOnly is set, end in CR LF.
    const char *end = ends[!crlfOnly && i % 7 == 0 ? (i / 7) % 3 : 0];
    if (i >= 150000 && i < 150200) {
      // Rows so short that a dozen end in 64 bytes.
      const auto v = static_cast<int16_t>(i % 19 - 9);
      // Such a row is 3 or 4 characters plus its line end. At 5 bytes for "3,7" with CR LF, 12 of
      // them fit in 64 bytes.
      rows += QByteArray::number(i % 10) + ',' + QByteArray::number(v) + end;
      want.push_back(v);
    } else if (i % 997 == 0) {
      // 997 shares no factor with 64, so successive unusual rows do not keep landing at one
      // offset. About 300 of them go through the 16 texts in turn.
      const std::string_view text = unusual[(i / 997) % std::size(unusual)];
      const std::string_view rest = text.substr(text.find(',') + 1);
      // The sample is the text between the first comma and the next one, if there is one: "7,5,9"
      // gives "5" and ",8" gives "8". Anything after the second comma is ignored.
      const std::optional<int16_t> v = parseIntegerField(rest.substr(0, rest.find(',')));
      ASSERT_TRUE(v) << text;
      rows += QByteArray(text.data(), qsizetype(text.size())) + end;
      want.push_back(*v);
    } else {
      // The product needs 64 bits: 299999 x 7919 is about 2.38e9, which is more than a 32-bit int
      // holds.
      const auto v = static_cast<int16_t>(int(int64_t(i) * 7919 % 65536) - 32768);
      rows += QByteArray::number(i) + ',' + QByteArray::number(v) + end;
      want.push_back(v);
    }
  }
  // With 6 in element 0 the rows are read with an X column, so the sample is the second field. The
  // numbers in this line are whole, so no decimal separator can be confused with the commas
  // between them.
  file += "6,0," + QByteArray::number(want.size()) + ",1,1,0,0,1,0,0,1\r\npoint,ch1\r\n" + rows;
  test::writeAll(path(QStringLiteral("mixed.csv")), file);
  RegionalScope point(false);
  Preamble p{};
  SampleArray s;
  QString t;
  ASSERT_TRUE(load(path(QStringLiteral("mixed.csv")), TextReader::Raw, p, s, t).loaded());
  // The sizes must agree before the loop indexes both arrays.
  ASSERT_EQ(s.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(s.as<int16_t>()[i], want[i]) << "row " << i;
}

// A bad row deep in a long file of plain rows is named by its line, wherever it falls in a block.
TEST_P(WaveformTextReading, ABadRowAmongPlainOnesIsNamedByItsLine) {
  // The rows fail in different ways: one past the largest 16-bit value, a letter after valid
  // digits, and no separator at all, which leaves no sample field and has a message of its own.
  const struct {
    const char *row;
    const char *detail;
  } bad[] = {{"7,32768", "line %1: not a 16-bit sample"},
             {"7,-5a", "line %1: not a 16-bit sample"},
             {"75", "line %1 has no sample"}};
  for (const auto &b : bad) {
    // The places are the first row, the last row and some between them, so the line number has to
    // be right however many rows were read before the bad one.
    for (const int at : {0, 64, 4097, 77777, 99999}) {
      QByteArray file = "t\r\nh,\r\n6,0,100000,1,1,0,0,1,0,0,1\r\npoint,ch1\r\n";
      for (int i = 0; i < 100000; ++i)
        file += i == at ? QByteArray(b.row) + "\r\n"
                        : QByteArray::number(i) + ',' + QByteArray::number(i % 500 - 250) + "\r\n";
      test::writeAll(path(QStringLiteral("bad.csv")), file);
      Preamble p{};
      SampleArray s;
      QString t;
      const LoadResult r = load(path(QStringLiteral("bad.csv")), TextReader::Raw, p, s, t);
      EXPECT_EQ(r.status, LoadStatus::Invalid) << b.row << " at " << at;
      EXPECT_EQ(r.detail, QString::fromLatin1(b.detail).arg(at + 5)) << b.row << " at " << at;
    }
  }
}

TEST_P(WaveformTextReading, FloatSamplesAreRoundedWhenReadBack) {
  const std::vector<float> floats = {1.5f, 2.5f, -3.25f, 100.75f};
  SaveRequest r = request(QStringLiteral("f.txt"), true, false, 0, 3);
  r.samples = test::view(floats);
  r.preamble[kPoints] = 4;
  ASSERT_TRUE(saveToFile(r));
  Preamble p{};
  SampleArray s;
  QString title;
  ASSERT_TRUE(load(r.path, TextReader::Raw, p, s, title).loaded());
  // Halves go to the even neighbour, so 1.5 and 2.5 both read 2. The other two go to the nearest
  // whole number: -3.25 to -3 and 100.75 to 101.
  const int16_t want[] = {2, 2, -3, 101};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.as<int16_t>()[i], want[i]);

  // The writer accepts 40000 because the samples are floats. The reader refuses it, since it is
  // above the 32767 that a 16-bit sample can hold.
  const std::vector<float> big = {40000.0f, 1};
  r.samples = test::view(big);
  r.last = 1;
  r.preamble[kPoints] = 2;
  ASSERT_TRUE(saveToFile(r));
  EXPECT_EQ(load(r.path, TextReader::Raw, p, s, title).status, LoadStatus::Invalid);
}

TEST_P(WaveformTextReading, ReadersRefuseWhatIsNotARawDelimitedFile) {
  RegionalScope point(false);
  const QByteArray header =
      "t\r\nDataType\tDisplayMode\tPoints\tCount\tXincrement\tXorigin\tXreference\t"
      "Yincrement\tYorigin\tYreference\tChannel\t\r\n";
  // Each case gives the expected status for both readers; they differ only for 0 in element 0,
  // which the Raw reader accepts. The cases with 200 line feeds at the end keep the bad or odd row
  // far from the end of the file, where the vector reader would stop anyway and leave it to the
  // other path.
  struct Case {
    const char *what;
    QByteArray text;
    LoadStatus text_, raw;
  } cases[] = {
      {"10 fields", header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\r\np\r\n1\r\n2\r\n3\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"12 fields", header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\t1\r\np\r\n1\r\n2\r\n3\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"field 0 zero", header + "0\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n2\r\n3\r\n",
       LoadStatus::Invalid, LoadStatus::Loaded},
      {"letters", header + "1\t0\t3\t1\tx\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n2\r\n3\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"Points 0", header + "1\t0\t0\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n", LoadStatus::Invalid,
       LoadStatus::Invalid},
      {"sample too big", header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n32768\r\n3\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"sample too big, rows follow",
       header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n-32769\r\n3\r\n" +
           QByteArray(200, '\n'),
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"six digits, rows follow",
       header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n000001\r\n2.5\r\n1e1\r\n" +
           QByteArray(200, '\n'),
       LoadStatus::Loaded, LoadStatus::Loaded},
      {"sample not a number", header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\nabc\r\n3\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"missing X-column field",
       header + "5\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n0\t1\r\n1\r\n2\t3\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"empty line before Points", header + "1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"more Points than the file holds",
       header + "1\t0\t2000000000\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n", LoadStatus::Invalid,
       LoadStatus::Invalid},
      {"Points beyond 32 bits", header + "1\t0\t1E+300\t1\t1\t0\t0\t1\t0\t0\t1\r\np\r\n1\r\n",
       LoadStatus::Invalid, LoadStatus::Invalid},
      {"empty file", "", LoadStatus::Invalid, LoadStatus::Invalid},
      {"title only", "title\r\n", LoadStatus::Invalid, LoadStatus::Invalid},
  };
  for (const Case &c : cases) {
    const QString p = path(QStringLiteral("bad.txt"));
    test::writeAll(p, c.text);
    for (TextReader kind : {TextReader::Text, TextReader::Raw}) {
      Preamble pre{};
      // The three outputs start with values no case would load, so the checks below can tell
      // whether a refused file left them alone.
      pre[kSource] = 77;
      SampleArray s(SampleType::Byte, 1);
      QString title = QStringLiteral("keep");
      const LoadResult r = load(p, kind, pre, s, title);
      EXPECT_EQ(r.status, kind == TextReader::Text ? c.text_ : c.raw) << c.what;
      // A refused load must leave the caller's preamble, samples and title as they were, even if
      // the fault lies in a late row, after the title and preamble have been read.
      if (r.status != LoadStatus::Loaded) {
        EXPECT_EQ(pre[kSource], 77) << c.what;
        EXPECT_EQ(s.type(), SampleType::Byte) << c.what;
        EXPECT_EQ(title, QStringLiteral("keep")) << c.what;
      }
    }
  }
}

TEST_P(WaveformTextReading, ScaledAndPrnFilesAreNotReadable) {
  for (const char *name : {"s.txt", "s.prn", "r.prn"}) {
    // The first letter picks the content: the two "s" files hold scaled values, and "r.prn" holds
    // raw ones. Raw samples are thus not enough to make a .prn file readable.
    ASSERT_TRUE(saveToFile(request(QString::fromLatin1(name), name[0] == 'r', true)));
    Preamble p{};
    SampleArray s;
    QString t;
    EXPECT_EQ(load(path(QString::fromLatin1(name)), TextReader::Text, p, s, t).status,
              LoadStatus::Invalid)
        << name;
  }
}

TEST_P(WaveformTextReading, ShortFilesAndLineEnds) {
  RegionalScope point(false);
  const QByteArray head =
      "t\nDataType\tDisplayMode\tPoints\tCount\tXincrement\tXorigin\tXreference\t"
      "Yincrement\tYorigin\tYreference\tChannel\t\n1\t0\t8\t1\t1\t0\t0\t1\t0\t0\t1\n"
      "ch1\n";
  // The file ends after 3 of 8 rows (LF line ends): the rest reads 0. Rows past Points are not read.
  test::writeAll(path(QStringLiteral("short.txt")), head + "7\r9\r\n-4");
  // The replacement turns Points from 8 into 2; no other field of the head is an 8 between tabs.
  // "not read" would be refused as a sample, so a successful load shows that reading stopped after
  // two rows.
  test::writeAll(path(QStringLiteral("long.txt")),
                 QByteArray(head).replace("\t8\t", "\t2\t") + "5\n6\nnot read\n\n");
  // Missing rows at the end of the file become zeros, unlike an empty line before Points is
  // reached, which the refusal cases above reject. The short file also mixes LF, CR and CR LF, and
  // its last row has no line end.
  for (const auto &[name, want] :
       {std::pair{"short.txt", std::vector<int16_t>{7, 9, -4, 0, 0, 0, 0, 0}},
        std::pair{"long.txt", std::vector<int16_t>{5, 6}}}) {
    Preamble p{};
    SampleArray s;
    QString t;
    ASSERT_TRUE(load(path(QString::fromLatin1(name)), TextReader::Text, p, s, t).loaded()) << name;
    EXPECT_EQ(std::vector<int16_t>(s.as<int16_t>().begin(), s.as<int16_t>().end()), want) << name;
  }
}

TEST_P(WaveformTextReading, OverlongLinesAreRefused) {
  RegionalScope point(false);
  const QByteArray head =
      "t\r\nDataType\tDisplayMode\tPoints\tCount\tXincrement\tXorigin\tXreference\t"
      "Yincrement\tYorigin\tYreference\tChannel\t\r\n1\t0\t3\t1\t1\t0\t0\t1\t0\t0\t1\r\nch1\r\n";
  // Both texts hold a run of 2 MiB without a line end. The first meets the reader at the title,
  // the second in a data row after a valid head and one good sample, so the refusal is checked in
  // both stages.
  for (const QByteArray &text :
       {QByteArray(2 << 20, 'x'), head + "1\r\n" + QByteArray(2 << 20, '2')}) {
    test::writeAll(path(QStringLiteral("long.txt")), text);
    Preamble p{};
    SampleArray s;
    QString t;
    EXPECT_EQ(load(path(QStringLiteral("long.txt")), TextReader::Raw, p, s, t).status,
              LoadStatus::Invalid);
  }
}

TEST_P(WaveformTextReading, NoFileReadsNothing) {
  Preamble p{};
  SampleArray s;
  QString t;
  // A missing file has a status of its own, so a caller can tell it from a file with bad content.
  EXPECT_EQ(load(path(QStringLiteral("missing.txt")), TextReader::Raw, p, s, t).status,
            LoadStatus::NoFile);
}

TEST_F(WaveformTextFiles, FailedSaveKeepsThePreviousFile) {
  const QString target = path(QStringLiteral("keep.txt"));
  test::writeAll(target, "previous contents");
  // A range outside the samples is refused before anything is written.
  EXPECT_FALSE(saveToFile(request(QStringLiteral("keep.txt"), true, true, 0, 100)));
  EXPECT_EQ(test::readAll(target), "previous contents");
  // A folder that does not exist.
  const Outcome o = saveToFile(request(QStringLiteral("no/such/folder/w.csv"), true, true));
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.error.isEmpty());
  // Values that cannot be written as numbers: in the preamble, or met while the rows are written.
  SaveRequest r = request(QStringLiteral("keep.txt"), false, true);
  r.preamble[kYincrement] = std::nan("");
  EXPECT_FALSE(saveToFile(r));
  EXPECT_EQ(test::readAll(target), "previous contents");
  r = request(QStringLiteral("keep.txt"), false, true);
  // Each number is finite by itself, so the fault appears only when Y is worked out: sample 10
  // gives (120 - 128) x 1e308, which overflows to minus infinity.
  r.preamble[kYincrement] = 1e308;
  r.preamble[kYorigin] = 1e308;
  EXPECT_FALSE(saveToFile(r));
  EXPECT_EQ(test::readAll(target), "previous contents");
}

TEST(WaveformClipboardText, RawAndScaledLines) {
  RegionalScope point(false);
  const std::vector<int16_t> s = ramp(100);
  const SampleView v = test::view(s);
  Preamble p = test::samplePreamble(100, 105);
  int32_t first = 19, last = 10;
  // The reversed cursors come back as 10 and 19, and the text below is made from them. The call
  // also moves Xorigin to the first point, so each part of this test starts with a fresh preamble.
  rangePreamble(p, true, true, first, last);
  const QString raw = makeDataString(p, v, true, first, last, true, QLatin1Char('\t'), false);
  const QStringList lines = raw.split(QStringLiteral("\r\n"));
  // The clipboard text has three head lines, without the title a file starts with, then 10 rows.
  // There is no line end after the last row, so the split gives no empty piece.
  ASSERT_EQ(lines.size(), 3 + 10);
  EXPECT_EQ(lines[0], preambleHeaderLine(QLatin1Char('\t')));
  EXPECT_EQ(lines[2], QStringLiteral("point\tPod1[D5]"));
  EXPECT_EQ(lines[3], QStringLiteral("0\t%1").arg(s[10]));
  EXPECT_FALSE(raw.endsWith(QStringLiteral("\r\n")));

  Preamble q = test::samplePreamble(100, 3);
  first = 10, last = 19;
  rangePreamble(q, false, true, first, last);
  const QStringList scaled =
      makeDataString(q, v, false, first, last, true, QLatin1Char('\t'), false)
          .split(QStringLiteral("\r\n"));
  // Scaled text has only the column names above its 10 rows, without the two preamble lines.
  ASSERT_EQ(scaled.size(), 11);
  EXPECT_EQ(scaled[0], QStringLiteral("x-axis-Sec\tch3"));
  // Starts with the X of point 10 of the waveform: 10e-6 - 0.0005.
  EXPECT_EQ(scaled[1], QStringLiteral("-4.90000000E-04\t%1")
                           .arg(rt::Format((s[10] - 128) * 0.01 + 0.5, u"0.000E-00")));
  // One point; values in units show the samples themselves; no X column.
  const std::vector<float> f = {0.25f, 7.5f};
  // The second sample is shown as 7.5 itself: with values in units the increment of 0.01 is not
  // applied. The exponent has a sign only when it is negative, hence "7.500E00".
  Preamble r = test::samplePreamble(2, 1);
  first = last = 1;
  rangePreamble(r, false, false, first, last);
  EXPECT_EQ(makeDataString(r, test::view(f), false, 1, 1, false, QLatin1Char('\t'), true),
            QStringLiteral("ch1\r\n7.500E00"));
  // A range outside the samples gives the empty text.
  EXPECT_TRUE(
      makeDataString(r, test::view(f), true, 0, 5, false, QLatin1Char('\t'), true).isEmpty());
}

// Scaled lines of 8- and 16-bit samples with X values hold Format's texts of X and Y, whatever
// the preamble: X values that cross powers of ten, pass through zero, are large or small, or
// fall near a rounding edge; under a decimal point and a decimal comma; one-character and longer
// separators; more lines than one block of the writer holds.
TEST_F(WaveformTextFiles, ScaledLinesHoldFormatsTexts) {
  struct Case {
    const char *what;
    double xInc, xOrigin, xRef, yInc, yOrigin, yRef;
    bool bytes, comma, inUnits;
  };
  // In the "tenths" case X is 0.1 times the row number. It passes 1 at row 10, 10 at row 100 and
  // 100 at row 1000, so the exponent changes within the file, and products such as 0.1 x 3 are not
  // exact in binary.
  const Case cases[] = {
      {"capture", 1e-9, -0.004, 0, 0.0078125, 0, 0, false, false, false},
      {"crosses 1e-6", 2.5e-10, 9.9999999e-7, 3, 0.01, 0.5, 128, false, true, false},
      {"through zero", 1e-3, -1.5, 1500, 0.04, -2, 127, true, false, false},
      {"tenths", 0.1, 0, 0, 1e-5, 3.5, 0, false, false, false},
      {"large", 1e5, 1e12, 0, 1e6, 0, 0, true, true, false},
      {"near edges", 3.3333333333e-9, 1.234567895e-7, 0, 0.00125, -0.0625, 16, false, false, false},
      {"values in units", 1e-6, 0, 0, 0.01, 0, 0, true, false, true},
  };
  std::vector<int16_t> words(3000);
  std::vector<uint8_t> bytes(3000);
  // The words spread over the whole 16-bit range. The bytes go through all 256 values every 256
  // rows, because 31 is odd, so each Y text is needed many times.
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<int16_t>(int(i * 7919 % 65536) - 32768);
    bytes[i] = static_cast<uint8_t>(i * 31 % 256);
  }
  for (const Case &c : cases) {
    for (const QChar sep : {QChar(u'\t'), QChar(u';')}) {
      SCOPED_TRACE(std::string(c.what) + (sep == u';' ? " ;" : " tab"));
      RegionalScope regional(c.comma);
      const SampleView v = c.bytes ? test::view(bytes) : test::view(words);
      Preamble p = test::samplePreamble(3000, 1);
      p[kXincrement] = c.xInc;
      p[kXorigin] = c.xOrigin;
      p[kXreference] = c.xRef;
      p[kYincrement] = c.yInc;
      p[kYorigin] = c.yOrigin;
      p[kYreference] = c.yRef;
      const int32_t first = 5, last = 2999;
      // The preamble goes in without a call of rangePreamble, so Xorigin is not moved to point 5
      // and the first row shows the X of place 0.
      ASSERT_TRUE(saveDataText(path(QStringLiteral("scaled.txt")), p, v, sep, QString(), false,
                               first, last, true, c.inUnits));
      const QStringList lines =
          QString::fromLatin1(test::readAll(path(QStringLiteral("scaled.txt"))))
              .split(QStringLiteral("\r\n"));
      // 2995 rows and the line of column names make at least 2996 pieces; the text after the last
      // line end may add more.
      ASSERT_GE(lines.size(), last - first + 2);
      for (int32_t i = first; i <= last; ++i) {
        // X counts from the start of the range, but Y is taken at the sample's place in the whole
        // view. Row 0 thus pairs the X of 0 with sample 5.
        const double x = scaledX(p, double(i - first));
        const double y = yValue(p, v, std::size_t(i), c.inUnits);
        // The expected text is made inside the same regional scope as the file, so both use the
        // same decimal separator.
        const QString want = rt::Format(x, u"0.00000000E-00") + sep + rt::Format(y, u"0.000E-00");
        ASSERT_EQ(lines[1 + i - first], want) << "point " << i;
      }
    }
  }
}

TEST(WaveformNumberTexts, AgreeWithTheRuntime) {
  for (bool comma : {false, true}) {
    RegionalScope regional(comma);
    // Each regional setting gets a new object, so Y texts it keeps for repeated samples are not
    // carried from one decimal separator to the other.
    NumberTexts nt;
    const double values[] = {0,     1,        -1,      0.5,  1e-7,      123456789012345.0,
                             1e15,  -2.5e-20, 1.0 / 3, 2500, 0.0000125, -9.99999999999e5,
                             32767, -32768};
    for (double v : values) {
      std::string out;
      nt.general(out, v);
      EXPECT_EQ(QString::fromLatin1(out), rt::numberText(v)) << v;
      out.clear();
      nt.xValue(out, v);
      EXPECT_EQ(QString::fromLatin1(out), rt::Format(v, u"0.00000000E-00")) << v;
      out.clear();
      nt.yValue(out, v);
      EXPECT_EQ(QString::fromLatin1(out), rt::Format(v, u"0.000E-00")) << v;
    }
    // Y texts of 8- and 16-bit samples, made once per value and then repeated, are Format's.
    const int16_t words[] = {-32768, 5, 32767, 5, -1, -32768, 0};
    const uint8_t bytes[] = {255, 0, 128, 255, 0};
    const SampleView views[] = {SampleView(std::span<const int16_t>(words)),
                                SampleView(std::span<const uint8_t>(bytes))};
    for (const SampleView &view : views) {
      for (std::size_t i = 0; i < view.size(); ++i) {
        // Y depends on the sample value alone, which repeating a text relies on: both fives give 2
        // x 0.0078125 - 0.001 = 0.014625.
        const double y = (view.at(i) - 3) * 0.0078125 - 1e-3;
        std::string out;
        nt.yValueOfSample(out, view, i, y);
        EXPECT_EQ(QString::fromLatin1(out), rt::Format(y, u"0.000E-00")) << y;
      }
    }
    for (int64_t i : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{-32768}, int64_t{32767},
                      int64_t{8000000}, int64_t{255}}) {
      std::string out;
      NumberTexts::integer(out, i);
      EXPECT_EQ(QString::fromLatin1(out), rt::numberText(double(i))) << i;
    }
    // Integer fields read the same on the fast path as through the runtime.
    for (const char *f : {"0", "-0", "12", "-32768", "32767", "32768", "-32769", "00042", "1.5",
                          "2.5", " 7 ", "1E3", "-", "", "x", "+5", "1,5", "99999"}) {
      // The expected result is empty when the text is no number and also when the number does not
      // fit a 16-bit sample. Fields with a point or a comma are listed because those marks change
      // their roles with the regional setting.
      const std::optional<double> d = rt::parseNumber(QString::fromLatin1(f));
      const std::optional<int16_t> want = d ? rt::toInteger(*d) : std::nullopt;
      EXPECT_EQ(parseIntegerField(f), want) << f << comma;
    }
  }
}

// Python's csv module reads what the CSV writer writes.
TEST_F(WaveformTextFiles, PythonCsvReadsTheRawCsvFile) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "python3 not installed";
  // Python's csv reader splits at commas by default and float() needs a decimal point, so the file
  // must be written with these settings.
  RegionalScope point(false);
  ASSERT_TRUE(saveToFile(request(QStringLiteral("py.csv"), true, true)));
  QProcess py;
  // After -c, the file path arrives as sys.argv[1]. Opening with newline='' leaves the CR LF ends
  // to the csv module. The trailing separator of the header gives an empty last field, and the
  // empty line at the end of the file gives an empty row, which the printed slice leaves out.
  py.start(python,
           {QStringLiteral("-c"),
            QStringLiteral("import csv,sys\n"
                           "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='cp1252')))\n"
                           "assert rows[0]==['sec','Volt','Time','Counts'],rows[0]\n"
                           "assert rows[1][-1]=='' and rows[1][0]=='DataType'\n"
                           "pre=[float(x) for x in rows[2]]\n"
                           "assert len(pre)==11 and pre[2]==10\n"
                           "assert rows[3]==['point','ch2']\n"
                           "assert rows[-1]==[]\n"
                           "print(' '.join(r[1] for r in rows[4:-1]))\n"),
            path(QStringLiteral("py.csv"))});
  // This is false if Python cannot be started or needs more than 30 seconds. A failed assert in
  // the script shows as a nonzero exit code, with its message on standard error.
  ASSERT_TRUE(py.waitForFinished(30000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  QStringList want;
  for (int i = 10; i <= 19; ++i) want << QString::number(samples[i]);
  // Trimming removes the line end that print adds.
  EXPECT_EQ(QString::fromLatin1(py.readAllStandardOutput()).trimmed(), want.join(QLatin1Char(' ')));
}

}  // namespace
}  // namespace norvik::waveform

namespace norvik::waveform {
namespace {

// Every waveform file kind saved onto a full or read-only disk fails and keeps the old file.
TEST_F(WaveformTextFiles, SavesOntoAFullOrReadOnlyDiskKeepThePreviousFile) {
  for (const bool readOnly : {false, true}) {
    // Each pass makes its own file system, because the first one is left full.
    norvik::test::SmallFileSystem fs;
    if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
    for (const char *name : {"w.txt", "w.csv", "w.prn", "w.bin"})
      test::writeAll(fs.path() + QLatin1Char('/') + QLatin1String(name), "previous contents");
    // The old files have to be in place before the disk is filled or made read-only. The helper
    // that writes them reports no failure, so in the other order they would be missing or empty.
    if (readOnly)
      fs.setReadOnly(true);
    else
      fs.fill();
    for (const char *name : {"w.txt", "w.csv", "w.prn", "w.bin"}) {
      SCOPED_TRACE(std::string(name) + (readOnly ? " read-only" : " full"));
      const QString target = fs.path() + QLatin1Char('/') + QLatin1String(name);
      // The request builder places names in the temporary folder, so the path is replaced by one
      // on the small disk. The extension of that path still selects the kind of file.
      SaveRequest r = request(QStringLiteral("unused"), true, true);
      r.path = target;
      const Outcome o = saveToFile(r);
      EXPECT_FALSE(o.ok);
      EXPECT_FALSE(o.error.isEmpty());
      // A file that can no longer be opened reads as empty, so this also catches a failed save
      // that removed the old file.
      EXPECT_EQ(test::readAll(target), "previous contents");
    }
  }
}

}  // namespace
}  // namespace norvik::waveform
