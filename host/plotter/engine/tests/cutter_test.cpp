// Cutting plotter byte streams into command lists.
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/tests/test_support.h"

#include <gtest/gtest.h>

using namespace std::string_view_literals;

namespace norvik::plotter::test {
namespace {

// The stream is a string_view built with the sv suffix, because its length then counts embedded
// zero bytes; a plain C string would end at the first one.
struct CutCase {
  const char *name;
  std::string_view stream;
  QStringList expected;  // elements from index 2 on, up to the last one used
};

QStringList cut(const QByteArray &stream, clsPlotterSimulator &p) {
  p.setHPGL2Data(stream);
  p.convertBinaryToStringCmds();
  return usedCommands(p.hpgl2Cmds());
}

TEST(PlotterCutter, CasesWithoutScale) {
  // Streams usually end in zero bytes because a closing semicolon counts only when at least one
  // byte follows it: "PA1,1;PD;" loses PD, while "PA1,1;X" keeps PA1,1. A label closed by code 3
  // and then a semicolon has that extra byte already. Mnemonics of the table also split a stream
  // without a terminator, but not inside a label.
  const CutCase cases[] = {
      {"commands ended by semicolons", "PA10,10;PD;PA20,20;\0\0\0"sv, {"PA10,10", "PD", "PA20,20"}},
      {"back to back without terminator", "PA10,10PD;\0\0"sv, {"PA10,10", "PD"}},
      {"unsupported mnemonic after parameters stays in them", "PA10,10IN;\0\0"sv, {"PA10,10IN"}},
      {"unsupported mnemonic after a terminator is its own command",
       "IN;PA10,10;\0\0"sv,
       {"IN", "PA10,10"}},
      {"lower case kept", "pa10,10;pd;\0\0"sv, {"pa10,10", "pd"}},
      {"mixed case is a mnemonic", "Pa1,2Pd;\0\0"sv, {"Pa1,2", "Pd"}},
      {"semicolon ends a label", "LBab;cd;PU;\0\0"sv, {"LBab", "cd", "PU"}},
      {"mnemonic letters inside a label", "LBSPPA\x03PU;\0\0"sv, {"LBSPPA", "PU"}},
      {"label after a label", "LBab\x03LBcd\x03PU;\0\0"sv, {"LBab", "LBcd", "PU"}},
      {"line feed inside a label stays", "LBa\nb\x03;"sv, {"LBa\nb"}},
      {"carriage return, line feed and code 11 kept in a label",
       "LBa\r\nb\x0b"
       "c\x03;"sv,
       {"LBa\r\nb\x0b"
        "c"}},
      {"last command without terminator is lost", "PA10,10;PD\0\0"sv, {"PA10,10"}},
      {"semicolon as the very last byte loses the command", "PA1,1;PD;"sv, {"PA1,1"}},
      {"one byte after the last semicolon", "PA1,1;X"sv, {"PA1,1"}},
      {"leading blanks dropped", "  PA1,1;   PD ;\0\0"sv, {"PA1,1", "PD "}},
      {"one command a line",
       "SP1\r\nPA10,10\r\nPD\r\nPA20,20;\0\0"sv,
       {"SP1", "PA10,10", "PD", "PA20,20"}},
      {"one command a line with terminators",
       "SP1;\r\nPA10,10;\r\nPD;\r\nPA20,20;\0\0"sv,
       {"SP1", "PA10,10", "PD", "PA20,20"}},
      {"lone line feed stays where no rule removes it", "PA1,\n2;\0\0"sv, {"PA1,\n2"}},
      {"a single character is no command", "X;PA1,1;\0\0"sv, {"PA1,1"}},
      {"scan stops at two zero bytes", "PA1,1;X\0\0PD;\0\0"sv, {"PA1,1"}},
      {"one zero byte does not stop", "PA1,1;\0PD;\0\0"sv, {"PA1,1", "PD"}},
      {"bytes above 127 read as the ANSI code page",
       "LB\xb5\x80\x03;"sv,
       {QString::fromUtf8("LB\u00b5\u20ac")}},
  };
  // A new emulator for each case keeps a list or stream of the case before from hiding a failure.
  for (const CutCase &c : cases) {
    SCOPED_TRACE(c.name);
    clsPlotterSimulator p;
    const QStringList got = cut(bytes(c.stream), p);
    // A cut list starts with a blank element and DF, so the commands of the stream begin at index
    // 2.
    const QStringList expected = QStringList{" ", "DF"} + c.expected;
    EXPECT_EQ(got, expected);
    // Without SC the list keeps its full capacity, unused elements empty.
    EXPECT_EQ(p.hpgl2Cmds().size(), clsPlotterSimulator::kCommandListCapacity);
    EXPECT_EQ(p.hpgl2Cmds().form, HPGL2CommandArray::Form::Variants);
  }
}

// The scan stops at the first pair of zero bytes, here at once. The untouched elements must be
// null, which isNull tells apart from an empty string.
TEST(PlotterCutter, ZeroStreamGivesOnlyTheFixedEntries) {
  clsPlotterSimulator p;
  p.setHPGL2Data(QByteArray(100001, '\0'));
  p.convertBinaryToStringCmds();
  const HPGL2CommandArray &l = p.hpgl2Cmds();
  ASSERT_EQ(l.size(), 20001);
  EXPECT_EQ(l.at(0), " ");
  EXPECT_EQ(l.at(1), "DF");
  for (qsizetype i = 2; i < l.size(); ++i) ASSERT_TRUE(l.at(i).isNull()) << i;
}

// The first two bytes are overwritten with semicolons in the stored stream itself. PA is in the
// mnemonic table and so starts a command after them, but IN is not, so one of the semicolons stays
// in front of it.
TEST(PlotterCutter, LeadingHashBecomesTwoTerminators) {
  clsPlotterSimulator p;
  EXPECT_EQ(cut(bytes("#0PA1,1;\0\0"sv), p), (QStringList{" ", "DF", "PA1,1"}));
  EXPECT_EQ(p.HPGL2Data().left(2), ";;");
  EXPECT_EQ(cut(bytes("#0IN;\0\0"sv), p), (QStringList{" ", "DF", ";IN"}));
}

// The new list is in place before the exception is thrown, so the old SP1 is gone and a caller
// that catches the error finds 20001 null elements.
TEST(PlotterCutter, StreamWithoutBytesFailsAfterReplacingTheList) {
  clsPlotterSimulator p;
  p.setHPGL2cmds(HPGL2CommandArray::fromTexts({"SP1"}));
  p.setHPGL2Data(QByteArray());
  EXPECT_THROW(p.convertBinaryToStringCmds(), PlotterError);
  EXPECT_EQ(p.hpgl2Cmds().size(), 20001);
  EXPECT_TRUE(p.hpgl2Cmds().at(0).isNull());
}

QDateTime fixedTime() { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); }

// The size is the two fixed entries, the commands cut, and six places for the stamp: two commands
// give 2 + 2 + 6 = 10. The stamp goes to the first and third SC fields, rounded half to even, so
// 2.5 and 7.5 become PA2,8. An SC that cannot be read or is never closed still adds the six
// places, with or without a stamp wanted.
TEST(PlotterCutter, ScaleShortensTheListAndPlacesTheTimeStamp) {
  const QString stamp = QStringLiteral("LB") + clsPlotterSimulator::generalDateText(fixedTime());
  struct Case {
    const char *name;
    std::string_view stream;
    bool timeStamp;
    QStringList expected;
    qsizetype size;
  } cases[] = {
      {"scale without stamp", "SC0,100,0,100;PA1,1;\0\0"sv, false, {"SC0,100,0,100", "PA1,1"}, 4},
      {"stamp at the origin",
       "SC0,100,0,100;PA1,1;\0\0"sv,
       true,
       {"SC0,100,0,100", "PA1,1", "PU", "DR1,0", "SP1", "SR.6,1.2", "PA0,0", stamp},
       10},
      {"later SC places the stamp, halves to even",
       "SC0,10,0,10;SC2.5,100,7.5,100;PD;\0\0"sv,
       true,
       {"SC0,10,0,10", "SC2.5,100,7.5,100", "PD", "PU", "DR1,0", "SP1", "SR.6,1.2", "PA2,8", stamp},
       11},
      {"SC found by the look-ahead after a terminator",
       "PU;SC-50,50,-20,20;\0\0"sv,
       true,
       {"PU", "SC-50,50,-20,20", "PU", "DR1,0", "SP1", "SR.6,1.2", "PA-50,-20", stamp},
       10},
      {"unreadable SC leaves the stamp's places empty",
       "SCa,b,c,d;PD;\0\0"sv,
       true,
       {"SCa,b,c,d", "PD"},
       10},
      {"unreadable SC without stamp the same", "SC1,2;PD;\0\0"sv, false, {"SC1,2", "PD"}, 10},
      {"SC never closed", "PD;SC1,2,3,4"sv, true, {"PD"}, 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    clsPlotterSimulator p;
    // The clock has to be set before cutting, since the stamp's text is written into the list then
    // and not when the plot is drawn.
    p.setClock(fixedTime);
    p.setIncludeTimeStamp(c.timeStamp);
    EXPECT_EQ(cut(bytes(c.stream), p), QStringList({" ", "DF"}) + c.expected);
    EXPECT_EQ(p.hpgl2Cmds().size(), c.size);
  }
}

// The stamp takes its position from an SC, so a stream without one gets no stamp and the list
// keeps its full capacity.
TEST(PlotterCutter, NoStampWithoutScale) {
  clsPlotterSimulator p;
  p.setIncludeTimeStamp(true);
  EXPECT_EQ(cut(bytes("PA1,1;PD;\0\0"sv), p), (QStringList{" ", "DF", "PA1,1", "PD"}));
  EXPECT_EQ(p.hpgl2Cmds().size(), 20001);
}

TEST(PlotterCutter, GeneralDateTextHasDateAndTimeWithoutZone) {
  const QString t = clsPlotterSimulator::generalDateText(fixedTime());
  // The regional format varies, so the checks look for digits alone: 7 can come only from the
  // minute and 09 only from the second of 5 March 2024, 14:07:09.
  EXPECT_TRUE(t.contains(u"7")) << t.toStdString();
  EXPECT_TRUE(t.contains(u"09")) << t.toStdString();
  EXPECT_FALSE(t.endsWith(u' '));
  EXPECT_FALSE(t.contains(u"UTC")) << t.toStdString();
}

// A plot with more commands than the list's usual capacity is kept whole.
TEST(PlotterCutter, LongPlotsGrowTheList) {
  QByteArray stream;
  // 25000 commands exceed the usual 20001 elements, which forces the list to grow.
  for (int i = 0; i < 25000; ++i) stream += "PD;";
  stream += "PU;";
  clsPlotterSimulator p;
  p.setHPGL2Data(stream);
  p.convertBinaryToStringCmds();
  EXPECT_EQ(p.hpgl2Cmds().size(), 2 + 25000);  // the last PU has no closer
  EXPECT_EQ(p.hpgl2Cmds().at(25001), "PD");

  p.setIncludeTimeStamp(true);
  p.setHPGL2Data("SC0,10,0,10;" + stream);
  p.convertBinaryToStringCmds();
  EXPECT_EQ(p.hpgl2Cmds().size(), 2 + 1 + 25000 + 6);
  // SC takes index 2 and the dots 3 to 25002, so the stamp starts at 25003. Its fifth command, the
  // move to the origin, is at 25007.
  EXPECT_EQ(p.hpgl2Cmds().at(25003 + 4), "PA0,0");

  // And it is drawn whole: a dot for every PD.
  Rig rig;
  rig.plotter.setHPGL2Data(stream);
  rig.plotter.Plot();
  EXPECT_EQ(rig.points().size(), 25000);
}

}  // namespace
}  // namespace norvik::plotter::test
