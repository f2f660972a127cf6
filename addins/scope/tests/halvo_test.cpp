// The Halvo build against its simulated family over a loopback socket, with its two sessions to
// the one instrument: the model table, identification by the model letters, the exact command
// sequences of a capture (words for channels, bytes for pods, streaming off where the model
// streams), the sources a capture delivers with their labels, the maximum-points check, the
// connection attempts, the screen image, setups, and the engineering prefixes of measurements.
#include "addins/scope/core/settings_transfer.h"
#include "addins/common/setup_file.h"
#include "addins/scope/core/strategies.h"
#include "addins/scope/tests/scope_rig.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::scope;
using norvik::test::makeTempDir;
using namespace norvik::scope::test;

namespace {

// Checks the Halvo add-in from two sides: what the simulated instrument logged and holds
// afterwards, and what the add-in hands back or shows in message boxes. The capture tests build a
// rig, store settings and simulator values, call GetDataFromInstrument by name through IDispatch,
// and read the results as properties. Those values have to be in place before the call, because
// the whole capture, its message boxes included, runs inside it. The helpers here build the
// expected command lists and compare them with a log in which two sessions are interleaved. The
// remaining tests check the model table, identification, the screen image, setups and the
// measurement text on their own.
bool connectRig(ScopeRig &rig) {
  QString model;
  bool connected = false;
  return rig.module->utilities.isConnected(rig.address, true, model, connected);
}

// The reader's commands for one source of a model that does not stream.
QStringList readerCommands(const QString &operand, bool word) {
  // The list is compared in order, so the place of each command counts. Words set the format
  // before the byte order, bytes the other way round.
  QStringList l{"*IDN?", ":WAVEFORM:VIEW MAIN", ":System:Header OFF", ":System:LONGform OFF"};
  if (word)
    l << ":WAVeform:FORMat WORD"
      << ":WAVEFORM:BYTEORDER MSBFIRST";
  else
    l << ":WAVEFORM:BYTEORDER MSBFIRST"
      << ":WAVeform:FORMat BYTE";
  // The operand brings its own leading space: " Channel1" gives ":WAVeform:SOURce  Channel1" with
  // two spaces, which is the text the instrument logs.
  l << ":WAVeform:SOURce " + operand << ":WAVeform:PREamble?"
    << ":WAVeform:DATA?";
  return l;
}

// The instrument's log holds the commands of both sessions: a command that waits for no reply
// may reach it after a later one of the other session. Each session's commands keep their order.
bool subsequence(const QStringList &log, const QStringList &part) {
  // The search resumes behind the last match, so a command listed twice needs two entries in the
  // log. With the log A, B and the part A, A, the first A is found at 0, the second search starts
  // at 1, finds nothing, and the result is false.
  qsizetype at = 0;
  for (const QString &c : part) {
    at = log.indexOf(c, at);
    if (at < 0) return false;
    ++at;
  }
  return true;
}
// Two kinds of check complete each other. The sorted lists must be equal, so a missing, extra or
// repeated command fails wherever it stands; the subsequence checks then hold each session to its
// own order. How the two sessions interleave is left open, so a log that differs only in that
// still passes.
void expectSessions(const QStringList &log, const QStringList &scopeSession,
                    const QStringList &sharedSession) {
  QStringList all = scopeSession + sharedSession, sorted = log;
  all.sort();
  sorted.sort();
  EXPECT_EQ(sorted, all) << log.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(subsequence(log, scopeSession)) << log.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(subsequence(log, sharedSession)) << log.join(QLatin1Char('|')).toStdString();
}

// The preamble is one flat array with eleven values per waveform, the source number last in each
// group. It stands at 10, 21, 32 and so on; two waveforms give an upper bound of 21 and therefore
// two numbers. The variant must hold an array, so callers ask only when something was delivered.
QList<int> sourceNumbers(const Variant &preamble) {
  QList<int> l;
  const SafeArray &p = preamble.array();
  for (int32_t i = 10; i <= p.ubound(); i += 11) l << int(p.get(i).toDouble());
  return l;
}

// The two comma lists are parallel: entry i of the channels belongs to entry i of the models. An
// entry added to one list alone shifts or breaks the pairing, which the two size checks catch
// first.
TEST(HalvoModels, SixtySevenModelsNoneInsideAnother) {
  const QStringList models = halvoFamily().models.split(QLatin1Char(','));
  const QStringList channels = halvoFamily().channels.split(QLatin1Char(','));
  ASSERT_EQ(models.size(), 67);
  ASSERT_EQ(channels.size(), 67);
  QList<int> twoChannel;
  for (int i = 0; i < 67; ++i)
    if (channels[i] == QLatin1String("2")) twoChannel << i + 1;
  // These positions count from 1, as the loop stores i + 1; the 6 here is index 5 of the split
  // list.
  EXPECT_EQ(twoChannel, (QList<int>{6, 8, 10, 11, 14, 15}));
  int numeric = 0, mixedNumeric = 0;
  for (const QString &m : models) {
    bool isNumber = false;
    // A model counts as numeric when its first five characters form a number: "58205D" does
    // through "58205", while "MSO5844A" does not, because "MSO58" is no number. The suffix test
    // below distinguishes case and wants a capital D.
    m.left(5).toInt(&isNumber);
    if (isNumber) ++numeric;
    if (isNumber && m.endsWith(QLatin1Char('D'))) ++mixedNumeric;
    // The supported-model test looks for a model inside the reply: no model may hold another.
    for (const QString &other : models)
      if (&other != &m) {
        // The loop skips an entry by its address, not by its text. A model listed twice is
        // therefore still compared with its twin, contains it, and fails here.
        EXPECT_FALSE(m.contains(other, Qt::CaseInsensitive))
            << m.toStdString() << " holds " << other.toStdString();
      }
  }
  EXPECT_EQ(numeric, 21);
  EXPECT_EQ(mixedNumeric, 4);
}

TEST(HalvoScope, IdentificationByTheModelLetters) {
  ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
  CScope &scope = rig.module->scope();
  struct Case {
    const char *idn;
    bool mso;
    int channels;
  } cases[] = {
      {"QUELVAR,58122,SIM0H002,05.50.0011", false, 2},
      {"QUELVAR,58205d,SIM0H002,05.50.0011", true, 4},
      {"QUELVAR,mso5804a,SIM0H002,05.50.0011", true, 4},
      {"QUELVAR,DSA5804A,SIM0H002,05.50.0011", false, 4},
      {"QUELVAR,58152,SIM0H002,05.50.0011", false, 2},
      // Not in the table: the count of the last connection stays.
      {"QUELVAR,ZZ9,SIM0H002,05.50.0011", false, 2},
      {"QUELVAR,MSO5844A,SIM0H002,05.50.0011", true, 4},
      // No model field: everything stays, and the connection still counts.
      {"QUELVAR MSO-LESS REPLY", true, 4},
  };
  // The cases share one scope object and depend on their order, since a reply that cannot be
  // matched keeps earlier values. "ZZ9" expects 2 channels because 58152 came just before it, and
  // the last reply expects true and 4 from MSO5844A. A case inserted before either of them can
  // change what it should expect.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.idn);
    rig.instrument->set("idn", c.idn);
    rig.instrument->clearLog();
    ASSERT_TRUE(scope.Connect(rig.address));
    EXPECT_EQ(scope.IsMSO(), c.mso);
    EXPECT_EQ(scope.ChannelCount(), c.channels);
    EXPECT_FALSE(scope.IsVer3());
    // No options and no feature query.
    EXPECT_EQ(rig.log(), QStringList{"*IDN?"});
  }
  // The run state by ":OPER?".
  rig.instrument->clearLog();
  // The simulated instrument is running from the start. The second query reads false only because
  // ":STOP" reached it in between, so this checks the effect of the command as well as its text.
  EXPECT_TRUE(scope.IsRunning());
  scope.StopRunning();
  EXPECT_FALSE(scope.IsRunning());
  EXPECT_EQ(rig.log(), (QStringList{":OPER?", ":STOP", ":OPER?"}));
}

