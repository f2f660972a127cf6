// The vector reader of data rows: which rows it reads and which it leaves to the number rules,
// wherever a row falls in its 64-byte blocks.
#include "host/waveform/number_text.h"
#include "host/waveform/sample_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norvik::waveform {
namespace {

struct Rows {
  std::string text;
  std::vector<int16_t> values;
  void add(const std::string &row, int16_t v) {
    text += row + "\r\n";
    values.push_back(v);
  }
  void plain(int i) {
    const auto v = static_cast<int16_t>(i * 7919 % 65536 - 32768);
    add(std::to_string(i) + ',' + std::to_string(v), v);
  }
};

// Reads rows from the start of `rows.text`, checks each row it took against `rows.values` and that
// it stopped at the start of a row. Returns how many it took and how many bytes it left.
std::pair<std::size_t, std::size_t> readAndCheck(const Rows &rows) {
  std::vector<int16_t> out(rows.values.size(), int16_t{-1});
  const char *const begin = rows.text.data(), *const end = begin + rows.text.size();
  const char *p = begin;
  const std::size_t n = readSampleRows(p, end, ',', out.data(), out.size());
  EXPECT_LE(n, rows.values.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < n && i < rows.values.size(); ++i) {
    EXPECT_EQ(out[i], rows.values[i]) << "row " << i;
    next = rows.text.find('\n', next) + 1;
  }
  EXPECT_EQ(p, begin + next);
  return {n, std::size_t(end - p)};
}

class SampleRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sampleRowsInVectors()) GTEST_SKIP() << "this processor reads a row at a time";
  }
};

TEST_F(SampleRows, RowsThatReadAsTheirSecondFieldAreTakenAtEveryOffset) {
  // Each row among plain ones, shifted through every place in a block; the value is the second
  // field as the number rules read it.
  const char *const taken[] = {"0,-250",
                               "12,5",
                               ",8",
                               "a-b,7",
                               "x y\t,3",
                               "1,-32768",
                               "1,32767",
                               "1,00042",
                               "1,-0",
                               "7,0",
                               "123456789012345678901234567890123456789012345678901234567890,1"};
  for (const char *row : taken) {
    const std::string s(row);
    const std::optional<int16_t> v = parseIntegerField(s.substr(s.find(',') + 1));
    ASSERT_TRUE(v) << row;
    for (int before = 0; before < 70; ++before) {
      Rows rows;
      for (int i = 0; i < before; ++i) rows.plain(i);
      rows.add(row, *v);
      for (int i = 0; i < 40; ++i) rows.plain(before + 1 + i);
      EXPECT_GT(readAndCheck(rows).first, std::size_t(before)) << row << " after " << before;
    }
  }
}

TEST_F(SampleRows, OtherRowsAreLeftToTheNumberRules) {
  // The reader stops before each of these; the rows before it keep their values.
  const char *const left[] = {"7,32768",
                              "7,-32769",
                              "7,000012",
                              "7,+5",
                              "7,5,9",
                              "7,5-3",
                              "7,--5",
                              "7,",
                              "7,-",
                              "75",
                              "7, 7",
                              "7,1.5",
                              "7,1E3",
                              "7\r8,5",
                              "7,5\n8,6",
                              "7,5\r",
                              "7,-5a",
                              "7,\x80"
                              "5"};
  for (const char *row : left) {
    for (int before = 0; before < 70; ++before) {
      Rows rows;
      for (int i = 0; i < before; ++i) rows.plain(i);
      rows.text += std::string(row) + "\r\n";
      rows.values.push_back(0);  // never compared: the reader must stop before it
      for (int i = 0; i < 40; ++i) rows.plain(before + 1 + i);
      EXPECT_LE(readAndCheck(rows).first, std::size_t(before)) << row << " after " << before;
    }
  }
}

TEST_F(SampleRows, StopsNearTheEndAndBeforeItsCountRunsOut) {
  Rows rows;
  for (int i = 0; i < 1000; ++i) rows.plain(i);
  // Room for all rows: it leaves less than two blocks and a row.
  const auto [n, left] = readAndCheck(rows);
  EXPECT_GT(n, 990u);
  EXPECT_LT(left, 65u + 64u + 20u);
  // Never past `count`, and never more than 7 places written past what it returns.
  std::vector<int16_t> out(120, int16_t{-1});
  const char *p = rows.text.data();
  const std::size_t m =
      readSampleRows(p, rows.text.data() + rows.text.size(), ',', out.data(), 100);
  EXPECT_LE(m, 100u);
  EXPECT_GT(m, 92u);
  for (std::size_t i = 100; i < out.size(); ++i) EXPECT_EQ(out[i], -1) << i;
}

TEST_F(SampleRows, SeparatorsThatAreNotCommas) {
  for (char sep : {'\t', ';', ' '}) {
    std::string text;
    for (int i = 0; i < 100; ++i)
      text += std::to_string(1000 + i) + sep + std::to_string(i - 50) + "\r\n";
    std::vector<int16_t> out(100);
    const char *p = text.data();
    const std::size_t n = readSampleRows(p, text.data() + text.size(), sep, out.data(), out.size());
    EXPECT_GT(n, 80u) << int(sep);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], int(i) - 50) << i;
  }
  // A separator that a sample or a line end could hold reads nothing.
  for (char sep : {'-', '5', '\r', '\n'}) {
    const std::string text(200, sep);
    std::vector<int16_t> out(100);
    const char *p = text.data();
    EXPECT_EQ(readSampleRows(p, text.data() + text.size(), sep, out.data(), out.size()), 0u);
    EXPECT_EQ(p, text.data());
  }
}

}  // namespace
}  // namespace norvik::waveform
