// The four older add-ins created by ProgID from bin/Add_ins and called by member name, capturing
// from simulated instruments over a loopback socket and over a pseudo-terminal.
#include "addins/legacy/tests/legacy_rig.h"
#include "platform/io/manager.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QDir>
#include <QFile>

using namespace norvik;
using namespace norvik::legacy::test;
using norvik::test::ScopedScriptedUi;

namespace {

// Needs no instrument: each row creates one add-in by ProgID and reads its members by name before
// any capture has run. The spelling of the version and cancel members and the dispatch id of
// GetDataFromInstrument belong to the individual build, so they sit in the table; the Lindo and
// Morvu builds share an id.
TEST(LegacyContract, MembersOfEachBuild) {
  struct Case {
    const char *deliverable, *menu, *version, *versionName, *cancelName;
    int32_t getDataId;
  } cases[] = {
      {"qvrNVKelpa", "Kelpa/Sarn-Series", "0.1.23", "Version", "Cancel", 0x6003002D},
      {"qvrNVJorvo", "Jorvo-Series", "0.1.31", "version", "cancel", 0x60030016},
      {"qvrNVLindo", "Lindo-Series", "0.1.27", "version", "Cancel", 0x60030015},
      {"qvrNVMorvu", "Morvu MDA", "0.1.32", "version", "Cancel", 0x60030015},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deliverable);
    const ComPtr<IDispatch> o = createAddIn(QString::fromLatin1(c.deliverable));
    ASSERT_TRUE(o);
    // With nothing connected yet the modified name equals the plain one. A successful capture
    // replaces it with the instrument's model, as the Kelpa test below checks.
    EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QString::fromLatin1(c.menu));
    EXPECT_EQ(get(o, u"MenuName").toString(), QString::fromLatin1(c.menu));
    EXPECT_EQ(get(o, QString::fromLatin1(c.versionName)).toString(),
              QString::fromLatin1(c.version));
    EXPECT_EQ(o->dispIdOfName(QString::fromLatin1(c.cancelName)).has_value(), true);
    EXPECT_EQ(o->dispIdOfName(u"GetDataFromInstrument"), c.getDataId);
    EXPECT_EQ(call(o, u"Execute", {Variant(int32_t(7)), Variant()}).toLong(), 0);
    EXPECT_EQ(typeName(get(o, u"preamble")), QStringLiteral("Double()"));
    // The preamble is a full array of 11 doubles even before a capture, so a reader may index
    // elements 0 to 10 at any time. The dump, by contrast, starts out Empty.
    EXPECT_EQ(get(o, u"preamble").array().count(), 11);
    EXPECT_EQ(typeName(get(o, u"HPPCLData")), QStringLiteral("Empty"));
    // The yData set stores what it is given; get hands back the same.
    putRef(o, u"yData", bytes(QByteArrayView("\x01\x02")));
    EXPECT_EQ(bytesOf(get(o, u"yData")), QByteArray("\x01\x02"));
    put(o, u"RegistryKey", Variant(QString()));
  }
}

// Setting numberPoints normalises the text and writes it to the settings at once; the loop checks
// the stored value first and then that the getter agrees with it.
TEST(LegacyContract, NumberPointsAndSettingsKeys) {
  const ComPtr<IDispatch> kelpa = createAddIn(QStringLiteral("qvrNVKelpa"));
  const QString key = QStringLiteral("Quelvar\\Test\\Legacy");
  put(kelpa, u"RegistryKey", Variant(key));
  // Numbers from 0 to 5000 become one of the list's steps with a leading space: 700 gives " 500"
  // and 1500 gives " 1000". Just past that range, 5001 is kept as given, and so is -3. Words are
  // matched without regard to case: "all of it" and "Max" both give " MAX", while an unknown word
  // is only put in capitals.
  const struct {
    const char *given, *stored;
  } rows[] = {{"0", " 100"},     {"300", " 250"},  {"700", " 500"}, {"1500", " 1000"},
              {"5000", " 2000"}, {"5001", "5001"}, {"-3", "-3"},    {"all of it", " MAX"},
              {"Max", " MAX"},   {"some", "SOME"}, {"", ""}};
  for (const auto &r : rows) {
    put(kelpa, u"numberPoints", Variant(QString::fromLatin1(r.given)));
    EXPECT_EQ(load(key, QStringLiteral("Number Points")), QString::fromLatin1(r.stored)) << r.given;
    EXPECT_EQ(get(kelpa, u"numberPoints").toString(), QString::fromLatin1(r.stored));
  }
  // The Jorvo add-in keeps its values under the default key whatever the host hands over.
  const ComPtr<IDispatch> jorvo = createAddIn(QStringLiteral("qvrNVJorvo"));
  put(jorvo, u"RegistryKey", Variant(key));
  put(jorvo, u"numberPoints", Variant(QStringLiteral("250")));
  EXPECT_EQ(load(kHostKey, QStringLiteral("Number Points")), QStringLiteral(" 250"));
  // The loop above wrote to this same key through the Kelpa add-in, so the check depends on the
  // table's last row. A row that stores some text must not be added at the end.
  EXPECT_EQ(load(key, QStringLiteral("Number Points")), QString());
  // split() keeps empty parts, so a doubled or trailing space in the list would raise the count
  // above 12.
  EXPECT_EQ(get(jorvo, u"SupportedInstruments").toString().split(QLatin1Char(' ')).size(), 12);
}

