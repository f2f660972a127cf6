// USB instruments found through a stand-in sysfs tree in a temporary folder; the device node
// is a pseudo-terminal served by the simulated oscilloscope.
#include "platform/io/io_error.h"
#include "platform/io/tests/io_errors.h"
#include "platform/io/manager.h"
#include "platform/io/usbtmc/usbtmc_transport.h"
#include "testing/main/test_env.h"
#include "testing/sim/server.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::io;

using norvik::test::writeFile;

namespace {

// Runs the USB transport through Manager against a temporary folder instead of real hardware.
// SetUp writes attribute folders for four nodes and points the transport's roots at them; only
// usbtmc3 also gets a device node, a link to the simulator's pseudo-terminal. The roots are shared
// by the whole process, so TearDown has to restore them or later cases would search this case's
// folder.
class UsbtmcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = norvik::test::makeTempDir(QStringLiteral("usbtmc"));
    QDir(root).mkpath(QStringLiteral("sys"));
    QDir(root).mkpath(QStringLiteral("dev"));
    // Nodes are added as 3, 1, 2, 4, so a listing by node number cannot come from the order of
    // creation.
    addDevice(3, "1234\n", "0678\n", "QS123\n");
    addDevice(1, "4321\n", "0001\n", "SER-9\n");
    addDevice(2, "zz\n", "0001\n", "X\n");       // unreadable vendor: left out
    addDevice(4, "4321\n", "0001\n", "A::B\n");  // a serial no address can carry: left out
    QDir(root + "/sys").mkpath(QStringLiteral("notusbtmc/device"));
    usbtmc::setRoots(root + "/sys", root + "/dev");
    QFile::link(server.pty(instrument), root + "/dev/usbtmc3");
  }
  void TearDown() override { usbtmc::setRoots({}, {}); }
  // The attributes go straight into "device", not its parent, so devices() finds no idVendor in
  // "device/.." and takes its fallback.
  void addDevice(int n, const QByteArray &vid, const QByteArray &pid, const QByteArray &serial) {
    const QString dir = root + QStringLiteral("/sys/usbtmc%1/device").arg(n);
    QDir().mkpath(dir);
    writeFile(dir + "/idVendor", vid);
    writeFile(dir + "/idProduct", pid);
    writeFile(dir + "/serial", serial);
  }
  QString root;
  std::shared_ptr<sim::Instrument> instrument =
      std::make_shared<sim::Instrument>(sim::profile("scope"));
  sim::Server server;
};

TEST_F(UsbtmcTest, FindListsDevicesByNodeNumber) {
  EXPECT_EQ(Manager::instance().find(u"USB*"), (QStringList{"USB0::0x4321::0x0001::SER-9::INSTR",
                                                            "USB0::0x1234::0x0678::QS123::INSTR"}));
  EXPECT_EQ(Manager::instance().find(u"USB?*0x1234*"),
            (QStringList{"USB0::0x1234::0x0678::QS123::INSTR"}));
}

TEST_F(UsbtmcTest, OpensTheMatchingDevice) {
  // The second form parses to the same numbers: "0X678" and "0x0678" are both 0x678. The session
  // still reports the address as it was given.
  for (const QString &address : {QStringLiteral("USB0::0x1234::0x0678::QS123::INSTR"),
                                 QStringLiteral("usb::0x1234::0X678::QS123")}) {
    auto s = Manager::instance().open(address, 1000);
    EXPECT_EQ(s->address(), address);
    EXPECT_EQ(s->query(u"*IDN?"), "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");
    s->output(u":WAV:FORM BYTE;:WAV:POIN 3000;:WAV:DATA?");
    EXPECT_EQ(s->enterBlock().size(), 3000);
  }
  EXPECT_TRUE(openFailure("USB0::0x1234::0x0678::OTHER::INSTR").contains("no such USB instrument"));
  EXPECT_TRUE(
      openFailure("USB0::0x4321::0x0001::SER-9::INSTR").contains("Cannot open"));  // no device node
  // The vendor text is refused before the device list is read, so this result does not depend on
  // the tree.
  EXPECT_TRUE(openFailure("USB0::vendor::0x0678::QS123::INSTR").contains("hexadecimal"));
}

}  // namespace
