// norvik-ioconfig as a user runs it: the program in its own process, against a simulated
// instrument on loopback, with the settings of this test's private configuration folder.
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "testing/sim/server.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace norvik;

// The program under test and the settings calls in this process both work on this key. Its
// sections used here are LAN Resources, LAN Search and Serial Ports.
const QString kKey = QStringLiteral("Quelvar\\QvrIOUtils");

// The code stays -1 unless the program ran to a normal end, so a failed start, a hang or a crash
// matches none of the exit codes expected below.
struct Outcome {
  int code = -1;
  QString out, err;
};

Outcome ioconfig(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(NORVIK_IOCONFIG_PROGRAM), args);
  Outcome r;
  // False after 30 seconds, and also when the program could not be started. The second wait lets
  // the killed process end before QProcess is destroyed.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // After a crash exitCode() has no meaning, so the crash is reported as -1.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The steps build on each other: the entry added first is tested, replaced, listed and removed, so
// a failed command stops the test through ASSERT.
TEST(NorvikIoconfig, AddsTestsListsAndRemovesALanInstrument) {
  sim::LoopbackInstrument scope;
  const QString address = scope.address();

  Outcome r = ioconfig({QStringLiteral("add"), QStringLiteral("bench scope"), address});
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_EQ(
      settings::getSetting(kKey, QStringLiteral("LAN Resources"), QStringLiteral("bench scope")),
      address);
  // Find Instrument's search lists it now.
  EXPECT_TRUE(io::Manager::instance().find(u"TCPIP*").contains(address));

  r = ioconfig({QStringLiteral("test"), QStringLiteral("bench scope")});
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  // value(0) gives an empty array when nothing was received, so a silent program fails the
  // comparison instead of indexing past the end.
  const QByteArray idn = scope.instrument->log().value(0);
  EXPECT_EQ(idn, "*IDN?");
  EXPECT_TRUE(r.out.startsWith(address + QStringLiteral(": "))) << qPrintable(r.out);
  // Two characters of the allowance are the ": " after the address, so the reply itself must have
  // at least three.
  EXPECT_GT(r.out.trimmed().size(), address.size() + 4) << qPrintable(r.out);

  // A name given again replaces the address; list shows the entry and the search state.
  const QString vxi = QStringLiteral("TCPIP0::10.1.2.3::inst0::INSTR");
  // The new spelling differs from "bench scope" only in case, so this also checks that names are
  // matched without regard to case.
  ASSERT_EQ(ioconfig({QStringLiteral("add"), QStringLiteral("Bench Scope"), vxi}).code, 0);
  ASSERT_EQ(ioconfig({QStringLiteral("broadcast"), QStringLiteral("on")}).code, 0);
  r = ioconfig({QStringLiteral("list")});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Bench Scope\t") + vxi)) << qPrintable(r.out);
  EXPECT_FALSE(r.out.contains(address)) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Broadcast search: on"))) << qPrintable(r.out);
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("LAN Search"), QStringLiteral("Broadcast")),
            QStringLiteral("1"));
  ASSERT_EQ(ioconfig({QStringLiteral("broadcast"), QStringLiteral("off")}).code, 0);
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("LAN Search"), QStringLiteral("Broadcast")),
            QStringLiteral("0"));

  // The entry is now spelled "Bench Scope", so the lower-case name has to find it for removal too.
  r = ioconfig({QStringLiteral("remove"), QStringLiteral("bench scope")});
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(settings::getAllSettings(kKey, QStringLiteral("LAN Resources")).empty());
  // With the entry gone, the same command is still well formed but fails, hence 1 and not 2.
  EXPECT_EQ(ioconfig({QStringLiteral("remove"), QStringLiteral("bench scope")}).code, 1);
}

// The port is added as "com12" but tested, listed and removed as "COM12", so the program has to
// bring the name to one form.
TEST(NorvikIoconfig, MapsSerialPortsToDevices) {
  sim::Server server;
  auto instrument = std::make_shared<sim::Instrument>(sim::profile(QStringLiteral("scope")));
  const QString pty = server.pty(instrument);
  Outcome r = ioconfig({QStringLiteral("add"), QStringLiteral("com12"), pty});
  ASSERT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_EQ(io::serialports::devicePath(12), pty);
  r = ioconfig({QStringLiteral("test"), QStringLiteral("COM12")});
  EXPECT_EQ(r.code, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("COM12: "))) << qPrintable(r.out);
  r = ioconfig({QStringLiteral("list")});
  EXPECT_TRUE(r.out.contains(QStringLiteral("COM12\t") + pty)) << qPrintable(r.out);
  ASSERT_EQ(ioconfig({QStringLiteral("remove"), QStringLiteral("COM12")}).code, 0);
  // Without a mapping the port falls back to the default device, whose number is one lower: COM12
  // gives ttyS11.
  EXPECT_EQ(io::serialports::devicePath(12), QStringLiteral("/dev/ttyS11"));
}

TEST(NorvikIoconfig, RefusesBadInputWithAClearError) {
  struct Case {
    QStringList args;
    int code;
    const char *says;
  };
  // Code 2 stands for a command refused as it was given, 1 for an acceptable one that could not be
  // carried out, such as a connection that fails or a port that has no mapping.
  const Case cases[] = {
      {{}, 2, "Usage"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"add", "scope"}, 2, "add takes a name and an address"},
      {{"add", "scope", "not an address"}, 2, "is no address"},
      {{"add", "scope", "GPIB0::7::INSTR"}, 2, "is no LAN address"},
      {{"add", " padded", "TCPIP0::h::5025::SOCKET"}, 2, "is no usable name"},
      {{"add", "COM3", "/etc/passwd"}, 2, "is no device path under /dev"},
      {{"add", "COM3", "/dev/../etc/passwd"}, 2, "is no device path under /dev"},
      {{"add", "COM999", "/dev/ttyUSB0"}, 2, "COM1 to COM256"},
      {{"broadcast", "maybe"}, 2, "on or off"},
      {{"test", "nothing-listed"}, 2, "neither a listed name nor an address"},
      {{"test", "TCPIP0::127.0.0.1::1::SOCKET", "--timeout", "500"}, 1, "TCPIP0::127.0.0.1::1"},
      {{"test", "x", "--timeout", "soon"}, 2, "--timeout takes milliseconds"},
      {{"remove", "COM5"}, 1, "COM5 is not mapped"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Outcome r = ioconfig(c.args);
    EXPECT_EQ(r.code, c.code) << qPrintable(r.out + r.err);
    // Only standard error is searched, so even the usage text for an empty command line has to
    // appear there.
    EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << qPrintable(r.err);
  }
  // Nothing was stored by any of them.
  EXPECT_TRUE(settings::getAllSettings(kKey, QStringLiteral("LAN Resources")).empty());
  // The tests above remove what they add, so an entry found here would come from one of the
  // refused commands.
  EXPECT_TRUE(settings::getAllSettings(kKey, QStringLiteral("Serial Ports")).empty());
}

}  // namespace
