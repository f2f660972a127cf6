// The general purpose I/O control called by name, as a container calls it, against simulated
// instruments over loopback sockets and the fake GPIB driver's bus (through the real GPIB I/O
// server): the session life cycle, formatted and raw I/O, IEEE 488.2 blocks of every element
// type and byte order, and service requests raised by the bus.
#include "controls/wendra/tests/wendra_fixture.h"

#include "controls/discovery/control/propertybag.h"
#include "platform/automation/tests/error_number.h"
#include "platform/io/block.h"
#include "testing/fake-gpib/fake_gpib.h"
#include "testing/sim/server.h"
#include "testing/sim/test_gpib_bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <bit>
#include <cstring>

using namespace norvik;
using namespace norvik::wendra;
using namespace norvik::wendra::test;
using norvik::test::errorOf;

namespace {

// Drives the control through late-bound calls by member name and checks both ends: what the
// control returns, raises or refuses, and what the simulated instrument logged. WendraLoopback
// gives a test one instrument on a socket and leaves connecting to the test; the block tests build
// on it, while the terminator rules need a bare control with no session. WendraSrq swaps the
// socket for a fake GPIB bus and pumps the Qt event loop, since service requests reach the control
// as events. A write without a reply may still be on its way when the call returns, so a test
// reads some reply before it looks at the log.
constexpr HRESULT kTimeoutError = hresult(0x80040501u);

class WendraLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    instrument = benchInstrument();
    port = server.listen(instrument);
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
    put(c.control, u"Timeout", Variant(int32_t(2000)));
  }
  void connect() { callWith(c.control, u"Connect", {Variant(address)}); }
  ComPtr<io::IIO> session() const { return c.widget().IO(); }
  // callWith() returns the arguments as the call left them. Enter writes its reply into its first
  // argument, so element 0 is the reply, with its closing newline still on it.
  QString enter() { return callWith(c.control, u"Enter", {Variant()})[0].toString(); }
  // A round trip through the instrument: what was written before it has arrived.
  void sync() {
    // Messages on one socket arrive in order, so a reply to this query proves that the instrument
    // has taken in everything sent earlier. It also leaves *IDN? as the newest log entry, which is
    // why the block tests look at the entry before the last.
    call(c.control, u"Output", {Variant(QStringLiteral("*IDN?"))});
    EXPECT_EQ(enter(), QString::fromLatin1(kIdentity + "\n"));
  }

  ControlUnderTest c;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  uint16_t port = 0;
  QString address;
};

// Errors the control passes on carry its own help file and context next to the HRESULT, even when
// the failure began in the session. The description is printed on a mismatch, to show which error
// came instead.
void expectControlError(const ComError &e, HRESULT hr) {
  EXPECT_EQ(e.hr(), hr) << e.description().toStdString();
  EXPECT_EQ(e.info().helpFile, "QvrWendra.hlp");
  EXPECT_EQ(e.info().helpContext, 750);
}

}  // namespace

// ---- session life cycle ------------------------------------------------------------------------

TEST_F(WendraLoopback, ConnectTalksAndDisconnectRaisesOnDisconnectOnce) {
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  connect();
  EXPECT_TRUE(get(c.control, u"IsConnected").toBool());
  EXPECT_EQ(get(c.control, u"Address").toString(), address);
  const auto s = session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->timeout(), 2000) << "the control's time-out goes to the session it opens";
  EXPECT_EQ(s->writeTerminator(), 10);
  EXPECT_EQ(s->readTerminator(), 10);

  call(c.control, u"Output", {Variant(QStringLiteral("*IDN?"))});
  EXPECT_EQ(enter(), QString::fromLatin1(kIdentity + "\n"));
  EXPECT_EQ(instrument->log().back(), "*IDN?");

  call(c.control, u"Disconnect");
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  EXPECT_TRUE(get(c.control, u"IO").isNothing());
  // A second Disconnect is no error. The events are counted after both calls, so a count of 1
  // covers the first one raising its event and this one staying silent.
  call(c.control, u"Disconnect");
  const auto disconnects = c.eventsNamed(QStringLiteral("OnDisconnect"));
  ASSERT_EQ(disconnects.size(), 1u) << "Disconnect without a session raises nothing";
  // The event's argument is the address that was left.
  EXPECT_EQ(disconnects[0].toString(), address);
}

