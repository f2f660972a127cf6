// Session rules through real transports against the simulated oscilloscope: the loopback
// socket, a pseudo-terminal opened as a COM port, and the in-process transport.
#include "platform/io/io_error.h"
#include "platform/io/tests/io_errors.h"
#include "testing/vxi11-sim/vxi11_server.h"
#include "platform/io/manager.h"
#include "platform/io/serial/serial_transport.h"
#include "testing/sim/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace norvik;
using namespace norvik::io;
using std::chrono::milliseconds;

namespace {

enum class Via { Socket, Pty, InProcess, Vxi11 };

std::string viaName(const testing::TestParamInfo<Via> &i) {
  switch (i.param) {
    case Via::Socket:
      return "Socket";
    case Via::Pty:
      return "Pty";
    case Via::InProcess:
      return "InProcess";
    case Via::Vxi11:
      return "Vxi11";
  }
  return "?";
}

class SessionTest : public testing::TestWithParam<Via> {
 protected:
  virtual std::shared_ptr<const sim::Profile> served() const { return sim::profile("scope"); }

  void SetUp() override {
    instrument = std::make_shared<sim::Instrument>(served());
    switch (GetParam()) {
      case Via::Socket:
        address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(instrument));
        break;
      case Via::Pty:
        serialports::setDevicePath(7, server.pty(instrument));
        address = QStringLiteral("COM7::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR");
        break;
      case Via::InProcess:
        sim::serveInProcess(QStringLiteral("scope"), instrument);
        address = QStringLiteral("SIM0::scope::INSTR");
        break;
      case Via::Vxi11:
        // Small read replies and write pieces, so that replies and commands span several calls.
        vxi11 = std::make_unique<sim::Vxi11Server>(instrument, 4096, 1024);
        address = vxi11->address();
        break;
    }
    session = Manager::instance().open(address, 2000);
  }

  sim::Server server;
  std::unique_ptr<sim::Vxi11Server> vxi11;
  std::shared_ptr<sim::Instrument> instrument;
  QString address;
  std::unique_ptr<Session> session;
};

TEST_P(SessionTest, AddressTextAndTextReplies) {
  EXPECT_EQ(session->address(), address);
  EXPECT_EQ(session->timeout(), 2000);
  EXPECT_EQ(session->readTerminator(), 10);
  EXPECT_EQ(session->writeTerminator(), 10);

  EXPECT_EQ(session->query(u"*IDN?"), "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");
  session->output(u":wav:form word");
  session->output(u"WAV:FORM?");
  EXPECT_EQ(session->enterText(), "WORD\n");
  session->output(u"*IDN?");
  const QStringList fields = session->enterFields();
  ASSERT_EQ(fields.size(), 4);
  EXPECT_EQ(fields[1], "SIM-SCOPE-4");
  EXPECT_EQ(instrument->log(),
            (QList<QByteArray>{"*IDN?", ":wav:form word", "WAV:FORM?", "*IDN?"}));
}

