// Remote I/O managers end to end: the client of platform/io talks to a real norvik-iod, started
// directly in place of ssh, which serves simulated instruments on loopback ports. Peers that are
// no norvik-iod (or a broken one) are played by small programs that print prepared bytes.
#include "platform/components/components.h"
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/remote.h"
#include "platform/io/remote_protocol.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/main/thrown.h"
#include "testing/sim/server.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace norvik;
using namespace norvik::io;
namespace wire = norvik::io::wire;

namespace {

const QString kHost = QStringLiteral("bench-pc");

ComError errorOf(const std::function<void()> &f) {
  return norvik::test::thrownBy<ComError>(f, ComError(S_OK));
}

remote::Launch direct(const QString &) {
  return {QStringLiteral(NORVIK_IOD_PROGRAM), {QStringLiteral("--stdio")}};
}

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::setLauncher([this](const QString &host) {
      ++launched;
      return direct(host);
    });
  }
  void TearDown() override { remote::setLauncher({}); }
  int launched = 0;
};

// The bytes a direct session of this computer reads for a query in a format.
Variant readHere(const QString &address, const char *command, const char *format) {
  ComPtr<IIO> s = openSession(address);
  s->output(Variant(command));
  Variant v;
  s->enter(v, QString::fromLatin1(format));
  return v;
}