TEST_F(WendraLoopback, MembersThatTalkConnectToAddressFirst) {
  put(c.control, u"Address", Variant(address));
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  // A count of 0 asks for no data, so the call can succeed although nothing was sent that the
  // instrument would answer. It still opens the session and gives back a byte array.
  const Variant reply = call(c.control, u"ReadBytes", {Variant(int32_t(0))});
  EXPECT_TRUE(get(c.control, u"IsConnected").toBool());
  EXPECT_EQ(typeName(reply), "Byte()");
}

TEST_F(WendraLoopback, ConnectKeepsAnOpenSessionForTheSameAddressInAnyCase) {
  connect();
  const auto first = session();
  // The lower-case address must match the open session without replacing the stored spelling: the
  // same session object stays and Address still reads in its first form.
  callWith(c.control, u"Connect", {Variant(address.toLower())});
  EXPECT_EQ(session(), first);
  EXPECT_EQ(get(c.control, u"Address").toString(), address);
  // No address: the held session connects again to Address and stays.
  call(c.control, u"Connect");
  EXPECT_EQ(session(), first);
  EXPECT_TRUE(get(c.control, u"IsConnected").toBool());
  EXPECT_TRUE(c.eventsNamed(QStringLiteral("OnDisconnect")).empty());
}

TEST_F(WendraLoopback, ConnectToAnotherAddressReplacesTheSession) {
  connect();
  // Holding the old session keeps its object alive, so the new one cannot be given the same memory
  // and pass for it in the pointer comparison below.
  const auto first = session();
  sim::Server other;
  const uint16_t otherPort = other.listen(benchInstrument());
  const QString otherAddress = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(otherPort);
  callWith(c.control, u"Connect", {Variant(otherAddress)});
  EXPECT_NE(session(), first);
  EXPECT_EQ(get(c.control, u"Address").toString(), otherAddress);
  ASSERT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect")).size(), 1u);
  // The event names the address that was left, not the one just connected to.
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect"))[0].toString(), address);
}

TEST_F(WendraLoopback, RefusedConnectionLeavesNoSessionAndTheOldAddress) {
  put(c.control, u"Address", Variant(address));
  // Address was put while disconnected and opened nothing, so stopping the server here leaves no
  // live session behind.
  server.stop();
  const QString nobody = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
  // The added x makes the attempted address differ from the stored one by more than case. The last
  // check can then tell that the old address was kept and not overwritten by the failed attempt.
  const ComError e = errorOf([&] { callWith(c.control, u"Connect", {Variant(nobody + "x")}); });
  EXPECT_EQ(e.info().helpFile, "QvrWendra.hlp");
  EXPECT_EQ(e.info().helpContext, 750);
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  EXPECT_TRUE(get(c.control, u"IO").isNothing());
  EXPECT_EQ(get(c.control, u"Address").toString(), address);
}

TEST_F(WendraLoopback, AddressLetWhileConnectedReconnectsThere) {
  connect();
  sim::Server other;
  const QString otherAddress =
      QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(other.listen(benchInstrument()));
  // With a session open, letting Address moves the connection at once; without one it just stores
  // the text, as MembersThatTalkConnectToAddressFirst shows.
  put(c.control, u"Address", Variant(otherAddress));
  EXPECT_TRUE(get(c.control, u"IsConnected").toBool());
  EXPECT_EQ(session()->address(), otherAddress);
  // An empty address closes the session and opens no other. That is the second OnDisconnect; the
  // first came from the move to the other server.
  put(c.control, u"Address", Variant(QString()));
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  EXPECT_EQ(get(c.control, u"Address").toString(), QString());
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect")).size(), 2u);
}

