// The fault matrix: every fault the simulated oscilloscope can commit, over a raw socket, a
// serial line (a pseudo-terminal) and VXI-11, with a session time-out of 2 s. Each row records
// what the caller saw, how long the failing read took and how much the process's resident memory
// grew meanwhile, checks the outcome and the memory, and checks that the session is clean
// afterwards (the next query gets its own reply) where the transport can promise it. The table
// is printed at the end. A read that ignored its time-out shows in the outcome: the endless and
// trickling replies would end as replies, or never.
//
// A dropped link is used again (a retry) and then closed: the process must survive both, which
// it does not when a write to the dead connection raises SIGPIPE.
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/tests/io_errors.h"
#include "testing/vxi11-sim/vxi11_server.h"
#include "testing/sim/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

using namespace norvik;
using namespace norvik::io;
using std::chrono::milliseconds;

namespace {

constexpr int kTimeout = 2000;
constexpr long long kMemoryLimit = 16 << 20;

const char *kBlockQuery = ":WAV:FORM BYTE;:WAV:UNS ON;:WAV:POIN 1000;:WAV:DATA?";

// Resident memory: the peak since the last reset, in bytes (-1 when the kernel cannot say).
long long peakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

bool resetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return bool(f);
}

enum class Outcome { Reply, Timeout, Failure };

const char *outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Reply:
      return "reply";
    case Outcome::Timeout:
      return "time-out error";
    case Outcome::Failure:
      return "error";
  }
  return "?";
}

struct Measured {
  Outcome outcome = Outcome::Reply;
  QString text;  // the reply or the error message
  long long ms = 0;
  long long memory = 0;  // resident growth in bytes, -1 unknown
};

// Runs f (a read that may fail) and measures it.
Measured measure(const std::function<QString()> &f) {
  Measured m;
  const bool canMeasure = resetPeak();
  const long long before = peakResident();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    m.text = f();
  } catch (const IoError &e) {
    m.outcome = e.isTimeout() ? Outcome::Timeout : Outcome::Failure;
    m.text = e.message();
  }
  m.ms = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count();
  m.memory = canMeasure && before >= 0 ? peakResident() - before : -1;
  return m;
}

enum class Via { Socket, Serial, Vxi11 };

struct Row {
  const char *fault;
  sim::Fault injected;
  // Runs the read on the session.
  std::function<QString(Session &)> read;
  Outcome stream, vxi11;  // expected outcome on raw socket and serial, and on VXI-11
  const char *mentions;   // a text the error, or the whole reply, must contain (empty: no check)
  // The next query gets its own reply (false where the transport cannot promise it).
  bool cleanStream = true, cleanVxi11 = true;
};

QString query(Session &s, const char *command) { return s.query(QString::fromLatin1(command)); }

QString block(Session &s) {
  s.output(QByteArrayView(kBlockQuery));
  const QByteArray data = s.enterBlock();
  for (int i = 0; i < data.size(); ++i)
    if (uint8_t(data[i]) != sim::scopeByteSample(size_t(i)))
      return QStringLiteral("wrong byte %1").arg(i);
  return QStringLiteral("%1 bytes").arg(data.size());
}

QString text(Session &s, const char *command) {
  s.output(QByteArrayView(command));
  return QString::fromLatin1(s.readMessage().left(40));
}

