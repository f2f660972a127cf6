// The library's classes as callers by name and by typed interface use them, against the
// simulated oscilloscope on a loopback socket.
#include "platform/components/components.h"
#include "platform/io/interfaces.h"
#include "platform/io/manager.h"
#include "platform/io/traffic_log.h"
#include "testing/main/thrown.h"
#include "testing/sim/server.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::io;

namespace {

// Drives the manager, session, utilities, reader, writer and serial objects by member name and
// through typed interfaces, mostly against one simulated instrument. The fixture opens a fresh
// session for each of its tests. Inside a test the session and the instrument keep their settings
// from step to step, so a later expectation can rest on an earlier command. A query has to be
// written before its reply is read, and results come back in the argument vector given to callRef.
// The last test needs no session: it registers the built module's classes, looks them up and
// unregisters them again.
ComError errorOf(const std::function<void()> &f) {
  return norvik::test::thrownBy<ComError>(f, ComError(S_OK));
}

// Members are destroyed in reverse order, so the session and the manager are released while the
// simulated instrument still exists. Keep sim declared first.
class ObjectsTest : public testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, which is why the tests use the
  // session without checking it again.
  void SetUp() override {
    manager = query<IDispatch>(components::createObject(kManagerProgId));
    ASSERT_TRUE(manager);
    session = call(manager, u"Open", {Variant(sim.address())}).toObject();
    ASSERT_TRUE(session);
  }
  sim::LoopbackInstrument sim;
  ComPtr<IDispatch> manager;
  ComPtr<IDispatch> session;
};

TEST_F(ObjectsTest, SessionByNameEnterFormats) {
  EXPECT_EQ(get(session, u"Address").toString(), sim.address());
  // Nothing has been put on the session yet, so these are the values it opens with. 10 is the code
  // of the line feed.
  EXPECT_EQ(get(session, u"Timeout").toLong(), 2500);
  EXPECT_EQ(get(session, u"ReadTerminator").toInteger(), 10);
  EXPECT_EQ(get(session, u"WriteTerminator").toInteger(), 10);
  EXPECT_FALSE(query<IIOSerial>(session));  // a socket session has no serial view

  // "K" as text, into a five-string array, into the preamble's Doubles, into a number.
  std::vector<Variant> args{Variant(), Variant("K")};
  // Output sends the query and Enter then fetches its reply. What args[0] holds beforehand selects
  // the form of the result: an empty Variant receives the whole text, line feed included.
  call(session, u"Output", {Variant("*IDN?")});
  callRef(session, u"Enter", args);
  EXPECT_EQ(args[0].toString(), "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");

  // The reply has four comma-separated fields for five elements. Index 1 is the second field, and
  // index 4 has no field and reads as an empty string.
  SafeArray five(VarType::String, 5);
  args = {Variant(five), Variant("K")};
  call(session, u"Output", {Variant("*IDN?")});
  callRef(session, u"Enter", args);
  EXPECT_EQ(args[0].array().get(1).toString(), "SIM-SCOPE-4");
  EXPECT_EQ(args[0].array().get(4).toString(), "");

  SafeArray preamble(VarType::Double, 11);
  // The last of the eleven elements gets a value other than zero, so that both overwriting and
  // clearing it would show.
  preamble.set(10, Variant(7.0));
  args = {Variant(preamble), Variant("K")};
  call(session, u"Output", {Variant(":WAV:FORM WORD;:WAV:POIN 2048;:WAV:PRE?")});
  callRef(session, u"Enter", args);
  EXPECT_EQ(args[0].array().get(2).toDouble(), 2048.0);
  EXPECT_DOUBLE_EQ(args[0].array().get(4).toDouble(), 1e-6);
  EXPECT_EQ(args[0].array().get(10).toDouble(), 7.0);  // beyond the fields: unchanged

  // An Integer passed in stays an Integer, so the reply text is converted to the caller's type.
  // The lower-case "k" is accepted like "K", and 2048 is the point count set with the preamble
  // query.
  args = {Variant(int16_t(0)), Variant("k")};
  call(session, u"Output", {Variant(":WAV:POIN?")});
  callRef(session, u"Enter", args);
  EXPECT_EQ(args[0].type(), VarType::Integer);
  EXPECT_EQ(args[0].toInteger(), 2048);

  // "I2BE" and "I1" blocks.
  call(session, u"Output", {Variant(":WAV:UNS OFF;:WAV:BYT MSBF;:WAV:DATA?")});
  // The format must match what the instrument was just told to send: signed words, most
  // significant byte first. The point count is still 2048, hence 2048 elements from 4096 data
  // bytes.
  args = {Variant(), Variant("I2BE")};
  callRef(session, u"Enter", args);
  ASSERT_EQ(typeName(args[0]), "Integer()");
  ASSERT_EQ(args[0].array().size(), 2048u);
  EXPECT_EQ(args[0].array().get(100).toInteger(), sim::scopeWordSample(100));

  call(session, u"Output", {Variant(":WAV:FORM BYTE;:WAV:UNS ON;:WAV:DATA?")});
  // The instrument now sends one unsigned byte per sample, so the result is a Byte array instead
  // of an Integer array.
  args = {Variant(), Variant("I1")};
  callRef(session, u"Enter", args);
  ASSERT_EQ(typeName(args[0]), "Byte()");
  EXPECT_EQ(args[0].array().get(5).toByte(), sim::scopeByteSample(5));

  // No query goes out before this refused format, so no reply is left over for the Query below.
  args = {Variant(), Variant("Z9")};
  EXPECT_EQ(errorOf([&] { callRef(session, u"Enter", args); }).number(), 5);

  // Query.
  args = {Variant("*OPT?"), Variant()};
  callRef(session, u"Query", args);
  EXPECT_EQ(args[1].toString(), "0,0,MSO\n");
}