TEST_P(SessionTest, TextEndsAtItsLineEndNeverAtAPause) {
  const QString idn = QStringLiteral("QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");
  const QString opt = QStringLiteral("0,0,MSO\n");
  // Two replies queued at once are read one by one, also with the read terminator off: a
  // stream has no other end of a text reply than its line feed.
  for (const int16_t terminator : {int16_t(10), int16_t(-1)}) {
    SCOPED_TRACE(terminator);
    session->setReadTerminator(terminator);
    session->output(u"*IDN?;*OPT?");
    if (GetParam() == Via::Vxi11 && terminator < 0) {
      EXPECT_EQ(session->enterText(), idn + opt);  // one message, one end mark
      continue;
    }
    EXPECT_EQ(session->enterText(), idn);
    EXPECT_EQ(session->enterText(), opt);
  }
  session->setReadTerminator(10);

  // A line that pauses or trickles is one reply, whatever the pauses; the next query gets its
  // own reply.
  session->setTimeout(4000);
  const struct {
    const char *name;
    sim::Fault fault;
  } shapes[] = {
      {"16 bytes every 120 ms", {sim::Fault::Kind::Trickle, "*IDN?", 1, 120}},
      {"8 bytes every 120 ms", {sim::Fault::Kind::Paced, "*IDN?", 1, 120, 8}},
      {"a pause of 1 s half way", {sim::Fault::Kind::Pause, "*IDN?", 1, 1000}},
  };
  for (const auto &shape : shapes) {
    SCOPED_TRACE(shape.name);
    instrument->injectFault(shape.fault);
    EXPECT_EQ(session->query(u"*IDN?"), idn);
    EXPECT_EQ(session->query(u"*OPT?"), opt);
  }

  // A reply that never reaches its line end is cut at the time-out and reported with what
  // arrived; where the transport marks the message end, that end ends it.
  session->setTimeout(300);
  instrument->injectFault({sim::Fault::Kind::Garbage, "*OPT?"});
  session->output(u"*OPT?");
  if (GetParam() == Via::Vxi11) {
    EXPECT_EQ(session->readMessage().size(), 64);
  } else {
    try {
      session->readMessage();
      ADD_FAILURE() << "a reply without its end was delivered";
    } catch (const CutOutput &e) {
      EXPECT_TRUE(e.isTimeout());
      EXPECT_EQ(e.received(), 64u);
      EXPECT_EQ(e.data().size(), 64);
    }
  }
  EXPECT_EQ(session->query(u"*OPT?"), opt);
}

TEST_P(SessionTest, SilentInstrumentTimesOut) {
  session->setTimeout(200);
  instrument->injectFault({sim::Fault::Kind::Silence, "*IDN?"});
  session->output(u"*IDN?");
  const auto start = std::chrono::steady_clock::now();
  const IoError e = errorOf([&] { session->enterText(); });
  EXPECT_EQ(e.code(), IoCode::Timeout);
  EXPECT_TRUE(e.message().contains("Timeout")) << e.message().toStdString();
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(190)) << "waited its time-out";
  // A slow reply within the time-out arrives; beyond it, times out.
  instrument->injectFault({sim::Fault::Kind::SlowReply, "*OPT?", 1, 100});
  session->setTimeout(1000);
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");
  instrument->injectFault({sim::Fault::Kind::SlowReply, "*OPT?", 1, 400});
  session->setTimeout(150);
  EXPECT_EQ(errorOf([&] { session->query(u"*OPT?"); }).code(), IoCode::Timeout);
}

TEST_P(SessionTest, DefiniteLengthBlocks) {
  session->output(u":WAVeform:FORMat BYTE;:WAV:POIN 1000;:WAV:UNS ON;:WAVeform:DATA?");
  const QByteArray bytes = session->enterBlock();
  ASSERT_EQ(bytes.size(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(uint8_t(bytes[i]), sim::scopeByteSample(i)) << i;

  session->output(u":WAV:FORM WORD;:WAV:UNS OFF;:WAV:BYT MSBF;:WAV:POIN 2500;:WAV:DATA?");
  const io::Words words = session->enterBlockInt16BE();
  ASSERT_EQ(words.size(), 2500u);
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], sim::scopeWordSample(i)) << i;

  // The line feed after the block was taken with it: the next reply is clean.
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

  // The screen image is a bitmap block.
  session->output(u":DISPlay:DATA? BMP, SCReen, COLor");
  EXPECT_TRUE(session->enterBlock().startsWith("BM"));
}