TEST_F(WendraLoopback, SessionHandedInBringsItsTerminatorAndTimeout) {
  const auto s = io::openSession(address);
  // Both values differ from what the control holds, 10 and 2000, so reading 13 and 2500 afterwards
  // shows that the session's settings won over the control's.
  s->setWriteTerminator(13);
  s->setTimeout(2500);
  QStringList changed;
  // The listener is attached before the session is handed in, because the change signals are
  // raised during that call.
  QObject::connect(&c.widget(), &QvrWendra::propertyChanged,
                   [&](const QString &name) { changed << name; });
  putRef(c.control, u"IO", Variant(ComPtr<IDispatch>(s)));
  EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), 13);
  EXPECT_EQ(get(c.control, u"Timeout").toLong(), 2500);
  EXPECT_EQ(s->readTerminator(), 13) << "both terminators follow the write terminator";
  EXPECT_EQ(get(c.control, u"Address").toString(), address);
  EXPECT_TRUE(changed.contains(QStringLiteral("ReadWriteTerminator")));
  EXPECT_TRUE(changed.contains(QStringLiteral("Timeout")));
  // Set IO = Nothing drops the session without closing it and without an event.
  putRef(c.control, u"IO", Variant::nothing());
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  EXPECT_TRUE(c.eventsNamed(QStringLiteral("OnDisconnect")).empty());
  // Taking the session over set both of its terminators to 13. The instrument's replies end in a
  // newline, so both go back to 10 before the direct round trip, which proves that the dropped
  // session is still open.
  s->setWriteTerminator(10);
  s->setReadTerminator(10);
  s->output(Variant(QStringLiteral("*IDN?")));
  Variant reply;
  s->enter(reply, QStringLiteral("K"));
  EXPECT_TRUE(reply.toString().startsWith(QString::fromLatin1(kIdentity)));
}

TEST_F(WendraLoopback, TimeoutAndTerminatorFollowTheSession) {
  connect();
  // These two go straight to the session, past the control. Reading 1234 and 59 back through the
  // control shows that its properties follow the live session and not a stored copy.
  session()->setTimeout(1234);
  session()->setWriteTerminator(59);
  EXPECT_EQ(get(c.control, u"Timeout").toLong(), 1234);
  EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), 59);
  // Text that holds a number is accepted and converted: "3000" reaches the session as 3000.
  put(c.control, u"Timeout", Variant(QStringLiteral("3000")));
  EXPECT_EQ(session()->timeout(), 3000);
  put(c.control, u"ReadWriteTerminator", Variant(int16_t(13)));
  EXPECT_EQ(session()->writeTerminator(), 13);
  EXPECT_EQ(session()->readTerminator(), 13);
}

TEST_F(WendraLoopback, StoredTerminatorOutOfRangeFailsTheConnectWithoutHalfASession) {
  // A form saved with a terminator the control refuses: the check runs at the connect, which
  // then leaves the control as it was.
  const auto bag = discovery::PropertyBag::create();
  bag->WriteProperty(QStringLiteral("Address"), Variant(address));
  // 300 lies outside the accepted range of -1 to 255. Loading from the bag takes it as it is,
  // whereas a Let would refuse it at once.
  bag->WriteProperty(QStringLiteral("ReadWriteTerminator"), Variant(int16_t(300)));
  c.site->load(ComPtr<IDispatch>(bag));
  EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), 300) << "read without a check";
  const ComError e = errorOf([&] { call(c.control, u"Connect"); });
  expectControlError(e, kErrTerminator);
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());
  // The failure must leave nothing half done: a session opened before the terminator was refused
  // may not stay on the control.
  EXPECT_TRUE(get(c.control, u"IO").isNothing());
}

// ---- ReadWriteTerminator rules -------------------------------------------------------------

struct TerminatorCase {
  // Becomes the last part of the test's name. GoogleTest takes letters, digits and underscores
  // there, and the names must differ from each other.
  const char *name;
  Variant value;
  int32_t expected;      // when ok
  // Defaults to S_OK, so an accepted value is written with three fields. A refused one puts 0 in
  // expected, which the test then does not read.
  HRESULT error = S_OK;  // otherwise
};

// Uses no instrument: the property can be let and read without a session, so each case works on a
// fresh control that starts at 10.
class Terminator : public ::testing::TestWithParam<TerminatorCase> {};

