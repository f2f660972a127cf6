// Captures without the dialog against the simulated families over a loopback socket: the exact
// command sequences, the delivered blocks, samples and descriptions, and the failure paths.
#include "addins/scope/core/settings_transfer.h"
#include "addins/common/setup_file.h"
#include "addins/scope/tests/scope_rig.h"
#include "testing/sim/instrument.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::scope;
using norvik::test::makeTempDir;
using namespace norvik::scope::test;

namespace {

// The five queries a successful connection sends, in the order the simulator logs them; the
// identification is asked for three times. The tests that compare a whole log start their expected
// list here, so a change in the connect sequence is mended in this one place.
QStringList connectCommands() {
  return {QStringLiteral("*IDN?"), QStringLiteral("*OPT?"),
          QStringLiteral(":SYST:DATA:VER? \"WAV:FEAT\""), QStringLiteral("*IDN?"),
          QStringLiteral("*IDN?")};
}

// Runs one and the same capture on three families and compares the whole command log, so an extra,
// missing or reordered command fails as surely as a wrong value. The families differ here only in
// model name and in the ver3 flag, which is handed to transferCommands to build the expected
// transfer.
TEST(ScopeCapture, TwoDisplayedChannelsOfEachFamily) {
  struct Case {
    const Family &f;
    const char *sim;
    bool ver3;
    const char *model;
  } cases[] = {{fenwyFamily(), "fenwy", true, "FW5504"},
               {lumarFamily(), "lumar", true, "LM3504"},
               {kestaFamily(), "kesta", false, "KS7504"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sim);
    ScopeRig rig(c.f, QString::fromLatin1(c.sim));
    // CHAN3 is asked for but is not displayed. It costs one :CHAN3:DISP? query at the end of the
    // log, with no transfer after it, and adds nothing to the preamble, the description or the
    // samples.
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2,CHAN3"));
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    EXPECT_FALSE(get(d, u"Cancel").toBool());
    // 0x40 goes with a result of several blocks here; the capture further down that ends with a
    // single channel reports 8.
    EXPECT_EQ(get(d, u"DataType").toLong(), 0x40);
    EXPECT_EQ(get(d, u"ActionType").toLong(), 4);
    EXPECT_EQ(get(d, u"ModifiedMenuName").toString(), QLatin1String(c.model));
    EXPECT_EQ(get(d, u"XYDescription").toString(),
              QStringLiteral("sec,Volt,sec,ch1,sec,Volt,sec,ch2"));
    QStringList expected = connectCommands();
    expected << QStringLiteral(":STOP") << QStringLiteral(":CHAN1:DISP?");
    expected << transferCommands(QStringLiteral(" Channel1"), true, false, c.ver3,
                                 QStringLiteral(" 1000"));
    expected << QStringLiteral(":CHAN2:DISP?");
    expected << transferCommands(QStringLiteral(" Channel2"), true, false, c.ver3,
                                 QStringLiteral(" 1000"));
    expected << QStringLiteral(":CHAN3:DISP?");
    EXPECT_EQ(rig.log(), expected);

    const Variant p = get(d, u"Preamble");
    // Each block adds 11 preamble values to one flat zero-based array, so two blocks end at 2 * 11
    // - 1 = 21. Within a block, index 2 holds the number of points and index 10 the source number;
    // the second block's source number is therefore at 11 + 10 = 21.
    ASSERT_EQ(p.array().ubound(), 21);
    EXPECT_EQ(p.array().get(2).toDouble(), 1000);
    EXPECT_EQ(p.array().get(10).toDouble(), 1);
    EXPECT_EQ(p.array().get(21).toDouble(), 2);
    const Variant y = get(d, u"YData");
    ASSERT_EQ(typeName(y), QStringLiteral("Integer()"));
    // Two blocks of 1000 samples lie end to end without a separator, so sample i of the second
    // channel is at 1000 + i. A reader has to take the block length from the preamble.
    ASSERT_EQ(y.array().count(), 2000);
    // Each block holds its own channel's signal.
    for (int i : {0, 1, 250, 999}) {
      EXPECT_EQ(y.array().get(i).toLong(), simSample(*rig.instrument, "CHAN1", i, true));
      EXPECT_EQ(y.array().get(1000 + i).toLong(), simSample(*rig.instrument, "CHAN2", i, true));
    }
    EXPECT_TRUE(rig.ui.messageBoxes.empty());
    // Settings remember the address under the family name.
    EXPECT_EQ(rig.module->setting(c.f.menuName), rig.address);
  }
}

// The math function as a stored source: its block is the operation of its two sources.
TEST(ScopeCapture, MathIsTheOperationOfItsSources) {
  ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.instrument->set("funcdisp", "1");
  // The operation is set in its long form, while the description below carries the short form
  // SUBT. CHAN1 is a source of the function without being among the active channels.
  rig.instrument->set("funcop", "SUBTract");
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN2,FUNC"));
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  ASSERT_FALSE(get(d, u"Cancel").toBool());
  EXPECT_EQ(get(d, u"XYDescription").toString(),
            QStringLiteral("sec,Volt,sec,ch2,sec,V V,sec,SUBT-V"));
  // The two blanks are intended: getSourceOperand returns the operand with a leading blank of its
  // own, as in " Func", and the comparison is with the exact text sent.
  EXPECT_TRUE(rig.log().contains(QStringLiteral(":WAVeform:SOURce  Func")));
  const Variant p = get(d, u"Preamble");
  ASSERT_EQ(p.array().ubound(), 21);
  EXPECT_EQ(p.array().get(10).toDouble(), 2);
  EXPECT_EQ(p.array().get(21).toDouble(), 5);
  // The Variant stays in a named local so that whatever y refers to lives until the end of the
  // test.
  const Variant yData = get(d, u"YData");
  const SafeArray &y = yData.array();
  ASSERT_EQ(y.count(), 2000);
  // Samples are whole numbers of kWordVolts, so a value scaled back to volts may be off by a
  // fraction of a step; the tolerance is one step. The second block must be CHAN1 minus CHAN2, in
  // that order, although the first block holds CHAN2.
  for (int i : {0, 100, 333, 999}) {
    const double ch1 = sim::sourceValue(*rig.instrument, "CHAN1", i).value();
    const double ch2 = sim::sourceValue(*rig.instrument, "CHAN2", i).value();
    EXPECT_NEAR(y.get(i).toDouble() * sim::kWordVolts, ch2, sim::kWordVolts);
    EXPECT_NEAR(y.get(1000 + i).toDouble() * sim::kWordVolts, ch1 - ch2, sim::kWordVolts);
  }
}

// Covers the longest path of a capture: a new acquisition, the question about maximum points, a
// pod split into its eight lines, and the restart afterwards. The pod is read once, and the eight
// line blocks are worked out from its bytes, since the expected log holds a single transfer.
TEST(ScopeCapture, PodSplitIntoLinesAndMaxPointsCheck) {
  ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.instrument->set("pod1disp", "1");
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("POD1"));
  rig.set(QStringLiteral("D0D7"), QStringLiteral("1"));
  rig.set(QStringLiteral("MakeNewAcquisition"), QStringLiteral("1"));
  rig.set(QStringLiteral("Number Points"), QStringLiteral(" MAX"));
  // Averaging is switched on so that the check for maximum points has something to object to.
  // After the answer Yes the capture sends TIMebase:MODE Main and :ACQuire:TYPE Norm before it
  // digitizes.
  rig.instrument->set("acqtype", "AVER");
  rig.instrument->set("acqcount", "8");
  // The answer must be queued before the capture starts, because the question comes up inside the
  // GetDataFromInstrument call.
  rig.ui.answerMessageBox(ui::vbYes);
  rig.module->runAfterCapture = true;
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  ASSERT_FALSE(get(d, u"Cancel").toBool());
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("To capture the maximum number of points:\r\n")));
  EXPECT_EQ(rig.ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));

  QStringList expected = connectCommands();
  expected << QStringLiteral(":STOP") << QStringLiteral(":SINGLE")
           << QStringLiteral(":timebase:Mode?") << QStringLiteral(":ACQuire:TYPE?")
           << QStringLiteral("ACQuire:COUNt?") << QStringLiteral("TIMebase:MODE Main")
           << QStringLiteral(":ACQuire:TYPE Norm") << QStringLiteral(":DIGITIZE")
           << QStringLiteral(":POD1:DISP?");
  expected << transferCommands(QStringLiteral(" POD1"), false, true, true, QStringLiteral("MAX"));
  rig.module->scope().session()->query(u"*OPC?");  // :RUN has arrived once this is answered
  // The closing *OPC? is the test's own query from the line above, sent on the scope's session,
  // and so belongs in the expected log.
  expected << QStringLiteral(":RUN") << QStringLiteral("*OPC?");
  // The display query travels on the scope's own session and the max-points commands on the
  // shared one: the simulator may log the two connections interleaved there.
  QStringList got = rig.log();
  const qsizetype disp = got.indexOf(QStringLiteral(":POD1:DISP?"));
  // This also guards the removal below: a display query that was not sent gives index -1, which
  // cannot be greater than the other index, and the test stops before removeAt gets a position out
  // of range.
  ASSERT_GT(disp, got.indexOf(QStringLiteral("ACQuire:COUNt?")));
  // Takes out one entry only. If the display query were sent twice, the second would stay in the
  // log and the comparison would fail.
  got.removeAt(disp);
  expected.removeAll(QStringLiteral(":POD1:DISP?"));
  EXPECT_EQ(got, expected);

  EXPECT_EQ(get(d, u"DataType").toLong(), 0x40);
  QStringList xy{QStringLiteral("sec,byte,sec,Pod1")};
  for (int b = 0; b < 8; ++b) xy << QStringLiteral("sec,byte,sec,D%1").arg(b);
  EXPECT_EQ(get(d, u"XYDescription").toString(), xy.join(QLatin1Char(',')));
  const Variant p = get(d, u"Preamble");
  // Nine blocks, the pod and then D0 to D7, give 9 * 11 - 1 = 98 as the last index. The pod's
  // source number is 8 and line b has 100 + b, found at 11 * (b + 1) + 10: index 21 holds 100 for
  // D0, and index 98 holds 107 for D7.
  ASSERT_EQ(p.array().ubound(), 9 * 11 - 1);
  EXPECT_EQ(p.array().get(10).toDouble(), 8);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(p.array().get(11 * (b + 1) + 10).toDouble(), 100 + b);
  const Variant y = get(d, u"YData");
  ASSERT_EQ(typeName(y), QStringLiteral("Byte()"));
  // With MAX the simulator delivers 4000 points where the other captures get 1000. The result then
  // has 9 * 4000 = 36000 bytes.
  const int n = 4000;
  ASSERT_EQ(y.array().count(), 9 * n);
  for (int i : {0, 7, 321, n - 1}) {
    const long s = simSample(*rig.instrument, "POD1", i, false);
    EXPECT_EQ(y.array().get(i).toLong(), s);
    // Line b is bit b of the pod byte, stored as 0 or 1 in block b + 1. If the pod byte at i = 7
    // were 5, D0 and D2 would hold 1 and D1 would hold 0, with D2's value at 3 * 4000 + 7 = 12007.
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(y.array().get((b + 1) * n + i).toLong(), (s >> b) & 1) << i << " bit " << b;
  }
}