TEST_P(SessionTest, ReadBytesCountRule) {
  uint8_t buf[32];
  std::memset(buf, 0xAA, sizeof buf);
  session->output(u"*OPT?");  // "0,0,MSO\n": 8 bytes
  int32_t count = 20;
  session->readBytes(buf, count);
  EXPECT_EQ(count, 9);  // a short read counts one more ...
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 8), "0,0,MSO\n");
  EXPECT_EQ(buf[8], 0);  // ... and stores a zero byte after the data
  EXPECT_EQ(buf[9], 0xAA);

  session->output(u"*OPT?");
  count = 8;
  session->readBytes(buf, count);
  EXPECT_EQ(count, 8);  // exactly the asked number

  // Reading a reply in pieces: the rest stays for the next read.
  session->output(u"*OPT?");
  count = 3;
  session->readBytes(buf, count);
  EXPECT_EQ(count, 3);
  count = 30;
  session->readBytes(buf, count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 5), ",MSO\n");

  count = 0;
  session->readBytes(buf, count);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(errorOf([&] { session->readBytes(buf, count); }).message(),
            "Negative Length is invalid.");

  // A block read raw with room for header, data, line feed and one more byte (the serial
  // waveform reader relies on this): the line feed is there and a zero follows it.
  session->setReadTerminator(-1);
  session->output(u":WAV:FORM WORD;:WAV:POIN 100;:WAV:DATA?");
  std::vector<uint8_t> raw(5 + 2 * 100 + 2, 0xAA);  // "#3200", data, line feed, one more
  count = int32_t(raw.size());
  session->readBytes(raw, count);
  EXPECT_EQ(count, 5 + 2 * 100 + 2);
  EXPECT_EQ(raw[0], '#');
  EXPECT_EQ(raw[5 + 2 * 100], '\n');
  EXPECT_EQ(raw[5 + 2 * 100 + 1], 0);

  // Silence: the time-out error, with the zero byte counted.
  session->setTimeout(150);
  instrument->injectFault({sim::Fault::Kind::Silence, "*OPT?"});
  session->output(u"*OPT?");
  count = 1;
  buf[0] = 0x55;
  EXPECT_EQ(errorOf([&] { session->readBytes(buf, count); }).code(), IoCode::Timeout);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buf[0], 0);
}

TEST_P(SessionTest, ReadBytesInChunksKeepsTheBlockTogether) {
  session->setReadTerminator(-1);
  session->output(u":WAV:FORM BYTE;:WAV:POIN 5000;:WAV:DATA?");
  QByteArray all;
  uint8_t chunk[1000];
  for (;;) {
    int32_t count = 1000;
    session->readBytes(chunk, count);
    if (count < 1000) {
      all.append(reinterpret_cast<char *>(chunk), count - 1);
      break;
    }
    all.append(reinterpret_cast<char *>(chunk), count);
  }
  ASSERT_EQ(all.size(), 6 + 5000 + 1);
  EXPECT_TRUE(all.startsWith("#45000"));
  EXPECT_TRUE(all.endsWith('\n'));
}

TEST_P(SessionTest, WriteBytesAndClear) {
  const uint8_t cmd[] = {'*', 'R', 'S', 'T'};
  session->writeBytes(cmd, 4);    // the write terminator is added
  session->writeBytes(cmd, 100);  // a count beyond the array sends the array
  session->writeBytes(cmd, 0);    // nothing
  EXPECT_EQ(errorOf([&] { session->writeBytes(cmd, -1); }).message(),
            "Negative Length is invalid.");
  session->setWriteTerminator(-1);
  const QByteArray q = "*OPT?\n";
  session->writeBytes({reinterpret_cast<const uint8_t *>(q.constData()), size_t(q.size())},
                      int32_t(q.size()));
  EXPECT_EQ(session->enterText(), "0,0,MSO\n");
  EXPECT_EQ(instrument->log(), (QList<QByteArray>{"*RST", "*RST", "*OPT?"}));

  // An unread reply is dropped by Clear.
  session->setWriteTerminator(10);
  session->output(u"*IDN?");
  // The reply must be waiting when Clear runs: first the instrument takes the query, then its
  // reply crosses the transport.
  const auto until = Clock::now() + milliseconds(10000);
  while (!instrument->log().contains("*IDN?") && Clock::now() < until)
    std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(instrument->log().contains("*IDN?"));
  ASSERT_TRUE(server.waitUntilSent(until));
  session->clear();
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

  // Where Clear cannot reach the instrument, what is still on its way when Clear runs is
  // dropped as it arrives, until the line is quiet.
  if (GetParam() == Via::Socket || GetParam() == Via::Pty) {
    instrument->injectFault({sim::Fault::Kind::Trickle, "*IDN?", 1, 15});
    session->output(u"*IDN?");
    uint8_t start[8];
    int32_t count = 8;
    session->readBytes(start, count);
    EXPECT_EQ(count, 8);
    session->clear();
    EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");
  }
}