TEST_P(Terminator, LetFollowsTheRules) {
  ControlUnderTest c;
  const TerminatorCase &t = GetParam();
  if (t.error == S_OK) {
    put(c.control, u"ReadWriteTerminator", t.value);
    EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), t.expected);
    // The value reads back as a 16-bit Integer whatever type was put, be it a Long, a Double or
    // text.
    EXPECT_EQ(get(c.control, u"ReadWriteTerminator").type(), VarType::Integer);
  } else {
    const ComError e = errorOf([&] { put(c.control, u"ReadWriteTerminator", t.value); });
    EXPECT_EQ(e.hr(), t.error);
    EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), 10) << "unchanged";
    // The text and source are checked just for the control's own range error. The overflow case
    // fails in the number conversion and carries a different code.
    if (t.error == kErrTerminator) {
      EXPECT_EQ(e.description(),
                "ReadWriteTerminator Property accepts only ASCII character codes (0-255)");
      EXPECT_EQ(e.info().source, "QuelvarGenericIOLib.QvrWendra");
    }
  }
}

// Empty text and an empty value both mean no terminator, -1. 13.6 is rounded to 14. 256 fits a
// 16-bit Integer and fails the range check, while 40000 is beyond its top value of 32767 and so
// reports overflow. "LF" is no number, yet gets the range error too.
INSTANTIATE_TEST_SUITE_P(
    Values, Terminator,
    ::testing::Values(TerminatorCase{"EmptyText", Variant(QString()), -1},
                      TerminatorCase{"EmptyValue", Variant(), -1},
                      TerminatorCase{"Zero", Variant(int32_t(0)), 0},
                      TerminatorCase{"Top", Variant(int32_t(255)), 255},
                      TerminatorCase{"None", Variant(int32_t(-1)), -1},
                      TerminatorCase{"Rounded", Variant(13.6), 14},
                      TerminatorCase{"NumericText", Variant(QStringLiteral("13")), 13},
                      TerminatorCase{"Above", Variant(int32_t(256)), 0, kErrTerminator},
                      TerminatorCase{"Below", Variant(int32_t(-2)), 0, kErrTerminator},
                      TerminatorCase{"NoNumber", Variant(QStringLiteral("LF")), 0, kErrTerminator},
                      TerminatorCase{"Overflow", Variant(40000.0), 0, hresult(0x800A0006u)}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- raw bytes and the address search ---------------------------------------------------------

TEST_F(WendraLoopback, WriteBytesAndReadBytes) {
  connect();
  call(c.control, u"WriteBytes", {bytes(QByteArrayView("MEAS?"))});
  // 64 is an upper limit, not an amount to wait for: the reply "+1.250E+00" and its newline make
  // 11 bytes, and the read returns with those.
  const Variant reply = call(c.control, u"ReadBytes", {Variant(int32_t(64))});
  ASSERT_EQ(typeName(reply), "Byte()");
  EXPECT_TRUE(toByteArray(reply).startsWith("+1.250E+00\n"));
  EXPECT_EQ(instrument->log().back(), "MEAS?") << "the session adds its terminator";
}

TEST(WendraGpib, FindInstrumentAddressesListsTheBusByAddress) {
  sim::Server server;
  sim::ScopedTestGpibBus bus;
  // Address 7 is added before 12, yet 12 is expected first. The result is ordered as text, where
  // "1" sorts before "7", and neither by number nor by the order of adding.
  bus->add(QStringLiteral("GPIB0::7::INSTR"), server.listen(benchInstrument()));
  bus->add(QStringLiteral("GPIB0::12::INSTR"), server.listen(benchInstrument()));
  ControlUnderTest c;
  const ComPtr<IDispatch> found =
      call(c.control, u"FindInstrumentAddresses", {Variant(QStringLiteral("GPIB*"))}).toObject();
  ASSERT_TRUE(found);
  ASSERT_EQ(get(found, u"Count").toLong(), 2);
  QStringList items;
  // The collection counts from 1, as Visual Basic collections do, and it also takes an address as
  // key in any letter case.
  for (int32_t i = 1; i <= 2; ++i) items << call(found, u"Item", {Variant(i)}).toString();
  EXPECT_EQ(items, (QStringList{"GPIB0::12::INSTR", "GPIB0::7::INSTR"}));
  EXPECT_EQ(call(found, u"Item", {Variant(QStringLiteral("gpib0::7::instr"))}).toString(),
            "GPIB0::7::INSTR")
      << "each address is its own key";
}

// ---- IEEE 488.2 blocks -----------------------------------------------------------------------

namespace {

// The bytes of values in an element type and byte order, written out here by hand.
template <class T>
QByteArray encoded(const std::vector<double> &values, bool bigEndian) {
  QByteArray out;
  for (double v : values) {
    // The value must fit T, as converting a double that is out of range is undefined. That is why
    // the lists below stay within 0 to 255, the span of the smallest type.
    const T x = T(v);
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &x, sizeof(T));
    // True when the wanted order is not the host's. On a little-endian host, big-endian gives true
    // == true and swaps; little-endian gives false == true and does not.
    const bool swap = bigEndian == (std::endian::native == std::endian::little);
    // Swapping reads the bytes from the back: for a 4-byte type, i = 0 takes raw[3]. With one byte
    // both index forms give 0, so the order makes no difference for Byte.
    for (size_t i = 0; i < sizeof(T); ++i) out.append(char(raw[swap ? sizeof(T) - 1 - i : i]));
  }
  return out;
}

QByteArray encodedAs(int32_t type, const std::vector<double> &v, bool big) {
  switch (type) {
    case IOControl_Byte:
      return encoded<uint8_t>(v, big);
    case IOControl_Short:
      return encoded<int16_t>(v, big);
    case IOControl_Long:
      return encoded<int32_t>(v, big);
    case IOControl_Float:
      return encoded<float>(v, big);
    // Double is handled here, and so is every code not listed above; the block tests pass just the
    // five known ones.
    default:
      return encoded<double>(v, big);
  }
}

const char *typeNameOf(int32_t type) {
  // Indexed by the type code itself, so the codes must run from 1 to 5 in this order. Entry 0 is a
  // filler, and a code above 5 must not be passed in.
  static const char *names[] = {"", "Byte()", "Integer()", "Long()", "Single()", "Double()"};
  return names[type];
}

struct BlockCase {
  int32_t type;
  int32_t order;
};

}  // namespace

// WendraLoopback is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base class.
class Blocks : public WendraLoopback, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocks, WriteSendsCommandAndBlockInOneMessage) {
  const auto [type, order] = GetParam();
  // 200 is above 127, so the Byte case also shows that bytes are unsigned.
  const std::vector<double> values = {0, 1, 2, 100, 127, 200};
  connect();
  // The source is a Double array in every case, so the control has to convert the elements to the
  // type asked for. The six values become 6 bytes as Byte, 12 as Short and 48 as Double.
  SafeArray a(VarType::Double, int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) a.set(int32_t(i), Variant(values[i]));
  callWith(c.control, u"WriteIEEEBlock",
           {Variant(QStringLiteral("TRAC:DATA ")), Variant(a), Variant(order), Variant(type)});
  const QByteArray data = encodedAs(type, values, order == IOControl_BigEndian);
  // Writing a block brings no reply, so the round trip has to come before the log is read.
  sync();
  const auto log = instrument->log();
  ASSERT_GE(log.size(), 2);
  // The entry before the last, since sync() added its own query. Comparing the whole entry proves
  // that command, header and data went out together as one message.
  EXPECT_EQ(log[log.size() - 2], "TRAC:DATA " + io::blockHeader(data.size()) + data);
  EXPECT_EQ(instrument->get("trace"), io::blockHeader(data.size()) + data);
}