// With Waveform off and Screen on, the capture fetches only the screen image and reports DataType
// 0x20 and ActionType 1. The two families ask for the image format and set the background colours
// with different commands, but read the image with the same one.
TEST(ScopeCapture, ScreenImageByFirmwareGeneration) {
  struct Case {
    const Family &f;
    const char *sim;
    QStringList commands;
  } cases[] = {
      {kestaFamily(),
       "kesta",
       {QStringLiteral(":HARDCOPY:FORMat?"), QStringLiteral(":HARDcopy:IGCOlor 1"),
        QStringLiteral(":DISPlay:DATA? BMP, SCReen, GRAY")}},
      {fenwyFamily(),
       "fenwy",
       {QStringLiteral(":SAVE:IMAGE:FORMat?"), QStringLiteral(":HARDcopy:INKSaver 1"),
        QStringLiteral(":DISPlay:DATA? BMP, SCReen, GRAY")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sim);
    ScopeRig rig(c.f, QString::fromLatin1(c.sim));
    rig.set(QStringLiteral("Waveform"), QStringLiteral("0"));
    rig.set(QStringLiteral("Screen"), QStringLiteral("1"));
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    EXPECT_FALSE(get(d, u"Cancel").toBool());
    EXPECT_EQ(get(d, u"DataType").toLong(), 0x20);
    EXPECT_EQ(get(d, u"ActionType").toLong(), 1);
    EXPECT_EQ(rig.afterConnect(), QStringList{QStringLiteral(":STOP")} + c.commands);
    const QString path = get(d, u"BMPfilePath").toString();
    // The capture leaves the image file on disk and only reports its path, so whoever asked for it
    // has to delete it. The test does so once the checks are done.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("qvr")));
    const QByteArray image = f.readAll();
    // Starting with "BM" shows that no transfer header was written in front of the image; the
    // equal size shows that nothing was cut off or added at the end.
    EXPECT_TRUE(image.startsWith("BM"));
    EXPECT_EQ(image.size(), qsizetype(rig.instrument->cache()["bmp"].size()));
    f.remove();
  }
  // The format query answering another format switches it to BMP first; BMP8 uses its own query.
  ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.set(QStringLiteral("Waveform"), QStringLiteral("0"));
  rig.set(QStringLiteral("Screen"), QStringLiteral("1"));
  // Both settings show up in the commands: gray scale off asks for COLor in place of GRAY, and
  // inversion off sends INKSaver 0 in place of 1.
  rig.set(QStringLiteral("GrayScale"), QStringLiteral("0"));
  rig.set(QStringLiteral("InvertColor"), QStringLiteral("0"));
  rig.instrument->set("imgformat", "PNG");
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  EXPECT_EQ(
      rig.afterConnect(),
      (QStringList{QStringLiteral(":STOP"), QStringLiteral(":SAVE:IMAGE:FORMat?"),
                   QStringLiteral(":SAVE:IMAGE:FORMat BMP"), QStringLiteral(":HARDcopy:INKSaver 0"),
                   QStringLiteral(":DISPlay:DATA? BMP, SCReen, COLor")}));
  QFile::remove(get(d, u"BMPfilePath").toString());
}

TEST(ScopeCapture, FailuresDropTheSourceOrCancel) {
  // A data read that fails: message 202, the source is dropped, the next is delivered.
  {
    ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
    // The fault strikes one data read, which is CHAN1's because sources are read in the order
    // listed. CHAN2's read then succeeds on the same session.
    rig.instrument->injectFault({sim::Fault::Kind::Garbage, "WAVeform:DATA?", 1, 0});
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    EXPECT_FALSE(get(d, u"Cancel").toBool());
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(
        QStringLiteral("Error retreiving scope data.\r\n\r\n")));
    EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.contains(QStringLiteral("CHAN1 was not captured")))
        << qPrintable(rig.ui.messageBoxes[0].prompt);
    EXPECT_EQ(get(d, u"DataType").toLong(), 8);
    // The dropped source leaves no gap: CHAN2 is described first, its source number 2 sits at
    // index 10 of the first preamble block, and the samples number 1000, not 2000.
    EXPECT_EQ(get(d, u"XYDescription").toString(), QStringLiteral("sec,Volt,sec,ch2"));
    EXPECT_EQ(get(d, u"Preamble").array().get(10).toDouble(), 2);
    EXPECT_EQ(get(d, u"YData").array().count(), 1000);
    // The session goes on being used after a failed read, so its timeout has to be the default
    // again; another value left behind would change how long later queries wait.
    EXPECT_EQ(rig.module->utilities.session()->timeout(), io::Session::kDefaultTimeout);
  }
  // An unsupported model: "Incorrect model." then the retry question, three times.
  {
    ScopeRig rig(kestaFamily(), QStringLiteral("kesta"));
    // The manufacturer is right and the model unknown, so the instrument answers and is still
    // refused.
    rig.instrument->set("idn", "QUELVAR,ZZ0000,SIM,4.10");
    // Each attempt shows two boxes, the refusal and the retry question, so three attempts use up
    // six answers. The size check below relies on the same sum.
    for (int i = 0; i < 3; ++i)
      rig.ui.answerMessageBox(ui::vbOK), rig.ui.answerMessageBox(ui::vbOK);
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    EXPECT_TRUE(get(d, u"Cancel").toBool());
    ASSERT_EQ(rig.ui.messageBoxes.size(), 6u);
    EXPECT_EQ(rig.ui.messageBoxes[0].prompt, QStringLiteral("Incorrect model.\r\n\r\n"));
    EXPECT_EQ(rig.ui.messageBoxes[1].prompt, QStringLiteral("No connection, please try again."));
    EXPECT_EQ(rig.ui.messageBoxes[1].style, ui::vbCritical | ui::vbOKCancel);
    // A refused instrument must not leave a session behind, or later calls would talk to a model
    // that is not supported.
    EXPECT_EQ(rig.module->utilities.session(), nullptr);
  }
  // No instrument at the address; the user cancels at the first question.
  {
    ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
    rig.set(fenwyFamily().menuName, QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
    // Cancel at the first retry question ends the attempts: one box here, against six when the
    // user keeps agreeing. The empty log shows that the capture did not turn to the rig's own
    // instrument.
    rig.ui.answerMessageBox(ui::vbCancel);
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    EXPECT_TRUE(get(d, u"Cancel").toBool());
    EXPECT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_TRUE(rig.log().isEmpty());
  }
}

