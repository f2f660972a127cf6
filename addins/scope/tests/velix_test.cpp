// The Velix build against its simulated family over a loopback socket: identification, the
// capture with the math function and the point mode, reflected byte samples of any length, the
// screen image with the display inverted around the read, and setups by the learn query.
#include "addins/scope/core/settings_transfer.h"
#include "addins/common/setup_file.h"
#include "addins/scope/dialog/fnvdlg.h"
#include "addins/scope/tests/scope_rig.h"
#include "platform/io/manager.h"

#include <QCheckBox>
#include <QFile>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::scope;
using norvik::test::makeTempDir;
using namespace norvik::scope::test;

namespace {

// The dialog's Velix controls, as the capture reads them.
template <class T>
T *control(ScopeRig &rig, const char *name) {
  return rig.module->dialog().window()->findChild<T *>(QString::fromLatin1(name));
}

QStringList readerCommands(const QString &operand, const QString &points) {
  return {":STOP",
          ":WAVeform:SOURce " + operand,
          ":WAVeform:FORMat BYTE",
          ":WAVeform:POINts " + points,
          ":WAVeform:POINts?",
          ":WAVeform:PREamble?",
          ":WAVeform:YREFerence? " + operand,
          ":WAVeform:DATA?"};
}

TEST(VelixScope, IdentificationHasNoOptionsOrFeatures) {
  ScopeRig rig(velixFamily(), QStringLiteral("velix"));
  rig.instrument->set("opt", "0,0,MSO");
  rig.instrument->clearLog();
  ASSERT_TRUE(rig.connect());
  const CScope &scope = rig.module->scope();
  EXPECT_FALSE(scope.IsMSO());
  EXPECT_FALSE(scope.IsVer3());
  EXPECT_FALSE(scope.IsVer52());
  EXPECT_EQ(scope.ChannelCount(), 4);
  EXPECT_EQ(scope.firmwareMajor(), 1);
  EXPECT_EQ(rig.log(), (QStringList{"*IDN?", "*IDN?", "*IDN?"}));
}

TEST(VelixScope, SilentIdentificationIsAnIncorrectModel) {
  ScopeRig rig(velixFamily(), QStringLiteral("velix"));
  rig.instrument->injectFault({.kind = sim::Fault::Kind::Silence, .command = "*IDN?", .times = 2});
  QString model;
  bool connected = false;
  // Shown whatever showError says; the module session is released.
  EXPECT_FALSE(rig.module->utilities.isConnected(rig.address, false, model, connected));
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Incorrect model.")));
  EXPECT_EQ(rig.module->utilities.session(), nullptr);
}

TEST(VelixScope, CaptureWithTheMathFunction) {
  for (bool newAcq : {false, true}) {
    SCOPED_TRACE(newAcq);
    ScopeRig rig(velixFamily(), QStringLiteral("velix"));
    rig.instrument->set("funcdisp", "1");
    rig.instrument->set("funcop", "SUBTract");
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN3"));
    rig.set(QStringLiteral("MakeNewAcquisition"), newAcq ? "True" : "False");
    control<QCheckBox>(rig, "chkMath")->setChecked(true);
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    ASSERT_FALSE(get(d, u"Cancel").toBool());
    EXPECT_EQ(get(d, u"DataType").toLong(), 0x40);
    EXPECT_EQ(get(d, u"XYDescription").toString(),
              QStringLiteral("sec,Volt,sec,ch1,sec,V V,sec,SUBT-V"));
    QStringList expected{"*IDN?", "*IDN?", "*IDN?", ":STOP"};
    if (newAcq) expected << ":SINGLE";
    // With Math chosen every source is read at 500 points.
    expected << ":WAVeform:POINts:MODE NORMAL"
             << ":CHAN1:DISP?";
    expected << readerCommands(QStringLiteral(" Channel1"), QStringLiteral("500"));
    expected << ":CHAN3:DISP?"
             << ":MATH:DISP?";
    expected << readerCommands(QStringLiteral(" MATH"), QStringLiteral("500"));
    expected << ":FUNCtion:OPERation?";
    EXPECT_EQ(rig.log(), expected);
    std::vector<uint32_t> sleeps{300, 500, 500, 500, 500, 500};
    EXPECT_EQ(rig.ui.sleeps, sleeps);

    const Variant p = get(d, u"Preamble");
    ASSERT_EQ(p.array().ubound(), 21);
    EXPECT_EQ(p.array().get(10).toDouble(), 1);
    EXPECT_EQ(p.array().get(21).toDouble(), 5);
    EXPECT_EQ(p.array().get(2).toDouble(), 500);
    // The instrument's reflected bytes come back about their reference as 16-bit samples.
    const Variant y = get(d, u"YData");
    ASSERT_EQ(typeName(y), QStringLiteral("Integer()"));
    ASSERT_EQ(y.array().count(), 1000);
    for (int i : {0, 125, 499}) {
      EXPECT_EQ(y.array().get(i).toLong(), simSample(*rig.instrument, "CHAN1", i, false));
      EXPECT_EQ(y.array().get(500 + i).toLong(), simSample(*rig.instrument, "FUNC", i, false));
    }
  }
}

TEST(VelixScope, RawPointsWithoutMathAndLongBlocks) {
  ScopeRig rig(velixFamily(), QStringLiteral("velix"));
  rig.instrument->set("funcdisp", "1");
  rig.instrument->set("maxpoints", "60000");
  rig.set(QStringLiteral("Number Points"), QStringLiteral("50k"));
  control<QRadioButton>(rig, "optRawData")->setChecked(true);
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  ASSERT_FALSE(get(d, u"Cancel").toBool());
  const QStringList log = rig.log();
  EXPECT_TRUE(log.contains(QStringLiteral(":WAVeform:POINts:MODE RAW")));
  const QStringList expected = QStringList{":CHAN1:DISP?"} +
                               readerCommands(QStringLiteral(" Channel1"), QStringLiteral("50000"));
  EXPECT_EQ(log.mid(log.indexOf(QStringLiteral(":CHAN1:DISP?"))), expected);
  // More samples than a 16-bit counter reaches, each reflected.
  const Variant yData = get(d, u"YData");
  const SafeArray &y = yData.array();
  ASSERT_EQ(y.count(), 50000);
  for (int i : {0, 32767, 32768, 49999})
    EXPECT_EQ(y.get(i).toLong(), simSample(*rig.instrument, "CHAN1", i, false)) << i;
}

// Each byte is reflected about the instrument's Y reference (2 x reference - byte) into a 16-bit
// sample and the y origin is negated; a reflected value beyond 16 bits fails the source with
// message 202. Channel 1 is a constant level, so the byte the instrument sends is known.
TEST(VelixScope, SamplesReflectedAboutTheYReference) {
  struct Case {
    const char *yref, *offset;
    long sample;  // 0: the read fails
  } cases[] = {
      {"100", "1.68", 170},  // byte 170 sent as 30, reflected back to 170
      {"300", "10", 345},    // 255 sent, 2 x 300 - 255: beyond a byte
      {"20000", "10", 0},    // 2 x 20000 - 255: beyond 16 bits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.yref);
    ScopeRig rig(velixFamily(), QStringLiteral("velix"));
    rig.instrument->set("chan1amp", "0");
    rig.instrument->set("chan1offs", c.offset);
    rig.instrument->set("yref", c.yref);
    rig.instrument->set("yorigin", "0.5");
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    EXPECT_FALSE(get(d, u"Cancel").toBool());
    if (!c.sample) {
      ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
      EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(
          QStringLiteral("Error retreiving scope data.\r\n\r\n")));
      EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.contains(QStringLiteral("CHAN1 was not captured")))
          << qPrintable(rig.ui.messageBoxes[0].prompt);
      EXPECT_EQ(get(d, u"DataType").toLong(), 0);
      continue;
    }
    EXPECT_TRUE(rig.ui.messageBoxes.empty());
    EXPECT_EQ(get(d, u"Preamble").array().get(8).toDouble(), -0.5);
    const Variant y = get(d, u"YData");
    ASSERT_EQ(typeName(y), QStringLiteral("Integer()"));
    ASSERT_EQ(y.array().count(), 1000);
    for (int i : {0, 999}) EXPECT_EQ(y.array().get(i).toLong(), c.sample);
  }
}

