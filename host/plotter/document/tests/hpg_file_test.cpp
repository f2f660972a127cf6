// The ".hpg" plotter document record: the documented example byte for byte, round trips of both
// array forms, and a reader that refuses damaged files without reading past their end.
#include "host/plotter/document/hpg_file.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace norvik::plotter {
namespace {

// The blanks serve only the reader of the test; adjacent literals may join without one.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Three commands after the cutter's two leading entries, and the overlay as a new document has it.
const char *const kExample =
    "0C 20 01 00 02 00 00 00 00 00 00 00"
    "0C 20 01 00 03 00 00 00 00 00 00 00"
    "08 00 01 00 20"
    "08 00 02 00 44 46"
    "08 00 03 00 53 50 31"
    "08 20 01 00 02 00 00 00 00 00 00 00"
    "02 00 50 55"
    "05 00 44 52 31 2C 30";

// The document that kExample spells out: a 12-byte outer header, 12 + 5 + 6 + 7 bytes of commands
// and 12 + 4 + 7 bytes of overlay, 65 in all. The overlay texts are two bytes shorter than variant
// texts of the same length because they have no tag.
PlotterHpgFile exampleDocument() {
  PlotterHpgFile f;
  f.commands = HPGL2CommandArray::fromVariants(
      {QStringLiteral(" "), QStringLiteral("DF"), QStringLiteral("SP1")});
  f.comments = HPGL2CommandArray::fromTexts({QStringLiteral("PU"), QStringLiteral("DR1,0")});
  return f;
}

TEST(HpgFile, ExampleIsWrittenAndReadByteForByte) {
  const auto bytes = exampleDocument().encode();
  ASSERT_TRUE(bytes);
  // Compared as spaced hex so that a failure prints readable bytes.
  EXPECT_EQ(bytes->toHex(' '), hex(kExample).toHex(' '));

  const auto read = PlotterHpgFile::decode(hex(kExample));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->commands, exampleDocument().commands);
  EXPECT_EQ(read->comments, exampleDocument().comments);
}

