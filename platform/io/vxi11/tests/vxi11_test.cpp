// What is particular to VXI-11 against the simulated VXI-11 instrument on loopback: message ends,
// links, device clear and status byte. The session cases common to every transport run over
// VXI-11 too, in the parameterised session test.
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"
#include "platform/io/tests/io_errors.h"
#include "platform/io/manager.h"
#include "testing/vxi11-sim/vxi11_server.h"
#include "platform/io/vxi11/vxi11_transport.h"
#include "platform/settings/settings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace norvik;
using namespace norvik::io;
using std::chrono::milliseconds;

namespace {

// Reads the status byte until it shows `bits` or the deadline passes; the last byte read.
int statusShowing(vxi11::Vxi11Transport &t, int bits, Clock::time_point until) {
  int status = t.readStatusByte(Clock::now() + milliseconds(500));
  while ((status & bits) != bits && Clock::now() < until)
    status = t.readStatusByte(Clock::now() + milliseconds(500));
  return status;
}

class Vxi11Test : public testing::Test {
 protected:
  // Small read replies and write pieces, so that replies and commands span several calls.
  std::shared_ptr<sim::Instrument> instrument =
      std::make_shared<sim::Instrument>(sim::profile("scope"));
  sim::Vxi11Server server{instrument, 4096, 1024};
  std::unique_ptr<Session> session = Manager::instance().open(server.address(), 2000);
};

TEST_F(Vxi11Test, TextRepliesEndAtTheMessageEnd) {
  EXPECT_EQ(session->address(), "TCPIP0::127.0.0.1::inst0::INSTR");
  EXPECT_EQ(session->query(u"*IDN?"), "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");
  session->output(u"*IDN?");
  const QStringList fields = session->enterFields();
  ASSERT_EQ(fields.size(), 4);
  EXPECT_EQ(fields[1], "SIM-SCOPE-4");

  // Without a terminator a reply still ends at the END of its message. The quiet gap is made as
  // long as the time-out, so a read that waited for quiet instead would fail with a time-out.
  session->setReadTerminator(-1);
  session->setQuietGap(session->timeout());
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");
  session->setQuietGap(Session::kDefaultQuietGap);
  // A reply without a line end ends at END too.
  session->setReadTerminator(10);
  instrument->injectFault({sim::Fault::Kind::Garbage, "*OPT?"});
  session->output(u"*OPT?");
  EXPECT_EQ(session->readMessage().size(), 64);

  // A command longer than the link takes in one write arrives whole.
  const QString longCommand = QStringLiteral(":DISP:TEXT \"%1\"").arg(QString(3000, u'x'));
  session->output(longCommand);
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");
  EXPECT_EQ(instrument->log().value(instrument->log().size() - 2), longCommand.toLatin1());

  // Any device name opens a link.
  auto other = Manager::instance().open(server.address(QStringLiteral("gpib0,7")), 1000);
  EXPECT_EQ(other->query(u"*OPT?"), "0,0,MSO\n");
  EXPECT_EQ(server.links(), 2);
}

TEST_F(Vxi11Test, BlocksLargerThanOneRpcRead) {
  session->output(u":WAVeform:FORMat BYTE;:WAV:POIN 100000;:WAV:UNS ON;:WAVeform:DATA?");
  const QByteArray bytes = session->enterBlock();
  ASSERT_EQ(bytes.size(), 100000);
  for (int i = 0; i < bytes.size(); ++i) ASSERT_EQ(uint8_t(bytes[i]), sim::scopeByteSample(i)) << i;

  session->output(u":WAV:FORM WORD;:WAV:UNS OFF;:WAV:BYT MSBF;:WAV:POIN 25000;:WAV:DATA?");
  const io::Words words = session->enterBlockInt16BE();
  ASSERT_EQ(words.size(), 25000u);
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], sim::scopeWordSample(i)) << i;
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");
}

TEST_F(Vxi11Test, DeviceClearAndStatusByte) {
  auto *t = dynamic_cast<vxi11::Vxi11Transport *>(session->transport());
  ASSERT_NE(t, nullptr);
  session->output(u"*IDN?");
  EXPECT_EQ(statusShowing(*t, 0x10, Clock::now() + milliseconds(10000)) & 0x10, 0x10)
      << "a reply waits";
  session->clear();
  EXPECT_EQ(server.clears(), 1);
  EXPECT_EQ(t->readStatusByte(Clock::now() + milliseconds(500)) & 0x10, 0);
  EXPECT_EQ(session->query(u"*OPT?"), "0,0,MSO\n");

  // One RPC read may end at a character as well; the message end comes with the last one.
  t->setTermChar(',');
  session->output(u"*OPT?");
  uint8_t buf[64];
  const auto until = Clock::now() + milliseconds(500);
  Transport::Chunk c = t->read(buf, until);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), int(c.bytes)), "0,");
  EXPECT_FALSE(c.end);
  t->setTermChar(-1);
  c = t->read(buf, until);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), int(c.bytes)), "0,MSO\n");
  EXPECT_TRUE(c.end);
}

