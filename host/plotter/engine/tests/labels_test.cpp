// Labels, character sizes, direction, character plot and symbols.
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/tests/test_support.h"

#include <gtest/gtest.h>

namespace norvik::plotter::test {
namespace {

using Op = RecordingSurface::Op;

struct Glyph {
  QString text;
  double x, y;
};

// The characters written, with their positions relative to the pen (the raise of the text,
// h = -0.75 x the height of "B", taken off y).
std::vector<Glyph> glyphs(Rig &rig) {
  // The height is negative here because y grows upwards, so h is positive. It is measured in the
  // font left at the end of the drawing, so the positions are right only for plots whose labels
  // all share one text size.
  const double h = -0.75 * rig.surface.textHeight(QStringLiteral("B"));
  std::vector<Glyph> out;
  for (const Op &op : rig.ops(Op::Text)) out.push_back({op.text, op.from.x(), op.from.y() - h});
  return out;
}

// The size check leaves only this helper, not the calling test, and keeps the loop from indexing
// past the shorter list.
void expectGlyphs(Rig &rig, const std::vector<Glyph> &expected) {
  const auto got = glyphs(rig);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].text, expected[i].text);
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-3);
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-3);
  }
}

// Must be called before draw(). With this font the tests count on an advance of 67.5 (1.5 x 45)
// and a line step of 150 at default size and scale. Returning the same rig lets draw() be chained.
Rig &courier(Rig &rig) {
  rig.plotter.setPlotterFontName("Courier New");
  return rig;
}

TEST(PlotterLabels, FixedPitchAdvancesByTheRun) {
  Rig rig;
  courier(rig).draw({"PA100,200", "LBABC"});
  // Each character starts one advance after the last: 100, 167.5, 235. The pen is left one advance
  // past the C, at 302.5.
  expectGlyphs(rig, {{"A", 100, 200}, {"B", 167.5, 200}, {"C", 235, 200}});
  EXPECT_NEAR(rig.surface.currentX(), 302.5, 1e-9);
  EXPECT_NEAR(rig.surface.currentY(), 200, 1e-9);
  // The raise makes the text stand on the pen position: its top is above it.
  EXPECT_GT(rig.ops(Op::Text)[0].from.y(), 200);
}

TEST(PlotterLabels, ProportionalFontsAdvanceByTheirWidths) {
  for (const char *font : {"Arial", "Times New Roman", "MS Sans Serif"}) {
    SCOPED_TRACE(font);
    Rig rig;
    rig.plotter.setPlotterFontName(font);
    rig.draw({"PA100,200", "LBAB"});
    const double w = rig.surface.textWidth(QStringLiteral("A"));
    expectGlyphs(rig, {{"A", 100, 200}, {"B", 100 + w, 200}});
    // Rules out the fixed advance, so the check above cannot pass merely because the font was
    // handled as fixed pitch.
    EXPECT_NE(w, 67.5);
  }
}