TEST(HpgFile, BytesAfterTheRecordAreIgnored) {
  const auto read = PlotterHpgFile::decode(hex(kExample) + QByteArray("old tail of a longer file"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->commands, exampleDocument().commands);
}

TEST(HpgFile, UncutListKeepsAllElementsWithEmptyOnesAsTwoZeroBytes) {
  // The elements start as null strings, and only the first five are given a text.
  QList<QString> elements(20001);
  elements[0] = QStringLiteral(" ");
  elements[1] = QStringLiteral("DF");
  elements[2] = QStringLiteral("PA10,10");
  elements[3] = QStringLiteral("PD");
  elements[4] = QStringLiteral("PA20,20");
  PlotterHpgFile f;
  f.commands = HPGL2CommandArray::fromVariants(elements);
  f.comments = HPGL2CommandArray::fromTexts({QStringLiteral("PU"), QStringLiteral("DR1,0")});
  const auto bytes = f.encode();
  ASSERT_TRUE(bytes);
  // A 12-byte header, five texts of 4 bytes plus their characters ("PA10,10" takes 11), and 19996
  // null elements of 2 bytes each: 40043 bytes.
  const qsizetype commandsBytes = 12 + 5 + 6 + 11 + 6 + 11 + 2 * (20001 - 5);
  // Around the commands lie the outer header of 12 bytes, the overlay header of 12 and the
  // untagged texts "PU" (4) and "DR1,0" (7), which makes 40078.
  EXPECT_EQ(bytes->size(), 12 + commandsBytes + 12 + 4 + 7);
  // Offset 63 is just behind the fifth text, so these four bytes are the first two empty elements.
  EXPECT_EQ(bytes->mid(12 + 12 + 5 + 6 + 11 + 6 + 11, 4), hex("00 00 00 00"));
  const auto read = PlotterHpgFile::decode(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->commands, f.commands);
  EXPECT_EQ(read->commands.size(), 20001);
  // The last element must be null and not merely empty, since the two are stored differently.
  EXPECT_TRUE(read->commands.at(20000).isNull());
}

TEST(HpgFile, RoundTripsOfBothFormsAndOfTexts) {
  struct Case {
    const char *name;
    HPGL2CommandArray commands;
    HPGL2CommandArray comments;
  };
  // Each of these characters takes one byte in Windows-1252, also the euro sign, whose code point
  // U+20AC lies outside Latin-1.
  const QString ansi = QStringLiteral("LB\u00e9t\u00e9 \u20ac 5 \u00b5s");
  const Case cases[] = {
      {"strings from an add-in",
       HPGL2CommandArray::fromTexts({QStringLiteral("SP1"), QStringLiteral("PA0,0")}),
       HPGL2CommandArray::fromTexts({QStringLiteral("PU"), QStringLiteral("DR1,0")})},
      {"command text file ending in CR LF",
       HPGL2CommandArray::fromTexts({QStringLiteral("SP2"), QString()}),
       HPGL2CommandArray::fromTexts({QStringLiteral("PU")})},
      {"never set", HPGL2CommandArray{}, HPGL2CommandArray{}},
      {"Windows-1252 label",
       HPGL2CommandArray::fromVariants(
           {QStringLiteral(" "), QStringLiteral("DF"), ansi, QString()}),
       HPGL2CommandArray::fromTexts(
           {QStringLiteral("PU"), QStringLiteral("DR1,0"), QStringLiteral("PA1,2"), ansi})},
      {"empty text element", HPGL2CommandArray::fromVariants({QStringLiteral(""), QString()}),
       HPGL2CommandArray::fromTexts({})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlotterHpgFile f{c.commands, c.comments};
    const auto bytes = f.encode();
    ASSERT_TRUE(bytes);
    const auto read = PlotterHpgFile::decode(*bytes);
    ASSERT_TRUE(read);
    // Only the elements are compared, since a list without elements loses its form on disk.
    // QString treats null and empty as equal, so the null in the CR LF case matches the empty text
    // that the reader returns.
    EXPECT_EQ(read->commands.elements(), c.commands.elements());
    EXPECT_EQ(read->comments.elements(), c.comments.elements());
    if (!c.commands.isEmpty()) {
      EXPECT_EQ(read->commands.form, c.commands.form);
    }
  }
}

TEST(HpgFile, ArrayFormsAndTextBytesOnDisk) {
  PlotterHpgFile f;
  f.commands = HPGL2CommandArray::fromTexts({QStringLiteral("LB\u20ac")});
  const auto bytes = f.encode();
  // Offset 12 skips the outer header. The 17 bytes are the list's own header of 12, a length of 2
  // and three characters.
  ASSERT_TRUE(bytes);
  // Array of texts, one element, its text in Windows-1252 (the euro sign is 0x80).
  EXPECT_EQ(bytes->mid(12, 17).toHex(' '),
            hex("08 20 01 00 01 00 00 00 00 00 00 00 03 00 4C 42 80").toHex(' '));
  // An overlay without elements is an empty record.
  EXPECT_EQ(bytes->right(2), hex("00 00"));
}

TEST(HpgFile, TextsLongerThanTheRecordHoldsAreRefused) {
  PlotterHpgFile f;
  // "LB" and 65533 characters make exactly 65535 bytes, the longest text allowed. The overlay
  // below has one byte more and uses the variant form, so the limit is met on both paths.
  f.commands =
      HPGL2CommandArray::fromTexts({QStringLiteral("LB") + QString(65533, QLatin1Char('x'))});
  EXPECT_TRUE(f.encode());
  f.comments =
      HPGL2CommandArray::fromVariants({QStringLiteral("LB") + QString(65534, QLatin1Char('x'))});
  QString error;
  EXPECT_FALSE(f.encode(&error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(HpgFile, DamagedFilesAreRefused) {
  const QByteArray good = hex(kExample);
  // Every cut of the record.
  for (qsizetype n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    // The last text ends with the record, so even a cut of one byte leaves it incomplete. The
    // empty input, n = 0, fails on the first tag.
    EXPECT_FALSE(PlotterHpgFile::decode(good.left(n)));
  }
  struct Case {
    const char *name;
    const char *bytes;
  };
  // Each record breaks one rule. The wrong element counts and the lower bound of 1 come with
  // enough bytes to pass the size check, so decode's own test for 2 elements from 0 must refuse
  // them. The count FF FF FF FF checks the 64-bit product, and the text count is 65536 with two
  // bytes left. In the last case a length of 65535 meets a single byte.
  const Case cases[] = {
      {"not an array", "08 00 02 00 50 55"},
      {"two dimensions", "0C 20 02 00 02 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00"},
      {"three elements", "0C 20 01 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"one element", "0C 20 01 00 01 00 00 00 00 00 00 00 00 00"},
      {"lower bound 1", "0C 20 01 00 02 00 00 00 01 00 00 00 00 00 00 00"},
      {"element count beyond the file",
       "0C 20 01 00 02 00 00 00 00 00 00 00 0C 20 01 00 FF FF FF FF 00 00 00 00 00 00"},
      {"text count beyond the file",
       "0C 20 01 00 02 00 00 00 00 00 00 00 08 20 01 00 00 00 01 00 00 00 00 00 02 00"},
      {"nested array",
       "0C 20 01 00 02 00 00 00 00 00 00 00 0C 20 01 00 01 00 00 00 00 00 00 00"
       "0C 20 01 00 00 00 00 00 00 00 00 00 00 00"},
      {"plain text as a list", "0C 20 01 00 02 00 00 00 00 00 00 00 08 00 02 00 50 55 00 00"},
      {"unknown element type",
       "0C 20 01 00 02 00 00 00 00 00 00 00 0C 20 01 00 01 00 00 00 00 00 00 00 03 00 00 00"},
      {"text longer than the file",
       "0C 20 01 00 02 00 00 00 00 00 00 00 08 20 01 00 01 00 00 00 00 00 00 00 FF FF 41"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    // A refusal must also give its reason, whichever of the checks caused it.
    EXPECT_FALSE(PlotterHpgFile::decode(hex(c.bytes), &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

}  // namespace
}  // namespace norvik::plotter