TEST_P(Blocks, ReadGivesTheConvertedArray) {
  const auto [type, order] = GetParam();
  const std::vector<double> values = {0, 1, 10, 100, 127, 255};
  const QByteArray data = encodedAs(type, values, order == IOControl_BigEndian);
  // The reply must be in place before the query is sent below, because that is when the instrument
  // answers with it.
  instrument->set("reply", io::blockHeader(data.size()) + data);
  connect();
  call(c.control, u"Output", {Variant(QStringLiteral("TRAC:DATA?"))});
  const auto out =
      callWith(c.control, u"ReadIEEEBlock", {Variant(), Variant(order), Variant(type)});
  ASSERT_EQ(typeName(out[0]), typeNameOf(type));
  const SafeArray &got = out[0].array();
  EXPECT_EQ(got.lbound(), 0);
  ASSERT_EQ(got.count(), int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(got.get(int32_t(i)).toDouble(), values[i]) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndOrder, Blocks,
                         ::testing::Values(BlockCase{IOControl_Byte, IOControl_BigEndian},
                                           BlockCase{IOControl_Byte, IOControl_LittleEndian},
                                           BlockCase{IOControl_Short, IOControl_BigEndian},
                                           BlockCase{IOControl_Short, IOControl_LittleEndian},
                                           BlockCase{IOControl_Long, IOControl_BigEndian},
                                           BlockCase{IOControl_Long, IOControl_LittleEndian},
                                           BlockCase{IOControl_Float, IOControl_BigEndian},
                                           BlockCase{IOControl_Float, IOControl_LittleEndian},
                                           BlockCase{IOControl_Double, IOControl_BigEndian},
                                           BlockCase{IOControl_Double, IOControl_LittleEndian}),
                         [](const auto &info) {
                           // typeNameOf() ends in "()", which a test name may not contain.
                           // Dropping two characters turns "Byte()" with big-endian order into
                           // ByteBig.
                           const std::string type = typeNameOf(info.param.type);
                           return type.substr(0, type.size() - 2) +
                                  (info.param.order == IOControl_BigEndian ? "Big" : "Little");
                         });

TEST_F(WendraLoopback, UnknownDataSizeSendsTheArraysOwnType) {
  connect();
  const int16_t v[] = {1, -2, 300};
  callWith(c.control, u"WriteIEEEBlock",
           {Variant(QStringLiteral("TRAC:DATA ")), integers(v), Variant(int32_t(1)),
            Variant(int32_t(7))});
  sync();
  EXPECT_EQ(instrument->get("trace"), io::blockHeader(6) + QByteArray::fromHex("0001fffe012c"));
}

// Covers reads into a variable the caller has already filled, where the variable's own type,
// bounds and size decide what may happen. serve() leaves a reply waiting and readInto() fetches
// it.
class BlockInto : public WendraLoopback {
 protected:
  // The instrument answers a block of n big-endian doubles 1, 2, 3 ...
  void serve(int n) {
    std::vector<double> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    const QByteArray data = encoded<double>(v, true);
    instrument->set("reply", io::blockHeader(data.size()) + data);
    connect();
    call(c.control, u"Output", {Variant(QStringLiteral("TRAC:DATA?"))});
  }
  void readInto(Variant &result) {
    // The call works on a copy in args, passed by reference, so the outcome has to be copied back
    // to the caller's variable on both ways out.
    std::vector<Variant> args = {result, Variant(int32_t(IOControl_BigEndian)),
                                 Variant(int32_t(IOControl_Double))};
    try {
      callRef(c.control, u"ReadIEEEBlock", std::span<Variant>(args));
    } catch (...) {
      // On failure too the array is taken back before the error goes on. Otherwise a test for an
      // untouched array would look at its own original and pass whatever the control had done.
      result = args[0];
      throw;
    }
    result = args[0];
  }
  static Variant fixedArray(VarType t, int32_t n, double fill) {
    // Bounds start at 1, unlike the arrays the control creates itself, so a test can see whether
    // the caller's bounds were kept.
    SafeArray a(t, Bound{1, n});
    for (int32_t i = 1; i <= n; ++i) a.set(i, Variant(fill));
    return Variant(std::move(a));
  }
};

TEST_F(BlockInto, AFixedArrayTakesTheBlockAndKeepsTheRest) {
  serve(50);
  // -7 does not occur in the block of 1 to 50, so it marks the elements the read left alone: 51 to
  // 100.
  Variant result = fixedArray(VarType::Double, 100, -7);
  readInto(result);
  const SafeArray &a = result.array();
  EXPECT_EQ(a.lbound(), 1) << "the caller's bounds stay";
  EXPECT_EQ(a.get(1).toDouble(), 1);
  EXPECT_EQ(a.get(50).toDouble(), 50);
  EXPECT_EQ(a.get(51).toDouble(), -7);
  EXPECT_EQ(a.get(100).toDouble(), -7);
}

TEST_F(BlockInto, ABlockLargerThanTheArrayIsRefusedAndTheArrayUntouched) {
  serve(150);
  Variant result = fixedArray(VarType::Double, 100, -7);
  const ComError e = errorOf([&] { readInto(result); });
  expectControlError(e, kErrArrayTooSmall);
  // The message closes with the number of elements in the block, 150, not with the array's 100.
  EXPECT_TRUE(e.description().endsWith(QStringLiteral("received: 150")));
  EXPECT_EQ(result.array().get(1).toDouble(), -7) << "the capacity probe writes nothing";
}

TEST_F(BlockInto, AnUndimensionedArrayOfAnotherTypeIsSizedAndConverted) {
  serve(3);
  // An array with a type but no bounds yet: the control sizes it to the block's three elements and
  // keeps Long as its type, although the call asks for Double.
  Variant result{SafeArray(VarType::Long)};
  readInto(result);
  ASSERT_EQ(typeName(result), "Long()");
  EXPECT_EQ(result.array().lbound(), 0);
  ASSERT_EQ(result.array().count(), 3);
  EXPECT_EQ(result.array().get(2).toLong(), 3);
}

TEST_F(BlockInto, AVariableHoldingANumberCannotTakeABlock) {
  serve(3);
  // An empty variable may receive a new array, but one that holds a number is refused and not
  // overwritten.
  Variant result(int32_t(5));
  const ComError e = errorOf([&] { readInto(result); });
  expectControlError(e, kErrArrayUnusable);
  EXPECT_TRUE(e.description().startsWith(QStringLiteral("The array that was passed in")));
}

TEST_F(BlockInto, SilenceTimesOutWithTheSessionsOwnError) {
  connect();
  // Let after connecting, so it acts on the open session. Nothing was sent, so the read can just
  // run out of time, and 200 ms keeps the test short.
  put(c.control, u"Timeout", Variant(int32_t(200)));
  Variant result;
  const ComError e = errorOf([&] { readInto(result); });
  expectControlError(e, kTimeoutError);
}

// ---- service requests from the fake GPIB bus -------------------------------------------------

namespace {

class WendraSrq : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = &fakegpib::bus();
    // The fixture does not own the bus, so whatever an earlier test left there is cleared before
    // board 0 and device 7 are put on it. The pair {0, 7} is the device that GPIB0::7::INSTR
    // names.
    bus->reset();
    bus->addBoard(0);
    fakegpib::attach({0, 7}, benchInstrument());
    fakegpib::installServer();
  }
  // Runs the event loop until n OnSRQ events came (at most 10 s).
  bool waitForSrq(size_t n) {
    QElapsedTimer t;
    t.start();
    // The events arrive through Qt's event loop, so it must keep turning while the test waits;
    // sleeping here would hold them back.
    while (c.eventsNamed(QStringLiteral("OnSRQ")).size() < n && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return c.eventsNamed(QStringLiteral("OnSRQ")).size() >= n;
  }
  // For checks that no event comes. There is no condition to wait for, so the loop runs for a
  // fixed 300 ms, in which a wrongly raised event can arrive.
  void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ComPtr<io::IIOGpib> gpib() { return query<io::IIOGpib>(c.widget().IO()); }

  fakegpib::Bus *bus = nullptr;
  ControlUnderTest c;
  const QString address = QStringLiteral("GPIB0::7::INSTR");
};

}  // namespace

