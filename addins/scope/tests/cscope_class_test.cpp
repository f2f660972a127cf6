// The builds' public scope session class: registered by each module, created by ProgID
// "<deliverable>.CScope" and called by member name against the simulated family over loopback.
#include "platform/automation/dispatch.h"
#include "platform/automation/tests/error_number.h"
#include "platform/components/components.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/instrument.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace norvik;

using norvik::test::errorNumber;

namespace {

using norvik::test::createAddIn;

// Takes each build's class through a whole life: created, used before Connect, connected, used and
// disconnected. Member numbers are checked as well as names, because a caller may keep a number
// and call by it; a member moved to another number would then be mistaken for its neighbour.
TEST(ScopeClass, EachBuildCreatesItByProgIdAndAnswersByName) {
  struct Case {
    const char *deliverable, *sim;
    bool ver3;
    // The numbers differ between builds: Lumar has IsVer52 and IsVer3 the other way round, and
    // Pellin's additional members push later ones up by one.
    int32_t ver52Id, ver3Id, loadMaskId;
    int32_t pellinId;  // IsPellinSerie; 0 where the build has none
  } cases[] = {{"qvrNVFenwy", "fenwy", true, 0x68030001, 0x68030002, 0x60030017, 0},
               {"qvrNVLumar", "lumar", true, 0x68030002, 0x68030001, 0x60030017, 0},
               {"qvrNVKesta", "kesta", false, 0x68030001, 0x68030002, 0x60030017, 0},
               // The Tessel series: waveform features whatever the firmware (2.10 and 3.05).
               {"qvrNVDravo", "dravo", true, 0x68030001, 0x68030002, 0x60030017, 0},
               {"qvrNVPellin", "pellin", true, 0x68030001, 0x68030002, 0x60030018, 0x68030003},
               // Velix: no options or features; IsMathDisp after IsChanDisp.
               {"qvrNVVelix", "velix", false, 0x68030001, 0x68030002, 0x60030018, 0}};
  // One scripted interface serves all builds. The check at the end of each round that no message
  // box was shown therefore covers the earlier rounds too.
  norvik::test::ScopedScriptedUi ui;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deliverable);
    sim::LoopbackInstrument sim{QString::fromLatin1(c.sim)};
    const ComPtr<IDispatch> scope =
        createAddIn(QString::fromLatin1(c.deliverable), QStringLiteral("CScope"));
    ASSERT_TRUE(scope);
    EXPECT_EQ(typeName(Variant(scope)), QStringLiteral("CScope"));
    // The name is written in lower case on purpose: member lookup must ignore case.
    EXPECT_EQ(scope->dispIdOfName(u"isver52"), c.ver52Id);
    EXPECT_EQ(scope->dispIdOfName(u"IsVer3"), c.ver3Id);
    EXPECT_EQ(scope->dispIdOfName(u"LoadMask"), c.loadMaskId);
    const bool velix = QByteArrayView(c.sim) == "velix";
    EXPECT_EQ(scope->dispIdOfName(u"Output"), c.pellinId ? 0x60030006 : 0x60030005);
    if (velix) {
      EXPECT_EQ(scope->dispIdOfName(u"IsMathDisp"), 0x6003000B);
      EXPECT_EQ(scope->dispIdOfName(u"IsAnyOneDisp"), 0x6003000C);
      EXPECT_EQ(scope->dispIdOfName(u"Connect"), 0x60030011);
    } else {
      EXPECT_FALSE(scope->dispIdOfName(u"IsMathDisp"));
    }
    // IsPellinSerie takes the number that IsMSO has in the other builds, so IsMSO moves up to the
    // next one.
    EXPECT_EQ(scope->dispIdOfName(u"IsMSO"), c.pellinId ? 0x68030004 : 0x68030003);
    if (c.pellinId)
      EXPECT_EQ(scope->dispIdOfName(u"IsPellinSerie"), c.pellinId);
    else
      EXPECT_FALSE(scope->dispIdOfName(u"IsPellinSerie"));