// Settings of a Kelpa capture of channel 2 at 1000 points with the screen image.
void kelpaSettings(const QString &key, const QString &address) {
  // The address is stored under the add-in's menu name, which lets several add-ins keep their
  // addresses under one key. The other values have fixed names.
  save(key, QStringLiteral("Kelpa/Sarn-Series"), address);
  // The text is in the form of the dialog's list entry, display state included. The capture takes
  // the source from it: " 2 - On" is sent as Channel2, " Math - On" as Func.
  save(key, QStringLiteral("Channel"), QStringLiteral(" 2 - On"));
  save(key, QStringLiteral("Number Points"), QStringLiteral(" 1000"));
  save(key, QStringLiteral("Screen"), QStringLiteral("1"));
  save(key, QStringLiteral("Waveform"), QStringLiteral("1"));
}

// Follows one complete capture: settings in, results out through the members, then the exact
// commands the instrument received.
TEST(LegacyCapture, KelpaWaveformAndScreenImageCommandByCommand) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("kelpa")};
  const QString key = QStringLiteral("Quelvar\\Test\\Kelpa");
  kelpaSettings(key, sim.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVKelpa"));
  put(o, u"RegistryKey", Variant(key));
  put(o, u"showDialog", Variant(false));
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"Cancel").toBool());
  // 0x28 is 0x20 for the screen image plus 8 for the waveform. When the image fails, as in the
  // next test, only the 8 remains.
  EXPECT_EQ(get(o, u"DataType").toLong(), 0x28);
  EXPECT_EQ(get(o, u"ActionType").toLong(), 5);
  EXPECT_EQ(get(o, u"ModifiedMenuName").toString(), QStringLiteral("73164K"));
  EXPECT_EQ(get(o, u"XYDescription").toString(), QStringLiteral("sec,Volt,sec,ch2"));
  const QByteArray samples = bytesOf(get(o, u"yData"));
  // Stops the test on a wrong size, because the loop below indexes up to 999.
  ASSERT_EQ(samples.size(), 1000);
  for (int i : {0, 77, 999})
    EXPECT_EQ(uint8_t(samples[i]), sim::legacyByteSample("CHANNEL2", size_t(i))) << i;
  // Held in a local because p may refer into this Variant and is used on the lines after it.
  const Variant preamble = get(o, u"preamble");
  const SafeArray &p = preamble.array();
  // Element 2 holds the number of points and element 10 the number of the channel, here 1000 and
  // 2.
  EXPECT_EQ(p.get(2).toDouble(), 1000);
  EXPECT_EQ(p.get(10).toDouble(), 2);
  const QString path = get(o, u"BMPfilePath").toString();
  EXPECT_EQ(norvik::test::readFile(path), sim.instrument->cache()["bmp"]);
  // The add-in leaves the picture on disk for whoever reads BMPfilePath, so the test deletes it
  // once it has compared the bytes.
  QFile::remove(path);
  // The order matters: the instrument is found running, stopped before anything is read, and
  // started again at the end. The doubled space before 1000 must stay, since the stored setting "
  // 1000" begins with a space of its own.
  const QList<QByteArray> expected{"*idn?",
                                   "*idn?",
                                   "OPER?",
                                   ":STOP",
                                   ":ACQuire:TYPE?",
                                   ":WAVeform:UNSigned on",
                                   ":Waveform:Format Byte",
                                   ":Waveform:points  1000",
                                   ":Waveform:Source  Channel2",
                                   ":Waveform:Preamble?",
                                   ":Waveform:data?",
                                   ":DISPlay:DATA? BMP, SCReen",
                                   ":Run"};
  // The final :Run has no reply to wait for, so the capture can return before the simulator has
  // logged it. This check has to come before the whole log is compared.
  EXPECT_TRUE(received(*sim.instrument, ":Run"));
  EXPECT_EQ(sim.instrument->log(), expected);
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(load(key, QStringLiteral("Kelpa/Sarn-Series")), sim.address());
}