TEST_F(WendraSrq, OnSrqEnabledTurnsTheSessionsEventsOnAndOff) {
  callWith(c.control, u"Connect", {Variant(address)});
  call(c.control, u"Output", {Variant(QStringLiteral("*IDN?"))});
  EXPECT_EQ(callWith(c.control, u"Enter", {Variant()})[0].toString(),
            QString::fromLatin1(kIdentity + "\n"));

  put(c.control, u"OnSRQEnabled", Variant(true));
  bus->requestService({0, 7}, 0x01);
  ASSERT_TRUE(waitForSrq(1));
  const Variant status = c.eventsNamed(QStringLiteral("OnSRQ"))[0];
  EXPECT_EQ(status.type(), VarType::Integer);
  // The bus adds 0x40, the request bit of the IEEE 488 status byte, to the bits the device asked
  // with: 0x01 becomes 0x41.
  EXPECT_EQ(status.toLong(), 0x41);

  // Off makes no call the server refuses, and the requests go back to polling.
  put(c.control, u"OnSRQEnabled", Variant(false));
  EXPECT_FALSE(get(c.control, u"OnSRQEnabled").toBool());
  bus->requestService({0, 7}, 0x02);
  settle();
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnSRQ")).size(), 1u);
  // A serial poll clears the request bit, so still finding 0x40 next to 0x02 shows that nobody had
  // polled the device in the meantime.
  EXPECT_EQ(gpib()->serialPoll(), 0x42);
}