// Service requests come back on the interrupt channel and reach the session object's SRQ event.
TEST_F(Vxi11Test, ServiceRequestsRaiseSrqEvents) {
  ComPtr<IIO> s = openSession(server.address());
  ComPtr<IIOGpib> gpib = query<IIOGpib>(s);
  ASSERT_TRUE(gpib) << "VXI-11 sessions take the service request members";
  EXPECT_FALSE(query<IIOGpib>(
      openSession(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.port()))))
      << "raw sockets have no service requests";
  std::vector<std::pair<QString, uint8_t>> got;
  EventSource &events = query<IIOEvents>(s)->events();
  const int cookie = events.advise([&](QStringView name, std::span<Variant> args) {
    if (name == u"SRQ" && args.size() == 2) got.push_back({args[0].toString(), args[1].toByte()});
  });
  const auto waitFor = [&](size_t n) {
    const auto until = Clock::now() + milliseconds(10000);
    while (got.size() < n && Clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return got.size() >= n;
  };
  EXPECT_FALSE(server.requestService(0x01)) << "nothing enabled yet";
  gpib->enableSRQEvent(2);
  ASSERT_TRUE(server.requestService(0x01));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(got[0],
            std::make_pair(QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR"), uint8_t(0x41)));
  // The session goes on talking while the channel is open.
  Variant reply;
  s->query(Variant("*IDN?"), reply);
  EXPECT_TRUE(reply.toString().contains(u','));
  ASSERT_TRUE(server.requestService(0x04));
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(got[1].second, 0x44);

  gpib->disableSRQEvent(2);
  EXPECT_FALSE(server.requestService(0x02)) << "the channel is closed";
  QCoreApplication::processEvents();
  EXPECT_EQ(got.size(), 2u);
  try {
    gpib->enableSRQEvent(0);
    ADD_FAILURE() << "mechanism 0 taken";
  } catch (const ComError &e) {
    EXPECT_EQ(e.description(), "Invalid SRQ Event Mechanism");
  }
  events.unadvise(cookie);
}

// Enabled on a thread that runs no event loop, the events come on a thread of the session's
// own; closing the session while requests keep coming neither hangs nor raises one late.
TEST_F(Vxi11Test, ServiceRequestsWithoutAnEventLoop) {
  ComPtr<IIO> s = openSession(server.address());
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint8_t> got;
  std::thread::id eventThread;
  const int cookie =
      query<IIOEvents>(s)->events().advise([&](QStringView name, std::span<Variant> args) {
        if (name != u"SRQ" || args.size() != 2) return;
        std::lock_guard lock(m);
        got.push_back(args[1].toByte());
        eventThread = std::this_thread::get_id();
        cv.notify_all();
      });
  std::thread([&] { query<IIOGpib>(s)->enableSRQEvent(2); }).join();
  ASSERT_TRUE(server.requestService(0x08));
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, milliseconds(10000), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0], 0x48);
    EXPECT_NE(eventThread, std::this_thread::get_id());
  }
  // The session goes on talking between requests.
  Variant reply;
  s->query(Variant("*OPT?"), reply);
  EXPECT_EQ(reply.toString(), "0,0,MSO\n");

  std::atomic<bool> stop{false};
  std::thread requests([&] {
    while (!stop) server.requestService(0x01);
  });
  {
    // The session is closed while requests are coming in.
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, milliseconds(10000), [&] { return got.size() >= 3; }));
  }
  query<IIOEvents>(s)->events().unadvise(cookie);
  s = nullptr;
  stop = true;
  requests.join();
}