TEST(PlotterLabels, LineControlsInsideALabel) {
  struct Case {
    const char *name;
    QString label;
    std::vector<Glyph> expected;
  } cases[] = {
      {"line feed: one line lower at the current x", "LBA\nB", {{"A", 100, 200}, {"B", 167.5, 50}}},
      {"carriage return and line feed: back to the start",
       "LBA\r\nB",
       {{"A", 100, 200}, {"B", 100, 50}}},
      {"code 11: one line up", QStringLiteral("LBA\vB"), {{"A", 100, 200}, {"B", 167.5, 350}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The control codes travel inside one label. A line feed after "A" leaves x at 100 + 67.5 and
    // lowers y from 200 to 50; only the carriage return brings x back to 100.
    courier(rig).draw({"PA100,200", c.label});
    expectGlyphs(rig, c.expected);
  }
}

TEST(PlotterLabels, LabelStartsAtTheNearestWholeUnit) {
  Rig rig;
  // Halves go to the even neighbour: 100.5 gives 100, 101.5 gives 102 and -3.5 gives -4. Cutting
  // off the fraction would give 101 and -3 for the second label.
  courier(rig).draw({"PA100.5,200.5", "LBA", "PA101.5,-3.5", "LBB"});
  expectGlyphs(rig, {{"A", 100, 200}, {"B", 102, -4}});
}

TEST(PlotterLabels, CharacterSizes) {
  struct Case {
    const char *name;
    QStringList size;
    // Both are in user units, so they depend on the scale as well as on SR or SI. With
    // SC0,600,0,500 the defaults of 67.5 and 150 shrink to 6.75 and 15.
    double advance, lineSpacing;
  } cases[] = {
      {"defaults", {}, 67.5, 150},
      {"SR 1.5,3 doubles", {"SR1.5,3"}, 135, 300},
      {"SR with one number keeps the defaults", {"SR5"}, 67.5, 150},
      {"SR without parameters", {"SR1.5,3", "SR"}, 67.5, 150},
      {"SI in centimetres", {"SI1,1.5"}, 1.5 * 6000 * 0.394 / 7.5, 2 * 5000 * 0.0591},
      {"SI without a comma", {"SI1"}, 67.5, 150},
      {"SR after another scale", {"SC0,600,0,500", "SR"}, 6.75, 15},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The size commands come first because they act on the labels after them; the default case
    // adds none.
    courier(rig).draw(c.size + QStringList{"PA100,200", "LBA\nB"});
    const auto g = glyphs(rig);
    ASSERT_EQ(g.size(), 2u);
    // A line feed keeps x, so the one label "A\nB" gives both measures: the x difference is the
    // advance and the y difference the line step.
    EXPECT_NEAR(g[1].x - g[0].x, c.advance, 1e-3);
    // The line step is expected in whole units, while the advance may keep a fraction such as
    // 6.75.
    EXPECT_NEAR(g[0].y - g[1].y, std::round(c.lineSpacing), 1e-9);
  }
}

TEST(PlotterLabels, FontSizeFitsFourCharacterWidths) {
  Rig rig;
  courier(rig).draw({"LBX"});
  // The largest size from 24 down in steps of 0.5 whose "BJMO" is no wider than 4 x 45 units.
  EXPECT_DOUBLE_EQ(rig.surface.fontSize(), 8.5);
  EXPECT_LE(rig.surface.textWidth("BJMO"), 180);
  // With a character cell this narrow the search is expected to stop at 5, its lowest size.
  Rig tiny;
  courier(tiny).draw({"SR0.001,0.001", "LBX"});
  EXPECT_DOUBLE_EQ(tiny.surface.fontSize(), 5);
}

TEST(PlotterLabels, DirectionSetsTheRun) {
  Rig rig;
  // The run multiplies the advance: DR0,1 puts B on top of A, and DR2,0 moves it by 2 x 67.5 =
  // 135. The rise of 1 does not change y. SR after the second DR0,1 sets the run back, so the last
  // B is at 167.5 again.
  courier(rig).draw({"PA100,200", "DR0,1", "LBAB", "PA100,100", "DR2,0", "LBAB", "DR0,1", "SR",
                     "PA100,0", "LBAB"});
  expectGlyphs(rig, {{"A", 100, 200},
                     {"B", 100, 200},
                     {"A", 100, 100},
                     {"B", 235, 100},
                     {"A", 100, 0},
                     {"B", 167.5, 0}});
}

TEST(PlotterLabels, CharacterPlot) {
  Rig rig;
  // CP's steps are larger than a label's: 2 columns move x by 180, not 135, and 1 line lowers y by
  // 300, not 150.
  courier(rig).draw({"PA100,200", "CP2,1", "LBA"});
  expectGlyphs(rig, {{"A", 280, -100}});

  Rig lines;
  // Without parameters CP acts as carriage return and line feed: x returns to 100, where the label
  // began, and y drops by 150 each time.
  courier(lines).draw({"PA100,200", "LBX", "CP", "LBY", "CP", "LBZ"});
  expectGlyphs(lines, {{"X", 100, 200}, {"Y", 100, 50}, {"Z", 100, -100}});

  Rig missing;  // a missing second field fails: the pen stays
  courier(missing).draw({"PA100,200", "CP123", "LBA"});
  expectGlyphs(missing, {{"A", 100, 200}});
}

TEST(PlotterLabels, SymbolMode) {
  Rig rig;
  // SM without a character ends symbol mode, so PA300,300 draws a line but no second symbol.
  courier(rig).draw({"SM*", "PD", "PA100,100", "SM", "PA300,300"});
  const double w = rig.surface.textWidth("*");
  const double h = rig.surface.textHeight("*");  // negative: y grows upwards
  // The symbol starts half its width left of the point and a quarter of its height below it, both
  // rounded to whole units. The factor -1 makes the negative height positive.
  const double x = std::round(100 - 0.5 * w), y = std::round(100 - 0.25 * (-1 * h));
  expectGlyphs(rig, {{"*", x, y}});
  // Then the pen goes to the point from the end of the symbol, and on without symbols.
  const QStringList lines = rig.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("line %1,%2 100,100 &H0 w1 s0").arg(x + 67.5).arg(y));
  EXPECT_EQ(lines[1], "line 100,100 300,300 &H0 w1 s0");

  Rig relative;
  // PA10,10 comes before SM and so writes no symbol. If PR50,60 were added to it, the symbol would
  // be centred on x = 60 instead of 50.
  courier(relative).draw({"PA10,10", "SM+", "PR50,60"});
  const double w2 = relative.surface.textWidth("+");
  ASSERT_EQ(glyphs(relative).size(), 1u);
  EXPECT_NEAR(glyphs(relative)[0].x, std::round(50 - 0.5 * w2),
              1e-9);  // first pair taken as absolute
}

}  // namespace
}  // namespace norvik::plotter::test
