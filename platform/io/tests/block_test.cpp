/*
 * Checks the length header in front of binary data blocks, and the conversion of numbers to and
 * from bytes. Headers are parsed from literal text and compared by status, header length and data
 * length, then built from lengths. Element arrays are encoded in both byte orders and compared
 * with fixed bytes.
 */
#include "platform/io/block.h"
#include "platform/io/io_error.h"

#include <gtest/gtest.h>

using namespace norvik::io;

namespace {
// strlen leaves out the closing zero, so a short literal really is an incomplete header.
BlockHeader parse(const char *s, uint64_t limit = kDefaultMaxBlockBytes) {
  return parseBlockHeader({reinterpret_cast<const uint8_t *>(s), strlen(s)}, limit);
}
}  // namespace

TEST(BlockHeader, Statuses) {
  // In "#41000" the 4 announces four length digits, so the header takes 1 + 1 + 4 = 6 bytes and
  // the data 1000.
  struct Case {
    const char *bytes;
    HeaderStatus status;
    uint32_t headerLength;
    uint64_t length;
  } cases[] = {
      {"", HeaderStatus::NeedMore, 0, 0},
      {"#", HeaderStatus::NeedMore, 0, 0},
      {"#4", HeaderStatus::NeedMore, 0, 0},
      {"#400", HeaderStatus::NeedMore, 0, 0},
      {"#41000", HeaderStatus::Complete, 6, 1000},
      {"#41000xyz", HeaderStatus::Complete, 6, 1000},
      {"#10", HeaderStatus::Complete, 3, 0},
      {"#800000010", HeaderStatus::Complete, 10, 10},
      {"#0abc\n", HeaderStatus::NotABlock, 0, 0},
      {"1.5E+00", HeaderStatus::NotABlock, 0, 0},
      {"#H1F", HeaderStatus::NotABlock, 0, 0},
      {"#3 12", HeaderStatus::Malformed, 0, 0},
      {"#3-12", HeaderStatus::Malformed, 0, 0},
      {"#9999999999", HeaderStatus::TooLarge, 11, 999999999},
  };
  for (const Case &c : cases) {
    const BlockHeader h = parse(c.bytes);
    EXPECT_EQ(h.status, c.status) << c.bytes;
    // For the other statuses the zeros in the table are fillers and are not compared.
    if (c.status == HeaderStatus::Complete || c.status == HeaderStatus::TooLarge) {
      EXPECT_EQ(h.headerLength, c.headerLength) << c.bytes;
      EXPECT_EQ(h.dataLength, c.length) << c.bytes;
    }
  }
  // The limit is inclusive: 1000 bytes pass at 1000 but not at 999.
  EXPECT_EQ(parse("#41000", 999).status, HeaderStatus::TooLarge);
  EXPECT_EQ(parse("#41000", 1000).status, HeaderStatus::Complete);
}

TEST(BlockHeader, BuildAndConvert) {
  EXPECT_EQ(blockHeader(0), "#10");
  EXPECT_EQ(blockHeader(2047), "#42047");
  EXPECT_EQ(blockHeader(999999999), "#9999999999");
  // One digit gives the number of length digits, so nine digits are the most a header can hold.
  EXPECT_THROW(blockHeader(1000000000), IoError);

  // The values make a wrong byte order visible: -2 is fffe in big-endian order and feff in
  // little-endian.
  const int16_t values[] = {1, -2, 0x1234};
  QByteArray be, le;
  encodeElements(be, values, 3, true);
  encodeElements(le, values, 3, false);
  EXPECT_EQ(be, QByteArray::fromHex("0001fffe1234"));
  EXPECT_EQ(le, QByteArray::fromHex("0100feff3412"));
  int16_t back[3];
  decodeElements(reinterpret_cast<const uint8_t *>(be.constData()), back, 3, true);
  EXPECT_EQ(back[2], 0x1234);
  EXPECT_EQ(back[1], -2);
  const double d = 1.5;
  QByteArray dbe;
  encodeElements(dbe, &d, 1, true);
  EXPECT_EQ(dbe, QByteArray::fromHex("3ff8000000000000"));
}