TEST_F(RemoteTest, FindOpenAndEverySessionMemberGoThroughTheDaemon) {
  sim::LoopbackInstrument scope;
  scope.instrument->setValue("idn", "QUELVAR,REMOTE-SCOPE-7,RS00042,1.00");
  settings::saveSetting(QStringLiteral("Quelvar\\QvrIOUtils"), QStringLiteral("LAN Resources"),
                        QStringLiteral("Bench scope"), scope.address());
  const QString there = remote::qualify(kHost, scope.address());
  ASSERT_EQ(there, QStringLiteral("visa://bench-pc/") + scope.address());

  ComPtr<IIOManager> m = remote::createManager(kHost);
  ASSERT_TRUE(m);
  const auto found = m->find(QStringLiteral("TCPIP*"))->sessions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->address(), there);
  // Walked by name like the discovery control does.
  ComPtr<IDispatch> listed = query<IDispatch>(found[0]);
  EXPECT_EQ(get(listed, u"Address").toString(), there);
  found[0]->connect(Variant::missing());
  Variant idn;
  found[0]->query(Variant("*IDN?"), idn);
  EXPECT_EQ(idn.toString().trimmed(), QStringLiteral("QUELVAR,REMOTE-SCOPE-7,RS00042,1.00"));

  // Open takes the qualified address as well as the one on the host.
  for (const QString &address : {there, scope.address()}) {
    ComPtr<IIO> s = m->open(address);
    ASSERT_TRUE(s) << address.toStdString();
    EXPECT_EQ(s->address(), there);
    EXPECT_EQ(s->interfaceType(), QStringLiteral("SOCKET"));
    s->setTimeout(1234);
    EXPECT_EQ(s->timeout(), 1234);
    // Fields into a typed array, as callers read comma-separated replies.
    Variant fields = makeArray(VarType::String, {Variant(), Variant()});
    s->query(Variant("*IDN?"), fields);
    ASSERT_TRUE(fields.isArray());
    EXPECT_EQ(fields.array().get(1).toString(), QStringLiteral("REMOTE-SCOPE-7"));
  }

  ComPtr<IIO> s = m->open(there);
  // Blocks of bytes and of 16-bit words arrive as a session here reads them.
  s->output(Variant(":WAVeform:FORMat BYTE"));
  s->output(Variant(":WAVeform:DATA?"));
  Variant block;
  s->enter(block, QStringLiteral("I1"));
  ASSERT_TRUE(block.isArray());
  EXPECT_GT(block.array().size(), 100u);
  EXPECT_EQ(block, readHere(scope.address(), ":WAVeform:DATA?", "I1"));
  s->output(Variant(":WAVeform:FORMat WORD"));
  s->output(Variant(":WAVeform:DATA?"));
  Variant words;
  s->enter(words, QStringLiteral("I2BE"));
  EXPECT_EQ(words.elementType(), VarType::Integer);
  EXPECT_EQ(words, readHere(scope.address(), ":WAVeform:DATA?", "I2BE"));

  // Raw writes and reads with the count rule, and Read whole.
  const QByteArray cmd("*IDN?\n");
  s->setWriteTerminator(-1);
  EXPECT_EQ(s->writeTerminator(), -1);
  s->writeBytes(int32_t(cmd.size()), bytes(QByteArrayView(cmd)));
  int32_t count = 200;
  Variant raw;
  s->readBytes(count, raw);
  const QByteArray reply = toByteArray(raw);
  // Fewer than asked: a zero byte follows them and the count takes it in.
  EXPECT_EQ(count, reply.size());
  EXPECT_TRUE(reply.endsWith(QByteArray("\n\0", 2)));
  EXPECT_TRUE(reply.startsWith("QUELVAR,REMOTE-SCOPE-7")) << reply.constData();
  s->setWriteTerminator(10);
  s->output(Variant("*OPT?"));
  ComPtr<IRead> whole = s->read();
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->data().isEmpty());

  // By name, members beyond the typed interface reach the session there.
  ComPtr<IDispatch> d = query<IDispatch>(s);
  put(d, u"QuietGap", Variant(int32_t(80)));
  EXPECT_EQ(get(d, u"QuietGap").toLong(), 80);
  std::vector<Variant> q{Variant("*OPC?"), Variant()};
  callRef(d, u"Query", q);
  EXPECT_EQ(q[1].toString().trimmed(), QStringLiteral("1"));
  EXPECT_FALSE(query<IIOSerial>(s)) << "a socket session has no serial view";
  ASSERT_TRUE(query<IIO2>(s));
  ComPtr<IWrite> writer = s->createWrite();
  EXPECT_EQ(writer->session().get(), s.get());

  // A failure there is the same error here: a time-out with its code, source and help.
  s->setTimeout(150);
  Variant nothing;
  const ComError timeout = errorOf([&] { s->enter(nothing, QStringLiteral("K")); });
  EXPECT_EQ(timeout.hr(), int32_t(0x80040501));
  EXPECT_EQ(timeout.info().source, kSocketSessionProgId);
  EXPECT_EQ(timeout.info().helpContext, 44);
  const ComError missing =
      errorOf([&] { m->open(QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET")); });
  EXPECT_TRUE(missing.description().contains("Cannot connect"))
      << missing.description().toStdString();
  const ComError elsewhere = errorOf([&] { m->open(QStringLiteral("visa://other-pc/GPIB0::7")); });
  EXPECT_TRUE(elsewhere.description().contains("another computer"));

  // Close ends the session there; Connect opens it again.
  s->initializer()->close();
  EXPECT_THROW(s->output(Variant("*IDN?")), ComError);
  s->initializer()->initialize();
  Variant again;
  s->setTimeout(2000);
  s->query(Variant("*IDN?"), again);
  EXPECT_TRUE(again.toString().startsWith(QStringLiteral("QUELVAR")));
}

TEST_F(RemoteTest, QualifiedAddressesOpenThroughTheLocalManagerAsWell) {
  sim::LoopbackInstrument scope;
  const QString there = remote::qualify(kHost, scope.address());

  // Manager.Open of this computer hands out the remote session.
  ComPtr<IIO> byObject = openSession(there);
  Variant idn;
  byObject->query(Variant("*IDN?"), idn);
  EXPECT_TRUE(idn.toString().startsWith(QStringLiteral("QUELVAR,SIM-SCOPE")));
  EXPECT_EQ(byObject->address(), there);

  // The add-ins' typed sessions: the same address, blocks and terminators as on a socket here.
  std::unique_ptr<Session> typed = Manager::instance().open(there, 5000);
  EXPECT_EQ(typed->address(), there);
  EXPECT_TRUE(typed->query(u"*IDN?").startsWith(QStringLiteral("QUELVAR,SIM-SCOPE")));
  typed->output(QStringView(u":WAVeform:FORMat BYTE"));
  typed->output(QStringView(u":WAVeform:DATA?"));
  typed->setReadTerminator(-1);
  const QByteArray data = typed->enterBlock();
  typed->setReadTerminator(10);
  EXPECT_EQ(bytes(QByteArrayView(data)), readHere(scope.address(), ":WAVeform:DATA?", "I1"));
  EXPECT_EQ(typed->query(u"*OPC?").trimmed(), QStringLiteral("1"));

  // A session made here connects to a qualified address.
  ComPtr<IIO> made = components::createObject<IIO>(kSocketSessionProgId);
  ASSERT_TRUE(made);
  made->connect(Variant(there));
  Variant again;
  made->query(Variant("*IDN?"), again);
  EXPECT_TRUE(again.toString().startsWith(QStringLiteral("QUELVAR")));

  EXPECT_EQ(launched, 1) << "one connection to the host serves every way in";

  // The instrument goes away and comes back: the error comes through, then it answers again.
  scope.server.dropConnections();
  Variant lost;
  EXPECT_THROW(byObject->query(Variant("*IDN?"), lost), ComError);
  byObject->connect(Variant::missing());
  byObject->query(Variant("*IDN?"), lost);
  EXPECT_TRUE(lost.toString().startsWith(QStringLiteral("QUELVAR")));
}

TEST_F(RemoteTest, GpibSessionsThereKeepTheirGpibView) {
  sim::LoopbackInstrument scope;
  const auto &module = components::loadModule(QStringLiteral(FAKE_GPIB_MODULE));
  ASSERT_EQ(module.registerServer(), S_OK);
  setenv("NORVIK_FAKE_GPIB",
         QStringLiteral("GPIB0::7::INSTR=%1").arg(scope.port).toLatin1().constData(), 1);
  ComPtr<IIOManager> m = remote::createManager(kHost);
  const auto found = m->find(QStringLiteral("GPIB*"))->sessions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->address(), QStringLiteral("visa://bench-pc/GPIB0::7::INSTR"));
  ComPtr<IIO> s = m->open(found[0]->address());
  EXPECT_TRUE(query<IIOGpib>(s)) << "the server's session there answers IIOGpib";
  EXPECT_EQ(s->interfaceType(), QStringLiteral("GPIB"));
  Variant idn;
  s->query(Variant("*IDN?"), idn);
  EXPECT_TRUE(idn.toString().startsWith(QStringLiteral("QUELVAR")));
}

// ---- Host names and the peer ---------------------------------------------------------------

TEST(RemoteHosts, HostNamesNeverBecomeOptions) {
  struct Case {
    const char *host;
    bool valid;
  } cases[] = {
      {"bench-pc", true},
      {"lab.example.org", true},
      {"anna@bench-pc", true},
      {"10.0.0.5", true},
      {"bench_3", true},
      {"-oProxyCommand=x", false},
      {"-p22", false},
      {"anna@-oProxyCommand=x", false},
      {"host name", false},
      {"a;touch b", false},
      {"", false},
      {"user@@host", false},
      {"@host", false},
      {".hidden", false},
      {"host/../x", false},
      {"h\nx", false},
  };
  int launched = 0;
  remote::setLauncher([&](const QString &) {
    ++launched;
    return direct({});
  });
  for (const Case &c : cases) {
    const QString host = QString::fromUtf8(c.host);
    EXPECT_EQ(remote::isValidHostName(host), c.valid) << c.host;
    if (c.valid) continue;
    const ComError e = errorOf([&] { remote::createManager(host); });
    EXPECT_EQ(e.hr(), runtimeError(429)) << c.host;
    EXPECT_TRUE(e.description().contains("is not a host name")) << c.host;
  }
  EXPECT_EQ(launched, 0) << "nothing is started for a refused name";
  remote::setLauncher({});

  // ssh gets an argument list: its options, "--", the host, the program.
  const remote::Launch l = remote::sshLaunch(QStringLiteral("anna@bench-pc"));
  EXPECT_EQ(l.program, QStringLiteral("ssh"));
  ASSERT_GE(l.arguments.size(), 6);
  EXPECT_EQ(l.arguments.mid(0, 2),
            (QStringList{QStringLiteral("-o"), QStringLiteral("BatchMode=yes")}));
  EXPECT_EQ(l.arguments.mid(l.arguments.size() - 4),
            (QStringList{QStringLiteral("--"), QStringLiteral("anna@bench-pc"),
                         QStringLiteral("norvik-iod"), QStringLiteral("--stdio")}));
}

// A peer that prints `bytes` (and `errors` on its error output) whatever it is sent.
remote::Launcher peerPrinting(const QByteArray &bytes, const QByteArray &errors = {}) {
  const QString dir = norvik::test::makeTempDir(QStringLiteral("peer"));
  norvik::test::writeFile(dir + QStringLiteral("/out"), bytes);
  norvik::test::writeFile(dir + QStringLiteral("/err"), errors);
  return [dir](const QString &) {
    return remote::Launch{
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("cat \"$0\"/err >&2; cat \"$0\"/out"), dir}};
  };
}