TEST_F(WendraSrq, TheSettingReachesSessionsOpenedOrHandedInLater) {
  // Put before there is a session: the control must remember the setting and apply it when it
  // opens one.
  put(c.control, u"OnSRQEnabled", Variant(true));
  callWith(c.control, u"Connect", {Variant(address)});
  bus->requestService({0, 7}, 0x10);
  ASSERT_TRUE(waitForSrq(1)) << "a session the control opens gets the events it asks for";
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnSRQ"))[0].toLong(), 0x50);

  // A session handed in while the events are off is told so, without a refusal.
  put(c.control, u"OnSRQEnabled", Variant(false));
  const auto handed = query<io::IIOGpib>(io::openSession(address));
  ASSERT_TRUE(handed);
  // The session arrives with its own events switched on, which gives the control something to
  // undo. The silent wait and the unread 0x44 below show that it did.
  handed->enableSRQEvent(2);
  putRef(c.control, u"IO", Variant(ComPtr<IDispatch>(handed)));
  bus->requestService({0, 7}, 0x04);
  settle();
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnSRQ")).size(), 1u);
  EXPECT_EQ(handed->serialPoll(), 0x44);
}

TEST_F(WendraSrq, ARequestTheSessionRaisesReachesTheContainerWhateverTheSetting) {
  callWith(c.control, u"Connect", {Variant(address)});
  // Switched on at the session and not through the property, which stays False. The control
  // applies its setting when it takes a session, and does not filter what the session raises
  // later.
  gpib()->enableSRQEvent(2);
  bus->requestService({0, 7}, 0x08);
  ASSERT_TRUE(waitForSrq(1));
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnSRQ"))[0].toLong(), 0x48);
  EXPECT_FALSE(get(c.control, u"OnSRQEnabled").toBool());
}