// The reflected blocks join as they came: a block that fails leaves no trace, and one shorter
// than its preamble declares carries its own count, by which the host cuts the samples.
TEST(VelixScope, BlocksJoinAsTheyCame) {
  {
    ScopeRig rig(velixFamily(), QStringLiteral("velix"));
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2,CHAN3"));
    rig.instrument->set("chan3disp", "1");
    rig.instrument->injectFault({.kind = sim::Fault::Kind::Garbage, .command = "WAVeform:DATA?"});
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_EQ(get(d, u"XYDescription").toString(),
              QStringLiteral("sec,Volt,sec,ch2,sec,Volt,sec,ch3"));
    const Variant yData = get(d, u"YData");
    const SafeArray &y = yData.array();
    ASSERT_EQ(y.count(), 2000);
    for (int i : {0, 777, 999}) {
      EXPECT_EQ(y.get(i).toLong(), simSample(*rig.instrument, "CHAN2", i, false)) << i;
      EXPECT_EQ(y.get(1000 + i).toLong(), simSample(*rig.instrument, "CHAN3", i, false)) << i;
    }
  }
  // Channel n sends bytes of 100 + n; channel 1 sends only 600 of the 1000 its preamble
  // declares.
  auto profile = std::make_shared<sim::Profile>(*sim::scopeFamilyProfile(QStringLiteral("velix")));
  profile->onFirst("WAVeform:DATA?", [](sim::Instrument &in, const sim::Command &) {
    const int n = in.value("source").right(1).toInt();
    return std::optional(sim::Reply::block(QByteArray(n == 1 ? 600 : 1000, char(100 + n))));
  });
  ScopeRig rig(velixFamily(), profile);
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
  const Variant preamble = get(d, u"Preamble");
  ASSERT_EQ(preamble.array().ubound(), 21);
  EXPECT_EQ(preamble.array().get(2).toDouble(), 600);
  EXPECT_EQ(preamble.array().get(13).toDouble(), 1000);
  const Variant yData = get(d, u"YData");
  const SafeArray &y = yData.array();
  ASSERT_EQ(y.count(), 1600);
  for (int i : {0, 599}) EXPECT_EQ(y.get(i).toLong(), 2 * 128 - 101) << i;
  for (int i : {600, 1599}) EXPECT_EQ(y.get(i).toLong(), 2 * 128 - 102) << i;
}

