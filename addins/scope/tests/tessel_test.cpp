// The Tessel-Series builds (Dravo; Marsk and Pellin) against their simulated families over a
// loopback socket: identification flags and commands, the screen image by the save-image
// commands, a capture's exact command sequence, and the larger setup buffer.
#include "addins/scope/core/settings_transfer.h"
#include "addins/common/setup_file.h"
#include "addins/scope/tests/scope_rig.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::scope;
using norvik::test::makeTempDir;
using namespace norvik::scope::test;

namespace {

// Runs the Dravo and Marsk/Pellin builds against simulated instruments through ScopeRig and
// compares the logged commands, in order, with what each operation should send. Instrument values
// and stored settings are put in place first, then the rig connects or captures, and the log,
// results and files are checked. Tests that look at one operation clear the log just before it;
// the capture test keeps the identification traffic in its expected list. The last test also runs
// the Fenwy build, as the contrast with a smaller setup buffer.
TEST(TesselScope, IdentificationSetsTheSeriesFlagsWithoutFeatureQueries) {
  struct Case {
    const Family &f;
    const char *sim, *idn;
    bool pellin;
  } cases[] = {
      {pellinFamily(), "pellin", nullptr, true},
      {pellinFamily(), "marsk", nullptr, false},
      // The marker in any letter case; a firmware that could never have the features.
      {pellinFamily(), "pellin", "QUELVAR,px9012,SIM0P002,1.00.0001", true},
      {dravoFamily(), "dravo", nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sim) + (c.idn ? c.idn : ""));
    ScopeRig rig(c.f, QString::fromLatin1(c.sim));
    // The identity has to be replaced before connecting, because the flags are derived from the
    // reply read then.
    if (c.idn) rig.instrument->set("idn", c.idn);
    rig.instrument->clearLog();
    ASSERT_TRUE(rig.connect());
    const CScope &scope = rig.module->scope();
    EXPECT_EQ(scope.IsPellinSerie(), c.pellin);
    // These hold even for the row with firmware 1.00.0001, so they do not follow from the firmware
    // number.
    EXPECT_TRUE(scope.IsVer3());
    EXPECT_TRUE(scope.IsVer52());
    EXPECT_TRUE(scope.IsMSO());
    // Comparing the whole log also proves that no feature query was sent.
    EXPECT_EQ(rig.log(), (QStringList{"*IDN?", "*OPT?", "*IDN?", "*IDN?"}));
  }
}

TEST(TesselScope, ReconnectingToAMarskInstrumentClearsTheSeriesFlag) {
  ScopeRig rig(pellinFamily(), QStringLiteral("pellin"));
  auto marsk = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("marsk")));
  // The second instrument listens on a port of its own on the same server, so both addresses stay
  // reachable.
  const QString marskAddress =
      QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(rig.server.listen(marsk));
  CScope &scope = rig.module->scope();
  ASSERT_TRUE(scope.Connect(rig.address));
  EXPECT_TRUE(scope.IsPellinSerie());
  // The same CScope object is connected again, so a flag that was only ever set and not cleared
  // would still be true here.
  ASSERT_TRUE(scope.Connect(marskAddress));
  EXPECT_FALSE(scope.IsPellinSerie());
  EXPECT_EQ(scope.model(), QStringLiteral("MK4504"));
}

// A PNG setting is switched to BMP before the transfer, while BMP8 is kept and named in the data
// query. The invert choice becomes INKSaver 1 or 0, and the gray choice becomes GRAY or COLor.
TEST(TesselScope, ScreenImageBySaveImageCommandsWhateverTheFirmware) {
  struct Case {
    bool gray, invert;
    const char *format;  // the instrument's picture format before
    QStringList commands;
    const char *image;  // the simulator's picture that must arrive
  } cases[] = {
      {true,
       true,
       "PNG",
       {":SAVE:IMAGE:FORMat?", ":SAVE:IMAGE:FORMat BMP", ":HARDcopy:INKSaver 1",
        ":DISPlay:DATA? BMP, GRAY"},
       "bmp"},
      {false,
       false,
       "BMP8",
       {":SAVE:IMAGE:FORMat?", ":HARDcopy:INKSaver 0", ":DISPlay:DATA? BMP8, COLor"},
       "bmp8"},
  };
  for (const Family *f : {&dravoFamily(), &pellinFamily()}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(f->deliverable.toStdString() + c.format);
      ScopeRig rig(*f, f == &dravoFamily() ? QStringLiteral("dravo") : QStringLiteral("marsk"));
      rig.instrument->set("imgformat", c.format);
      ASSERT_TRUE(rig.connect());
      CScope &scope = rig.module->scope();
      // The test only shows independence from the firmware if the simulated version is an old one,
      // so this is checked first.
      ASSERT_LT(scope.firmwareMajor(), 5);
      rig.instrument->clearLog();
      QString path;
      bool error = false;
      scope.GetBitMap(path, error, c.gray, c.invert);
      EXPECT_FALSE(error);
      EXPECT_EQ(rig.log(), c.commands);
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
      EXPECT_EQ(file.readAll(), rig.instrument->cache()[c.image]);
      // GetBitMap leaves the picture file on disk, and removing it is up to the caller.
      file.remove();
      // The session must be left with line feed (10) as its terminator after the binary transfer.
      EXPECT_EQ(scope.session()->readTerminator(), 10);
    }
  }
}