std::vector<Row> rows() {
  using K = sim::Fault::Kind;
  return {
      {"silence",
       {K::Silence, "*IDN?"},
       [](Session &s) { return query(s, "*IDN?"); },
       Outcome::Timeout,
       Outcome::Timeout,
       "no reply"},
      // The late reply comes 50 ms after the time-out, while the next command waits to go out.
      {"slow reply, then a second query",
       {K::SlowReply, "*IDN?", 1, kTimeout + 50},
       [](Session &s) { return query(s, "*IDN?"); },
       Outcome::Timeout,
       Outcome::Timeout,
       "no reply"},
      // ... and a whole second after it, when the next command may already be answered.
      {"late reply (3 s at a 2 s time-out)",
       {K::SlowReply, "*IDN?", 1, kTimeout + 1000},
       [](Session &s) { return query(s, "*IDN?"); },
       Outcome::Timeout,
       Outcome::Timeout,
       "no reply"},
      {"late block (3 s at a 2 s time-out)",
       {K::SlowReply, "WAV:DATA?", 1, kTimeout + 1000},
       block,
       Outcome::Timeout,
       Outcome::Timeout,
       "no reply"},
      {"the rest of a block 1 s after the time-out",
       {K::Pause, "WAV:DATA?", 1, kTimeout + 1000},
       block,
       Outcome::Timeout,
       Outcome::Timeout,
       "block ended after 497 of the 1000 bytes"},
      // A working instrument's pauses end nothing.
      {"slow text line (one byte every 50 ms)",
       {K::Paced, "*OPT?", 1, 50, 1},
       [](Session &s) { return query(s, "*OPT?"); },
       Outcome::Reply,
       Outcome::Reply,
       "0,0,MSO\n"},
      {"block paused 1 s half way",
       {K::Pause, "WAV:DATA?", 1, 1000},
       block,
       Outcome::Reply,
       Outcome::Reply,
       "1000 bytes"},
      {"block in 256-byte pieces every 120 ms",
       {K::Paced, "WAV:DATA?", 1, 120, 256},
       block,
       Outcome::Reply,
       Outcome::Reply,
       "1000 bytes"},
      {"block stalled half way, connection open",
       {K::Stall, "WAV:DATA?"},
       block,
       Outcome::Timeout,
       Outcome::Timeout,
       "block ended after 497 of the 1000 bytes"},
      {"short block, then close",
       {K::ShortBlockClose, "WAV:DATA?"},
       block,
       Outcome::Failure,
       Outcome::Failure,
       "",
       false,
       false},
      {"declared length 200,000,000 (block read)",
       {K::InflatedLength, "WAV:DATA?"},
       block,
       Outcome::Timeout,
       Outcome::Failure,
       "200000000"},
      {"declared length 200,000,000 (text read)",
       {K::InflatedLength, "WAV:DATA?"},
       [](Session &s) { return text(s, kBlockQuery); },
       Outcome::Timeout,
       Outcome::Reply,
       ""},
      {"declared length over the limit",
       {K::HugeLength, "WAV:DATA?"},
       block,
       Outcome::Failure,
       Outcome::Failure,
       "more than the limit"},
      {"garbage for a block",
       {K::Garbage, "WAV:DATA?"},
       block,
       Outcome::Failure,
       Outcome::Failure,
       "not a definite-length block"},
      {"dropped link, retry, close",
       {K::DropConnection, "*IDN?"},
       [](Session &s) { return query(s, "*IDN?"); },
       Outcome::Failure,
       Outcome::Failure,
       "closed",
       false,
       false},
      {"trickling block",
       {K::Trickle, "WAV:DATA?", 1, 40},
       block,
       Outcome::Timeout,
       Outcome::Timeout,
       "block ended after"},
      // A raw socket is connected anew and VXI-11 clears the device; nothing stops an endless
      // sender on a serial line (the next command fails, see the table's serial exception).
      {"endless text",
       {K::EndlessText, "*IDN?", 1, 5},
       [](Session &s) { return query(s, "*IDN?"); },
       Outcome::Timeout,
       Outcome::Timeout,
       "did not end"},
  };
}

class FaultMatrix : public testing::TestWithParam<Via> {};