TEST(VelixScope, NumberPointsTexts) {
  ScopeRig rig(velixFamily(), QStringLiteral("velix"));
  ComPtr<IDispatch> d(rig.addin);
  const std::pair<const char *, const char *> cases[] = {
      {"100", " 100"}, {"300", " 300"}, {"600", " 600"}, {"1000", " 1000"}, {"max", " MAX"}};
  for (const auto &[in, stored] : cases) {
    put(d, u"numberPoints", Variant(QString::fromLatin1(in)));
    EXPECT_EQ(get(d, u"numberPoints").toString(), QLatin1String(stored)) << in;
  }
}

TEST(VelixScope, ScreenImageInvertsTheDisplayAroundTheRead) {
  for (bool invert : {true, false}) {
    SCOPED_TRACE(invert);
    ScopeRig rig(velixFamily(), QStringLiteral("velix"));
    ASSERT_TRUE(rig.connect());
    rig.instrument->clearLog();
    QString path;
    bool error = false;
    rig.module->scope().GetBitMap(path, error, true, invert);
    EXPECT_FALSE(error);
    rig.module->scope().session()->query(u"*OPC?");
    const QStringList expected = invert ? QStringList{":DISPlay:SCReen INVerted", ":DISPlay:DATA?",
                                                      ":DISPlay:SCReen NORMal", "*OPC?"}
                                        : QStringList{":DISPlay:DATA?", "*OPC?"};
    EXPECT_EQ(rig.log(), expected);
    EXPECT_EQ(rig.instrument->get("screen"), "NORMAL");
    const std::vector<uint32_t> sleeps =
        invert ? std::vector<uint32_t>{100, 100} : std::vector<uint32_t>{100};
    EXPECT_EQ(rig.ui.sleeps, sleeps);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), rig.instrument->cache()["bmp"]);
    f.remove();
  }
}

TEST(VelixScope, SetupsByTheLearnQuery) {
  ScopeRig rig(velixFamily(), QStringLiteral("velix"));
  ASSERT_TRUE(rig.connect());
  io::Session &s = *rig.module->utilities.session();
  const int16_t terminator = s.readTerminator();
  const QByteArray learn = rig.instrument->get("learn");
  ASSERT_TRUE(learn.contains('\n'));
  const QString path = makeTempDir(QStringLiteral("learn")) + QStringLiteral("/v.scp");
  rig.instrument->clearLog();
  modSettings::getSettingsFromScope(*rig.module, path);
  EXPECT_EQ(rig.log(), (QStringList{"*idn?", "*LRN?"}));
  // The whole reply but its closing line feed, line feeds inside included.
  CSetupFile f;
  f.readFrom(path);
  EXPECT_EQ(f.LearnString, learn);
  EXPECT_EQ(f.Model, QStringLiteral("VX1604"));
  EXPECT_EQ(s.timeout(), 10000);
  EXPECT_EQ(s.readTerminator(), terminator);

  // Sent back as it is, without a prefix: the instrument runs it as its setup command.
  rig.instrument->clearLog();
  modSettings::sendSettingsToScope(*rig.module, path);
  s.query(u"*OPC?");
  EXPECT_EQ(rig.instrument->log().value(0), learn);
  EXPECT_EQ(rig.instrument->get("setup"), learn.mid(learn.indexOf('#')));
}

// The learn reply paused for 5 s in its middle, within the read's 10 s time-out, on a socket
// and on a serial line: the whole setup is saved.
class VelixLearnPause : public ::testing::TestWithParam<bool> {};

TEST_P(VelixLearnPause, IsWaitedThroughAndTheSetupSavedWhole) {
  ScopeRig rig(velixFamily(), QStringLiteral("velix"));
  if (GetParam()) {
    io::serialports::setDevicePath(41, rig.server.pty(rig.instrument));
    rig.address = QStringLiteral("COM41::BAUD=57600");
    rig.set(velixFamily().menuName, rig.address);
  }
  ASSERT_TRUE(rig.connect());
  const QByteArray learn = rig.instrument->get("learn");
  rig.instrument->injectFault({sim::Fault::Kind::Pause, "*LRN?", 1, 5000, 0});
  const QString path = makeTempDir(QStringLiteral("learnpause")) + QStringLiteral("/v.scp");
  modSettings::getSettingsFromScope(*rig.module, path);
  CSetupFile f;
  f.readFrom(path);
  EXPECT_EQ(f.LearnString, learn);
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, VelixLearnPause, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "SerialLine" : "Socket");
                         });

}  // namespace