TEST(TesselScope, CaptureCommandSequenceOfEachBuild) {
  struct Case {
    const Family &f;
    const char *sim, *model;
  } cases[] = {{dravoFamily(), "dravo", "DV6504"}, {pellinFamily(), "pellin", "PX9504"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sim);
    ScopeRig rig(c.f, QString::fromLatin1(c.sim));
    // The capture asks whether each chosen source is displayed, so pod 2 is switched on
    // beforehand.
    rig.instrument->set("pod2disp", "1");
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,POD2"));
    rig.set(QStringLiteral("Screen"), QStringLiteral("1"));
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    ASSERT_FALSE(get(d, u"Cancel").toBool());
    EXPECT_EQ(get(d, u"ModifiedMenuName").toString(), QLatin1String(c.model));
    EXPECT_EQ(get(d, u"DataType").toLong(), 0x40 | 0x20);
    // Each source contributes four fields ending in its label: channel 1 in volts, then pod 2 in
    // bytes.
    EXPECT_EQ(get(d, u"XYDescription").toString(),
              QStringLiteral("sec,Volt,sec,ch1,sec,byte,sec,Pod2"));
    QStringList expected{"*IDN?", "*OPT?", "*IDN?", "*IDN?", ":STOP", ":CHAN1:DISP?"};
    // The operands carry a leading space on top of the one in transferCommands, so the command
    // reads ":WAVeform:SOURce  Channel1" with two spaces. The channel is read as signed words, the
    // pod below as bytes without an UNSigned command.
    expected << transferCommands(QStringLiteral(" Channel1"), true, false, true,
                                 QStringLiteral(" 1000"));
    expected << QStringLiteral(":POD2:DISP?");
    expected << transferCommands(QStringLiteral(" POD2"), false, true, true,
                                 QStringLiteral(" 1000"));
    // The stored defaults: gray scale and inverted colours.
    expected << ":SAVE:IMAGE:FORMat?"
             << ":HARDcopy:INKSaver 1"
             << ":DISPlay:DATA? BMP, GRAY";
    // The comparison is exact, so an extra command at the end, such as :RUN, would fail it too.
    EXPECT_EQ(rig.log(), expected);
    const Variant yData = get(d, u"YData");
    const SafeArray &y = yData.array();
    // Both sources lie back to back in one array of 1000 points each: channel 1 from index 0, pod
    // 2 from 1000. Point 998 of the pod is therefore element 1998.
    ASSERT_EQ(y.count(), 2000);
    for (int i : {0, 99, 998}) {
      EXPECT_EQ(y.get(i).toLong(), simSample(*rig.instrument, "CHAN1", i, true));
      EXPECT_EQ(y.get(1000 + i).toLong(), simSample(*rig.instrument, "POD2", i, false));
    }
    QFile::remove(get(d, u"BMPfilePath").toString());
  }
}

TEST(TesselScope, SetupsUpToTheLargerBuffer) {
  const QByteArray setup(120000, 'T');
  for (const Family *f : {&dravoFamily(), &pellinFamily(), &fenwyFamily()}) {
    SCOPED_TRACE(f->deliverable.toStdString());
    const bool tessel = f != &fenwyFamily();
    // The Marsk simulator serves both Tessel builds; for the Dravo build its identity is replaced
    // below, before the connection.
    ScopeRig rig(*f, tessel ? QStringLiteral("marsk") : QStringLiteral("fenwy"));
    if (f == &dravoFamily()) rig.instrument->set("idn", "QUELVAR,DV6514,SIM0D003,2.10.0004");
    ASSERT_TRUE(rig.connect());
    rig.instrument->set("setup", setup);
    const QString path = makeTempDir(QStringLiteral("setup")) + QStringLiteral("/big.scp");
    modSettings::getSettingsFromScope(*rig.module, path);
    if (!tessel) {
      // The other builds' buffer holds 50000 bytes.
      EXPECT_FALSE(QFile::exists(path));
      // The failed save is reported in exactly one message box and leaves no file behind.
      ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
      continue;
    }
    EXPECT_TRUE(rig.ui.messageBoxes.empty());
    CSetupFile file;
    file.readFrom(path);
    // The block header is stored with the data: "#6120000" announces a six-digit count, 120000, so
    // the learn string is 120008 bytes long.
    EXPECT_EQ(file.LearnString, QByteArray("#6120000") + setup);
    // Without this change the final comparison could pass even if nothing had been sent back.
    rig.instrument->set("setup", "changed");
    modSettings::sendSettingsToScope(*rig.module, path);
    // Waiting for this reply ensures the instrument has taken in the setup before the test reads
    // its value.
    rig.module->utilities.session()->query(u"*OPC?");
    EXPECT_EQ(rig.instrument->get("setup"), QByteArray("#6120000") + setup);
  }
}

}  // namespace