TEST(LegacyCapture, KelpaMathSourceUsesWordsAndAFailedImageLeavesNoFile) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("kelpa")};
  const QString key = QStringLiteral("Quelvar\\Test\\KelpaMath");
  kelpaSettings(key, sim.address());
  save(key, QStringLiteral("Channel"), QStringLiteral(" Math - On"));
  // With FFT as the math operation the description changes to Hz and dB, and the samples come as
  // signed words instead of bytes.
  sim.instrument->set("funcop", "FFT");
  sim.instrument->injectFault({sim::Fault::Kind::Garbage, "DISPlay:DATA?", 1});
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVKelpa"));
  put(o, u"RegistryKey", Variant(key));
  // Taken before the capture so that pictures already lying in the temporary folder don't count.
  // The later comparison shows only what this capture left behind.
  const QStringList before = QDir::temp().entryList({QStringLiteral("qvr*")}, QDir::Files);
  call(o, u"GetDataFromInstrument");
  // The waveform arrived; the image failed (message 202) and the capture reports Cancel.
  EXPECT_TRUE(get(o, u"Cancel").toBool());
  // Cancel is set, yet the waveform is still announced and readable: a failed image does not
  // withdraw data that has already arrived.
  EXPECT_EQ(get(o, u"DataType").toLong(), 8);
  EXPECT_EQ(get(o, u"XYDescription").toString(), QStringLiteral("Hz,dB,Hz,FFT-dB"));
  EXPECT_EQ(typeName(get(o, u"yData")), QStringLiteral("Integer()"));
  EXPECT_EQ(get(o, u"yData").array().get(5).toLong(), sim::legacyWordSample("FUNC", 5));
  EXPECT_TRUE(sim.instrument->log().contains(":WAVeform:UNSigned OFF"));
  EXPECT_TRUE(sim.instrument->log().contains(":Waveform:Source  Func"));
  EXPECT_TRUE(get(o, u"BMPfilePath").toString().isEmpty());
  EXPECT_EQ(QDir::temp().entryList({QStringLiteral("qvr*")}, QDir::Files), before);
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  // The trimmed prompt is the bare sentence. A failed waveform adds the name of its source, as the
  // serial test below expects.
  EXPECT_EQ(ui.messageBoxes[0].prompt.trimmed(),
            QStringLiteral("Unable to retrieve data from oscilloscope"));
}

