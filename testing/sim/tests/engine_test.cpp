#include "testing/sim/instrument.h"

#include <gtest/gtest.h>

using namespace norvik::sim;

namespace {
QByteArray drain(Endpoint &e) {
  QByteArray out;
  for (;;) {
    auto s = e.due(Clock::now() + std::chrono::hours(1));
    if (s.empty()) return out;
    out.append(reinterpret_cast<const char *>(s.data()), qsizetype(s.size()));
    e.consume(s.size());
  }
}
void send(Endpoint &e, QByteArrayView bytes) {
  e.receive({reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size())}, Clock::now());
}
}  // namespace

TEST(ScpiHeader, LongShortCaseColonSuffix) {
  struct Case {
    const char *pattern, *header;
    bool match;
  } cases[] = {
      {"WAVeform:DATA?", "WAV:DATA?", true},     {"WAVeform:DATA?", ":waveform:data?", true},
      {"WAVeform:DATA?", "Wav:Data?", true},     {"WAVeform:DATA?", "WAVE:DATA?", false},
      {"WAVeform:DATA?", "WAV:DATA", false},     {"WAVeform:POINts", "WAV:POIN", true},
      {"*IDN?", "*idn?", true},                  {"CHANnel#:DISPlay?", "CHAN2:DISP?", true},
      {"CHANnel#:DISPlay?", "channel:display?", true}, {"CHANnel#:DISPlay?", "CH2:DISP?", false},
      {"OPERegister:CONDition?", "OPER:COND?", true},
  };
  for (const Case &c : cases) EXPECT_EQ(matchHeader(c.pattern, c.header), c.match) << c.pattern << " " << c.header;
  std::vector<int> s;
  ASSERT_TRUE(matchHeader("CHANnel#:DISPlay?", "chan3:disp?", &s));
  EXPECT_EQ(s, std::vector<int>{3});
}

TEST(ScpiProgram, UnitsParamsAndBlocks) {
  auto units = parseProgramMessage("  :WAVeform:SOURce    CHAN1 ;*IDN?");
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].header, "WAVeform:SOURce");
  ASSERT_EQ(units[0].params.size(), 1);
  EXPECT_EQ(units[0].params[0], "CHAN1");
  EXPECT_EQ(units[1].header, "*IDN?");
  EXPECT_TRUE(units[1].isQuery());

  // A block parameter keeps its commas, semicolons and line feeds.
  const QByteArray msg = QByteArray("DISP:DATA TIFF, #15a,;\nb");
  units = parseProgramMessage(msg);
  ASSERT_EQ(units.size(), 1u);
  ASSERT_EQ(units[0].params.size(), 2);
  EXPECT_EQ(units[0].params[1], "#15a,;\nb");
}

TEST(SimScope, AnswersAndLogsPerInstrument) {
  auto scope = std::make_shared<Instrument>(profile("scope"));
  Endpoint a(scope), b(scope);
  send(a, "*IDN?\n");
  send(b, ":wav:form   word\r\n");
  send(b, "WAV:FORM?\n");
  EXPECT_EQ(drain(a), "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");
  EXPECT_EQ(drain(b), "WORD\n");  // one state per instrument, one queue per session
  EXPECT_EQ(scope->log(), (QList<QByteArray>{"*IDN?", ":wav:form   word", "WAV:FORM?"}));

  send(a, ":WAV:POIN 4;:WAV:UNS OFF;:WAV:DATA?\n");
  const QByteArray block = drain(a);
  ASSERT_EQ(block.size(), 2 + 1 + 8 + 1);
  EXPECT_EQ(block.left(3), "#18");
  EXPECT_EQ(int16_t(uint16_t(uint8_t(block[5]) << 8 | uint8_t(block[6]))), scopeWordSample(1));
  EXPECT_TRUE(block.endsWith('\n'));

  // A message holding a block with line feeds inside is one message.
  scope->clearLog();
  send(a, QByteArray("DISP:DATA TIFF, #13\n\n\n\n*IDN?\n"));
  EXPECT_EQ(scope->log().size(), 2);
  EXPECT_EQ(scope->log()[0], QByteArray("DISP:DATA TIFF, #13\n\n\n"));
}

TEST(SimScope, FaultsOnDemand) {
  auto scope = std::make_shared<Instrument>(profile("scope"));
  Endpoint e(scope);
  scope->injectFault({Fault::Kind::Silence, "*IDN?"});
  send(e, "*IDN?\n");
  EXPECT_EQ(drain(e), "");
  send(e, "*IDN?\n");  // the fault was for one reply
  EXPECT_FALSE(drain(e).isEmpty());

  scope->injectFault({Fault::Kind::ShortBlock, "WAV:DATA?"});
  send(e, "WAV:POIN 100;WAV:DATA?\n");
  EXPECT_EQ(drain(e).size(), 5 + 50);

  scope->injectFault({Fault::Kind::HugeLength, "WAV:DATA?"});
  send(e, "WAV:DATA?\n");
  EXPECT_TRUE(drain(e).startsWith("#9999999999"));

  scope->injectFault({Fault::Kind::LengthTooLarge, "WAV:DATA?"});
  send(e, "WAV:DATA?\n");
  EXPECT_TRUE(drain(e).startsWith("#3200"));

  scope->injectFault({Fault::Kind::DropConnection, {}});
  send(e, "*OPT?\n");
  EXPECT_TRUE(e.dropped(Clock::now()));
}

TEST(SimScope, ScreenImageIsABitmap) {
  auto scope = std::make_shared<Instrument>(profile("scope"));
  Endpoint e(scope);
  send(e, ":DISPlay:DATA? BMP, SCReen, COLor\n");
  const QByteArray r = drain(e);
  ASSERT_TRUE(r.startsWith("#"));
  const int d = r[1] - '0';
  const int n = r.mid(2, d).toInt();
  const QByteArray bmp = r.mid(2 + d, n);
  EXPECT_TRUE(bmp.startsWith("BM"));
  EXPECT_EQ(r.size(), 2 + d + n + 1);
}