TEST_P(SessionTest, FaultyBlocksEndInClearErrors) {
  session->setTimeout(300);
  session->output(u":WAV:FORM BYTE;:WAV:POIN 100");
  // VXI-11 marks where a reply ends: a block cut short fails at once instead of timing out.
  const IoCode shortBlock = GetParam() == Via::Vxi11 ? IoCode::Failure : IoCode::Timeout;

  instrument->injectFault({sim::Fault::Kind::ShortBlock, "WAV:DATA?"});
  session->output(u":WAV:DATA?");
  IoError e = errorOf([&] { session->enterBlock(); });
  EXPECT_EQ(e.code(), shortBlock);
  EXPECT_TRUE(e.message().contains("50 of the 100 bytes")) << e.message().toStdString();
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");  // the session recovers

  instrument->injectFault({sim::Fault::Kind::LengthTooLarge, "WAV:DATA?"});
  session->output(u":WAV:DATA?");
  e = errorOf([&] { session->enterBlock(); });
  EXPECT_EQ(e.code(), shortBlock);
  EXPECT_TRUE(e.message().contains("of the 200 bytes")) << e.message().toStdString();
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

  instrument->injectFault({sim::Fault::Kind::HugeLength, "WAV:DATA?"});
  session->output(u":WAV:DATA?");
  e = errorOf([&] { session->enterBlock(); });
  EXPECT_EQ(e.code(), IoCode::Failure);
  EXPECT_TRUE(e.message().contains("999999999 bytes, more than the limit"))
      << e.message().toStdString();
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

  instrument->injectFault({sim::Fault::Kind::Garbage, "WAV:DATA?"});
  session->output(u":WAV:DATA?");
  e = errorOf([&] { session->enterBlock(); });
  EXPECT_TRUE(e.message().contains("not a definite-length block")) << e.message().toStdString();
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

  session->output(u"*IDN?");  // a text reply read as a block
  e = errorOf([&] { session->enterBlockInt16BE(); });
  EXPECT_TRUE(e.message().contains("\"QUELVAR,SIM")) << e.message().toStdString();

  instrument->injectFault({sim::Fault::Kind::DropConnection, "*OPT?"});
  session->output(u"*OPT?");
  e = errorOf([&] { session->enterText(); });
  EXPECT_EQ(e.code(), IoCode::Failure);
  EXPECT_TRUE(e.message().contains("closed") || e.message().contains("disconnected"))
      << e.message().toStdString();
}

// A plotter whose plot is unframed output that ends with its own end mark ("PG;"), for
// reads that find the end in the content.
class UnframedTest : public SessionTest {
 protected:
  std::shared_ptr<const sim::Profile> served() const override {
    auto p = std::make_shared<sim::Profile>(QStringLiteral("test plotter"));
    p->on("*OPT?", [](sim::Instrument &, const sim::Command &) { return sim::Reply::text("0"); });
    p->on("PLOT?", [](sim::Instrument &, const sim::Command &) {
      sim::Reply r;
      r.parts.push_back(plot());
      return r;
    });
    // The plot and a reset that closes it.
    p->on("PLOTR?", [](sim::Instrument &, const sim::Command &) {
      sim::Reply r;
      r.parts.push_back(plot() + kReset);
      return r;
    });
    return p;
  }

