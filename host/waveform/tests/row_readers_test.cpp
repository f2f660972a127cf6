// The readers of plain rows against each other: the vector reader, the row-at-a-time reader and
// plain line splitting with the number rules give the same samples, status and error line for
// every file, whatever its line ends and wherever its rows fall in the read blocks.
#include "host/waveform/number_text.h"
#include "host/waveform/sample_rows.h"
#include "host/waveform/tests/row_reading.h"
#include "host/waveform/tests/test_support.h"
#include "host/waveform/text_files.h"
#include "testing/main/test_env.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace norvik::waveform {
namespace {

// The bytes with line ends and other control bytes spelled out, for a failure message.
std::string shown(const QByteArray &bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n\n";
    else if (c == '\t')
      out += "\\t";
    else if (static_cast<unsigned char>(c) < 0x20)
      out += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).toStdString();
    else
      out += c;
  }
  return out;
}

// Reads the file through every reader of plain rows and checks that each agrees with plain line
// splitting. Returns false (after reporting) at the first difference.
bool readAlike(const QString &path, TextReader kind, const QByteArray &bytes) {
  const RowReading want = readRows(path, kind, RowReader::Lines);
  for (const RowReader rows : {RowReader::OneAtATime, RowReader::Vectors}) {
    const RowReading got = readRows(path, kind, rows);
    if (got == want) continue;
    std::size_t at = 0;
    while (at < got.samples.size() && at < want.samples.size() &&
           got.samples[at] == want.samples[at])
      ++at;
    ADD_FAILURE() << (rows == RowReader::Vectors ? "vectors" : "a row at a time") << ": "
                  << got.result.detail.toStdString() << " (" << got.samples.size()
                  << " samples), lines: " << want.result.detail.toStdString() << " ("
                  << want.samples.size() << " samples), first difference at sample " << at << "\n"
                  << shown(bytes.left(4000));
    return false;
  }
  return true;
}

class RowReaders : public ::testing::Test {
 protected:
  QString dir = norvik::test::makeTempDir(QStringLiteral("rows"));
  QString file(const QByteArray &bytes) const {
    const QString p = dir + QStringLiteral("/w.csv");
    test::writeAll(p, bytes);
    return p;
  }
  test::RegionalScope point{false};
};

const QByteArray kHead =
    "t\r\nDataType,DisplayMode,Points,Count,Xincrement,Xorigin,Xreference,Yincrement,Yorigin,"
    "Yreference,Channel,\r\n";

// A line feed that ends a row and the empty line after it: the empty line is line 506, and the
// file is refused there by every reader.
TEST_F(RowReaders, AnEmptyLineAfterABareLineFeedIsRefusedByEveryReader) {
  // Rows long enough that fewer than 8 end in 64 bytes, as the vector reader takes them.
  const auto row = [](int i) {
    return QByteArray::number(i) + ',' + QByteArray::number(i * 7919 % 65536 - 32768);
  };
  QByteArray rows;
  for (int i = 0; i < 500; ++i) rows += row(i) + "\r\n";
  rows += row(500) + "\n\n";
  for (int i = 501; i < 1000; ++i) rows += row(i) + "\r\n";
  const QByteArray bytes = kHead + "5,0,1000,1,1,0,0,1,0,0,1\r\npoint,ch1\r\n" + rows;
  const QString p = file(bytes);
  for (const RowReader r : {RowReader::Vectors, RowReader::OneAtATime, RowReader::Lines}) {
    const RowReading got = readRows(p, TextReader::Raw, r);
    EXPECT_EQ(got.result.status, LoadStatus::Invalid) << int(r);
    EXPECT_EQ(got.result.detail, QStringLiteral("line 506 has no sample")) << int(r);
  }
}

// Random files of plain rows mixed with unusual ones, line ends of every kind, empty lines,
// several separators, with and without the index column, Points above and below the rows given.
class RandomRows {
 public:
  explicit RandomRows(uint64_t seed) : rng_(seed) {}