// A channel's 16-bit samples and a pod's bytes in one capture: the pod's values follow the
// channel's as 16-bit values.
TEST(ScopeCapture, ChannelAndPodSamplesJoinAsWords) {
  ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.instrument->set("pod1disp", "1");
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,POD1"));
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  ASSERT_FALSE(get(d, u"Cancel").toBool());
  const Variant y = get(d, u"YData");
  // One array has one element type, so a single 16-bit block makes the whole result 16-bit. The
  // pod was read as bytes, and its values stay between 0 and 255 after widening: 200 remains 200
  // and does not turn into -56.
  ASSERT_EQ(typeName(y), QStringLiteral("Integer()"));
  ASSERT_EQ(y.array().count(), 2000);
  for (int i : {0, 250, 999}) {
    EXPECT_EQ(y.array().get(i).toLong(), simSample(*rig.instrument, "CHAN1", i, true));
    EXPECT_EQ(y.array().get(1000 + i).toLong(), simSample(*rig.instrument, "POD1", i, false));
  }
}

// The join the capture reads its blocks into: whole blocks kept in order, a block whose read
// failed leaves nothing behind, bytes after 16-bit samples (and before them) become 16-bit values.
TEST(ScopeCapture, SampleJoinKeepsWholeBlocksInOrder) {
  // Builds a 16-bit array from literal values, to stand for a block that was read elsewhere and is
  // handed to append.
  auto words = [](std::initializer_list<int16_t> v) {
    SafeArray a(VarType::Integer, int32_t(v.size()));
    std::copy(v.begin(), v.end(), a.data<int16_t>().begin());
    return a;
  };
  // Unpacks a result into plain ints so that byte and 16-bit arrays can be compared with the same
  // kind of list.
  auto values = [](const Variant &y) {
    std::vector<int> out;
    for (int32_t i = y.array().lbound(); i <= y.array().ubound(); ++i)
      out.push_back(y.array().get(i).toLong());
    return out;
  };
  {
    waveform::SampleJoin j;
    EXPECT_TRUE(j.take().isEmpty());
    // The announced number is no limit: 3 are announced, yet 4 values are kept in the end.
    j.expectMore(3);
    // slice counts elements of the given type, not bytes, and returns a place to write them. The
    // order is slice, fill, then keep or drop before the next block; the test takes a fresh
    // pointer from every slice.
    auto *p = reinterpret_cast<int16_t *>(j.slice(VarType::Integer, 2));
    p[0] = 1, p[1] = 2;
    j.keep();
    p = reinterpret_cast<int16_t *>(j.slice(VarType::Integer, 3));
    p[0] = 99;  // a read that failed part way
    // Dropping gives the room back, so the next block starts right behind the last kept one. The
    // 99 is gone, and 3 and -4 follow 2 directly.
    j.drop();
    j.append(words({3, -4}));
    const Variant y = j.take();
    EXPECT_EQ(typeName(y), QStringLiteral("Integer()"));
    EXPECT_EQ(values(y), (std::vector<int>{1, 2, 3, -4}));
    // take hands the samples over and empties the join; a second call has nothing left to give.
    EXPECT_TRUE(j.take().isEmpty());
  }
  {
    waveform::SampleJoin j;
    uint8_t *b = j.slice(VarType::Byte, 2);
    // 200 is above 127 and would come out as -56 if widening treated bytes as signed. The 255
    // further down checks the same for bytes that arrive after 16-bit samples.
    b[0] = 200, b[1] = 7;
    j.keep();
    j.append(words({-1}));
    b = j.slice(VarType::Byte, 1);
    b[0] = 255;
    j.keep();
    const Variant y = j.take();
    EXPECT_EQ(typeName(y), QStringLiteral("Integer()"));
    EXPECT_EQ(values(y), (std::vector<int>{200, 7, -1, 255}));
  }
  {
    waveform::SampleJoin j;
    // A join whose only block was dropped counts as empty: the result is an empty Variant, not an
    // array of four zero bytes.
    j.slice(VarType::Byte, 4);
    j.drop();
    EXPECT_TRUE(j.take().isEmpty());
  }
}