TEST(HalvoCapture, CommandsOfOneChannelWithANewAcquisitionAndTheScreen) {
  ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
  rig.set(QStringLiteral("MakeNewAcquisition"), QStringLiteral("True"));
  rig.set(QStringLiteral("Screen"), QStringLiteral("1"));
  // No number of points stored: the maximum-points check runs.
  rig.set(QStringLiteral("Number Points"), QString());
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  ASSERT_FALSE(get(d, u"Cancel").toBool());
  // 0x28 is 8 plus 0x20. The tests that capture one channel without a picture expect 8, so the
  // 0x20 comes with the screen image. The action type likewise becomes 5 where a waveform without
  // a picture gives 4.
  EXPECT_EQ(get(d, u"DataType").toLong(), 0x28);
  EXPECT_EQ(get(d, u"ActionType").toLong(), 5);
  EXPECT_EQ(get(d, u"XYDescription").toString(), QStringLiteral("sec,Volt,sec,ch1"));
  // The scope object's session: identification, run control, display state and the screen;
  // the add-in's shared session: identification, the checks and the transfer.
  expectSessions(
      rig.log(),
      {"*IDN?", ":STOP", ":SINGLE", ":CHAN1:DISP?", ":DISPlay:DATA? BMP, SCReen, ON, Inv"},
      QStringList{"*IDN?", "*IDN?", ":timebase:VIEW?", ":ACQuire:AVERAGE?"} +
          readerCommands(QStringLiteral(" Channel1"), true));
  EXPECT_EQ(rig.ui.sleeps, std::vector<uint32_t>{1000});
  // The reader switched the instrument's headers and long-form replies off; it stays stopped.
  EXPECT_EQ(rig.instrument->get("header"), "0");
  EXPECT_EQ(rig.instrument->get("longform"), "0");
  EXPECT_EQ(rig.instrument->get("running"), "0");

  // Ten preamble values of the longer reply, the source number, and signed big-endian words.
  const Variant p = get(d, u"Preamble");
  // The upper bound is inclusive: 10 means eleven values, the group of a single waveform. Index 2
  // holds the number of points, which has to agree with the 1000 samples counted below.
  ASSERT_EQ(p.array().ubound(), 10);
  EXPECT_EQ(p.array().get(2).toDouble(), 1000);
  EXPECT_EQ(p.array().get(9).toDouble(), 0);
  EXPECT_EQ(p.array().get(10).toDouble(), 1);
  const Variant y = get(d, u"YData");
  // Integer() is an array of signed 16-bit values, so a word's sign survives the transfer.
  ASSERT_EQ(typeName(y), QStringLiteral("Integer()"));
  ASSERT_EQ(y.array().count(), 1000);
  for (int i : {0, 250, 999})
    EXPECT_EQ(y.array().get(i).toLong(), simSample(*rig.instrument, "CHAN1", i, true)) << i;
  const QString path = get(d, u"BMPfilePath").toString();
  QFile image(path);
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  EXPECT_EQ(image.readAll(), rig.instrument->cache()["bmp"]);
  // The picture file still exists after the capture, so the test removes it itself.
  image.remove();
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
}