 public:
  static constexpr const char *kReset =
      "\x1b"
      "E";
  static QByteArray plot() {
    QByteArray b = "IN;SP1;PU0,0;";
    for (int i = 0; i < 120; ++i) b += QByteArray("PD") + QByteArray::number(i * 37) + ",1234;";
    return b + "PG;";
  }
};

// Ends when the plot's last command has come.
EndDetector plotEnd() {
  return [](std::span<const uint8_t> data, size_t fresh) {
    const QByteArrayView all(data.data(), qsizetype(data.size()));
    const qsizetype from = std::max<qsizetype>(0, qsizetype(fresh) - 2);
    const qsizetype at = all.indexOf(QByteArrayView("PG;"), from);
    ContentEnd e;
    if (at >= 0) {
      e.state = ContentEnd::State::Complete;
      e.length = size_t(at + 3);
    } else if (!all.startsWith(QByteArrayView("IN;").first(std::min<qsizetype>(3, all.size())))) {
      e.state = ContentEnd::State::Invalid;
      e.why = QStringLiteral("no plot");
    }
    return e;
  };
}

TEST_P(UnframedTest, EndsAtItsOwnEndOrIsReportedCut) {
  const QByteArray plot = UnframedTest::plot();
  const qsizetype half = plot.size() / 2;
  // Serial lines wait for quiet as long as the time-out after a failed read.
  session->setTimeout(1000);
  using K = sim::Fault::Kind;
  enum class Then { Whole, Cut, Closed, Invalid };
  const struct Row {
    const char *name;
    std::optional<sim::Fault> fault;
    bool detector;  // the plot's end mark ends it; else the silence does (the Part's rule)
    Then then;      // the same on every transport, VXI-11's message end included
  } rows[] = {
      {"whole", {}, true, Then::Whole},
      {"256 bytes every 120 ms", sim::Fault{K::Paced, "PLOT?", 1, 120, 256}, true, Then::Whole},
      {"a pause of 0.3 s", sim::Fault{K::Pause, "PLOT?", 1, 300}, true, Then::Whole},
      {"a pause of 1 s", sim::Fault{K::Pause, "PLOT?", 1, 1000}, true, Then::Whole},
      {"ended by silence", {}, false, Then::Whole},
      {"stall with the connection open", sim::Fault{K::Stall, "PLOT?"}, true, Then::Cut},
      {"stall, ended by silence", sim::Fault{K::Stall, "PLOT?"}, false, Then::Whole},
      {"silence", sim::Fault{K::Silence, "PLOT?"}, true, Then::Cut},
      {"garbage", sim::Fault{K::Garbage, "PLOT?"}, true, Then::Invalid},
      {"close 200 ms after a pause", sim::Fault{K::CloseAfterPause, "PLOT?", 1, 200}, true,
       Then::Closed},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (row.fault) instrument->injectFault(*row.fault);
    UnframedRules rules;
    rules.silence = milliseconds(1500);
    rules.firstByte = milliseconds(1500);
    if (row.detector) {
      rules.end = plotEnd();
    } else {
      rules.silenceEnds = true;
      rules.silence = milliseconds(400);
    }
    session->output(u"PLOT?");
    const Then expected = row.then;
    try {
      const QByteArray got = session->readUnframed(rules);
      EXPECT_EQ(int(expected), int(Then::Whole));
      // A stall ended by silence is all the rule can tell: what came is what is returned.
      EXPECT_EQ(got, row.fault && row.fault->kind == K::Stall ? plot.left(half) : plot);
    } catch (const CutOutput &e) {
      EXPECT_TRUE(expected == Then::Cut || expected == Then::Closed) << e.message().toStdString();
      EXPECT_EQ(e.isTimeout(), expected == Then::Cut) << e.message().toStdString();
      const qsizetype arrived = row.fault->kind == K::Silence ? 0 : half;
      EXPECT_EQ(e.received(), uint64_t(arrived));
      EXPECT_EQ(e.data(), plot.left(arrived));
      if (arrived) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("stopped after %1 bytes").arg(arrived)))
            << e.message().toStdString();
      }
    } catch (const IoError &e) {
      EXPECT_EQ(int(expected), int(Then::Invalid)) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains("no plot")) << e.message().toStdString();
    }
    if (expected == Then::Closed) break;  // the connection is gone
    // The next query on the same session gets its own reply.
    EXPECT_EQ(session->query(u"*OPT?"), "0\n");
  }
}