TEST_F(WendraSrq, BlocksOverGpib) {
  callWith(c.control, u"Connect", {Variant(address)});
  // 1.5, -2.25 and 1000000 are exact in a Single, so the values can be compared for equality after
  // the round trip. Write and read must name the same byte order.
  const float v[] = {1.5f, -2.25f, 1e6f};
  callWith(c.control, u"WriteIEEEBlock",
           {Variant(QStringLiteral("TRAC:DATA ")), singles(v), Variant(int32_t(2)),
            Variant(int32_t(IOControl_Float))});
  call(c.control, u"Output", {Variant(QStringLiteral("TRAC:DATA?"))});
  const auto out = callWith(c.control, u"ReadIEEEBlock",
                            {Variant(), Variant(int32_t(2)), Variant(int32_t(IOControl_Float))});
  ASSERT_EQ(typeName(out[0]), "Single()");
  ASSERT_EQ(out[0].array().count(), 3);
  EXPECT_EQ(out[0].array().get(2).toSingle(), 1e6f);
}

TEST_F(WendraSrq, RawBytesAndDisconnectOverGpib) {
  callWith(c.control, u"Connect", {Variant(address)});
  // Counts what is open on the whole bus, so the 0 after Disconnect holds as long as the test
  // keeps no other session.
  EXPECT_GT(bus->openDescriptors(), 0);
  call(c.control, u"WriteBytes", {bytes(QByteArrayView("*IDN?"))});
  const Variant reply = call(c.control, u"ReadBytes", {Variant(int32_t(100))});
  EXPECT_TRUE(toByteArray(reply).startsWith(kIdentity + "\n"));
  call(c.control, u"Disconnect");
  EXPECT_EQ(bus->openDescriptors(), 0) << "Disconnect closes the device";
  ASSERT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect")).size(), 1u);
  EXPECT_EQ(c.eventsNamed(QStringLiteral("OnDisconnect"))[0].toString(), address);
}