TEST_F(ObjectsTest, ReadBytesWriteBytesAndErrors) {
  call(session, u"Output", {Variant("*OPT?")});
  // The length goes in as the room wanted and comes back as the count delivered. The reply has 8
  // bytes and a short read adds a zero byte, which gives 9 of the 20 asked for. The 'x' filling
  // shows that the zero was really written.
  std::vector<Variant> args{Variant(int32_t(20)), bytes(QByteArrayView(QByteArray(20, 'x')))};
  callRef(session, u"ReadBytes", args);
  EXPECT_EQ(args[0].toLong(), 9);
  // The explicit length 9 keeps the trailing zero in the expected value; without it the text would
  // end before that byte.
  EXPECT_EQ(toByteArray(args[1]).left(9), QByteArray("0,0,MSO\n\0", 9));

  // No buffer: one of the delivered length.
  call(session, u"Output", {Variant("*OPT?")});
  args = {Variant(int32_t(100)), Variant()};
  callRef(session, u"ReadBytes", args);
  EXPECT_EQ(args[0].toLong(), 9);
  EXPECT_EQ(toByteArray(args[1]), QByteArray("0,0,MSO\n\0", 9));

  call(session, u"WriteBytes", {Variant(int32_t(4)), bytes(QByteArrayView("*RST"))});
  std::vector<Variant> q{Variant("*OPT?"), Variant()};
  callRef(session, u"Query", q);  // the instrument has seen everything before its reply
  const QList<QByteArray> log = sim.instrument->log();
  // The last entry is the *OPT? of the Query, so the command written before it is second from the
  // end.
  EXPECT_EQ(log[log.size() - 2], "*RST");
  EXPECT_EQ(errorOf([&] {
              call(session, u"WriteBytes", {Variant(int32_t(-1)), bytes(QByteArrayView("x"))});
            }).description(),
            "Negative Length is invalid.");

  // A silent instrument: the time-out code, the session's source and help file.
  put(session, u"Timeout", Variant(int32_t(150)));
  // The fault has to be in place before the query is sent. The shorter time-out keeps the wait to
  // about 150 ms instead of the 2500 ms a session opens with.
  sim.instrument->injectFault({sim::Fault::Kind::Silence, "*IDN?"});
  call(session, u"Output", {Variant("*IDN?")});
  std::vector<Variant> enter{Variant(), Variant("K")};
  const ComError e = errorOf([&] { callRef(session, u"Enter", enter); });
  // The cast is needed because a failure code has its top bit set and is negative as a signed
  // 32-bit number.
  EXPECT_EQ(e.hr(), int32_t(0x80040501));
  EXPECT_EQ(e.info().source, kSocketSessionProgId);
  EXPECT_EQ(e.info().helpFile, "QvrIOUtils.hlp");
  EXPECT_EQ(e.info().helpContext, 44);

  // Opening what cannot be opened fails with a clear text and yields no session.
  const ComError open = errorOf(
      [&] { call(manager, u"Open", {Variant("visa://-oProxyCommand=x/GPIB0::7::INSTR")}); });
  EXPECT_TRUE(open.description().contains("is not a host name"))
      << open.description().toStdString();
}

