// Windows-1252 codec.
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"
#include "platform/runtime/tests/qstring_print.h"

namespace norvik::rt {
namespace {

// The 27 printable characters of 0x80..0x9F.
const struct {
  // Five positions have no row here: 0x81, 0x8D, 0x8F, 0x90 and 0x9D. The next test covers them,
  // so the two together span all 32 bytes of the range.
  uint8_t byte;
  char16_t ch;
} kTable[] = {
    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
    {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152},
    {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022},
    {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
    {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178},
};

TEST(Ansi, PrintableHighBytesMapBothWays) {
  // A row lost or added by mistake stops the build instead of quietly changing the coverage.
  static_assert(sizeof kTable / sizeof kTable[0] == 27);
  for (const auto &e : kTable) {
    // Where char is signed, 0x80 becomes -128 but keeps its bits. The view needs the explicit
    // length 1 because no terminator follows b.
    const char b = char(e.byte);
    EXPECT_EQ(fromAnsi(QByteArrayView(&b, 1)), QString(QChar(e.ch))) << int(e.byte);
    EXPECT_EQ(toAnsi(QString(QChar(e.ch))), QByteArray(1, b)) << int(e.byte);
  }
}

TEST(Ansi, UndefinedBytesRoundTripThroughTheirC1CodePoints) {
  for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    const char c = char(b);
    const QString s = fromAnsi(QByteArrayView(&c, 1));
    EXPECT_EQ(s, QString(QChar(char16_t(b))));
    EXPECT_EQ(toAnsi(s), QByteArray(1, c));
  }
}

TEST(Ansi, EveryByteRoundTrips) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  const QString text = fromAnsi(all);
  // This must be an ASSERT: the at() calls below index up to 0xE9 and would run past the end of a
  // shorter text.
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text.at(0x41), QChar(u'A'));
  EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
  EXPECT_EQ(text.at(0xA0), QChar(0x00A0));
  EXPECT_EQ(toAnsi(text), all);
}

TEST(Ansi, UnmappableCharactersBecomeQuestionMarks) {
  // C1 code points that the code page maps elsewhere, CJK, a character outside the BMP (one '?'
  // for the pair), and a lone surrogate.
  const QString text = QStringLiteral("a") + QChar(0x0080) + QChar(0x0100) + QChar(0x4E2D) +
                       QString::fromUcs4(U"\U0001F600") + QChar(0xD800) + QStringLiteral("z");
  // Between the two letters stand U+0080, U+0100, U+4E2D, the surrogate pair and the lone
  // surrogate, hence five marks.
  EXPECT_EQ(toAnsi(text), QByteArray("a?????z"));
  EXPECT_EQ(unicodeToAnsi(U'\u20AC'), uint8_t(0x80));
  EXPECT_EQ(unicodeToAnsi(U'?'), uint8_t('?'));
  // The single-character form reports a miss as nullopt, so a real '?' (the line above) can be
  // told from a replacement.
  EXPECT_EQ(unicodeToAnsi(U'\u0100'), std::nullopt);
  EXPECT_EQ(ansiToUnicode(0x99), char16_t(0x2122));
}

TEST(Ansi, AppendKeepsWhatIsThere) {
  QByteArray out("head|");
  appendAnsi(out, QStringLiteral("caf\u00E9 \u20AC5"));
  // The literal is split before the 5 because "\x805" would be read as one hex escape.
  EXPECT_EQ(out, QByteArray("head|caf\xE9 \x80"
                            "5"));
  EXPECT_TRUE(toAnsi(QString()).isEmpty());
  EXPECT_TRUE(fromAnsi(QByteArray()).isEmpty());
}

}  // namespace
}  // namespace norvik::rt
