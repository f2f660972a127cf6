// GPIB addresses served by I/O servers of the component category, and Find on every bus. The
// GPIB server is the test module fake_gpib_server (registered in the test's private registry),
// whose devices are simulated instruments on loopback ports.
#include "platform/components/components.h"
#include "platform/io/gpib_servers.h"
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/usbtmc/usbtmc_transport.h"
#include "platform/settings/settings.h"
#include "testing/main/thrown.h"
#include "testing/main/test_env.h"
#include "testing/sim/server.h"

#include <QSysInfo>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace norvik;
using namespace norvik::io;

namespace {

const QUuid kFakeServer{QStringLiteral("{5C1E7A40-93D2-4E0B-8F61-2A7B3C9D0E15}")};
const QUuid kBrokenServer{QStringLiteral("{0D4F7B12-6A3E-4C9D-B815-E2A0C7F35D61}")};

ComError errorOf(const std::function<void()> &f) {
  return norvik::test::thrownBy<ComError>(f, ComError(S_OK));
}

std::shared_ptr<sim::Instrument> instrumentWith(const QByteArray &idn) {
  auto in = std::make_shared<sim::Instrument>(sim::profile(QStringLiteral("scope")));
  in->setValue("idn", idn);
  return in;
}

void registerFakeServer() {
  const auto &m = components::loadModule(QStringLiteral(FAKE_GPIB_MODULE));
  ASSERT_TRUE(m.registerServer);
  ASSERT_EQ(m.registerServer(), S_OK);
}

// A server filed under the category whose module file is gone: it cannot be created.
void registerBrokenServer() {
  components::registerClass({.clsid = kBrokenServer,
                             .progId = QStringLiteral("NorvikTest.BrokenGpib.1"),
                             .modulePath = norvik::test::testHome() + QStringLiteral("/gone.so")});
  components::addToCategory(kBrokenServer, gpib::kIoServersCategory);
}

// The serial ports of the machine itself are left out of the comparisons.
QStringList ours(QStringList addresses) {
  addresses.removeIf(
      [](const QString &a) { return a.startsWith(u"COM") && a != u"COM4" && a != u"COM21"; });
  return addresses;
}

QStringList addressesOf(const ComPtr<IIOCollection> &c) {
  QStringList out;
  for (const ComPtr<IIO> &s : c->sessions()) out << s->address();
  return ours(out);
}

class GpibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope = instrumentWith("QUELVAR,QX-S 3404,QS1234,2.10");
    meter = instrumentWith("VOLTEK,DMM 3460,77,1.0");
    const uint16_t scopePort = server.listen(scope);
    const uint16_t meterPort = server.listen(meter);
    // Board 0 with two instruments, one with a secondary address, one written with a comma;
    // board 3 without any listener.
    bus = QStringLiteral(
              "GPIB0::7::INSTR=%1;GPIB0::22::INSTR=%2;GPIB1::22::96::INSTR=%2;GPIB2,5=%1;GPIB3")
              .arg(scopePort)
              .arg(meterPort)
              .toLocal8Bit();
    qputenv("NORVIK_FAKE_GPIB", bus);
    manager = createManager();
    // No USB devices unless a test makes some.
    usbRoot = norvik::test::makeTempDir(QStringLiteral("usbtmc"));
    QDir(usbRoot).mkpath(QStringLiteral("sys"));
    QDir(usbRoot).mkpath(QStringLiteral("dev"));
    usbtmc::setRoots(usbRoot + "/sys", usbRoot + "/dev");
  }
  void TearDown() override {
    components::unregisterClass(kFakeServer);
    components::unregisterClass(kBrokenServer);
    qunsetenv("NORVIK_FAKE_GPIB");
    usbtmc::setRoots({}, {});
  }

  sim::Server server;
  std::shared_ptr<sim::Instrument> scope, meter;
  ComPtr<IIOManager> manager;
  QString usbRoot;
  QByteArray bus;
};

TEST_F(GpibTest, FindAsksTheCategoryServersAndKeepsWhatMatches) {
  EXPECT_TRUE(
      addressesOf(manager->find(QStringLiteral("GPIB*"))).isEmpty());  // no server registered yet
  registerFakeServer();
  const std::vector<QUuid> servers = components::classesOfCategory(gpib::kIoServersCategory);
  EXPECT_NE(std::find(servers.begin(), servers.end(), kFakeServer), servers.end());

  const QStringList all{"GPIB0::7::INSTR", "GPIB0::22::INSTR", "GPIB1::22::96::INSTR", "GPIB2,5",
                        "GPIB3"};
  const struct {
    const char *pattern;
    QStringList expected;
  } cases[] = {
      {"GPIB*", all},
      {"gpib*", all},
      {"GPIB0::*", {"GPIB0::7::INSTR", "GPIB0::22::INSTR"}},
      {"GPIB3*", {"GPIB3"}},
      {"GPIB?*INSTR", {"GPIB0::7::INSTR", "GPIB0::22::INSTR", "GPIB1::22::96::INSTR"}},
      {"?*", all},
      {"COM*", {}},
      {"GPIB7*", {}},
      {"GPIBx", {}},
  };
  for (const auto &c : cases) {
    const auto found = manager->find(QString::fromLatin1(c.pattern));
    EXPECT_EQ(addressesOf(found), c.expected) << c.pattern;
    // The entries are sessions not yet opened.
    for (const ComPtr<IIO> &s : found->sessions())
      EXPECT_NE(errorOf([&] { s->output(Variant("*IDN?")); }).description().indexOf("Must connect"),
                -1);
  }
}

