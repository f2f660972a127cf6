// The comment overlay in command-list form: the four commands of a comment, the list box entries,
// reading a comment back, removing one.
#include "host/plotter/document/comment_overlay.h"

#include <gtest/gtest.h>

namespace norvik::plotter::overlay {
namespace {

Comment comment(const char *x, const char *y, int size, int color, const char *text) {
  return Comment{QString::fromLatin1(x), QString::fromLatin1(y), size, color,
                 QString::fromLatin1(text)};
}

TEST(CommentOverlay, FourCommandsPerComment) {
  struct Case {
    Comment c;
    std::vector<QString> expected;
  };
  // The pen number is the colour index plus one: colour 2 gives SP3. Coordinates and text are
  // copied as typed, including the blank in " 7.5" and the semicolon in "a;b". Size 3 matches none
  // of the named sizes and gives SR without parameters.
  const Case cases[] = {
      {comment("100", "200", Large, 2, "Hello"), {"PA100,200", "SR.9,2", "SP3", "LBHello"}},
      {comment("-5", " 7.5", Small, 0, "a;b"), {"PA-5, 7.5", "SR.5,1", "SP1", "LBa;b"}},
      {comment("0", "0", Medium, 6, ""), {"PA0,0", "SR.75,1.5", "SP7", "LB"}},
      {comment("1", "2", 3, 1, "x"), {"PA1,2", "SR", "SP2", "LBx"}},
  };
  for (const Case &c : cases) EXPECT_EQ(commandsOf(c.c), c.expected) << c.expected[0].toStdString();
}

TEST(CommentOverlay, EntriesAndReadingBack) {
  HPGL2CommandArray list = emptyOverlay();
  append(list, comment("100", "200", Large, 2, "Hello"));
  append(list, comment("5", "6", Small, 0, "World"));
  list.append(QStringLiteral("lbLower"));  // a label in lower case counts as well
  // Two leading entries, four commands for each of the two comments and the single label make 11.
  // The comments therefore start at 2 and 6, the indexes that entries pairs with their texts.
  ASSERT_EQ(list.size(), 11);
  EXPECT_EQ(list.form, HPGL2CommandArray::Form::Texts);

  const auto e = entries(list);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], std::make_pair(QStringLiteral("Hello"), qsizetype(2)));
  EXPECT_EQ(e[1], std::make_pair(QStringLiteral("World"), qsizetype(6)));
  EXPECT_EQ(e[2].first, QStringLiteral("Lower"));

  const ReadBack r = readBack(list, 2);
  EXPECT_EQ(r.x, QStringLiteral("100"));
  EXPECT_EQ(r.y, QStringLiteral("200"));
  EXPECT_EQ(r.sizeIndex, Large);
  EXPECT_EQ(r.colorIndex, 2);
  EXPECT_EQ(r.text, QStringLiteral("Hello"));
  EXPECT_EQ(readBack(list, 6).sizeIndex, Small);
}

TEST(CommentOverlay, SizesReadBackByCharacterHeight) {
  // The second SR parameter decides: below 1.5 is small, from 1.5 is medium, from 2 is large.
  // SR1,1.9 and SR1,3.5 share their width and still differ in size.
  const std::pair<const char *, int> cases[] = {
      {"SR.5,1", Small},   {"SR.6,1.2", Small}, {"SR.75,1.5", Medium}, {"SR", Medium},
      {"SR1,1.9", Medium}, {"SR.9,2", Large},   {"SR1,3.5", Large}};
  for (const auto &[sr, size] : cases) {
    HPGL2CommandArray list =
        HPGL2CommandArray::fromTexts({"PU", "DR1,0", "PA1", QString::fromLatin1(sr), "SP1", "LBx"});
    const ReadBack r = readBack(list, 2);
    EXPECT_EQ(r.sizeIndex, size) << sr;
    EXPECT_FALSE(r.x) << "PA without a comma leaves the position";
  }
}

TEST(CommentOverlay, RemovingTakesFourCommandsOut) {
  HPGL2CommandArray list = emptyOverlay();
  append(list, comment("1", "1", Small, 0, "first"));
  append(list, comment("2", "2", Small, 0, "second"));
  // Indexes 2 to 5 go, so the ten entries shrink to six and the label of the second comment moves
  // from 9 to 5.
  EXPECT_TRUE(removeAt(list, 2));
  ASSERT_EQ(list.size(), 6);
  EXPECT_EQ(list.at(5), QStringLiteral("LBsecond"));
  // Indexes that do not start four commands leave the list alone.
  for (qsizetype k : {qsizetype(-1), qsizetype(0), qsizetype(3), qsizetype(6), qsizetype(100)}) {
    // With six entries left, only index 2 starts a comment. Index 0 has four entries after it but
    // would take the two leading ones along; 3 would need an entry at index 6.
    HPGL2CommandArray copy = list;
    EXPECT_FALSE(removeAt(copy, k)) << k;
    EXPECT_EQ(copy, list);
  }
  // Reading a comment whose commands are cut short gives what is there.
  const ReadBack r = readBack(list, 4);
  // From index 4 only the pen and the label remain, and a label is looked for three places after
  // the start, at 7.
  EXPECT_FALSE(r.text);
}

}  // namespace
}  // namespace norvik::plotter::overlay