    // Before Connect there is no session: the queries answer false, the commands do nothing.
    EXPECT_FALSE(call(scope, u"IsChanDisp", {Variant(QStringLiteral("CHAN1"))}).toBool());
    call(scope, u"StopRunning");
    // The calls above must not have reached the instrument, not even with an identification query.
    EXPECT_TRUE(sim.instrument->log().isEmpty());

    EXPECT_TRUE(call(scope, u"Connect", {Variant(sim.address())}).toBool());
    EXPECT_EQ(get(scope, u"ChannelCount").toLong(), 4);
    EXPECT_EQ(get(scope, u"IsMSO").toBool(), !velix);
    EXPECT_EQ(get(scope, u"IsVer3").toBool(), c.ver3);
    if (c.pellinId) {
      EXPECT_TRUE(get(scope, u"IsPellinSerie").toBool());
    }
    // Calls the property by number without arguments. C++ has no arrays of length zero, so a span
    // of length 0 is laid over a one-element array.
    Variant none[1];
    EXPECT_EQ(
        scope->invokeId(c.ver3Id, InvokeKind::PropertyGet, std::span<Variant>(none, 0)).toBool(),
        c.ver3);

    // The change is checked twice, through the class's own query and in the simulator's state, so
    // a class that merely remembered the value would not pass.
    call(scope, u"ChanDisp", {Variant(int16_t(3)), Variant(true)});
    EXPECT_TRUE(call(scope, u"IsChanDisp", {Variant(QStringLiteral("CHAN3"))}).toBool());
    EXPECT_EQ(sim.instrument->get("chan3disp"), QByteArray("1"));
    call(scope, u"StopRunning");
    EXPECT_FALSE(call(scope, u"IsRunning").toBool());
    call(scope, u"SetRun");
    EXPECT_TRUE(call(scope, u"IsRunning").toBool());

    // By-reference arguments: the screen image names its new file; the trace its new extension.
    Variant bitmapArgs[4] = {Variant(), Variant(false), Variant(true), Variant(false)};
    // The first argument goes in empty and comes back as the path of the new image file, which the
    // test has to delete itself. The second goes in false and must come back false.
    callRef(scope, u"GetBitMap", bitmapArgs);
    EXPECT_FALSE(bitmapArgs[1].toBool());
    const QString image = bitmapArgs[0].toString();
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(image);
    EXPECT_TRUE(f.readAll().startsWith("BM"));
    f.remove();
    const QString dir = norvik::test::makeTempDir(QStringLiteral("trace"));
    Variant traceArgs[1] = {Variant(dir + QStringLiteral("/t.dat"))};
    callRef(scope, u"GetTIFF", traceArgs);
    EXPECT_EQ(traceArgs[0].toString(), dir + QStringLiteral("/t.tif"));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/t.tif")));

    call(scope, u"Disconnect");
    // After Disconnect the object answers as it did before Connect: false, without an error.
    EXPECT_FALSE(call(scope, u"IsRunning").toBool());
    // Error 438 is the usual automation error for a member the object does not support, so
    // WriteBytesToFile cannot be called from outside by its name.
    EXPECT_EQ(errorNumber([&] {
                call(scope, u"WriteBytesToFile", {Variant(QString()), Variant(), Variant()});
              }),
              438);
    EXPECT_TRUE(ui.messageBoxes.empty());
  }
}