// The screen picture goes to a temporary file; on a full disk the capture keeps its waveform,
// reports the picture as failed and leaves no file, empty or partial, behind.
TEST(LegacyCapture, KelpaPictureOntoAFullDiskLeavesNoFile) {
  norvik::test::SmallFileSystem disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("kelpa")};
  const QString key = QStringLiteral("Quelvar\\Test\\KelpaFull");
  kelpaSettings(key, sim.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVKelpa"));
  put(o, u"RegistryKey", Variant(key));
  const QByteArray tmpdir = qgetenv("TMPDIR");
  // Qt takes its temporary folder from TMPDIR on Unix, so this sends the picture to the small
  // disk. The disk is filled only after the add-in and its settings are ready, and freed before
  // the checks.
  qputenv("TMPDIR", disk.path().toLocal8Bit());
  disk.fill();
  call(o, u"GetDataFromInstrument");
  disk.free();
  // A null value means the variable was not set at all. Putting it back as an empty string would
  // leave it defined for the tests that follow.
  if (tmpdir.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", tmpdir);
  EXPECT_TRUE(get(o, u"Cancel").toBool());
  EXPECT_EQ(bytesOf(get(o, u"yData")).size(), 1000);
  EXPECT_TRUE(get(o, u"BMPfilePath").toString().isEmpty());
  // Lists the small disk by its own path, because TMPDIR has been restored and QDir::temp() no
  // longer points there.
  EXPECT_EQ(QDir(disk.path()).entryList({QStringLiteral("qvr*")}, QDir::Files), QStringList());
}

TEST(LegacyCapture, JorvoOverAPseudoTerminalReadsTheRawBlockAndThePclDump) {
  ScopedScriptedUi ui;
  sim::Server server;
  auto scope = std::make_shared<sim::Instrument>(sim::legacyProfile(QStringLiteral("jorvo")));
  // Averaged acquisition makes the add-in ask for words, which is why the log below shows "Format
  // Word" and yData is an Integer array.
  scope->set("acqtype", "AVER");
  // The number must match the COM port in the address. Each test with a pseudo-terminal uses a
  // number of its own.
  io::serialports::setDevicePath(23, server.pty(scope));
  const QString address = QStringLiteral("COM23::BAUD=57600");
  save(kHostKey, QStringLiteral("Jorvo-Series"), address);
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 1 - ON"));
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" 500"));
  save(kHostKey, QStringLiteral("Screen"), QStringLiteral("1"));
  save(kHostKey, QStringLiteral("Waveform"), QStringLiteral("1"));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVJorvo"));
  // A different key on purpose: the Jorvo add-in must still find the settings saved under kHostKey
  // above, or the capture would have no address.
  put(o, u"RegistryKey", Variant(QStringLiteral("Quelvar\\Elsewhere")));
  call(o, u"GetDataFromInstrument");
  EXPECT_FALSE(get(o, u"cancel").toBool());
  // 8 for the waveform plus 2 for the PCL dump.
  EXPECT_EQ(get(o, u"DataType").toLong(), 0x0A);
  EXPECT_EQ(get(o, u"ActionType").toLong(), 5);
  const Variant y = get(o, u"yData");
  ASSERT_EQ(typeName(y), QStringLiteral("Integer()"));
  // Counts elements, not bytes: 500 points sent as words take 1000 bytes on the line.
  ASSERT_EQ(y.array().count(), 500);
  for (int i : {0, 123, 499})
    EXPECT_EQ(y.array().get(i).toLong(), sim::legacyWordSample("CHANNEL1", size_t(i)));
  EXPECT_EQ(get(o, u"XYDescription").toString(),
            QStringLiteral("sec,Volt (1),x,y (1),Display Mode:, Normal"));
  const QByteArray dump = sim::legacyPclDump(QStringLiteral("jorvo"), 200);
  // A dump that arrives whole is delivered with two zero bytes after it, so comparisons must add
  // them.
  EXPECT_EQ(bytesOf(get(o, u"HPPCLData")), dump + QByteArray(2, '\0'));
  // Unlike the Kelpa, this add-in neither stops nor restarts the instrument. The last command is a
  // query whose reply the capture reads, so the log is complete without waiting.
  const QList<QByteArray> expected{"*idn?",
                                   "*idn?",
                                   ":ACQuire:TYPE?",
                                   ":WAVeform:UNSigned OFF",
                                   ":Waveform:Format Word",
                                   ":Waveform:points  500",
                                   ":Waveform:Source  Channel1",
                                   ":Waveform:Preamble?",
                                   ":Waveform:data?",
                                   ":PRINT?"};
  EXPECT_EQ(scope->log(), expected);
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(LegacyCapture, SerialBlockThatDisagreesWithItsHeaderIsRefusedAndDrained) {
  ScopedScriptedUi ui;
  sim::Server server;
  auto scope = std::make_shared<sim::Instrument>(sim::legacyProfile(QStringLiteral("jorvo")));
  // Makes the raw block disagree with the length its header gives.
  scope->set("blockextra", "6");
  io::serialports::setDevicePath(24, server.pty(scope));
  save(kHostKey, QStringLiteral("Jorvo-Series"), QStringLiteral("COM24"));
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 2"));
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" 250"));
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVJorvo"));
  // Starts yData as Empty, so that finding it Empty after the capture means no samples were
  // stored.
  putRef(o, u"yData", Variant());
  call(o, u"GetDataFromInstrument");
  // Message 202 for the waveform, naming the source; nothing is delivered. The dump that
  // follows is whole (it is read, the capture reports Cancel).
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("Unable to retrieve data from oscilloscope")));
  EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(QStringLiteral("No waveform of Channel2")))
      << qPrintable(ui.messageBoxes[0].prompt);
  EXPECT_TRUE(get(o, u"cancel").toBool());
  // Zero although the dump was read: here the lost waveform leaves nothing announced, whereas a
  // lost image still leaves the waveform's 8.
  EXPECT_EQ(get(o, u"DataType").toLong(), 0);
  EXPECT_EQ(typeName(get(o, u"yData")), QStringLiteral("Empty"));
  // An exact match also proves the draining: bytes left over from the refused block would
  // otherwise appear at the head of this dump.
  EXPECT_EQ(bytesOf(get(o, u"HPPCLData")),
            sim::legacyPclDump(QStringLiteral("jorvo"), 200) + QByteArray(2, '\0'));
}