// Bytes that close the output are taken with it when they come with it; when they come later they
// are dropped before the next reply, and a reply that does not start with them is left whole.
TEST_P(UnframedTest, ClosingBytesNeverBecomeTheNextReply) {
  const QByteArray plot = UnframedTest::plot();
  const QByteArray reset(kReset);
  using K = sim::Fault::Kind;
  const struct Row {
    const char *name;
    const char *query;
    std::optional<sim::Fault> fault;
  } rows[] = {
      {"with the plot", "PLOTR?", {}},
      {"split from the plot", "PLOTR?",
       sim::Fault{K::Paced, "PLOTR?", 1, 120, int(plot.size()) + 1}},
      {"after the plot", "PLOTR?", sim::Fault{K::Paced, "PLOTR?", 1, 120, int(plot.size())}},
      {"never sent", "PLOT?", {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (row.fault) instrument->injectFault(*row.fault);
    UnframedRules rules;
    rules.end = plotEnd();
    rules.closing = reset;
    session->output(QString::fromLatin1(row.query));
    // The plot, and as much of the reset as came soon enough (a loaded machine may delay it).
    const QByteArray got = session->readUnframed(rules);
    EXPECT_TRUE(got.startsWith(plot)) << got.size();
    EXPECT_TRUE((plot + reset).startsWith(got)) << got.size();
    if (QByteArrayView(row.query) == "PLOT?") {
      EXPECT_EQ(got, plot);
    }
    // The rest of the reset must have come before the next reply is read: the next query is
    // written only once the instrument has sent all of it.
    ASSERT_TRUE(server.waitUntilSent(Clock::now() + milliseconds(10000)));
    EXPECT_EQ(session->query(u"*OPT?"), "0\n");
  }
}

// An instrument that numbers its replies ("NUMber?" answers "REPLY n"), so that a reply read
// for the wrong command shows.
class LeftoverTest : public SessionTest {
 protected:
  std::shared_ptr<const sim::Profile> served() const override {
    auto p = std::make_shared<sim::Profile>(*sim::profile("scope"));
    p->onFirst("NUMber?", [](sim::Instrument &in, const sim::Command &) {
      const QByteArray n = QByteArray::number(in.value("replies", "0").toInt() + 1);
      in.setValue("replies", n);
      return sim::Reply::text("REPLY " + n);
    });
    return p;
  }
  // The reply the instrument gave last (`back` 1: the one before it).
  QString latest(int back = 0) const {
    return QStringLiteral("REPLY %1\n").arg(instrument->get("replies").toInt() - back);
  }
  // Waits until the instrument sent all it queued (on a stream, it is then in the connection).
  void settle(milliseconds atLeast = milliseconds(0)) {
    std::this_thread::sleep_for(atLeast);
    if (GetParam() == Via::Socket || GetParam() == Via::Pty) {
      ASSERT_TRUE(server.waitUntilSent(Clock::now() + milliseconds(10000)));
    } else {
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
};

// Records the session's events (drops, clears) as the traffic log would.
struct Events : TrafficSink {
  QStringList notes;
  void record(Direction d, std::span<const uint8_t>, const QString &note) override {
    if (d == Direction::Event) notes << note;
  }
};

TEST_P(LeftoverTest, NothingOfAnEarlierReplyReachesTheNextCommand) {
  auto events = std::make_shared<Events>();
  session->setTrafficSink(events);
  session->setTimeout(400);
  uint8_t part[20];
  // Ends unframed output at its first line end, as a plot may end before all of it came.
  const auto firstLine = [](std::span<const uint8_t> data, size_t fresh) {
    ContentEnd e;
    for (size_t i = fresh; i < data.size(); ++i) {
      if (data[i] == '\n') {
        e.state = ContentEnd::State::Complete;
        e.length = i + 1;
        break;
      }
    }
    return e;
  };
  const struct Row {
    const char *name;
    std::function<void()> read;  // reads (or fails to read) the first reply
    milliseconds rest;           // when the rest of it has come
    bool counted;                // the drop before the next command is counted
  } rows[] = {
      {"a second reply already there after a whole reply",
       [&] {
         session->output(u"NUM?;NUM?");
         const QString first = session->enterText();
         EXPECT_EQ(first, latest(1));
       },
       milliseconds(0), true},
      {"the rest of a text reply read in part",
       [&] {
         session->output(u"NUM?");
         int32_t count = 3;
         session->readBytes(part, count);
         EXPECT_EQ(count, 3);
       },
       milliseconds(0), true},
      {"the rest of a block read in part",
       [&] {
         session->setReadTerminator(-1);
         session->output(u":WAV:FORM BYTE;:WAV:POIN 200;:WAV:DATA?");
         int32_t count = 20;
         session->readBytes(part, count);
         session->setReadTerminator(10);
         EXPECT_EQ(count, 20);
       },
       milliseconds(0), false},
      {"output that ended before all of it came",
       [&] {
         session->output(u"NUM?;*IDN?");
         UnframedRules rules;
         rules.end = firstLine;
         const QByteArray got = session->readUnframed(rules);
         EXPECT_EQ(got, latest(0).toLatin1());
       },
       milliseconds(0), true},
      {"a reply cut by the time-out whose rest came before the next command",
       [&] {
         instrument->injectFault({sim::Fault::Kind::Pause, "NUM?", 1, 700});
         session->output(u"NUM?");
         EXPECT_TRUE(errorOf([&] { session->readMessage(); }).isTimeout());
       },
       milliseconds(400), false},
      {"a reply that came after its read failed",
       [&] {
         instrument->injectFault({sim::Fault::Kind::SlowReply, "NUM?", 1, 500});
         session->output(u"NUM?");
         EXPECT_TRUE(errorOf([&] { session->readMessage(); }).isTimeout());
       },
       milliseconds(200), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    events->notes.clear();
    row.read();
    settle(row.rest);
    const QString reply = session->query(u"NUM?");
    EXPECT_EQ(reply, latest());
    if (row.counted && GetParam() != Via::Vxi11) {
      EXPECT_TRUE(events->notes.filter(u"bytes received after the last read dropped").size() == 1)
          << events->notes.join(u"; ").toStdString();
    }
  }
}

// Two commands written before their replies are read keep both replies, also when the first
// reply has come before the second command goes out.
TEST_P(LeftoverTest, TwoCommandsBeforeTheirRepliesKeepBoth) {
  EXPECT_EQ(session->query(u"NUM?"), "REPLY 1\n");
  session->output(u"NUM?");
  settle();
  session->output(u"NUM?");
  EXPECT_EQ(session->enterText(), "REPLY 2\n");
  EXPECT_EQ(session->enterText(), "REPLY 3\n");
  EXPECT_EQ(session->query(u"NUM?"), "REPLY 4\n");
}

INSTANTIATE_TEST_SUITE_P(Via, LeftoverTest,
                         testing::Values(Via::Socket, Via::Pty, Via::InProcess, Via::Vxi11),
                         viaName);

// After a failed read a serial line waits for quiet as long as that read waited, also when a
// shorter time-out was set since: the late reply is dropped, not read for the next command.
TEST(SerialPort, QuietAfterAFailedReadLastsItsTimeOut) {
  sim::Server server;
  auto instrument = std::make_shared<sim::Instrument>(sim::profile("scope"));
  serialports::setDevicePath(13, server.pty(instrument));
  auto session = Manager::instance().open(u"COM13", 1000);
  instrument->injectFault({sim::Fault::Kind::SlowReply, "*IDN?", 1, 1600});
  session->output(u"*IDN?");
  EXPECT_TRUE(errorOf([&] { session->enterText(); }).isTimeout());
  session->setTimeout(300);
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");
}

INSTANTIATE_TEST_SUITE_P(Via, UnframedTest,
                         testing::Values(Via::Socket, Via::Pty, Via::InProcess, Via::Vxi11),
                         viaName);

INSTANTIATE_TEST_SUITE_P(Via, SessionTest,
                         testing::Values(Via::Socket, Via::Pty, Via::InProcess, Via::Vxi11),
                         viaName);

TEST(Manager, RefusesWhatItCannotOpen) {
  EXPECT_TRUE(
      openFailure("visa://-oProxyCommand=x/GPIB0::7::INSTR").contains("is not a host name"));
  EXPECT_TRUE(openFailure("GPIB::7").contains("no GPIB I/O server is registered"));
  EXPECT_TRUE(openFailure("FOO::1").contains("unknown kind of address"));
  EXPECT_TRUE(openFailure("TCPIP0::127.0.0.1::1::SOCKET").contains("Cannot connect"));
  EXPECT_TRUE(Manager::instance().isValidAddress(u"visa://bench/GPIB0::7::INSTR"));
  EXPECT_TRUE(Manager::instance().isValidAddress(u"TCPIP0::127.0.0.1::5025::SOCKET"));
  // A closed session refuses I/O.
  Session closed(QStringLiteral("COM1"));
  EXPECT_THROW(closed.output(u"*IDN?"), IoError);
}

TEST(Manager, FindListsOnlySerialPortsThatExist) {
  sim::Server server;
  auto instrument = std::make_shared<sim::Instrument>(sim::profile("scope"));
  serialports::setDevicePath(9, server.pty(instrument));
  serialports::setDevicePath(10, QStringLiteral("/dev/norvik-no-such-port"));
  serialports::setDevicePath(11, QStringLiteral("/tmp/../etc/passwd"));
  const QStringList com = Manager::instance().find(u"COM*");
  EXPECT_TRUE(com.contains("COM9"));
  EXPECT_FALSE(com.contains("COM10"));
  EXPECT_FALSE(com.contains("COM11"));
  EXPECT_TRUE(Manager::instance().find(u"ASRL*").contains("ASRL9::INSTR"));
  EXPECT_TRUE(Manager::instance().find(u"TCPIP*").isEmpty());
}

TEST(SerialPort, LinesAndHandshakeOnAPseudoTerminal) {
  sim::Server server;
  auto instrument = std::make_shared<sim::Instrument>(sim::profile("scope"));
  serialports::setDevicePath(12, server.pty(instrument));
  auto session =
      Manager::instance().open(u"COM12::BAUD=128000,PARITY=EVEN,SIZE=7,HANDSHAKE=RTS_CTS", 1000);
  ASSERT_NE(session->serial(), nullptr);
  EXPECT_EQ(session->serial()->settings().baudRate, 128000);
  EXPECT_EQ(session->serial()->actualBaudRate(), 128000);
  session->serial()->setHandshake(Handshake::None);
  EXPECT_EQ(session->serial()->settings().handshake, Handshake::None);
  // A pseudo-terminal has no modem lines: setting one is refused with a clear error.
  try {
    session->serial()->setLineA(false);
    FAIL();
  } catch (const IoError &e) {
    EXPECT_TRUE(e.message().contains("no modem control lines")) << e.message().toStdString();
  }
}

}  // namespace