// The Halvo build's class: its own member set, mixed-signal by the model letters, the run state by
// ":OPER?", and a screen image without gray scale.
TEST(ScopeClass, HalvoMembers) {
  norvik::test::ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("halvo")};
  const ComPtr<IDispatch> scope =
      createAddIn(QStringLiteral("qvrNVHalv"), QStringLiteral("CScope"));
  ASSERT_TRUE(scope);
  // This build numbers its members independently: IsMSO has 0x68030001, which is IsVer52 or IsVer3
  // in the other builds. A number taken from one build must not be used with another.
  EXPECT_EQ(scope->dispIdOfName(u"IsMSO"), 0x68030001);
  EXPECT_EQ(scope->dispIdOfName(u"ChannelCount"), 0x68030000);
  EXPECT_EQ(scope->dispIdOfName(u"Output"), 0x60030003);
  EXPECT_EQ(scope->dispIdOfName(u"Connect"), 0x6003000D);
  EXPECT_EQ(scope->dispIdOfName(u"GetBitMap"), 0x6003000F);
  // These names exist in other builds and must be unknown here, so that a caller can find out by
  // lookup what the class offers.
  for (const char16_t *absent : {u"IsVer3", u"IsVer52", u"SetRun", u"GetTIFF", u"GetMask",
                                 u"LoadTIFF", u"LoadMask", u"IsMathDisp"})
    EXPECT_FALSE(scope->dispIdOfName(absent)) << QString::fromUtf16(absent).toStdString();

  EXPECT_TRUE(call(scope, u"Connect", {Variant(sim.address())}).toBool());
  EXPECT_TRUE(get(scope, u"IsMSO").toBool());
  EXPECT_EQ(get(scope, u"ChannelCount").toLong(), 4);
  EXPECT_TRUE(call(scope, u"IsRunning").toBool());
  call(scope, u"StopRunning");
  EXPECT_FALSE(call(scope, u"IsRunning").toBool());
  // GetBitMap takes three arguments here and four in the other builds; the argument list has to
  // match the build.
  Variant bitmapArgs[3] = {Variant(), Variant(false), Variant(false)};
  callRef(scope, u"GetBitMap", bitmapArgs);
  EXPECT_FALSE(bitmapArgs[1].toBool());
  QFile f(bitmapArgs[0].toString());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("BM"));
  f.remove();
  QStringList log;
  for (const QByteArray &m : sim.instrument->log()) log << QString::fromLatin1(m);
  // The whole log is compared. A single *IDN? shows that ChannelCount and IsMSO send nothing of
  // their own after Connect, and each IsRunning asks the instrument anew.
  EXPECT_EQ(log, (QStringList{"*IDN?", ":OPER?", ":STOP", ":OPER?", ":DISPlay:DATA? BMP, SCReen"}));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// Two scope objects and the contract object come from the same module. Connecting the first must
// not show in the second, which still counts 0 channels and reports nothing displayed, while the
// contract object answers from the shared module without any connection.
TEST(ScopeClass, EveryCreationIsASessionOfItsOwnBesideTheContractClass) {
  norvik::test::ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("fenwy")};
  const ComPtr<IDispatch> first =
      createAddIn(QStringLiteral("qvrNVFenwy"), QStringLiteral("CScope"));
  const ComPtr<IDispatch> second =
      createAddIn(QStringLiteral("qvrNVFenwy"), QStringLiteral("CScope"));
  const ComPtr<IDispatch> contract =
      createAddIn(QStringLiteral("qvrNVFenwy"), QStringLiteral("INorvik"));
  ASSERT_TRUE(first && second && contract);
  EXPECT_NE(first.get(), second.get());
  ASSERT_TRUE(call(first, u"Connect", {Variant(sim.address())}).toBool());
  EXPECT_EQ(get(first, u"ChannelCount").toLong(), 4);
  EXPECT_EQ(get(second, u"ChannelCount").toLong(), 0);
  EXPECT_FALSE(call(second, u"IsAnyOneDisp").toBool());
  EXPECT_EQ(get(contract, u"MenuName").toString(), QStringLiteral("Quelvar Fenwy Series"));
  // The contract class's model table is the module's: the scope object found the model there.
  EXPECT_EQ(get(contract, u"SupportedInstruments").toString().section(QStringLiteral(", "), 0, 0),
            QStringLiteral("FW5002"));
}

}  // namespace