TEST_F(ObjectsTest, UtilitiesBlocksReaderWriterAndLog) {
  auto utils = query<IDispatch>(components::createObject(kUtilitiesProgId));
  ASSERT_TRUE(utils);
  // MakeIEEEBlock: every element type, both byte orders.
  struct Case {
    Variant data;
    // Type 1 packs bytes, 2 two-byte integers, 3 four-byte integers, 4 singles and 5 doubles,
    // while 0 follows the array's own element type. Order 1 puts the most significant byte first
    // and 2 the least significant: -2 becomes fffe or feff.
    int32_t type, order;
    // The prefix, then '#', the number of length digits, the length in bytes and the data. Two
    // Integers take 4 bytes, so the header is "#14".
    QByteArray expected;
  } cases[] = {
      {bytes(QByteArrayView("\x01\x02", 2)), 1, 1, QByteArray("CMD #12\x01\x02", 9)},
      {integers(std::vector<int16_t>{1, -2}), 2, 1,
       QByteArray("CMD #14") + QByteArray::fromHex("0001fffe")},
      {integers(std::vector<int16_t>{1, -2}), 2, 2,
       QByteArray("CMD #14") + QByteArray::fromHex("0100feff")},
      {longs(std::vector<int32_t>{1}), 3, 1,
       QByteArray("CMD #14") + QByteArray::fromHex("00000001")},
      {singles(std::vector<float>{1.0f}), 4, 2,
       QByteArray("CMD #14") + QByteArray::fromHex("0000803f")},
      {doubles(std::vector<double>{1.5}), 5, 1,
       QByteArray("CMD #18") + QByteArray::fromHex("3ff8000000000000")},
      {doubles(std::vector<double>{1.0, 2.0}), 2, 1,
       QByteArray("CMD #14") + QByteArray::fromHex("00010002")},
      {integers(std::vector<int16_t>{3}), 0, 1,
       QByteArray("CMD #12") + QByteArray::fromHex("0003")},
  };
  for (const Case &c : cases) {
    std::vector<Variant> args{c.data, Variant(c.type), Variant(c.order), Variant("CMD "),
                              Variant()};
    callRef(utils, u"MakeIEEEBlock", args);
    EXPECT_EQ(toByteArray(args[4]), c.expected) << c.type << "/" << c.order;
  }
  // 1e6 is above 32767 and does not fit the two-byte type, which raises error 6 rather than a
  // wrapped value.
  std::vector<Variant> bad{doubles(std::vector<double>{1e6}), Variant(int32_t(2)),
                           Variant(int32_t(1)), Variant(""), Variant()};
  EXPECT_EQ(errorOf([&] { callRef(utils, u"MakeIEEEBlock", bad); }).number(), 6);
  // The data is valid here, so error 5 comes from the unknown type 7 alone.
  bad = {doubles(std::vector<double>{1}), Variant(int32_t(7)), Variant(int32_t(1)), Variant(""),
         Variant()};
  EXPECT_EQ(errorOf([&] { callRef(utils, u"MakeIEEEBlock", bad); }).number(), 5);

  // Output and Enter through the utilities object.
  call(utils, u"Output",
       {Variant(session), Variant(":WAV:FORM WORD;:WAV:POIN 4;:WAV:UNS OFF;:WAV:DATA?")});
  // The session's binary read and the converter.
  auto binary = query<IBinaryRead>(session);
  ASSERT_TRUE(binary);
  // This reads the reply to the query sent through the utilities object, so that Output must come
  // first.
  ComPtr<IRead> reader = binary->readBinary();
  EXPECT_EQ(get(session, u"ReadTerminator").toInteger(), 10);  // put back
  auto format = get(query<IDispatch>(reader), u"DataFormat").toObject();
  put(format, u"BigEndian", Variant(true));
  // Element types are numbered differently here than in MakeIEEEBlock: 7 selects Integer, though
  // MakeIEEEBlock refuses it. Type and byte order are set before Value is fetched, since they
  // decide how the bytes are converted.
  put(format, u"ElementType", Variant(int32_t(7)));
  const Variant value = get(format, u"Value");
  ASSERT_EQ(typeName(value), "Integer()");
  ASSERT_EQ(value.array().size(), 4u);
  EXPECT_EQ(value.array().get(1).toInteger(), sim::scopeWordSample(1));

  // A reader made by class id takes data by SetData.
  auto r2 = query<IDispatch>(components::createObject(kReaderClsid));
  // The length is given because the data contains zero bytes: 3 of header, 4 of data and the line
  // feed make 8.
  call(r2, u"SetData", {bytes(QByteArrayView("#14\x00\x01\x00\x02\n", 8)), Variant(int32_t(8))});
  auto f2 = get(r2, u"DataFormat").toObject();
  put(f2, u"ElementType", Variant(int32_t(7)));
  put(f2, u"BigEndian", Variant(false));
  // The first two bytes are 00 01. With the least significant byte first that is 1 * 256 = 256;
  // the other order would give 1.
  EXPECT_EQ(get(f2, u"Value").array().get(0).toInteger(), 256);

  // The writer is bound to its session.
  auto writer = get(session, u"CreateWrite").toObject();
  // Two interface pointers to one object may differ, so the objects are compared by identity.
  EXPECT_TRUE(identity(get(writer, u"Session").toUnknown()) == identity(session));

  // A traffic log by cookie.
  std::vector<Variant> logArgs{Variant(session), Variant("bench scope/../x"), Variant()};
  callRef(utils, u"StartLog", logArgs);
  const int32_t cookie = logArgs[2].toLong();
  EXPECT_GT(cookie, 0);
  std::vector<Variant> q{Variant("*OPT?"), Variant()};
  callRef(session, u"Query", q);
  call(utils, u"StopLog", {Variant(cookie)});
  QFile log(trafficLogPath(QStringLiteral("bench scope/../x")));
  // The slashes in the given name become underscores, so it stays a single file name inside the
  // log directory.
  EXPECT_TRUE(log.fileName().contains("QvrIOUtils/bench scope_.._x.log"))
      << log.fileName().toStdString();
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  // Five characters and the write terminator make 6 bytes.
  EXPECT_TRUE(text.contains("-> 6 bytes \"*OPT?\\n\"")) << text.toStdString();
  EXPECT_TRUE(text.contains("<- 8 bytes \"0,0,MSO\\n\"")) << text.toStdString();
}