TEST_F(GpibTest, OpenHandsOutTheServersSessionForEveryAddressForm) {
  registerFakeServer();
  const struct {
    const char *address;
    const char *maker;
  } cases[] = {
      {"GPIB::7", "QUELVAR"}, {"GPIB0::7::INSTR", "QUELVAR"}, {"gpib0::7", "QUELVAR"},
      {"GPIB0,7", "QUELVAR"}, {"GPIB2,5", "QUELVAR"},         {"GPIB1::22::96::INSTR", "VOLTEK"},
  };
  for (const auto &c : cases) {
    ComPtr<IIO> s = manager->open(QString::fromLatin1(c.address));
    ASSERT_TRUE(s) << c.address;
    EXPECT_EQ(s->address(), QString::fromLatin1(c.address));
    EXPECT_EQ(s->interfaceType(), "GPIB");
    EXPECT_EQ(s->progId(), "NorvikTest.FakeGpib.1");  // the server's own object, not a wrapper
    EXPECT_TRUE(query<IIOGpib>(s));
    Variant reply;
    s->query(Variant("*IDN?"), reply);
    EXPECT_TRUE(reply.toString().startsWith(QString::fromLatin1(c.maker)))
        << c.address << reply.toString().toStdString();
  }
  // A device that is not there: the server's reason, the address and its code.
  const ComError e = errorOf([&] { manager->open(QStringLiteral("GPIB0::9::INSTR")); });
  EXPECT_EQ(e.hr(), HRESULT(0x80040500));
  EXPECT_NE(e.description().indexOf("GPIB0::9::INSTR"), -1) << e.description().toStdString();
  EXPECT_NE(e.description().indexOf("Could not open instrument."), -1)
      << e.description().toStdString();
  // Malformed GPIB addresses never reach a server.
  for (const char *bad : {"GPIB", "GPIB0::31", "GPIB0,7,8,9", "GPIBA::7"})
    EXPECT_EQ(errorOf([&] { manager->open(QString::fromLatin1(bad)); }).hr(), HRESULT(0x800A0005))
        << bad;
}

TEST_F(GpibTest, LibrarySessionTalksThroughTheServer) {
  registerFakeServer();
  // The typed session the add-ins use: text replies and a definite-length block arrive whole.
  std::unique_ptr<Session> viaGpib = Manager::instance().open(u"GPIB0::7::INSTR", 3000);
  EXPECT_EQ(viaGpib->query(u"*IDN?").trimmed(), "QUELVAR,QX-S 3404,QS1234,2.10");
  viaGpib->output(u":WAVeform:POINts 20000");
  viaGpib->output(u":WAVeform:FORMat BYTE");
  viaGpib->output(u":WAVeform:DATA?");
  const QByteArray block = viaGpib->enterBlock();
  std::unique_ptr<Session> direct = Manager::instance().open(
      QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(scope)), 3000);
  direct->output(u":WAVeform:DATA?");
  EXPECT_EQ(block, direct->enterBlock());
  EXPECT_GT(block.size(), 10000);
  // The next reply after the block is read on its own.
  EXPECT_EQ(viaGpib->query(u"*IDN?").trimmed(), "QUELVAR,QX-S 3404,QS1234,2.10");

  // An instrument that stays silent: the server's time-out is the session's time-out error.
  auto silent = instrumentWith("SILENT,NONE,0,0");
  silent->injectFault({.kind = sim::Fault::Kind::Silence, .command = {}, .times = -1});
  qputenv("NORVIK_FAKE_GPIB",
          QStringLiteral("GPIB0::5::INSTR=%1").arg(server.listen(silent)).toLocal8Bit());
  std::unique_ptr<Session> quiet = Manager::instance().open(u"GPIB0::5::INSTR", 300);
  quiet->output(u"*IDN?");
  try {
    quiet->readMessage();
    ADD_FAILURE() << "no time-out";
  } catch (const IoError &e) {
    EXPECT_TRUE(e.isTimeout()) << e.message().toStdString();
  }
  quiet.reset();
  qputenv("NORVIK_FAKE_GPIB", bus);

  // A session that Find listed opens on its address later.
  const auto found = createManager()->find(QStringLiteral("GPIB0::*"));
  ComPtr<IIO> listed = found->sessions().at(1);
  listed->connect();
  Variant reply;
  listed->query(Variant("*IDN?"), reply);
  EXPECT_TRUE(reply.toString().startsWith("VOLTEK,")) << reply.toString().toStdString();
}

