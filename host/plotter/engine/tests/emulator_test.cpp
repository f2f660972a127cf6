// The plotter emulator's commands, pens, scaling and replay, on the recording surface.
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/tests/test_support.h"
#include "platform/runtime/runtime.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

using namespace std::string_view_literals;

namespace norvik::plotter::test {
namespace {

using Op = RecordingSurface::Op;

// Lines and dots are compared as two separate lists, so a case fixes the order within each list
// but not how dots and lines interleave.
struct DrawCase {
  const char *name;
  QStringList commands;
  QStringList lines;
  QStringList points;
};

// The optional setup runs before the commands are drawn, because pens, line width and colour modes
// have to be in place when the replay starts. Each case gets its own Rig, so no pen position or
// style carries over.
void checkCases(const std::vector<DrawCase> &cases,
                const std::function<void(clsPlotterSimulator &)> &setup = {}) {
  for (const DrawCase &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (setup) setup(rig.plotter);
    rig.draw(c.commands);
    EXPECT_EQ(rig.lines(), c.lines);
    EXPECT_EQ(rig.points(), c.points);
  }
}

TEST(PlotterEmulator, PenMovesAndVectors) {
  // After PR, the coordinates of PU and PD are added to the position unscaled: from 15,25 the move
  // PU-15,-25 returns to 0,0. PR's own x is multiplied by the page shape instead, so PR10,10 ends
  // at 7.727,10. A PR pair with a value of 99 or more in either direction gives a dot and leaves
  // the pen in place. A field that is no number reads as 0 in PA, and a last field without a
  // partner is dropped.
  checkCases({
      {"PD then PA with two pairs: a dot and two lines",
       {"PD", "PA100,100,200,100"},
       {"line 0,0 100,100 &H0 w1 s0", "line 100,100 200,100 &H0 w1 s0"},
       {"point 0,0 &H0 w1"}},
      {"PU then PA only moves", {"PU", "PA100,100,200,100"}, {}, {}},
      {"PD with coordinates draws to each point, without a dot",
       {"PA50,50", "PD100,100,100,50", "PA60,60"},
       {"line 50,50 100,100 &H0 w1 s0", "line 100,100 100,50 &H0 w1 s0",
        "line 100,50 60,60 &H0 w1 s0"},
       {}},
      {"PU with coordinates moves; PD alone still dots",
       {"PA50,50", "PU100,100", "PD", "PA60,60"},
       {"line 100,100 60,60 &H0 w1 s0"},
       {"point 100,100 &H0 w1"}},
      {"PU and PD after PR are relative, in plotter units",
       {"PR", "PU10,20", "PD5,0,0,5", "PU-15,-25", "PD1,1"},
       {"line 10,20 15,20 &H0 w1 s0", "line 15,20 15,25 &H0 w1 s0", "line 0,0 1,1 &H0 w1 s0"},
       {}},
      {"PA turns absolute coordinates back on",
       {"PR", "PA", "PU10,10", "PD20,10"},
       {"line 10,10 20,10 &H0 w1 s0"},
       {}},
      {"PD with an odd field draws the pairs before it",
       {"PD10,10,20"},
       {"line 0,0 10,10 &H0 w1 s0"},
       {}},
      {"lower-case mnemonics draw",
       {"pd", "pa10,20"},
       {"line 0,0 10,20 &H0 w1 s0"},
       {"point 0,0 &H0 w1"}},
      {"PA with blanks and a missing number",
       {"PD", "PA 10 , x,30"},
       {"line 0,0 10,0 &H0 w1 s0"},
       {"point 0,0 &H0 w1"}},
      {"odd PA draws the pairs before it",
       {"PD", "PA10,10,20"},
       {"line 0,0 10,10 &H0 w1 s0"},
       {"point 0,0 &H0 w1"}},
      {"PR draws even with the pen up, x scaled by the page shape",
       {"PU", "PR10,10"},
       {"line 0,0 7.727,10 &H0 w1 s0"},
       {}},
      {"PR pair of 99 or more dots instead",
       {"PR100,0", "PR0,-99"},
       {},
       {"point 0,0 &H0 w1", "point 0,0 &H0 w1"}},
      {"PR several pairs",
       {"PR10,0,0,10"},
       {"line 0,0 7.727,0 &H0 w1 s0", "line 7.727,0 7.727,10 &H0 w1 s0"},
       {}},
      {"unknown commands, VS and placeholders draw nothing",
       {"VS5", "IN", "X", "", "ZZ1,2", "PD"},
       {},
       {"point 0,0 &H0 w1"}},
  });
}

TEST(PlotterEmulator, PensAndLineTypes) {
  // Pen numbers above 7 wrap around within 1 to 7: 9 gives 2, 14 gives 7 and 15 gives 1. Pen 0 is
  // outside this cycle and draws in the background colour. Choosing a pen also sets its line type,
  // so an LT has to come after the SP it is meant for. An invisible line is still sent to the
  // surface, with style 5. Colours have red in the low byte, so &HFF is red and &HFFFF00 is cyan.
  checkCases({
      {"SP9 selects pen 2",
       {"SP9", "PD", "PA10,10"},
       {"line 0,0 10,10 &HFF w1 s0"},
       {"point 0,0 &HFF w1"}},
      {"SP14 selects pen 7, SP15 pen 1",
       {"SP14", "PR1,0", "SP15", "PR1,0"},
       {"line 0,0 0.7727,0 &HFFFF00 w1 s0", "line 0.7727,0 1.5454,0 &H0 w1 s0"},
       {}},
      {"SP0 draws in the background colour",
       {"SP0", "PR1,0"},
       {"line 0,0 0.7727,0 &HFFFFFF w1 s0"},
       {}},
      {"negative pen changes nothing",
       {"SP3", "SP-2", "PR1,0"},
       {"line 0,0 0.7727,0 &HFF00 w1 s0"},
       {}},
      {"SP2.5 rounds to pen 2", {"SP2.5", "PR1,0"}, {"line 0,0 0.7727,0 &HFF w1 s0"}, {}},
      {"LT7 is dash", {"LT7", "PR1,0"}, {"line 0,0 0.7727,0 &H0 w1 s1"}, {}},
      {"LT-1 leaves the style", {"LT2", "LT-1", "PR1,0"}, {"line 0,0 0.7727,0 &H0 w1 s2"}, {}},
      {"LT without parameter is solid",
       {"LT3", "LT", "PR1,0"},
       {"line 0,0 0.7727,0 &H0 w1 s0"},
       {}},
      {"LT-6 is solid", {"LT4", "LT-6", "PR1,0"}, {"line 0,0 0.7727,0 &H0 w1 s0"}, {}},
      {"SP sets the pen's line type", {"LT2", "SP1", "PR1,0"}, {"line 0,0 0.7727,0 &H0 w1 s0"}, {}},
      {"LT5 is invisible", {"LT5", "PR1,0"}, {"line 0,0 0.7727,0 &H0 w1 s5"}, {}},
  });
}

TEST(PlotterEmulator, PenTablesAndModes) {
  // The user table supplies both colour and line type. The default table replaces both, giving
  // &HFF and style 0 for pen 2, while monochrome replaces the colour alone and keeps style 3.
  checkCases(
      {{"user colour and line type", {"SP2", "PR1,0"}, {"line 0,0 0.7727,0 &H123456 w1 s3"}, {}}},
      [](clsPlotterSimulator &p) {
        p.penColor(2, 0x123456);
        p.penLineType(2, 3);
      });
  checkCases({{"default pens ignore the user table",
               {"SP2", "PR1,0"},
               {"line 0,0 0.7727,0 &HFF w1 s0"},
               {}}},
             [](clsPlotterSimulator &p) {
               p.penColor(2, 0x123456);
               p.penLineType(2, 3);
               p.setIsDefaultPenColors(true);
             });
  checkCases({{"monochrome: black with the user line type",
               {"SP2", "PR1,0"},
               {"line 0,0 0.7727,0 &H0 w1 s3"},
               {}}},
             [](clsPlotterSimulator &p) {
               p.penColor(2, 0x123456);
               p.penLineType(2, 3);
               p.setIsMonochrome(true);
             });
  // The width is applied when the replay starts, so setting it beforehand is enough for the first
  // vector.
  checkCases({{"line thickness", {"PR1,0"}, {"line 0,0 0.7727,0 &H0 w3 s0"}, {}}},
             [](clsPlotterSimulator &p) { p.setLineThickness(3); });
}

TEST(PlotterEmulator, PenTableAccess) {
  clsPlotterSimulator p;
  // The table holds black for pen 0, although drawing with SP0 uses the background colour; the
  // stored entry and the drawn colour are different things.
  EXPECT_EQ(p.penColor(0), 0u);
  EXPECT_EQ(p.penColor(5), 0xFF0000u);
  EXPECT_EQ(p.penColor(5, 0xABCDEF), 0xABCDEFu);
  EXPECT_EQ(p.penColor(5), 0xABCDEFu);
  EXPECT_EQ(p.penLineType(1), 0);
  EXPECT_EQ(p.penLineType(1, 4), 4);
  for (int pen : {-1, 8}) {
    try {
      p.penColor(pen);
      // Reached only when no exception came, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << pen;
    } catch (const PlotterError &e) {
      EXPECT_EQ(e.number(), rterr::kSubscriptOutOfRange);
    }
  }
  // Line types start at pen 1, so 0 is refused here although penColor accepts it.
  for (int pen : {0, 8}) EXPECT_THROW(p.penLineType(pen), PlotterError);
  EXPECT_EQ(clsPlotterSimulator::defaultPenColor(6), 0xFF00FFu);
}

// The parent is 1000 by 800, so the page takes the full width and 1000 * 0.7727 = 772.7, rounded
// to 773, as height. At zoom 95 the margin is 6000 * 0.025 = 150 in x and 125 in y. The scale
// height is negative because plot coordinates grow upwards and pixels downwards.
TEST(PlotterEmulator, DefaultsClearAndFitTheSurface) {
  Rig rig;
  rig.plotter.setBackcolor(0xE0E0E0);
  // Attaching the surface already ran the defaults, so the log is emptied to keep that earlier
  // resize out of the check for the first operation.
  rig.surface.clearOps();
  rig.draw({" ", "DF"});
  const QStringList all = rig.surface.describe();
  EXPECT_EQ(all.first(), "resize 1000x773");
  EXPECT_TRUE(all.contains("cls &HE0E0E0"));
  EXPECT_TRUE(rig.lines().isEmpty());
  EXPECT_TRUE(rig.points().isEmpty());
  EXPECT_EQ(rig.surface.size(), QSize(1000, 773));
  // Scaled area 0..6000 x 0..5000 with a margin of 2.5 % on each side, y upwards.
  EXPECT_NEAR(rig.surface.scaleLeft(), -150, 1e-9);
  EXPECT_NEAR(rig.surface.scaleWidth(), 6300, 1e-9);
  EXPECT_NEAR(rig.surface.scaleTop(), 5125, 1e-9);
  EXPECT_NEAR(rig.surface.scaleHeight(), -5250, 1e-9);
  EXPECT_EQ(all.last(), "repaint");
}

// IP sets the shape as the height over the width between its two corners, 100.25 / 200.5 = 0.5 for
// instance. The surface is not refitted until the next SC, which is why IP alone leaves 1000 by
// 773. Equal x values would mean a division by zero, so they give the default shape, as do missing
// or unreadable fields. A square page is limited by the parent's height of 800.
TEST(PlotterEmulator, PageShapeFromIP) {
  struct Case {
    const char *name;
    QStringList commands;
    double aspect;
    QSize size;
  } cases[] = {
      {"square page", {"IP0,0,100,100", "SC0,100,0,100"}, 1.0, QSize(800, 800)},
      {"IP alone does not rescale", {"IP0,0,100,100"}, 1.0, QSize(1000, 773)},
      {"P1x equal to P2x falls back", {"IP5,0,5,100", "SC0,100,0,100"}, 0.7727, QSize(1000, 773)},
      {"fewer than four fields fall back",
       {"IP0,0,100", "SC0,100,0,100"},
       0.7727,
       QSize(1000, 773)},
      {"a field that is no number falls back",
       {"IP0,0,1x,100", "SC0,100,0,100"},
       0.7727,
       QSize(1000, 773)},
      {"decimal point", {"IP0,0,200.5,100.25", "SC0,100,0,100"}, 0.5, QSize(1000, 500)},
      {"DF resets the shape", {"IP0,0,100,100", "DF"}, 0.7727, QSize(1000, 773)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.draw(c.commands);
    EXPECT_NEAR(rig.plotter.aspectRatio(), c.aspect, 1e-12);
    EXPECT_EQ(rig.surface.size(), c.size);
  }
}

// IP and SC read "." as the decimal point also where the user's locale writes ",".
TEST(PlotterEmulator, ScaleNumbersIgnoreTheLocale) {
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale before;
  QLocale::setDefault(german);
  // Both the Qt default locale and the runtime's regional settings are switched, so number reading
  // that depends on either would show up here.
  rt::setRegional(rt::Regional::fromLocale(german));
  Rig rig;
  rig.draw({"IP0,0,200.5,100.25", "SC0,100.5,0,50.25", "PA100.5,50.25", "PR0.001,0"});
  // Both settings are restored before the checks, because a failing ASSERT leaves the test at once
  // and would pass the German format on to later tests.
  rt::resetRegional();
  QLocale::setDefault(before);
  EXPECT_NEAR(rig.plotter.aspectRatio(), 0.5, 1e-12);
  EXPECT_NEAR(rig.surface.scaleWidth(), 100.5 * 1.05, 1e-9);
  const auto lines = rig.ops(Op::Line);
  ASSERT_EQ(lines.size(), 1u);
  // The right edge of the scaled area lies 2.5 + 100 parts into a width of 105, margins included,
  // which is about pixel 976.19 of 1000.
  EXPECT_NEAR(lines[0].deviceFrom.x(), 1000 * 102.5 / 105, 1e-6);
}

TEST(PlotterEmulator, FitIntoTheParentWindow) {
  struct Case {
    // The tighter side decides. A parent of 1000 by 1000 limits the width, giving a height of 773;
    // one of 2000 by 800 limits the height, giving a width of 800 / 0.7727 = 1035.
    QSize parent, expected;
  } cases[] = {{QSize(1000, 1000), QSize(1000, 773)}, {QSize(2000, 800), QSize(1035, 800)}};
  for (const auto &c : cases) {
    RecordingSurface s(c.parent, QSize(10, 10));
    clsPlotterSimulator p;
    p.setPictureBox(&s);
    EXPECT_EQ(s.size(), c.expected);
  }
  // A printer page keeps its size.
  RecordingSurface printer(QSize(2000, 800), QSize(500, 400));
  // The printer flag must be set before the surface is attached, since attaching runs the
  // defaults, which would otherwise resize it.
  printer.setPrinter(true);
  clsPlotterSimulator p;
  p.setPictureBox(&printer);
  EXPECT_EQ(printer.size(), QSize(500, 400));
  EXPECT_TRUE(printer.describe(Op::Resize).isEmpty());
}

TEST(PlotterEmulator, ZoomSetsTheMargin) {
  struct Case {
    double zoom;
    QPointF origin;  // device position of plot point 0,0 with SC0,100,0,100
  } cases[] = {{100, {0, 773}}, {50, {1000.0 / 6, 773.0 * 5 / 6}}, {150, {-500, 773 + 773.0 / 2}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zoom);
    Rig rig;
    rig.plotter.setZoom(c.zoom);
    // PR draws even with the pen up, so a tiny vector after PA0,0 works as a probe: the device
    // start of its line shows where the origin landed.
    rig.draw({"SC0,100,0,100", "PA0,0", "PR0.001,0"});
    const auto lines = rig.ops(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].deviceFrom.x(), c.origin.x(), 1e-6);
    EXPECT_NEAR(lines[0].deviceFrom.y(), c.origin.y(), 1e-6);
  }
}

TEST(PlotterEmulator, ScaleWithBadNumbersChangesNothing) {
  Rig rig;
  // The two bad SC commands lack a readable number or a fourth field. If either had changed the
  // scale, point 100,100 would no longer land at 102.5 / 105 of the width.
  rig.draw({"SC0,100,0,100", "SC0,1x,0,100", "SC1,2,3", "PA100,100", "PR0.001,0"});
  const auto lines = rig.ops(Op::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].deviceFrom.x(), 1000 * 102.5 / 105, 1e-6);
}

TEST(PlotterEmulator, UserDefinedCharacter) {
  Rig rig;
  rig.plotter.setPlotterFontName("Courier New");
  // In UC, 99 puts the pen down and -99 lifts it, and the pairs between them are relative steps.
  // The x step is divided by the page shape and 0.001 is added, so the first stroke ends at 100 +
  // 10 / 0.7727 + 0.001, about 112.943. The y steps are added as they are: 100 + 20 + 5 + 1 = 126.
  rig.draw({"PA100,100", "UC99,10,20,-99,5,5,99,1,1", "PA200,200"});
  const auto lines = rig.ops(Op::Line);
  ASSERT_EQ(lines.size(), 3u);
  const double a = 0.7727;
  const double x1 = 100 + 10 / a + 0.001;
  EXPECT_NEAR(lines[0].to.x(), x1, 1e-9);
  EXPECT_NEAR(lines[0].to.y(), 120, 1e-9);
  const double x2 = x1 + 5 / a + 0.001;
  EXPECT_NEAR(lines[1].from.x(), x2, 1e-9);
  EXPECT_NEAR(lines[1].to.x(), x2 + 1 / a + 0.001, 1e-9);
  EXPECT_NEAR(lines[1].to.y(), 126, 1e-9);
  // After the character the pen stands one character advance right of the start, pen down.
  EXPECT_EQ(RecordingSurface::describeOp(lines[2]), "line 167.5,100 200,200 &H0 w1 s0");

  Rig odd;
  // A UC without a complete pair leaves the pen at its start, as the dot at 100,100 shows.
  odd.draw({"PA100,100", "UC5", "PD"});
  EXPECT_EQ(odd.points(), QStringList{"point 100,100 &H0 w1"});
}

TEST(PlotterEmulator, FailingCommandRepaintsAndTheReplayGoesOn) {
  Rig rig;
  // PA10 has no y and fails before moving the pen, so the dot of the next command is still at 0,0.
  rig.draw({"PA10", "PD"});
  EXPECT_EQ(rig.points(), QStringList{"point 0,0 &H0 w1"});
  EXPECT_EQ(rig.surface.describe(Op::Repaint).size(), 2);  // the failure's and the final one

  Rig thin;
  thin.plotter.setLineThickness(0);  // refused by the surface: the width stays
  thin.draw({"PR1,0"});
  EXPECT_EQ(thin.lines(), QStringList{"line 0,0 0.7727,0 &H0 w1 s0"});
}

// The overlay starts without a DF and inherits the pen, position and line type the plot ended
// with, so it has to select its own pen. Its SP2 turns the label red although the plot ended with
// pen 3.
TEST(PlotterEmulator, OverlayIsDrawnAfterThePlotWithItsState) {
  Rig rig;
  rig.plotter.setPlotterFontName("Courier New");
  rig.plotter.setCommentHPGL2(
      HPGL2CommandArray::fromTexts({"PU", "DR1,0", "PA10,10", "SP2", "LBx"}));
  rig.draw({"SP3", "LT2", "PD", "PA5,5"});
  const QStringList all = rig.surface.describe();
  const qsizetype line = all.indexOf("line 0,0 5,5 &HFF00 w1 s2");
  ASSERT_GE(line, 0);
  qsizetype text = -1;
  for (qsizetype i = 0; i < all.size(); ++i)
    if (all[i].startsWith("text \"x\"")) text = i;
  ASSERT_GT(text, line);
  // The blank after &HFF matters: without it the plot's own colour &HFF00 would match too.
  EXPECT_TRUE(all[text].contains("&HFF ")) << all[text].toStdString();
}

// Printing replays the lists as they are. This list has no DF, and printHpgl2 adds neither
// defaults nor a clear, so no Cls may appear in the log.
TEST(PlotterEmulator, PrintReplaysWithoutClearing) {
  Rig rig;
  rig.plotter.setHPGL2cmds(HPGL2CommandArray::fromTexts({"PD", "PA5,5"}));
  rig.surface.clearOps();
  rig.plotter.printHpgl2();
  EXPECT_TRUE(rig.surface.describe(Op::Cls).isEmpty());
  EXPECT_EQ(rig.lines().size(), 1);
}

TEST(PlotterEmulator, PlotCutsAndDrawsAndSkipsTheRedrawOnFailure) {
  Rig rig;
  rig.plotter.setHPGL2Data(bytes("SP2;PD;PA10,10;\0\0"sv));
  rig.plotter.Plot();
  EXPECT_EQ(rig.lines(), QStringList{"line 0,0 10,10 &HFF w1 s0"});

  rig.surface.clearOps();
  rig.plotter.setHPGL2Data(QByteArray());
  // Cutting throws for an empty stream, but Plot keeps the exception to itself and leaves the
  // surface untouched, so the previous drawing stays visible.
  rig.plotter.Plot();
  EXPECT_TRUE(rig.surface.ops().empty());
}

TEST(PlotterEmulator, TimeStampIsDrawnAtTheScaledOrigin) {
  Rig rig;
  rig.plotter.setPlotterFontName("Courier New");
  rig.plotter.setIncludeTimeStamp(true);
  rig.plotter.setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
  rig.plotter.setHPGL2Data(bytes("SC0,100,0,50;\0\0"sv));
  rig.plotter.Plot();
  const auto texts = rig.ops(Op::Text);
  const QString date =
      clsPlotterSimulator::generalDateText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  // A label reaches the surface one character at a time, so the number of text operations equals
  // the length of the stamp. The first starts at x 0, the left scale corner, and is black because
  // the stamp selects pen 1.
  ASSERT_EQ(qsizetype(texts.size()), date.size());
  EXPECT_EQ(texts[0].text, date.left(1));
  EXPECT_DOUBLE_EQ(texts[0].from.x(), 0);
  EXPECT_EQ(texts[0].color, 0u);
}

TEST(PlotterEmulator, FontNameGoesToTheSurface) {
  Rig rig;
  rig.surface.setFontBold(true);
  rig.plotter.setPlotterFontName("Arial");
  EXPECT_EQ(rig.surface.fontName(), "Arial");
  // Choosing a font by name also resets bold, so a style left over from an earlier font does not
  // carry over.
  EXPECT_FALSE(rig.surface.fontBold());
  EXPECT_EQ(rig.plotter.plotterFontName(), "Arial");
  clsPlotterSimulator alone;
  // The name is stored in the surface and not in the emulator, so setting it with no surface
  // attached is lost and reading gives an empty string.
  alone.setPlotterFontName("Arial");
  EXPECT_EQ(alone.plotterFontName(), QString());
  alone.Refresh();  // without a surface nothing happens
}

// ----- pending events while a plot is drawn -------------------------------------------------------

const QStringList kTwoScales = {"SC0,10,0,10", "PD", "PA1,1", "SC0,20,0,20", "PA2,2", "PA3,3"};

TEST(PlotterEmulatorEvents, PendingEventsRunAtEveryScale) {
  Rig rig;
  int calls = 0;
  rig.plotter.setPendingEvents([&] { ++calls; });
  std::vector<bool> busy;
  rig.plotter.setBusyPointer([&](bool b) { busy.push_back(b); });
  rig.draw(kTwoScales);
  EXPECT_EQ(calls, 3);  // the defaults' SC and the two of the plot
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  // The pen stays down across an SC, so the moves to 1,1, 2,2 and 3,3 each draw a line.
  EXPECT_EQ(rig.lines().size(), 3);
}

TEST(PlotterEmulatorEvents, EmulatorClosedMeanwhileIsNotDrawnInto) {
  RecordingSurface surface;
  // Allocated with new because the callback below deletes it in the middle of Refresh. Nothing may
  // use the pointer after Refresh returns.
  auto *plotter = new clsPlotterSimulator;
  plotter->setPictureBox(&surface);
  plotter->setHPGL2cmds(HPGL2CommandArray::fromTexts(kTwoScales));
  int calls = 0;
  std::vector<bool> busy;
  plotter->setBusyPointer([&](bool b) { busy.push_back(b); });
  plotter->setPendingEvents([&] {
    // The first call comes from the defaults and the second from the plot's first SC. By the
    // third, one line has been drawn, and the replay must not draw another.
    if (++calls == 3) delete plotter;  // the document closes at the second SC of the plot
  });
  plotter->Refresh();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(surface.describe(Op::Line).size(), 1);
  // The hourglass is still switched off after the emulator is gone; otherwise closing a document
  // during a plot would leave the pointer busy.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST(PlotterEmulatorEvents, SurfaceDestroyedMeanwhileStopsTheReplay) {
  auto surface = std::make_unique<RecordingSurface>();
  clsPlotterSimulator plotter;
  plotter.setPictureBox(surface.get());
  plotter.setHPGL2cmds(HPGL2CommandArray::fromTexts(kTwoScales));
  int calls = 0;
  plotter.setPendingEvents([&] {
    // The second call is the plot's first SC, so the surface disappears before any vector is
    // drawn. The emulator notices through the surface's lifetime token and reports no picture box
    // from then on.
    if (++calls == 2) surface.reset();
  });
  plotter.Refresh();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(plotter.pictureBox(), nullptr);
  plotter.Refresh();  // nothing to draw on, nothing happens
}

TEST(PlotterEmulatorEvents, CancelCheckStopsTheReplay) {
  Rig rig;
  int calls = 0;
  rig.plotter.setPendingEvents([&] { ++calls; });
  // The check is asked after the events have run, so it already sees the third call, at the plot's
  // second SC. PA1,1 is drawn by then; PA2,2 and PA3,3 are not.
  rig.plotter.setCancelCheck([&] { return calls == 3; });
  rig.draw(kTwoScales);
  EXPECT_EQ(rig.lines().size(), 1);
}

TEST(PlotterEmulatorEvents, RedrawRequestedMeanwhileReplacesTheRunningOne) {
  Rig rig;
  int calls = 0;
  rig.plotter.setPendingEvents([&] {
    // The counter equals 2 only once, so the inner Refresh, which raises it to 5, does not start
    // another one.
    if (++calls == 2) rig.plotter.Refresh();  // a redraw chosen while the plot is drawn
  });
  rig.draw(kTwoScales);
  // The inner redraw drew the whole plot; the interrupted one stopped at its SC.
  EXPECT_EQ(rig.lines().size(), 3);
}

}  // namespace
}  // namespace norvik::plotter::test