TEST_P(FaultMatrix, EveryFaultEndsInTimeAndLeavesTheSessionClean) {
  const Via via = GetParam();
  auto instrument = std::make_shared<sim::Instrument>(sim::profile("scope"));
  sim::Server server;
  std::unique_ptr<sim::Vxi11Server> vxi11;
  QString address;
  if (via == Via::Socket) {
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(instrument));
  } else if (via == Via::Serial) {
    address = QStringLiteral("COM9::BAUD=115200");
  } else {
    vxi11 = std::make_unique<sim::Vxi11Server>(instrument, 4096, 1024);
    address = vxi11->address();
  }
  const char *transport = via == Via::Socket   ? "raw socket"
                          : via == Via::Serial ? "serial"
                                               : "VXI-11";

  std::string table =
      "\ntransport  | fault                                       | outcome        | "
      "   ms | memory KiB | next query\n";
  for (const Row &row : rows()) {
    SCOPED_TRACE(row.fault);
    instrument->clearFaults();
    // A serial line cannot be closed by the instrument's side for good: each row gets a line of
    // its own, so that an endless sender of one row does not talk into the next.
    if (via == Via::Serial) serialports::setDevicePath(9, server.pty(instrument));
    auto session = Manager::instance().open(address, kTimeout);
    ASSERT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

    instrument->injectFault(row.injected);
    const Measured m = measure([&] { return row.read(*session); });
    const Outcome expected = via == Via::Vxi11 ? row.vxi11 : row.stream;
    EXPECT_EQ(outcomeName(m.outcome), std::string(outcomeName(expected))) << m.text.toStdString();
    // A serial line that loses its other end says so in its own words.
    const bool said = m.text.contains(QLatin1String(row.mentions)) ||
                      (via == Via::Serial && QByteArrayView(row.mentions) == "closed" &&
                       m.text.contains(u"disconnected"));
    EXPECT_TRUE(said) << m.text.toStdString();
    if (m.memory >= 0) {
      EXPECT_LT(m.memory, kMemoryLimit);
    }

    // The session afterwards: a retry on a dropped link fails as a lost connection (and raises
    // no SIGPIPE), closing it is quiet; elsewhere the next query gets its own reply, also when
    // the rest of the failed reply arrives meanwhile.
    std::string next;
    if (row.injected.kind == sim::Fault::Kind::DropConnection ||
        row.injected.kind == sim::Fault::Kind::ShortBlockClose) {
      const IoError retry = errorOf([&] { session->query(u"*OPT?"); });
      EXPECT_TRUE(retry.message().contains(u"closed") || retry.message().contains(u"disconnected"))
          << retry.message().toStdString();
      EXPECT_NO_THROW(session->close());
      next = "fails: connection lost";
    } else {
      const bool endlessOnSerial =
          via == Via::Serial && row.injected.kind == sim::Fault::Kind::EndlessText;
      const bool clean = (via == Via::Vxi11 ? row.cleanVxi11 : row.cleanStream) && !endlessOnSerial;
      try {
        const QString reply = session->query(u"*OPT?");
        next = reply == "0,0,MSO\n" ? "own reply" : "stale";
        if (clean) {
          EXPECT_EQ(reply, "0,0,MSO\n");
        }
        if (endlessOnSerial) ADD_FAILURE() << "an endless sender went unnoticed";
      } catch (const IoError &e) {
        next = "error";
        if (clean) ADD_FAILURE() << e.message().toStdString();
        if (endlessOnSerial) {
          EXPECT_TRUE(e.message().contains("still sending")) << e.message().toStdString();
          next = "fails: still sending";
        }
      }
    }
    session.reset();

    char line[256];
    std::snprintf(line, sizeof line, "%-10s | %-43s | %-14s | %5lld | %10s | %s\n", transport,
                  row.fault, outcomeName(m.outcome), m.ms,
                  m.memory < 0 ? "n/a" : std::to_string(m.memory / 1024).c_str(), next.c_str());
    table += line;
  }
  std::fputs(table.c_str(), stdout);
}

INSTANTIATE_TEST_SUITE_P(Via, FaultMatrix, testing::Values(Via::Socket, Via::Serial, Via::Vxi11),
                         [](const testing::TestParamInfo<Via> &i) {
                           return std::string(i.param == Via::Socket   ? "RawSocket"
                                              : i.param == Via::Serial ? "Serial"
                                                                       : "Vxi11");
                         });

}  // namespace