TEST(HalvoCapture, SourcesDeliveredWithTheirLabelsInOrder) {
  // The settings of a case come first, then what it expects. Numbers and labels run in delivery
  // order and must have the same length, since both describe the same waveforms.
  struct Case {
    const char *name, *active, *d0d7, *d8d15, *chan2disp;
    QList<int> numbers;
    const char *labels;
    int dataType;
  } cases[] = {
      {"two channels", "CHAN1,CHAN2", "0", "0", "1", {1, 2}, "ch1,ch2", 0x40},
      {"channel not displayed", "CHAN2", "0", "0", "0", {}, "", 0},
      {"lines of pod 1 only",
       "CHAN1",
       "1",
       "0",
       "1",
       {1, 100, 101, 102, 103, 104, 105, 106, 107},
       "ch1,D0,D1,D2,D3,D4,D5,D6,D7",
       0x40},
      {"pod 2 and its lines",
       "POD2",
       "0",
       "1",
       "1",
       {16, 200, 201, 202, 203, 204, 205, 206, 207},
       "Pod2,D8,D9,D10,D11,D12,D13,D14,D15",
       0x40},
      {"an empty entry is passed over", "CHAN1,,CHAN2", "0", "0", "1", {1, 2}, "ch1,ch2", 0x40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps settings, log and delivered data of the previous case out of
    // this one.
    ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
    // Both pods are displayed in every case, so the pod cases differ only by the stored settings.
    // Channel 2 is the one source whose display state varies.
    rig.instrument->set("pod1disp", "1");
    rig.instrument->set("pod2disp", "1");
    rig.instrument->set("chan2disp", c.chan2disp);
    rig.set(QStringLiteral("ActiveChannels"), QString::fromLatin1(c.active));
    rig.set(QStringLiteral("D0D7"), QString::fromLatin1(c.d0d7));
    rig.set(QStringLiteral("D8D15"), QString::fromLatin1(c.d8d15));
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    // Delivering nothing is not a cancel. When the only chosen channel is not displayed, Cancel
    // stays false while the data type and the action type are both 0.
    ASSERT_FALSE(get(d, u"Cancel").toBool());
    EXPECT_EQ(get(d, u"DataType").toLong(), c.dataType);
    EXPECT_EQ(get(d, u"ActionType").toLong(), c.numbers.isEmpty() ? 0 : 4);
    const Variant p = get(d, u"Preamble");
    // The conditional keeps the preamble from being read as an array when nothing was delivered.
    EXPECT_EQ(c.numbers.isEmpty() ? QList<int>() : sourceNumbers(p), c.numbers);
    // One quadruple per delivered waveform, in the same order.
    QStringList labels;
    const QStringList xy = get(d, u"XYDescription").toString().split(QLatin1Char(','));
    // For two channels the text is "sec,Volt,sec,ch1,sec,Volt,sec,ch2", so the labels stand at 3
    // and 7. An empty text splits into one empty piece; the loop then does not run and the joined
    // labels are empty too.
    for (qsizetype i = 3; i < xy.size(); i += 4) labels << xy[i];
    EXPECT_EQ(labels.join(QLatin1Char(',')), QLatin1String(c.labels));
    if (c.numbers.isEmpty()) continue;
    // Each waveform holds its own source's samples: a pod's bytes, a line's bit.
    const Variant y = get(d, u"YData");
    const int n = 1000;
    // The waveforms lie back to back in one array without separators. Sample i of waveform k is at
    // k * 1000 + i, so sample 37 of the third waveform is at 2037.
    ASSERT_EQ(y.array().count(), n * c.numbers.size());
    for (qsizetype k = 0; k < c.numbers.size(); ++k) {
      const int number = c.numbers[k];
      // The source number is turned back into the simulator's name. 203 - 192 gives DIG11, 105 -
      // 100 gives DIG5, 16 is the second pod, and the small numbers are channels. The larger
      // ranges must be tested first, as 203 is also at least 100.
      const QByteArray source = number >= 200   ? "DIG" + QByteArray::number(number - 192)
                                : number >= 100 ? "DIG" + QByteArray::number(number - 100)
                                : number == 16  ? QByteArray("POD2")
                                                : "CHAN" + QByteArray::number(number);
      for (int i : {0, 37, 999}) {
        const long want = source.startsWith("DIG")
                              ? long(sim::sourceValue(*rig.instrument, source, i).value())
                              : simSample(*rig.instrument, source, i, true);
        EXPECT_EQ(y.array().get(int32_t(k * n + i)).toLong(), want)
            << source.constData() << " at " << i;
      }
    }
    // Pods are read as bytes: the byte order before the format.
    const QStringList log = rig.log();
    // The view makes this a comparison of the characters; two plain char pointers would be
    // compared by address.
    if (QByteArrayView(c.active) == "POD2") {
      const qsizetype at = log.indexOf(QStringLiteral(":WAVEFORM:BYTEORDER MSBFIRST"));
      ASSERT_GE(at, 0);
      EXPECT_EQ(log.value(at + 1), QStringLiteral(":WAVeform:FORMat BYTE"));
      EXPECT_EQ(log.value(at + 2), QStringLiteral(":WAVeform:SOURce  POD2"));
    }
  }
}

TEST(HalvoCapture, StreamingOffForTheStreamingModels) {
  const std::pair<const char *, bool> cases[] = {
      {"MSO5844A", false}, {"DSO5884A", true}, {"MSO5874B", true}, {"DSA5844B", true}};
  for (const auto &[model, streams] : cases) {
    SCOPED_TRACE(model);
    ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
    // The model is taken from the reply to "*IDN?", so it has to be set before the capture starts.
    rig.instrument->set("idn", QByteArray("QUELVAR,") + model + ",SIM0H003,05.50.0011");
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    ASSERT_EQ(get(d, u"DataType").toLong(), 8);
    const QStringList log = rig.log();
    // The display query is the last command before the reader starts. The reader's own "*IDN?"
    // follows it, and a streaming model gets the switch right after that, before any waveform
    // command. Other models have a different command in that place.
    const qsizetype at = log.indexOf(QStringLiteral(":CHAN1:DISP?"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.value(at + 1), QStringLiteral("*IDN?"));
    EXPECT_EQ(log.value(at + 2) == QLatin1String("WAVeform:STReaming OFF"), streams);
    EXPECT_EQ(log.count(QStringLiteral("WAVeform:STReaming OFF")), streams ? 1 : 0);
    // The simulator's flag starts at "1", so a model that is sent nothing still reads "1" here.
    EXPECT_EQ(rig.instrument->get("streaming"), streams ? "0" : "1");
  }
}

TEST(HalvoCapture, MaximumPointsCheck) {
  // The queries are expected whatever the answer; the changes are sent only after Yes. The
  // acquisition count is asked only with averaging on, and averaging a single acquisition raises
  // no box, while averaging four does.
  struct Case {
    const char *name, *view, *average, *count;
    int answer;  // 0: no box
    QStringList queries, changes;
    bool delivered;
  } cases[] = {
      {"main view, no averaging",
       "MAIN",
       "0",
       "1",
       0,
       {":timebase:VIEW?", ":ACQuire:AVERAGE?"},
       {},
       true},
      {"averaging one acquisition",
       "MAIN",
       "1",
       "1",
       0,
       {":timebase:VIEW?", ":ACQuire:AVERAGE?", "ACQuire:COUNt?"},
       {},
       true},
      {"averaging four, Yes",
       "MAIN",
       "1",
       "4",
       ui::vbYes,
       {":timebase:VIEW?", ":ACQuire:AVERAGE?", "ACQuire:COUNt?"},
       {"TIMebase:VIEW Main", ":ACQuire:AVERAGE OFF", ":DIGITIZE"},
       true},
      {"zoomed view, No",
       "WIND",
       "0",
       "1",
       ui::vbNo,
       {":timebase:VIEW?", ":ACQuire:AVERAGE?"},
       {},
       true},
      {"zoomed view, Cancel",
       "WIND",
       "0",
       "1",
       ui::vbCancel,
       {":timebase:VIEW?", ":ACQuire:AVERAGE?"},
       {},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
    rig.set(QStringLiteral("Number Points"), QString());
    rig.instrument->set("tbview", c.view);
    rig.instrument->set("acqaverage", c.average);
    rig.instrument->set("acqcount", c.count);
    // The answer is queued before the capture, because the box is raised and answered inside the
    // call.
    if (c.answer) rig.ui.answerMessageBox(c.answer);
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    QStringList checks = rig.log();
    // Only the commands of the check are kept. The time base is matched without regard to case,
    // since the query writes ":timebase:" and the change "TIMebase:"; "ACQuire" must match
    // exactly, and ":DIGITIZE" must be the whole command.
    checks.removeIf([](const QString &x) {
      return !x.contains(QLatin1String("timebase"), Qt::CaseInsensitive) &&
             !x.contains(QLatin1String("ACQuire")) && x != QLatin1String(":DIGITIZE");
    });
    // The joined lists also fix the order: the instrument is changed only after the last query.
    EXPECT_EQ(checks, c.queries + c.changes);
    ASSERT_EQ(rig.ui.messageBoxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(
          QStringLiteral("To capture the maximum number of points:\r\nThe sweep mode")));
      EXPECT_EQ(rig.ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
    }
    // Cancel without the dialog ends the capture.
    EXPECT_EQ(get(d, u"Cancel").toBool(), !c.delivered);
    EXPECT_EQ(get(d, u"DataType").toLong(), c.delivered ? 8 : 0);
    // The Yes case already starts in the main view, so the visible change is the averaging, which
    // goes from "1" to "0".
    if (QByteArrayView(c.name).endsWith("Yes")) {
      EXPECT_EQ(rig.instrument->get("tbview"), "MAIN");
      EXPECT_EQ(rig.instrument->get("acqaverage"), "0");
    }
  }
}

// Scripted answers plus a hook that runs when a box has been answered.
struct HookedUi : ::norvik::test::ScopedScriptedUi {
  // Receives the number of boxes recorded so far, the one just answered included. It may stay
  // empty; then the box is only answered.
  std::function<void(size_t)> afterBox;
  int32_t messageBox(const QString &prompt, int32_t style, const QString &title,
                     const QString &helpFile, int32_t helpContext) override {
    // The scripted answer is taken first, so the hook runs with this box already counted and
    // before the add-in gets control back.
    const int32_t answer = ScriptedUi::messageBox(prompt, style, title, helpFile, helpContext);
    if (afterBox) afterBox(messageBoxes.size());
    return answer;
  }
};

TEST(HalvoCapture, FourConnectionAttemptsAndTheLastOneDelivers) {
  for (bool lastConnects : {false, true}) {
    SCOPED_TRACE(lastConnects);
    ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
    HookedUi ui;
    // Nothing listens on port 1: each attempt fails at once.
    rig.set(halvoFamily().menuName, QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
    // Four answers cover the run in which every attempt fails. The run that connects uses three of
    // them, because its fourth attempt raises no box.
    for (int i = 0; i < 4; ++i) ui.answerMessageBox(ui::vbOK);
    ui.afterBox = [&](size_t n) {
      // The stored address is replaced after the third box, while the capture is still going on.
      // The fourth attempt can succeed only if the add-in reads the setting again for each
      // attempt.
      if (lastConnects && n == 3) rig.set(halvoFamily().menuName, rig.address);
    };
    ComPtr<IDispatch> d(rig.addin);
    call(d, u"GetDataFromInstrument");
    ASSERT_EQ(ui.messageBoxes.size(), lastConnects ? 3u : 4u);
    // The text, then why nothing answered there on a line of its own.
    for (const auto &box : ui.messageBoxes) {
      const QStringList lines = box.prompt.split(QStringLiteral("\r\n"));
      ASSERT_EQ(lines.size(), 2) << qPrintable(box.prompt);
      EXPECT_EQ(lines[0], QStringLiteral("No connection, please try again."));
      EXPECT_TRUE(lines[1].contains(QStringLiteral("127.0.0.1"))) << qPrintable(lines[1]);
      EXPECT_EQ(box.title, QStringLiteral("Quelvar Norvik"));
    }
    EXPECT_EQ(get(d, u"Cancel").toBool(), !lastConnects);
    EXPECT_EQ(get(d, u"DataType").toLong(), lastConnects ? 8 : 0);
    // There is one wait of 1000 for each of the four attempts, whether the last one connects or
    // not.
    EXPECT_EQ(ui.sleeps, std::vector<uint32_t>(4, 1000));
  }
}

TEST(HalvoScreenImage, InvertOptionAndAFailedReadLeavesNoFile) {
  ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
  CScope &scope = rig.module->scope();
  QString path = QStringLiteral("unchanged");
  bool error = false;
  // Never connected: nothing happens.
  scope.GetBitMap(path, error, false, true);
  EXPECT_EQ(path, QStringLiteral("unchanged"));
  EXPECT_FALSE(error);

  ASSERT_TRUE(connectRig(rig));
  io::Session &s = *scope.session();
  // A value unlike the 10000 expected after the failure below, so that a restored time-out can be
  // told from one set by the failure.
  s.setTimeout(3000);
  for (bool invert : {false, true}) {
    rig.instrument->clearLog();
    path.clear();
    scope.GetBitMap(path, error, true, invert);
    ASSERT_FALSE(error);
    EXPECT_EQ(rig.log(), QStringList{invert ? ":DISPlay:DATA? BMP, SCReen, ON, Inv"
                                            : ":DISPlay:DATA? BMP, SCReen"});
    EXPECT_EQ(s.timeout(), 3000);
    // 10 is the line feed: after the picture has been read, replies to text queries end there
    // again.
    EXPECT_EQ(s.readTerminator(), 10);
    // The removal succeeds only if the picture was really written, so it checks the file and
    // cleans up at once.
    EXPECT_TRUE(QFile::remove(path));
  }

  // A read that fails: the error box, the session's time-out of a failure, no file left.
  rig.instrument->injectFault(
      {.kind = sim::Fault::Kind::DropConnection, .command = "DISPlay:DATA?", .times = 1});
  path.clear();
  scope.GetBitMap(path, error, false, false);
  EXPECT_TRUE(error);
  // The path is filled in even though the read failed. A caller has to go by the error flag, not
  // by an empty path.
  EXPECT_FALSE(path.isEmpty());
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(s.timeout(), 10000);
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Error retreiving")));
}

TEST(HalvoScreenImage, FailedImageKeepsTheCapturedWaveform) {
  ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.instrument->injectFault(
      {.kind = sim::Fault::Kind::DropConnection, .command = "DISPlay:DATA?", .times = 1});
  // The image is asked for, and the injected fault closes the connection once, when the picture is
  // queried.
  rig.set(QStringLiteral("Screen"), QStringLiteral("1"));
  ComPtr<IDispatch> d(rig.addin);
  call(d, u"GetDataFromInstrument");
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Error retreiving")));
  EXPECT_FALSE(get(d, u"Cancel").toBool());
  // 8 and 4 are the values of a waveform without a picture; with the image they would be 0x28 and
  // 5. The failure takes away only the picture's share.
  EXPECT_EQ(get(d, u"DataType").toLong(), 8);
  EXPECT_EQ(get(d, u"ActionType").toLong(), 4);
  EXPECT_TRUE(get(d, u"BMPfilePath").toString().isEmpty());
}

TEST(HalvoSetup, ReadWithHeadersOffAndTheSessionRestored) {
  ScopeRig rig(halvoFamily(), QStringLiteral("halvo"));
  const QString dir = makeTempDir(QStringLiteral("halvo"));
  // No session yet: "No connection." and no file.
  modSettings::getSettingsFromScope(*rig.module, dir + QStringLiteral("/none.scp"));
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(QStringLiteral("No connection.")));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/none.scp")));

  ASSERT_TRUE(connectRig(rig));
  // This is the add-in's shared session, which setups use, and not the scope object's own one. The
  // odd time-out makes it visible whether the value is put back.
  io::Session &s = *rig.module->utilities.session();
  s.setTimeout(2500);
  const int16_t terminator = s.readTerminator();
  // The explicit length 12 keeps the zero byte, at which a plain C string would end. With a line
  // feed and a zero inside, a read that stopped at either would leave a short setup in the file.
  const QByteArray setup = QByteArray("HALVO\nSETUP\0", 12) + QByteArray(5000, 'h');
  rig.instrument->set("setup", setup);
  const QString path = dir + QStringLiteral("/h.scp");
  rig.instrument->clearLog();
  modSettings::getSettingsFromScope(*rig.module, path);
  // Both commands end in a carriage return and line feed of their own.
  EXPECT_EQ(rig.log(), (QStringList{"*idn?", ":SYSTem:Header OFF", "", ":SYSTem:SETup?", ""}));
  EXPECT_EQ(s.timeout(), 2500);
  EXPECT_EQ(s.readTerminator(), terminator);
  CSetupFile f;
  f.readFrom(path);
  // The reply's block, header included, without its closing line feed.
  EXPECT_EQ(f.LearnString, QByteArray("#45012") + setup);
  EXPECT_EQ(f.Model, QStringLiteral("MSO5844A"));
  EXPECT_EQ(f.version, QStringLiteral("05.50.0011"));

  // The simulator's setup is overwritten first, so that the value found afterwards can only have
  // come from the file.
  rig.instrument->set("setup", "changed");
  rig.instrument->clearLog();
  modSettings::sendSettingsToScope(*rig.module, path);
  // The reply to this query arrives after the instrument has handled what the session sent before
  // it. Without the wait, the log could be read too early.
  s.query(u"*OPC?");
  EXPECT_EQ(rig.instrument->log().value(0), QByteArray("Syst:Set #45012") + setup);
  EXPECT_EQ(rig.instrument->get("setup"), QByteArray("#45012") + setup);

  // A header written with more digits than the length needs is kept as the instrument wrote it.
  rig.instrument->set("setup", setup);
  // The length is now padded to eight digits, 00005012, behind "#8". The plain setup was put back
  // just before, because the send above left its block header stored as part of it.
  rig.instrument->set("setupdigits", "8");
  const QString padded = dir + QStringLiteral("/padded.scp");
  modSettings::getSettingsFromScope(*rig.module, padded);
  CSetupFile p;
  p.readFrom(padded);
  EXPECT_EQ(p.LearnString, QByteArray("#800005012") + setup);
  rig.instrument->clearLog();
  modSettings::sendSettingsToScope(*rig.module, padded);
  s.query(u"*OPC?");
  EXPECT_EQ(rig.instrument->log().value(0), QByteArray("Syst:Set #800005012") + setup);
  rig.instrument->set("setupdigits", "0");

  // A setup of 1,000,000 bytes and more is no setup this build can keep.
  rig.instrument->set("setup", QByteArray(1000000, 's'));
  const QString big = dir + QStringLiteral("/big.scp");
  modSettings::getSettingsFromScope(*rig.module, big);
  EXPECT_FALSE(QFile::exists(big));
  // The box of the missing session is still first in the list, so the newest one is read from the
  // end.
  EXPECT_TRUE(rig.ui.messageBoxes.back().prompt.contains(QStringLiteral("larger than")));
  // The time-out is put back after a refused setup as well.
  EXPECT_EQ(s.timeout(), 2500);
}

TEST(HalvoMeasurementText, EngineeringPrefixes) {
  struct Case {
    const char *reply, *unit, *text;
  } cases[] = {
      {"9.99E+37\n", "Hz", "No edges"},
      {"+5.0E+01", "%", "50%"},
      {"+1.25E+04", "Hz", "12.5kHz"},
      {"3.5E-10", "s", "0.35ns"},
      {"1.5E+07", "Hz", "15MHz"},
      {"2.5E-04", "V", "0.25mV"},
      {"3E-13", "s", "3E-13s"},
      {"+1.00000E+03", "Hz", "+1.00000kHz"},
      {"+2.00000E+00", "V", "+2.00000V"},
      {"4.2E+09", "Hz", "4.2GHz"},
      {"1.1E+15", "Hz", "1.1E+15Hz"},
      {"-7.5E-02", "V", "-0.075V"},
      {"6E-12", "s", "6ps"},
  };
  // The exponent picks the prefix and the number is scaled to it: 1.25E+04 becomes 12.5k, and
  // 3.5E-10 becomes 0.35n rather than 350p. With an exponent that fits exactly, such as +03 or
  // +00, the digits stay as sent, plus sign and zeros included. -02 takes no prefix and gives
  // -0.075. Exponents beyond the prefixes, here 15 and -13, leave the reply unchanged, and
  // 9.99E+37 stands for a measurement without edges.
  for (const Case &c : cases)
    EXPECT_EQ(halvoMeasurementText(QString::fromLatin1(c.reply), QString::fromLatin1(c.unit)),
              QLatin1String(c.text))
        << c.reply;
  QString mantissa = QStringLiteral("1.5");
  // The mantissa is passed as a variable because the function may rescale it. Text that is no
  // exponent gives an empty prefix and leaves the mantissa alone.
  EXPECT_EQ(halvoExponentPrefix(QStringLiteral("x"), mantissa), QString());
  EXPECT_EQ(mantissa, QStringLiteral("1.5"));
  // A reply without an exponent is no measurement.
  EXPECT_THROW(halvoMeasurementText(QStringLiteral("12.5"), QStringLiteral("V")), ComError);
}

}  // namespace