TEST(ScopeCapture, TraceAndMaskRoundTrip) {
  ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  QString model;
  bool connected = false;
  // A connection stores its address when the settings hold another one.
  rig.set(fenwyFamily().menuName, QStringLiteral("GPIB::7"));
  ASSERT_TRUE(rig.module->utilities.isConnected(rig.address, true, model, connected));
  EXPECT_EQ(rig.module->setting(fenwyFamily().menuName), rig.address);
  const QString dir = makeTempDir(QStringLiteral("files"));
  QString trace = dir + QStringLiteral("/trace.dat");
  // The name is passed by reference and comes back as the file really written: trace.dat becomes
  // trace.tif. The upload below uses the changed name.
  rig.module->scope().GetTIFF(trace);
  EXPECT_EQ(trace, dir + QStringLiteral("/trace.tif"));
  QString mask = dir + QStringLiteral("/m.x");
  rig.module->scope().GetMask(mask);
  QFile mf(mask);
  ASSERT_TRUE(mf.open(QIODevice::ReadOnly));
  // The file holds only the content, 15 letters and signs plus a newline. The length header that
  // travels in front of it is added again on upload.
  EXPECT_EQ(mf.readAll(), QByteArray("MASK-DEFINITION\n"));
  rig.instrument->clearLog();
  rig.module->scope().LoadMask(mask);
  rig.module->scope().LoadTIFF(trace);
  rig.module->utilities.session()->query(
      u"*OPC?");  // the uploads have arrived once this is answered
  const QStringList log = rig.log();
  // The log was cleared after the downloads, so it holds the mask upload, the trace upload and the
  // closing *OPC?, in that order.
  ASSERT_EQ(log.size(), 3);
  // "#8" announces eight digits, and 00000016 is the number of bytes that follow, newline
  // included. A count that differs from the bytes sent would make the instrument wait for more or
  // stop too early.
  EXPECT_TRUE(log[0].startsWith(QStringLiteral(":MTEST:DATA #800000016MASK-DEFINITION")))
      << qPrintable(log[0]);
  EXPECT_EQ(rig.instrument->get("mask").trimmed(), QByteArray("#800000016MASK-DEFINITION"));
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("DISP:DATA TIFF, #800000014TRACE-PICTURE")));
  QString missing = dir + QStringLiteral("/none.tif");
  EXPECT_THROW(rig.module->scope().LoadTIFF(missing), ComError);
}

}  // namespace