QByteArray greeting(uint32_t version = wire::kVersion) {
  wire::Writer w(1, uint8_t(wire::Status::Ok));
  w.raw(wire::kMagic, sizeof wire::kMagic);
  w.u32(version);
  w.str(QStringLiteral("bench-pc"));
  return w.frame();
}

QString failureWith(const remote::Launcher &peer,
                    const std::function<void(IIOManager &)> &use = {}) {
  remote::setLauncher(peer);
  const ComError e = errorOf([&] {
    ComPtr<IIOManager> m = remote::createManager(kHost);
    if (use) use(*m);
  });
  remote::setLauncher({});
  return e.description();
}

TEST(RemoteHosts, ThePeerIsChecked) {
  // Not norvik-iod: a login script's text, a program that is not there, another version.
  EXPECT_TRUE(failureWith(peerPrinting("Welcome to the bench computer\n"))
                  .contains("did not answer as norvik-iod: \"Welcome to the bench computer\""));
  EXPECT_TRUE(failureWith(peerPrinting({}, "bash: line 1: norvik-iod: command not found\n"))
                  .contains("ended: bash: line 1: norvik-iod: command not found"));
  EXPECT_TRUE(failureWith(peerPrinting(greeting(7))).contains("protocol version 7"));
  EXPECT_TRUE(failureWith(peerPrinting(QByteArray::fromHex("ffffffff") + QByteArray(64, 'x')))
                  .contains("did not answer as norvik-iod"));

  // Replies that lie about their sizes are refused before anything is allocated.
  auto afterGreeting = [](const std::function<void(wire::Writer &)> &fill) {
    wire::Writer w(2, uint8_t(wire::Status::Ok));
    fill(w);
    return greeting() + w.frame();
  };
  const auto find = [](IIOManager &m) { m.find(QStringLiteral("?*")); };
  struct Case {
    const char *what;
    QByteArray bytes;
    const char *expected;
  } cases[] = {
      {"too many results", afterGreeting([](wire::Writer &w) { w.u32(5000000); }),
       "5000000 search results"},
      {"a result cut short", afterGreeting([](wire::Writer &w) {
         w.u32(2);
         w.u32(1);
         w.str(QStringLiteral("GPIB0::7::INSTR"));
         w.u8(0);
       }),
       "short"},
      {"a control character in an address", afterGreeting([](wire::Writer &w) {
         w.u32(1);
         w.u32(1);
         w.str(QStringLiteral("GPIB0::7\n::INSTR"));
         w.u8(0);
       }),
       "U+000a"},
      {"session number 0", afterGreeting([](wire::Writer &w) {
         w.u32(1);
         w.u32(0);
         w.str(QStringLiteral("GPIB0::7::INSTR"));
         w.u8(0);
       }),
       "session number 0"},
      {"a reply to another request",
       greeting() +
           [] {
             wire::Writer w(9, uint8_t(wire::Status::Ok));
             w.u32(0);
             return w.frame();
           }(),
       "reply to request 9 when 2 was due"},
      {"a frame beyond the limit", greeting() + QByteArray::fromHex("7fffffff"),
       "malformed message"},
  };
  for (const Case &c : cases) {
    const QString why = failureWith(peerPrinting(c.bytes), find);
    EXPECT_TRUE(why.contains(QString::fromLatin1(c.expected)))
        << c.what << ": " << why.toStdString();
  }

  // An array whose element count exceeds the message.
  wire::Writer open(2, uint8_t(wire::Status::Ok));
  open.u32(1);
  open.str(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
  open.u8(wire::kAnswersIIO2);
  wire::Writer array(3, uint8_t(wire::Status::Ok));
  array.u8(wire::kTagArray);
  array.u8(uint8_t(VarType::Double));
  array.u8(1);
  array.i32(0);
  array.i32(0x7fffffff);
  const QString why =
      failureWith(peerPrinting(greeting() + open.frame() + array.frame()), [](IIOManager &m) {
        ComPtr<IIO> s = m.open(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
        Variant v;
        s->enter(v, QStringLiteral("I1"));
      });
  EXPECT_TRUE(why.contains("an array of 2147483647 elements")) << why.toStdString();
}

TEST(RemoteHosts, TheDaemonAnswersMalformedRequestsAndRefusesOtherComputers) {
  // A client that skips the greeting is refused; one that greets gets errors for bad requests
  // and the conversation goes on.
  remote::setLauncher(direct);
  ComPtr<IIOManager> m = remote::createManager(kHost);
  const ComError nested = errorOf([&] { m->open(QStringLiteral("visa://third-pc/GPIB0::7")); });
  EXPECT_TRUE(nested.description().contains("another computer"))
      << nested.description().toStdString();
  ComPtr<IDispatch> asked = query<IDispatch>(m);
  const ComError chained =
      errorOf([&] { call(asked, u"Open", {Variant("visa://bench-pc/visa://third-pc/GPIB0::7")}); });
  EXPECT_TRUE(chained.description().contains("no transport for remote"))
      << chained.description().toStdString();
  sim::LoopbackInstrument scope;
  ComPtr<IIO> s = m->open(scope.address());
  ComPtr<IDispatch> d = query<IDispatch>(s);
  const ComError unknown = errorOf([&] { call(d, u"NoSuchMember", {}); });
  EXPECT_EQ(unknown.number(), 438);
  const ComError object = errorOf([&] { call(d, u"Output", {Variant(ComPtr<IUnknown>(m))}); });
  EXPECT_EQ(object.number(), 13);
  Variant idn;
  s->query(Variant("*IDN?"), idn);
  EXPECT_TRUE(idn.toString().startsWith(QStringLiteral("QUELVAR")));
  remote::setLauncher({});
}

}  // namespace