TEST(LegacyCapture, LindoAndMorvuDumpsAndAnOversizedDumpIsDrained) {
  struct Case {
    const char *deliverable, *sim, *menu, *query;
  } cases[] = {{"qvrNVLindo", "lindo", "Lindo-Series", ":PRINT?"},
               {"qvrNVMorvu", "morvu", "Morvu MDA", "Syst:PRINT?"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deliverable);
    ScopedScriptedUi ui;
    sim::LoopbackInstrument sim{QString::fromLatin1(c.sim)};
    const QString key = QStringLiteral("Quelvar\\Test\\") + QString::fromLatin1(c.sim);
    save(key, QString::fromLatin1(c.menu), sim.address());
    const ComPtr<IDispatch> o = createAddIn(QString::fromLatin1(c.deliverable));
    put(o, u"RegistryKey", Variant(key));
    call(o, u"GetDataFromInstrument");
    EXPECT_FALSE(get(o, u"Cancel").toBool());
    EXPECT_EQ(get(o, u"DataType").toLong(), 2);
    EXPECT_EQ(get(o, u"ActionType").toLong(), 1);
    EXPECT_EQ(bytesOf(get(o, u"HPPCLData")),
              sim::legacyPclDump(QString::fromLatin1(c.sim), 200) + QByteArray(2, '\0'));
    // These two add-ins only identify the instrument and ask for its dump, so an address is the
    // one setting they need here.
    EXPECT_EQ(sim.instrument->log(), (QList<QByteArray>{"*idn?", "*idn?", QByteArray(c.query)}));

    // A dump beyond the kept 100000 bytes: cut there, and the rest never reaches the next reply.
    sim.instrument->set("pclrows", "2000");
    sim.instrument->clearLog();
    call(o, u"GetDataFromInstrument");
    const QByteArray big = bytesOf(get(o, u"HPPCLData"));
    // 100000 kept bytes plus a single zero; a dump cut at the limit ends in one zero byte, not the
    // two of a whole dump.
    ASSERT_EQ(big.size(), 100001);
    EXPECT_EQ(big.left(100000), sim::legacyPclDump(QString::fromLatin1(c.sim), 2000).left(100000));
    EXPECT_EQ(big.back(), '\0');
    sim.instrument->set("pclrows", "10");
    // A short dump straight after the cut one: any undrained remainder would spoil the
    // identification or turn up in these bytes.
    call(o, u"GetDataFromInstrument");
    EXPECT_FALSE(get(o, u"Cancel").toBool());
    EXPECT_EQ(bytesOf(get(o, u"HPPCLData")),
              sim::legacyPclDump(QString::fromLatin1(c.sim), 10) + QByteArray(2, '\0'));
    EXPECT_TRUE(ui.messageBoxes.empty());
  }
}

TEST(LegacyCapture, RetriesUpToFourTimesAndTheLastAttemptStillCaptures) {
  ScopedScriptedUi ui;
  sim::LoopbackInstrument sim{QStringLiteral("lindo")};
  const QString key = QStringLiteral("Quelvar\\Test\\Retry");
  save(key, QStringLiteral("Lindo-Series"), sim.address());
  const ComPtr<IDispatch> o = createAddIn(QStringLiteral("qvrNVLindo"));
  put(o, u"RegistryKey", Variant(key));
  // Three identifications go unanswered; the fourth attempt connects and captures.
  sim.instrument->injectFault({sim::Fault::Kind::Silence, "*IDN?", 3});
  // One OK for each failed attempt. OK tries again, so three answers lead to the fourth attempt,
  // which needs none.
  for (int i = 0; i < 3; ++i) ui.answerMessageBox(ui::vbOK);
  call(o, u"GetDataFromInstrument");
  ASSERT_EQ(ui.messageBoxes.size(), 3u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("Unable to connect to instrument at address ") + sim.address() +
      QStringLiteral(" \r\n")));
  EXPECT_EQ(ui.messageBoxes[0].style, ui::vbCritical | ui::vbOKCancel);
  EXPECT_FALSE(get(o, u"Cancel").toBool());
  EXPECT_EQ(get(o, u"DataType").toLong(), 2);

  // Nothing at the address: four failures, then Cancel.
  ui.messageBoxes.clear();
  // The same object is used again and picks up the changed address, so settings are read at each
  // capture and not just when the add-in is created.
  save(key, QStringLiteral("Lindo-Series"), QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
  for (int i = 0; i < 4; ++i) ui.answerMessageBox(ui::vbOK);
  call(o, u"GetDataFromInstrument");
  // The fourth failure is reported too, although no attempt follows it, hence four answers above.
  EXPECT_EQ(ui.messageBoxes.size(), 4u);
  EXPECT_TRUE(get(o, u"Cancel").toBool());
  // The earlier capture left 2 here; a failed one must reset it so that the host does not take the
  // old dump for new data.
  EXPECT_EQ(get(o, u"DataType").toLong(), 0);
}

}  // namespace
