#include "testing/sim/instrument.h"

#include "platform/io/io_error.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/scope_signals.h"
#include "testing/sim/server.h"
#include "testing/sim/test_gpib_bus.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace norvik::sim;
namespace io = norvik::io;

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
      {"WAVeform:DATA?", "WAV:DATA?", true},
      {"WAVeform:DATA?", ":waveform:data?", true},
      {"WAVeform:DATA?", "Wav:Data?", true},
      {"WAVeform:DATA?", "WAVE:DATA?", false},
      {"WAVeform:DATA?", "WAV:DATA", false},
      {"WAVeform:POINts", "WAV:POIN", true},
      {"*IDN?", "*idn?", true},
      {"CHANnel#:DISPlay?", "CHAN2:DISP?", true},
      {"CHANnel#:DISPlay?", "channel:display?", true},
      {"CHANnel#:DISPlay?", "CH2:DISP?", false},
      {"OPERegister:CONDition?", "OPER:COND?", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(matchHeader(c.pattern, c.header), c.match) << c.pattern << " " << c.header;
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

TEST(SimScopeFamily, DisplayStatesAndMeasureSources) {
  for (const QString &family : scopeFamilyNames()) {
    SCOPED_TRACE(family.toStdString());
    auto scope = std::make_shared<Instrument>(profile(family));
    scope->set("pod2disp", "1");
    Endpoint e(scope);
    struct Case {
      const char *command, *reply;  // reply "": none at all
    } cases[] = {
        {":STAT? CHAN1", "1\n"},
        {":STAT? CHAN3", "0\n"},
        {":STATUS? channel2", "1\n"},
        {":STAT? FUNC", "0\n"},
        {":FUNCtion:DISPlay?", "0\n"},
        {":STAT? POD2", "1\n"},
        {":STAT? CHAN5", ""},
        {":STAT? WMEM1", ""},
        {":DIG3:DISP?", "0\n"},
        {":DIG8:DISP?", "1\n"},
        {":DIG16:DISP?", ""},
        // The Velix family names its one measure source in the long form.
        {":MEASure:SOURce?", family == QLatin1String("velix") ? "CHANnel1\n" : "CHAN1,CHAN2\n"},
        {":MEAS:CLE", ""},
        {":MEASure:SOURce FUNC,CHAN2;:MEAS:SOUR?", "FUNC,CHAN2\n"},
    };
    for (const Case &c : cases) {
      send(e, QByteArray(c.command) + '\n');
      EXPECT_EQ(drain(e), QByteArray(c.reply)) << c.command;
    }
    scope->set("funcdisp", "1");
    send(e, ":STAT? FUNC;:FUNC:DISP?\n");
    EXPECT_EQ(drain(e), "1\n1\n");
  }
}

TEST(SimScopeFamily, MeasurementsAnswerInNumberForm) {
  auto scope = std::make_shared<Instrument>(profile("fenwy"));
  Endpoint e(scope);
  // The queries as the add-in spells them, each with its sources.
  const char *queries[] = {
      ":MEASure:COUNter? ",  ":MEASure:DUTYcycle? ",  ":MEASure:FREQuency? ", ":MEASure:PERiod? ",
      ":MEASure:RISetime? ", ":MEASure:FALLtime? ",   ":MEASure:PWIDth? ",    ":MEASure:NWIDth? ",
      ":MEASure:XMAX? ",     ":MEASure:XMIN? ",       ":MEASure:PHASe? ",     ":MEASure:DELay? ",
      ":MEASure:VAVerage? ", ":MEASure:VAMPlitude? ", ":MEASure:VBASe? ",     ":MEASure:VMAX? ",
      ":MEASure:VMIN? ",     ":MEASure:VPP? ",        ":MEASure:VRMS? ",      ":MEASure:VTOP? ",
      ":MEASure:PREShoot? ", ":MEASure:OVERshoot? ",  ":MEASure:SDEViation? "};
  std::map<QByteArray, double> value;
  for (const char *q : queries) {
    const bool two = QByteArray(q).contains("PHAS") || QByteArray(q).contains("DEL");
    send(e, QByteArray(q) + (two ? "CHAN1,CHAN2" : "CHAN1") + '\n');
    const QByteArray r = drain(e);
    SCOPED_TRACE(q);
    ASSERT_TRUE(r.endsWith('\n'));
    const QByteArray number = r.chopped(1);
    // Sign, mantissa, upper-case "E", signed two-digit exponent.
    static const QRegularExpression form(QStringLiteral("^[+-][0-9]\\.[0-9]{5}E[+-][0-9]{2}$"));
    EXPECT_TRUE(form.match(QString::fromLatin1(number)).hasMatch()) << number.constData();
    bool ok = false;
    value[QByteArray(q).mid(9).trimmed()] = number.toDouble(&ok);  // by header after ":MEASure:"
    EXPECT_TRUE(ok) << number.constData();
  }
  // One signal behind all of them.
  EXPECT_DOUBLE_EQ(value.at("FREQuency?") * value.at("PERiod?"), 1.0);
  EXPECT_DOUBLE_EQ(value.at("COUNter?"), value.at("FREQuency?"));
  EXPECT_DOUBLE_EQ(value.at("VPP?"), value.at("VMAX?") - value.at("VMIN?"));
  EXPECT_DOUBLE_EQ(value.at("VAMPlitude?"), value.at("VTOP?") - value.at("VBASe?"));
  EXPECT_DOUBLE_EQ(value.at("PWIDth?") + value.at("NWIDth?"), value.at("PERiod?"));

  // A test sets a reply of its own.
  scope->set("meas:MEASure:FREQuency?", "9.9E+37");
  send(e, ":MEAS:FREQ? CHAN1\n");
  EXPECT_EQ(drain(e), "9.9E+37\n");
}

// Every source has its own signal: blocks, preambles and measurements tell them apart, and the
// math function is the operation of its sources.
TEST(SimScopeFamily, EverySourceHasItsOwnSignal) {
  auto scope = std::make_shared<Instrument>(profile("fenwy"));
  Endpoint e(scope);
  auto block = [&](const char *source) {
    send(e, QByteArray(":WAV:SOUR ") + source + ";:WAV:FORM WORD;:WAV:BYT MSBF;:WAV:UNS OFF;" +
                ":WAV:POIN 1000;:WAV:DATA?\n");
    const QByteArray r = drain(e);
    std::vector<double> volts;
    for (qsizetype i = 6; i + 1 < r.size(); i += 2)
      volts.push_back(int16_t(uint16_t(uint8_t(r[i]) << 8 | uint8_t(r[i + 1]))) * kWordVolts);
    return volts;
  };
  const auto ch1 = block("CHANnel1"), ch2 = block("Channel2"), ch3 = block("CHAN3");
  ASSERT_EQ(ch1.size(), 1000u);
  // Channel 1: 4 V at 1 kHz; channel 2: 0.5 V + 2 V at 2 kHz, 90 degrees on; channel 3: -1 V +
  // 1.5 V at 500 Hz.
  for (size_t i : {0u, 125u, 250u, 600u}) {
    const double t = double(i) * 1e-6;
    EXPECT_NEAR(ch1[i], 4 * std::sin(2 * M_PI * 1000 * t), kWordVolts);
    EXPECT_NEAR(ch2[i], 0.5 + 2 * std::sin(2 * M_PI * 2000 * t + M_PI / 2), kWordVolts);
    EXPECT_NEAR(ch3[i], -1 + 1.5 * std::sin(2 * M_PI * 500 * t), kWordVolts);
  }
  scope->set("funcop", "ADD");
  const auto sum = block("FUNC");
  for (size_t i : {0u, 77u, 999u}) EXPECT_NEAR(sum[i], ch1[i] + ch2[i], 2 * kWordVolts);
  // Pods: patterns of their own, sent as they are.
  send(e, ":WAV:SOUR POD1;:WAV:FORM BYTE;:WAV:POIN 1000;:WAV:DATA?\n");
  const QByteArray pod1 = drain(e).mid(6, 1000);
  send(e, ":WAV:SOUR POD2;:WAV:DATA?\n");
  const QByteArray pod2 = drain(e).mid(6, 1000);
  EXPECT_NE(pod1, pod2);
  EXPECT_EQ(uint8_t(pod1[400]), 100);
  EXPECT_EQ(uint8_t(pod2[400]), 50 ^ 0xA5);

  // Measurements of the named source, or of the measure source when none is named.
  const std::pair<const char *, const char *> asked[] = {
      {":MEAS:FREQ? CHAN2", "+2.00000E+03"}, {":MEAS:VAMP? CHAN3", "+3.00000E+00"},
      {":MEAS:VAV? CHAN2", "+5.00000E-01"},  {":MEAS:FREQ? DIG1", "+6.25000E+04"},
      {":MEAS:VMAX? DIG1", "9.9E+37"},       {":MEAS:SOUR CHAN4;:COUN:VAL?", "+5.00000E+03"},
      {":MEAS:VMIN? FUNC", "-5.50000E+00"},  {":MEAS:FREQ? FUNC", "+1.00000E+03"},
  };
  for (const auto &[q, r] : asked) {
    send(e, QByteArray(q) + '\n');
    EXPECT_EQ(drain(e), QByteArray(r) + '\n') << q;
  }
}

TEST(SimGpibBus, ServesItsAddressesWhileInstalled) {
  Server server;
  auto scope = std::make_shared<Instrument>(profile("kesta"));
  const QString address = QStringLiteral("GPIB0::7::INSTR");
  {
    ScopedTestGpibBus bus;
    bus->add(address, server.listen(scope));
    EXPECT_EQ(io::Manager::instance().find(u"GPIB?*::INSTR"), QStringList{address});
    // Addresses in any letter case reach the instrument behind them.
    const auto session = io::Manager::instance().open(u"gpib0::7::instr", 2000);
    EXPECT_EQ(session->query(u"*IDN?").trimmed(),
              QStringLiteral("QUELVAR,KS7504,SIM0K001,4.10.0003"));
    EXPECT_THROW(io::Manager::instance().open(u"GPIB0::9::INSTR", 2000), io::IoError);
  }
  // Gone with its scope: the library's router serves GPIB again, and it has no such server.
  EXPECT_THROW(io::Manager::instance().open(address, 2000), std::exception);
  EXPECT_EQ(scope->log(), QList<QByteArray>{"*IDN?"});
}

// What each shaping fault sends by a given time: the queue's due times tell it without waiting.
TEST(SimScope, ShapedRepliesPausePaceStallAndClose) {
  using std::chrono::milliseconds;
  const auto sentBy = [](Endpoint &e, Clock::time_point t) {
    QByteArray out;
    for (auto s = e.due(t); !s.empty(); s = e.due(t)) {
      out.append(reinterpret_cast<const char *>(s.data()), qsizetype(s.size()));
      e.consume(s.size());
    }
    return out;
  };
  auto scope = std::make_shared<Instrument>(profile("scope"));
  // "#3100", 100 data bytes and a line feed: 106 bytes.
  const QByteArray query = "WAV:POIN 100;WAV:DATA?\n";
  Endpoint plain(scope);
  send(plain, query);
  const QByteArray whole = drain(plain);
  ASSERT_EQ(whole.size(), 106);

  struct Case {
    const char *name;
    Fault fault;
    std::vector<std::pair<int, qsizetype>> sent;  // by this many ms: this many bytes in all
    bool dropsAfter;                              // the connection closes once all was sent
    bool continues;                               // the reply is not over (no message end)
  };
  const std::vector<Case> cases = {
      {"pause 300 ms half way",
       {Fault::Kind::Pause, "WAV:DATA?", 1, 300},
       {{0, 53}, {290, 53}, {310, 106}},
       false,
       false},
      {"pause 1 s after 10 bytes",
       {Fault::Kind::Pause, "WAV:DATA?", 1, 1000, 10},
       {{0, 10}, {990, 10}, {1010, 106}},
       false,
       false},
      {"paced 32 bytes every 120 ms",
       {Fault::Kind::Paced, "WAV:DATA?", 1, 120, 32},
       {{0, 32}, {119, 32}, {121, 64}, {241, 96}, {361, 106}},
       false,
       false},
      {"stall half way", {Fault::Kind::Stall, "WAV:DATA?"}, {{0, 53}, {3600000, 53}}, false, true},
      {"close 200 ms after 40 bytes",
       {Fault::Kind::CloseAfterPause, "WAV:DATA?", 1, 200, 40},
       {{0, 40}, {3600000, 40}},
       true,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    scope->injectFault(c.fault);
    Endpoint e(scope);
    // The reply's times count from the query's arrival: give it that time, so a busy machine
    // between the call and the first look cannot shift the schedule.
    const auto t0 = Clock::now();
    e.receive({reinterpret_cast<const uint8_t *>(query.data()), size_t(query.size())}, t0);
    QByteArray got;
    for (const auto &[ms, total] : c.sent) {
      got += sentBy(e, t0 + milliseconds(ms));
      EXPECT_EQ(got.size(), total) << "by " << ms << " ms";
    }
    EXPECT_EQ(got, whole.left(got.size()));  // the bytes themselves are the reply's
    EXPECT_EQ(e.dropped(t0 + std::chrono::hours(1)), c.dropsAfter);
    if (c.dropsAfter) {
      EXPECT_FALSE(e.dropped(t0 + milliseconds(100)));
    }
    EXPECT_EQ(e.replyContinues(), c.continues);
    if (!c.dropsAfter) {
      // The next command is answered whole, also after a stall.
      send(e, "*OPT?\n");
      EXPECT_EQ(sentBy(e, Clock::now() + std::chrono::hours(1)), "0,0,MSO\n");
      EXPECT_FALSE(e.replyContinues());
    }
  }
}