// An instrument that drops the link while its requests are on: turning them off reports the
// lost connection, and closing the session with the channel still open raises no SIGPIPE on
// the dead connection.
TEST_F(Vxi11Test, ServiceRequestsOfALostInstrument) {
  for (const bool turnOff : {true, false}) {
    SCOPED_TRACE(turnOff ? "turned off, then closed" : "closed with requests on");
    ComPtr<IIO> s = openSession(server.address());
    s->setTimeout(1000);
    query<IIOGpib>(s)->enableSRQEvent(2);
    instrument->injectFault({sim::Fault::Kind::DropConnection, "*OPT?"});
    s->output(Variant("*OPT?"));
    Variant reply;
    EXPECT_THROW(s->enter(reply, QStringLiteral("K")), ComError);
    if (turnOff) {
      try {
        query<IIOGpib>(s)->disableSRQEvent(2);
        ADD_FAILURE() << "turned off on a lost link";
      } catch (const ComError &e) {
        EXPECT_TRUE(e.description().contains(u"closed")) << e.description().toStdString();
      }
    }
    s = nullptr;
    instrument->clearFaults();
  }
}

TEST_F(Vxi11Test, LostInstrumentIsAnError) {
  session->setTimeout(500);
  instrument->injectFault({sim::Fault::Kind::DropConnection, "*OPT?"});
  session->output(u"*OPT?");
  const IoError e = errorOf([&] { session->enterText(); });
  EXPECT_EQ(e.code(), IoCode::Failure);
  EXPECT_TRUE(e.message().contains("closed")) << e.message().toStdString();
}

// A block takes as few read requests as the instrument allows: with replies of any size, one
// (the header lands in the session's buffer, the data straight in the block, the line end
// after it); with replies capped, the last piece of the block brings the line end along.
TEST(Vxi11, BlocksInAsFewReadRequestsAsTheInstrumentAllows) {
  struct Case {
    uint32_t maxReply;
    int points;
    int reads;
  };
  for (const Case c : {Case{0, 300000, 1}, Case{0, 1000, 1}, Case{100000, 300000, 4},
                       Case{70000, 65536, 1}, Case{65536, 65530, 2}}) {
    SCOPED_TRACE(testing::Message() << c.maxReply << " " << c.points);
    auto instrument = std::make_shared<sim::Instrument>(sim::profile("scope"));
    sim::Vxi11Server server(instrument, c.maxReply);
    auto s = Manager::instance().open(server.address(), 5000);
    s->output(":WAV:FORM BYTE;:WAV:UNS ON;:WAV:POIN " + QByteArray::number(c.points));
    for (int round = 0; round < 2; ++round) {
      const int before = server.reads();
      s->output(QByteArrayView(":WAV:DATA?"));
      const QByteArray b = s->enterBlock();
      EXPECT_EQ(server.reads() - before, c.reads);
      ASSERT_EQ(b.size(), c.points);
      for (int i = 0; i < b.size(); ++i)
        ASSERT_EQ(uint8_t(b[i]), sim::scopeByteSample(size_t(i))) << i;
      EXPECT_EQ(s->query(u"*OPT?"), "0,0,MSO\n") << "the block's line end was taken with it";
    }
  }
}

TEST(Vxi11, UnreachableOrAbsentInstruments) {
  // A port where nothing listens: refused at once.
  vxi11::setCorePort(QStringLiteral("127.0.0.1"), 1);
  const IoError e =
      errorOf([] { Manager::instance().open(u"TCPIP0::127.0.0.1::inst0::INSTR", 500); });
  EXPECT_TRUE(e.message().contains("Cannot connect")) << e.message().toStdString();
  vxi11::setCorePort(QStringLiteral("127.0.0.1"), 0);
  EXPECT_TRUE(Manager::instance().isValidAddress(u"TCPIP::bench-scope::INSTR"));
}

TEST(Vxi11, FindListsTheUsersLanResources) {
  const QString key = QStringLiteral("Quelvar\\QvrIOUtils");
  settings::saveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("2"),
                        QStringLiteral("TCPIP0::10.0.0.9::inst0::INSTR"));
  settings::saveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("1"),
                        QStringLiteral("TCPIP0::scope-a::5025::SOCKET"));
  settings::saveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("3"),
                        QStringLiteral("TCPIP0::bad host::INSTR"));
  settings::saveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("4"),
                        QStringLiteral("GPIB0::7::INSTR"));
  EXPECT_EQ(Manager::instance().find(u"TCPIP*"),
            (QStringList{"TCPIP0::scope-a::5025::SOCKET", "TCPIP0::10.0.0.9::inst0::INSTR"}));
  EXPECT_EQ(Manager::instance().find(u"TCPIP?*INSTR"),
            (QStringList{"TCPIP0::10.0.0.9::inst0::INSTR"}));
}

}  // namespace