TEST_F(ObjectsTest, FindSerialClassAndRs232Settings) {
  sim::Server server;
  // COM21 leads to a pseudo-terminal served by the fixture's own instrument. The mapping must
  // exist before Find, which lists only ports that are there.
  serialports::setDevicePath(21, server.pty(sim.instrument));
  auto found = call(manager, u"Find", {Variant("COM*")}).toObject();
  QStringList addresses;
  forEach(found, [&](const Variant &s) { addresses << get(s.toObject(), u"Address").toString(); });
  EXPECT_TRUE(addresses.contains("COM21"));

  // The serial session class, created by class id as the host does, opens later.
  auto serial = query<IDispatch>(components::createObject(kSerialSessionClsid));
  ASSERT_TRUE(serial);
  ASSERT_TRUE(query<IIOSerial>(serial));
  // An object created by class id has no address until Connect gives it one.
  EXPECT_EQ(get(serial, u"Address").toString(), "");
  call(serial, u"Connect", {Variant("COM21::BAUD=19200,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR")});
  EXPECT_EQ(get(serial, u"Address").toString(),
            "COM21::BAUD=19200,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR");
  // DTR_DSR from the address reads back as 4. The put below changes the handshake on the open
  // port, and the query after it shows that the line still works.
  EXPECT_EQ(get(serial, u"SerialHandshake").toLong(), 4);
  put(serial, u"SerialHandshake", Variant(int32_t(1)));
  EXPECT_EQ(get(serial, u"SerialHandshake").toLong(), 1);
  std::vector<Variant> q{Variant("*IDN?"), Variant()};
  callRef(serial, u"Query", q);
  EXPECT_TRUE(q[1].toString().startsWith("QUELVAR,"));
  auto init = get(serial, u"Initializer").toObject();
  // Closing through the Initializer closes the serial session itself, so the next Output is
  // refused.
  call(init, u"Close");
  EXPECT_NE(errorOf([&] { call(serial, u"Output", {Variant("*IDN?")}); })
                .description()
                .indexOf("Must connect"),
            -1);

  // The RS-232 settings object.
  auto settings = query<IDispatch>(components::createObject(kRs232SettingsClsid));
  EXPECT_EQ(get(settings, u"BaudRate").toLong(), 9600);
  put(settings, u"BaudRate", Variant(int32_t(110)));
  EXPECT_EQ(get(settings, u"BaudRate").toLong(), 110);
}

TEST(ModuleFile, RegsvrRegistersTheClasses) {
  const QString path = QStringLiteral(NORVIK_BINARY_DIR "/lib/norvik/QvrIOUtils.so");
  const auto &m = components::loadModule(path);
  ASSERT_TRUE(m.registerServer);
  ASSERT_EQ(m.registerServer(), S_OK);
  auto info = components::classInfo(kManagerClsid);
  // classInfo yields nothing for an unregistered class, as the end of this test shows, so it is
  // checked before its path is read.
  ASSERT_TRUE(info);
  EXPECT_EQ(info->modulePath, path);
  EXPECT_EQ(components::clsidFromProgId(u"QvrIOUtils.QvrIOManager"), kManagerClsid);
  EXPECT_EQ(components::progIdFromClsid(kSerialSessionClsid), "QvrIOUtils.SerialIO");
  ASSERT_EQ(m.unregisterServer(), S_OK);
  EXPECT_FALSE(components::classInfo(kManagerClsid));
}

}  // namespace