namespace {

// Follows a setup from the instrument into a file and back, then checks the cases that must leave
// the file or the instrument untouched. The order matters: the file saved first is the one that
// the oversized read must not replace and from which the cut copy is made.
TEST(ScopeSetupTransfer, ReadAndSendSetups) {
  ScopeRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  const QString dir = makeTempDir(QStringLiteral("setup"));
  const QString path = dir + QStringLiteral("/s.scp");
  // No session yet: "No connection." and nothing written.
  modSettings::getSettingsFromScope(*rig.module, path);
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_EQ(rig.ui.messageBoxes[0].prompt, QStringLiteral("No connection.\r\n\r\n"));
  EXPECT_FALSE(QFile::exists(path));

  QString model;
  bool connected = false;
  ASSERT_TRUE(rig.module->utilities.isConnected(rig.address, true, model, connected));
  rig.instrument->set("setup", QByteArray(3000, 'S'));
  modSettings::getSettingsFromScope(*rig.module, path);
  CSetupFile f;
  f.readFrom(path);
  EXPECT_EQ(f.Model, QStringLiteral("FW5504"));
  EXPECT_EQ(f.Manufacturer, QStringLiteral("QUELVAR"));
  EXPECT_EQ(f.version, QStringLiteral("5.20.0001"));
  // The learn string is stored with its block header, "#4" and the four digits 3000, so it can be
  // sent back as it stands.
  EXPECT_EQ(f.LearnString, QByteArray("#43000") + QByteArray(3000, 'S'));

  rig.instrument->clearLog();
  modSettings::sendSettingsToScope(*rig.module, path);
  rig.module->utilities.session()->query(u"*OPC?");
  // value(0) gives an empty string when the log is empty, so an upload that was not sent fails the
  // check without reading past the end.
  EXPECT_TRUE(rig.log().value(0).startsWith(QStringLiteral("Syst:Set #43000SSS")));
  EXPECT_EQ(rig.instrument->get("setup"), QByteArray("#43000") + QByteArray(3000, 'S'));

  // A setup longer than the receive buffer: a message and no file, the old one kept.
  rig.instrument->set("setup", QByteArray(60000, 'L'));
  modSettings::getSettingsFromScope(*rig.module, path);
  EXPECT_TRUE(
      rig.ui.messageBoxes.back().prompt.contains(QStringLiteral("larger than 50000 bytes")));
  // The file is read again to show that it is still the first setup: 6 header characters and 3000
  // bytes make 3006.
  f.readFrom(path);
  EXPECT_EQ(f.LearnString->size(), 3006);

  // Refused files: another kind, a cut learn string, another family's model.
  QFile::copy(path, dir + QStringLiteral("/cut.scp"));
  // One byte less is enough for the file to be refused, so a partly copied setup does not reach
  // the instrument.
  QFile::resize(dir + QStringLiteral("/cut.scp"), QFileInfo(path).size() - 1);
  // This file is well formed, "#11x" being a block of one byte, so the only ground for refusing it
  // is its model, which belongs to the Kesta family.
  CSetupFile other;
  other.Model = QStringLiteral("KS7504");
  other.LearnString = QByteArray("#11x");
  other.writeTo(dir + QStringLiteral("/other.scp"));
  {
    // The inner scope closes the file at its end, which writes "hello" to disk before the loop
    // below reads it.
    QFile t(dir + QStringLiteral("/text.scp"));
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("hello");
  }
  rig.instrument->clearLog();
  const std::pair<const char *, const char *> refused[] = {
      {"/text.scp", "Not a compatible file"},
      {"/cut.scp", "Not a compatible file"},
      {"/other.scp", "Not a compatible instrument"}};
  for (const auto &[file, message] : refused) {
    modSettings::sendSettingsToScope(*rig.module, dir + QString::fromLatin1(file));
    EXPECT_EQ(rig.ui.messageBoxes.back().prompt, QLatin1String(message)) << file;
  }
  rig.module->utilities.session()->query(u"*OPC?");
  // The test's own *OPC? is the only entry: each refused file was turned down before a byte went
  // to the instrument.
  EXPECT_EQ(rig.log(), QStringList{QStringLiteral("*OPC?")});
}

}  // namespace