  QByteArray file(TextReader &kind) {
    const char seps[] = {',', ',', '\t', ';', ' '};
    const char sep = seps[pick(sizeof seps)];
    const bool index = pick(5) != 0;
    const int rows = 50 + int(pick(3000));
    const int points = pick(4) == 0 ? rows / 2 + int(pick(rows)) : rows;
    kind = pick(2) ? TextReader::Raw : TextReader::Text;
    QByteArray f = "title\r\n";
    for (const char *name : {"DataType", "DisplayMode", "Points", "Count", "Xincrement", "Xorigin",
                             "Xreference", "Yincrement", "Yorigin", "Yreference", "Channel"})
      f += QByteArray(name) + sep;
    f += "\r\n";
    f += QByteArray::number(index ? 5 : 1) + sep + '0' + sep + QByteArray::number(points);
    for (const char *v : {"1", "1", "0", "0", "1", "0", "0", "1"}) f += sep + QByteArray(v);
    f += "\r\n";
    f += index ? QByteArray("point") + sep + "ch1\r\n" : QByteArray("ch1\r\n");
    // Runs of one kind of line end, as files joined from several sources have them.
    int endKind = 0;
    const double oddRows = pick(3) == 0 ? 0.0 : 0.002 * double(pick(20));
    const std::size_t emptyLines = std::size_t(1) << (6 + pick(8));  // one in 64 to one in 8192
    for (int i = 0; i < rows; ++i) {
      if (pick(40) == 0) endKind = int(pick(4));
      f += row(i, sep, index, oddRows);
      f += lineEnd(endKind);
      if (pick(emptyLines) == 0) f += lineEnd(int(pick(4)));
    }
    if (pick(2)) f += "\r\n";
    return f;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  QByteArray lineEnd(int kind) {
    switch (kind) {
      case 1:
        return "\n";
      case 2:
        return "\r";
      case 3:
        return pick(2) ? "\n" : "\r";
      default:
        return pick(20) ? "\r\n" : (pick(2) ? "\n" : "\r");
    }
  }

  QByteArray sample() {
    // Short rows (more than 8 in 64 bytes) and long ones.
    switch (pick(6)) {
      case 0:
        return QByteArray::number(int(pick(10)));
      case 1:
        return QByteArray::number(-int(pick(100)));
      case 2:
        return QByteArray::number(int(pick(2000)) - 1000);
      default:
        return QByteArray::number(int(pick(65536)) - 32768);
    }
  }

  QByteArray oddSample() {
    static const char *const odd[] = {"32767", "-32768", "32768",  "-32769", "00042", "000012",
                                      "-0",    "+5",     " 7",     "7 ",     "1.5",   "2.5",
                                      "1E3",   "",       "-",      "--5",    "5-3",   "abc",
                                      "99999", "-99999", "123456", "0.0",    "\x80",  "1,5"};
    return odd[pick(std::size(odd))];
  }

  QByteArray row(int i, char sep, bool index, double oddRows) {
    const bool odd = std::uniform_real_distribution<double>(0, 1)(rng_) < oddRows;
    QByteArray idx = QByteArray::number(i);
    if (odd && pick(4) == 0) {
      static const char *const oddIndex[] = {"",    "a1", "x y", "-3", "12345678901234567890",
                                             "1.5", "\t"};
      idx = oddIndex[pick(std::size(oddIndex))];
    }
    QByteArray s = odd && pick(2) ? oddSample() : sample();
    if (odd && pick(8) == 0) s += sep + sample();  // a third field
    if (!index) return odd && pick(10) == 0 ? idx + sep + s : s;
    if (odd && pick(10) == 0) return s;  // no separator
    return idx + sep + s;
  }

  std::mt19937_64 rng_;
};

// 400 files in four runs of their own, so that they can run side by side.
class RandomRowFiles : public RowReaders, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(RandomRowFiles, ReadAlike) {
  RandomRows random(GetParam());
  int failed = 0;
  for (int n = 0; n < 100 && failed < 3; ++n) {
    TextReader kind{};
    const QByteArray bytes = random.file(kind);
    if (!readAlike(file(bytes), kind, bytes)) ++failed;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRowFiles, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace norvik::waveform