TEST_F(GpibTest, AServerThatCannotBeMadeLeavesTheOthers) {
  EXPECT_NE(errorOf([&] { manager->open(QStringLiteral("GPIB0::7::INSTR")); })
                .description()
                .indexOf("no GPIB I/O server is registered"),
            -1);
  registerBrokenServer();
  // Only the broken server: a GPIB search fails with its reason, a search of every bus still
  // lists the serial port.
  const ComError e = errorOf([&] { manager->find(QStringLiteral("GPIB*")); });
  // The failure names the computer whose boards were searched.
  EXPECT_NE(e.description().indexOf(QStringLiteral("Searching the GPIB boards of %1 failed")
                                        .arg(QSysInfo::machineHostName())),
            -1)
      << e.description().toStdString();
  serialports::setDevicePath(21, server.pty(meter));
  EXPECT_EQ(addressesOf(manager->find(QStringLiteral("?*"))), QStringList{"COM21"});
  EXPECT_FALSE(
      errorOf([&] { manager->open(QStringLiteral("GPIB0::7::INSTR")); }).description().isEmpty());

  // Filed after it, a working server serves the bus.
  registerFakeServer();
  EXPECT_EQ(addressesOf(manager->find(QStringLiteral("GPIB0::*"))),
            (QStringList{"GPIB0::7::INSTR", "GPIB0::22::INSTR"}));
  EXPECT_EQ(manager->open(QStringLiteral("GPIB0::7::INSTR"))->address(), "GPIB0::7::INSTR");
}

// Every bus against its fake or simulated resources: GPIB through the category server, serial
// ports through the port table, LAN resources from the user's list, USB through a stand-in
// sysfs tree. Each search returns unopened sessions in the same order every time.
TEST_F(GpibTest, FindOnEveryBus) {
  registerFakeServer();
  serialports::setDevicePath(21, server.pty(meter));
  serialports::setDevicePath(4, server.pty(scope));
  const QString lanKey = QStringLiteral("Quelvar\\QvrIOUtils");
  settings::saveSetting(lanKey, QStringLiteral("LAN Resources"), QStringLiteral("bench b"),
                        QStringLiteral("TCPIP0::10.0.0.9::inst0::INSTR"));
  settings::saveSetting(lanKey, QStringLiteral("LAN Resources"), QStringLiteral("bench a"),
                        QStringLiteral("TCPIP0::scope-a::5025::SOCKET"));
  const QString &root = usbRoot;
  for (const auto &[n, serial] :
       std::vector<std::pair<int, QByteArray>>{{2, "B2\n"}, {0, "A0\n"}}) {
    const QString dir = root + QStringLiteral("/sys/usbtmc%1/device").arg(n);
    QDir().mkpath(dir);
    for (const auto &[file, text] : std::vector<std::pair<QString, QByteArray>>{
             {"idVendor", "1234\n"}, {"idProduct", "5678\n"}, {"serial", serial}}) {
      QFile f(dir + "/" + file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
  }

  const QStringList gpibList{"GPIB0::7::INSTR", "GPIB0::22::INSTR", "GPIB1::22::96::INSTR",
                             "GPIB2,5", "GPIB3"};
  const QStringList comList{"COM4", "COM21"};
  const QStringList lanList{"TCPIP0::scope-a::5025::SOCKET", "TCPIP0::10.0.0.9::inst0::INSTR"};
  const QStringList usbList{"USB0::0x1234::0x5678::A0::INSTR", "USB0::0x1234::0x5678::B2::INSTR"};
  const struct {
    const char *pattern;
    QStringList expected;
  } cases[] = {
      {"GPIB*", gpibList},
      {"COM*", comList},
      {"TCPIP*", lanList},
      {"USB*", usbList},
      {"?*", gpibList + comList + lanList + usbList},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto &c : cases) {
      // By member name, as the discovery control and the add-ins walk it.
      const ComPtr<IDispatch> byName = query<IDispatch>(manager);
      const ComPtr<IDispatch> found = call(byName, u"Find", {Variant(c.pattern)}).toObject();
      QStringList addresses;
      forEach(found,
              [&](const Variant &s) { addresses << get(s.toObject(), u"Address").toString(); });
      EXPECT_EQ(ours(addresses), c.expected) << c.pattern;
    }
  }
}

}  // namespace
