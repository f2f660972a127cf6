// What is particular to VXI-11 against the simulated VXI-11 instrument on loopback: message ends,
// links, device clear and status byte. The session cases common to every transport run over
// VXI-11 too, in the parameterised session test.
#include "platform/io/io_error.h"
#include "platform/io/tests/io_errors.h"
#include "platform/io/manager.h"
#include "testing/vxi11-sim/vxi11_server.h"
#include "platform/io/vxi11/vxi11_transport.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

using namespace norvik;
using namespace norvik::io;
using std::chrono::milliseconds;

namespace {

template <class F>
long long timed(F &&f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count();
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

  // Without a terminator a reply still ends promptly: at the END of the message.
  session->setReadTerminator(-1);
  QString opt;
  EXPECT_LT(timed([&] { opt = session->query(u"*OPT?"); }), 1000);
  EXPECT_EQ(opt, "0,0,MSO\n");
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
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(t->readStatusByte(Clock::now() + milliseconds(500)) & 0x10, 0x10);  // a reply waits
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

TEST_F(Vxi11Test, LostInstrumentIsAnError) {
  session->setTimeout(500);
  instrument->injectFault({sim::Fault::Kind::DropConnection, "*OPT?"});
  session->output(u"*OPT?");
  const IoError e = errorOf([&] { session->enterText(); });
  EXPECT_EQ(e.code(), IoCode::Failure);
  EXPECT_TRUE(e.message().contains("closed")) << e.message().toStdString();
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
  settings::SaveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("2"),
                        QStringLiteral("TCPIP0::10.0.0.9::inst0::INSTR"));
  settings::SaveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("1"),
                        QStringLiteral("TCPIP0::scope-a::5025::SOCKET"));
  settings::SaveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("3"),
                        QStringLiteral("TCPIP0::bad host::INSTR"));
  settings::SaveSetting(key, QStringLiteral("LAN Resources"), QStringLiteral("4"),
                        QStringLiteral("GPIB0::7::INSTR"));
  EXPECT_EQ(Manager::instance().find(u"TCPIP*"),
            (QStringList{"TCPIP0::scope-a::5025::SOCKET", "TCPIP0::10.0.0.9::inst0::INSTR"}));
  EXPECT_EQ(Manager::instance().find(u"TCPIP?*INSTR"),
            (QStringList{"TCPIP0::10.0.0.9::inst0::INSTR"}));
}

}  // namespace
