// The GPIB I/O server against the fake driver: every member with the driver calls it makes
// (from the fake driver's call log), its status checks, errors and texts.
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"
#include "platform/io/gpib_servers.h"
#include "platform/io/interfaces.h"
#include "platform/io/traffic_log.h"
#include "platform/settings/settings.h"
#include "servers/gpib/driver.h"
#include "testing/fake-gpib/fake_gpib.h"
#include "testing/main/thrown.h"
#include "testing/sim/instrument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to sit in QString's
// own namespace, the global one. Inside the unnamed namespace below it would not be found and
// failed comparisons would print QString as a generic container.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace norvik;
using namespace norvik::io;
using fakegpib::DeviceAddress;
using Log = std::vector<std::string>;

namespace {

// The expected error codes. kFailure is shared by many different refusals, so the tests that
// expect it also compare the description to tell one refusal from another. The casts are needed
// because the literals do not fit a signed 32-bit value.
constexpr HRESULT kFailure = HRESULT(0x80040500);
constexpr HRESULT kTimeout = HRESULT(0x80040501);
constexpr HRESULT kEventStatus = HRESULT(0x80040502);
constexpr HRESULT kBadExpression = HRESULT(0x80040503);

// Hands the thrown error back as a value, so that one failing call can be checked for code, text,
// help context and source together. EXPECT_THROW would check no more than the type.
ComError errorOf(const std::function<void()> &f) {
  return norvik::test::thrownBy<ComError>(f, ComError(S_OK));
}

Variant byteArray(QByteArrayView b) { return bytes(b); }

// Builds a zero-based array of 16-bit integers, as a caller passes an address list: shorts({5, 7,
// -1}) has three elements at indexes 0 to 2. The end mark -1 is not added here, so that a test can
// leave it out.
Variant shorts(std::initializer_list<int16_t> v) {
  SafeArray a(VarType::Integer, int32_t(v.size()));
  int32_t i = 0;
  for (int16_t x : v) a.set(i++, Variant(x));
  return Variant(std::move(a));
}

// Gives each test a fake bus that was just reset, with board 0 on it and the server installed
// against that driver. Tests add their own devices, act through a session, and then compare the
// bus's call log and device state with what the session reported.
class GpibServer : public ::testing::Test {
 protected:
  void SetUp() override { setUpWith(fakegpib::driverPath()); }
  // Split from SetUp so that DriverVariants can run the same steps with another driver library.
  // The reset comes before addBoard, so that board 0 belongs to the state the test starts from.
  void setUpWith(const QString &driver) {
    b = &fakegpib::bus(driver);
    b->reset();
    b->addBoard(0);
    fakegpib::installServer(driver);
  }
  // Usable once setUpWith has run; before that the pointer is null. DriverVariants has an empty
  // SetUp, so its test must call setUpWith first.
  fakegpib::Bus &bus() { return *b; }
  ComPtr<IIOGpib> make() {
    return components::createObject<IIOGpib>(QStringLiteral("QvrIONI488.GPIB"));
  }
  // A session open on GPIB0::7 with the log cleared.
  ComPtr<IIOGpib> open(const QString &address = QStringLiteral("GPIB0::7::INSTR")) {
    auto s = make();
    s->connect(Variant(address));
    // Connecting makes a whole series of driver calls. Clearing them here lets a test compare the
    // complete log with just the calls its own steps make.
    bus().clearLog();
    return s;
  }
  // The returned instrument is shared with the device on the bus, so a test can inject faults or
  // read the commands that arrived after the session is open. The identity is set here so that
  // replies to *IDN? can be compared as exact text.
  std::shared_ptr<sim::Instrument> scopeAt(DeviceAddress a) {
    auto in = std::make_shared<sim::Instrument>(sim::profile(QStringLiteral("scope")));
    in->setValue("idn", "VANTO,DSX 2204,VT0042,1.2");
    bus().addDevice(a, std::make_shared<fakegpib::SimDevice>(in));
    return in;
  }
  // Points at a bus that the fixture does not own; setUpWith sets it.
  fakegpib::Bus *b = nullptr;
};

// ---- creation, identity, loading

TEST_F(GpibServer, FreshSessionIdentityAndProperties) {
  auto s = make();
  EXPECT_EQ(s->vendor(), "Quelvar Technologies");
  EXPECT_EQ(s->description(), "Quelvar Technologies NI-488 I/O Automation Server");
  EXPECT_EQ(s->version(), "1, 0, 50, 0 (Fri Sep 20 04:30:45 MDT 2002)");
  EXPECT_EQ(s->interfaceType(), "GPIB");
  EXPECT_EQ(s->progId(), "QvrIONI488.GPIB.1");
  EXPECT_EQ(s->address(), "Not Connected");
  Variant list;
  Variant args[] = {Variant()};
  // Properties is called late-bound by name, and the server writes its result into args[0] by
  // reference. The result is a two-dimensional array with the property name in column 0 and its
  // value in column 1.
  callRef(ComPtr<IDispatch>(s->initializer()), u"Properties", args);
  list = args[0];
  const SafeArray &a = list.array();
  ASSERT_EQ(a.count(1), 11);
  const QStringList names = {"LogInterface",     "InstanceName", "BufferSize",
                             "ReadTerminator",   "Timeout",      "WriteTerminator",
                             "AutoCheckErrors",  "BoardNumber",  "PrimaryAddress",
                             "SecondaryAddress", "T1Delay"};
  // Runs parallel to names, so a new property needs an entry in both lists at the same position,
  // and the count 11 changed above and in the loop. The value -1 stands for a terminator or
  // address that is not set.
  const QList<Variant> values = {
      Variant(false),       Variant(s->instanceName()), Variant(1024),  Variant(int16_t(-1)),
      Variant(2500),        Variant(int16_t(-1)),       Variant(false), Variant(int16_t(-1)),
      Variant(int16_t(-1)), Variant(int16_t(-1)),       Variant(1)};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(a.get(i, 0).toString(), names[i]);
    // Compared as text, so a property that comes back as another integer type with the same value
    // still passes.
    EXPECT_EQ(a.get(i, 1).toString(), values[i].toString()) << names[i].toStdString();
  }
  EXPECT_TRUE(bus().log().empty()) << "creating a session makes no driver call";
}

TEST_F(GpibServer, InstanceNamesCountLiveSessions) {
  {
    auto first = make();
    EXPECT_EQ(first->instanceName(), "NI-488 I/O Server 1");
    // The first session is still held here, which is why the second gets number 2. Both are
    // released at the end of the block, so the next session is number 1 again: the number follows
    // live sessions, not a running total.
    auto second = make();
    EXPECT_EQ(second->instanceName(), "NI-488 I/O Server 2");
  }
  EXPECT_EQ(make()->instanceName(), "NI-488 I/O Server 1");
}

// One library to try. The field notInstalled matters just when loads is false: it separates a
// library that is absent from one that is present but cannot be used.
struct DriverCase {
  const char *variant;
  bool loads;
  bool notInstalled = false;  // no library at all, as on a computer without GPIB boards
};
// WithParamInterface adds the parameter without a second ::testing::Test base. TestWithParam would
// bring its own, and the fixture already derives from one.
class DriverVariants : public GpibServer, public ::testing::WithParamInterface<DriverCase> {
 protected:
  // Empty on purpose: the driver to install depends on the parameter, so the test body calls
  // setUpWith itself.
  void SetUp() override {}
};

TEST_P(DriverVariants, LoadOrRefuse) {
  // A variant of the fake driver, or a library name that is nowhere: a path, or a bare name
  // for the loader to look for.
  const QString variant = QString::fromLatin1(GetParam().variant);
  // Tells the two kinds of case apart by the text alone. A new case with a library that does not
  // exist must start with /nonexistent or end in .so.0, or it is taken for the name of a fake
  // driver variant.
  const bool nowhere = variant.startsWith(u"/nonexistent") || variant.endsWith(u".so.0");
  const QString path = nowhere ? variant : fakegpib::driverPath(variant);
  if (nowhere) {
    setUpWith(fakegpib::driverPath());
    // Saved after setUpWith, so that the unusable name is the last driver setting written before
    // the session is created. The bus and server are set up with the normal fake driver, as there
    // is no library at the other path.
    settings::saveSetting(norvik::gpib::kSettingsKey, norvik::gpib::kDriverSection,
                          norvik::gpib::kDriverValue, path);
  } else {
    setUpWith(path);
  }
  if (!GetParam().loads) {
    const ComError e = errorOf([&] { make(); });
    EXPECT_EQ(e.hr(), E_FAIL);
    EXPECT_EQ(e.description(), "Could not load NI-488.2 Library.");
    EXPECT_EQ(e.info().helpContext, 3);
    EXPECT_EQ(e.info().source, "QvrIONI488.GPIB.1");
    // Only a library that is not there at all tells the I/O manager "no boards here"; one that
    // is there and broken is a failure it reports.
    const bool notInstalled = [&] {
      // DriverNotInstalled is itself a ComError, as errorOf above catches it as one. Its handler
      // must stay first, or the general handler would take both kinds and the result would be
      // false for a missing library.
      try {
        make();
      } catch (const norvik::io::gpib::DriverNotInstalled &) {
        return true;
      } catch (const ComError &) {
        return false;
      }
      return false;
    }();
    EXPECT_EQ(notInstalled, GetParam().notInstalled);
    return;
  }
  // For a variant that loads, a complete query shows that the entry points for opening, writing
  // and reading were found and work, which creating the session alone would not.
  scopeAt({0, 7});
  auto s = open();
  Variant reply;
  s->query(Variant("*IDN?"), reply);
  EXPECT_EQ(reply.toString(), "VANTO,DSX 2204,VT0042,1.2\n");
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverVariants,
                         ::testing::Values(DriverCase{"no_ibeos", true},
                                           DriverCase{"linux_names", true},
                                           DriverCase{"no_receive", false},
                                           DriverCase{"/nonexistent/libgpib.so.0", false, true},
                                           DriverCase{"libnorvik_no_such_gpib.so.0", false, true}),
                         [](const ::testing::TestParamInfo<DriverCase> &i) {
                           std::string n = i.param.variant;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so paths need a replacement. The slash is tested first because
                           // the path case also ends in .so.0; the other way round both cases
                           // would be named missing_by_name, and names must be unique.
                           if (n.starts_with('/')) return std::string("missing");
                           return n.ends_with(".so.0") ? std::string("missing_by_name") : n;
                         });

TEST_F(GpibServer, RegistrationFilesTheClassInTheCategory) {
  const auto servers = components::classesOfCategory(io::gpib::kIoServersCategory);
  // An ASSERT, since the next check reads servers[0] and would go past the end of an empty list.
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(components::progIdFromClsid(servers[0]), "QvrIONI488.GPIB.1");
  EXPECT_EQ(components::categoryDescription(io::gpib::kIoServersCategory).value_or(QString()),
            "ActiveX I/O for Instruments");
  // Registering twice is harmless; unregistering leaves the category.
  const auto &m = components::loadModule(fakegpib::serverModulePath());
  EXPECT_EQ(m.registerServer(), S_OK);
  EXPECT_EQ(m.unregisterServer(), S_OK);
  EXPECT_TRUE(components::classesOfCategory(io::gpib::kIoServersCategory).empty());
  EXPECT_TRUE(components::categoryDescription(io::gpib::kIoServersCategory).has_value());
}

// ---- connecting

TEST_F(GpibServer, ConnectOpensAndConfiguresTheDevice) {
  scopeAt({0, 7});
  auto s = make();
  s->connect(Variant("gpib0::7::instr"));
  // The exact order of calls is checked. Descriptor 0 is the board and 32 the first device opened.
  // The missing secondary address goes to ibdev as 0, although the property below reads -1.
  EXPECT_EQ(bus().log(),
            (Log{"ibdev(0, 7, 0, 11, 1, 0)", "ibask(0, 1)", "ibask(32, 512)", "ibask(32, 1)",
                 "SendIFC(0)", "ibconfig(0, 7, 1)", "ibconfig(32, 12, 0)", "ibsre(0, 1)",
                 "ibeot(32, 1)", "ibtmo(32, 12)"}));
  // The address keeps the text as it was given, lower case included; it is not rewritten into a
  // standard form.
  EXPECT_EQ(s->address(), "gpib0::7::instr");
  EXPECT_EQ(s->boardNumber(), 0);
  EXPECT_EQ(s->primaryAddress(), 7);
  EXPECT_EQ(s->secondaryAddress(), -1);
  EXPECT_EQ(bus().boardConfig(0, 7), 1) << "automatic serial polling";
  EXPECT_EQ(bus().deviceConfig({0, 7}, 12), 0) << "no read end on a character";
  EXPECT_TRUE(bus().remoteEnable(0));
  EXPECT_EQ(bus().deviceConfig({0, 7}, 3), 12) << "the 3 s step of the 2500 ms time-out";
}

TEST_F(GpibServer, ConnectStrings) {
  struct Case {
    const char *text;
    const char *ibdev;
  };
  // The boards must exist before the loop, because opening a device on a board the driver lacks
  // fails, as ConnectRefusals shows with GPIB3.
  bus().addBoard(1);
  bus().addBoard(2);
  // The accepted forms: without a number the board is 0, a third number is the secondary address,
  // a comma may replace the colons, and a board alone opens primary address 0.
  for (const Case &c :
       {Case{"GPIB::7", "ibdev(0, 7, 0, 11, 1, 0)"},
        Case{"GPIB1::22::96::INSTR", "ibdev(1, 22, 96, 11, 1, 0)"},
        Case{"GPIB2,5", "ibdev(2, 5, 0, 11, 1, 0)"}, Case{"GPIB0", "ibdev(0, 0, 0, 11, 1, 0)"}}) {
    auto s = make();
    // The previous round's session was released at the end of its loop pass, so clearing here
    // makes the new session's ibdev the first entry in the log.
    bus().clearLog();
    s->connect(Variant(c.text));
    EXPECT_EQ(bus().log().front(), c.ibdev) << c.text;
    EXPECT_EQ(s->address(), c.text);
  }
}

TEST_F(GpibServer, ConnectRefusals) {
  auto s = make();
  // Each text is refused while it is being parsed. GPIB12::3 shows that a two-digit board number
  // is not accepted, and the next two fail on the prefix.
  for (const char *bad : {"GPIB12::3", "GPB0::7", "GPI", "COM1"}) {
    const ComError e = errorOf([&] { s->connect(Variant(bad)); });
    EXPECT_EQ(e.hr(), kFailure) << bad;
    EXPECT_EQ(e.description(), "Bad Connect String") << bad;
    EXPECT_EQ(e.info().helpContext, 40);
  }
  // Still refused after the four bad strings, so none of them left behind a board number and
  // primary address that a connect without a name could use.
  EXPECT_EQ(errorOf([&] { s->connect(); }).description(),
            "Must set Board Number and Primary Address before connecting without a name.");
  // A board the driver does not have: nothing opens, the address stays.
  const ComError e = errorOf([&] { s->connect(Variant("GPIB3::7")); });
  EXPECT_EQ(e.description(), "Could not open instrument.");
  EXPECT_EQ(s->address(), "Not Connected");
  EXPECT_EQ(errorOf([&] { s->output(Variant("*RST")); }).description(),
            "Must connect to a device before attempting I/O.");
}

TEST_F(GpibServer, ConnectFromPropertiesAndInitialize) {
  scopeAt({0, 9});
  auto s = make();
  // The properties have to be set while the session is closed; the checks after connect show that
  // each of the three address setters is refused once it is open.
  s->setBoardNumber(0);
  s->setPrimaryAddress(9);
  s->connect();
  EXPECT_EQ(bus().log().front(), "ibdev(0, 9, 0, 11, 1, 0)");
  // Without a connect string the address is put together from the properties, and no ::INSTR is
  // added.
  EXPECT_EQ(s->address(), "GPIB0::9");
  EXPECT_EQ(errorOf([&] { s->setPrimaryAddress(3); }).description(),
            "Must close before changing Primary Address.");
  EXPECT_EQ(errorOf([&] { s->setBoardNumber(1); }).description(),
            "Must close before changing Board Number.");
  EXPECT_EQ(errorOf([&] { s->setSecondaryAddress(96); }).description(),
            "Must close before changing Secondary Address.");

  bus().clearLog();
  s->initializer()->close();
  // Closing takes the device offline first and then its board, each with its own ibonl call.
  EXPECT_EQ(bus().log(), (Log{"ibonl(32, 0)", "ibonl(0, 0)"}));
  // After close the board number is unset again while the address text stays, so the text does not
  // tell whether a session is open.
  EXPECT_EQ(s->boardNumber(), -1);
  EXPECT_EQ(s->address(), "GPIB0::9") << "closing keeps the address";
  EXPECT_EQ(bus().openDescriptors(), 0);

  auto fresh = make();
  const ComError e = errorOf([&] { fresh->initializer()->initialize(); });
  EXPECT_EQ(e.description(),
            "Must set Board Number and Primary Address befor Initiailze is called.");
  EXPECT_EQ(e.info().helpContext, 92);
  fresh->setBoardNumber(0);
  fresh->setPrimaryAddress(9);
  // With both properties set, Initialize opens the device just as connect without a name does, and
  // builds the same address text.
  fresh->initializer()->initialize();
  EXPECT_EQ(fresh->address(), "GPIB0::9");
}

TEST_F(GpibServer, IsValidAddressProbesAndKeepsAnOpenDevice) {
  auto s = make();
  // No device was added at address 5 and the answer is still true: the probe tests whether the
  // address can be opened, not whether an instrument listens there.
  EXPECT_TRUE(s->isValidAddress(QStringLiteral("GPIB0::5")));
  // The probe opens a descriptor, asks for the board and closes the descriptor again. It skips the
  // interface clear and configuration that connecting does, so it does not disturb the bus.
  EXPECT_EQ(bus().log(), (Log{"ibdev(0, 5, 0, 11, 1, 0)", "ibask(0, 1)", "ibonl(32, 0)"}));
  EXPECT_EQ(s->primaryAddress(), 5) << "a closed session keeps the probed address";
  EXPECT_FALSE(s->isValidAddress(QStringLiteral("GPIB4::5")));
  scopeAt({0, 7});
  s->connect(Variant("GPIB0::7"));
  EXPECT_TRUE(s->isValidAddress(QStringLiteral("GPIB0::9")));
  // On an open session the probe of address 9 must leave both the address properties and the
  // descriptor alone. The query that follows shows that I/O still reaches the device at 7.
  EXPECT_EQ(s->primaryAddress(), 7);
  Variant reply;
  s->query(Variant("*IDN?"), reply);
  EXPECT_EQ(reply.toString(), "VANTO,DSX 2204,VT0042,1.2\n");
}

TEST_F(GpibServer, NamedDeviceOpensByFind) {
  bus().addDevice({0, 12, 97}, nullptr, "DMM1");
  auto s = make();
  EXPECT_TRUE(s->isValidAddress(QStringLiteral("DMM1")));
  // A name that is not a GPIB address is looked up by the driver. The board, primary and secondary
  // numbers checked below then come from the driver, as the text DMM1 holds none.
  EXPECT_EQ(bus().log().front(), "ibfindA(\"DMM1\")");
  EXPECT_EQ(s->boardNumber(), 0);
  EXPECT_EQ(s->primaryAddress(), 12);
  EXPECT_EQ(s->secondaryAddress(), 97);
}

// ---- reads and writes

TEST_F(GpibServer, OutputEnterAndQueryThroughTheDriver) {
  auto in = scopeAt({0, 7});
  auto s = open();
  s->output(Variant("*IDN?"));
  Variant text;
  // Format K takes the whole reply as text, with its final newline. It asks for 65536 bytes in one
  // driver read, unlike Read, which goes by BufferSize.
  s->enter(text, QStringLiteral("K"));
  EXPECT_EQ(text.toString(), "VANTO,DSX 2204,VT0042,1.2\n");
  const Log log = bus().log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "ibwrt(32, \"*IDN?\", 5)") << "END marks the message: no terminator";
  EXPECT_EQ(log[1], "ibrd(32, 65536)");
  EXPECT_EQ(in->log(), (QList<QByteArray>{"*IDN?"}));
  // A block reply read as "I1".
  s->output(Variant(":WAVeform:DATA?"));
  Variant block;
  s->enter(block, QStringLiteral("I1"));
  ASSERT_TRUE(block.isArray());
  EXPECT_GT(block.array().count(1), 0);
}

TEST_F(GpibServer, WriteBytesWithAndWithoutTerminator) {
  bus().addDevice({0, 7});
  auto s = open();
  s->writeBytes(3, byteArray("ABC"));
  // From here on a newline is added to each write. The driver's count includes it: DEF goes out as
  // 4 bytes, and GH, cut down from a count of 99 to the array's two bytes, as 3.
  s->setWriteTerminator(10);
  s->writeBytes(3, byteArray("DEF"));
  s->writeBytes(99, byteArray("GH"));  // a count beyond the array sends the array
  // A count of 0 sends nothing at all, not even the terminator, which is why four calls leave
  // three entries in the log.
  s->writeBytes(0, byteArray("XY"));
  EXPECT_EQ(bus().log(), (Log{"ibwrt(32, \"ABC\", 3)", "ibwrt(32, \"DEF\\x0A\", 4)",
                              "ibwrt(32, \"GH\\x0A\", 3)"}));
  EXPECT_EQ(bus().device({0, 7}).received, (std::vector<std::string>{"ABC", "DEF\n", "GH\n"}));
  const ComError e = errorOf([&] { s->writeBytes(-1, byteArray("A")); });
  EXPECT_EQ(e.description(), "Negative Length is invalid.");
  EXPECT_EQ(e.info().helpContext, 1);
  // Without END the device still waits for the rest of the message.
  ComPtr<IIOGpib> raw = s;
  // Request 2 with value 0 turns off the END signal on writes. The terminator is still added, but
  // the fake device counts the message as unfinished and keeps it in partial instead of received.
  raw->controlRequest(2, 0);
  raw->writeBytes(2, byteArray("AB"));
  EXPECT_EQ(bus().device({0, 7}).partial, "AB\n");
}

TEST_F(GpibServer, ReadBytesCountRule) {
  bus().addDevice({0, 7});
  auto s = open();
  bus().queueReply({0, 7}, "WXYZ");
  Variant buffer(SafeArray(VarType::Byte, 10));
  // The count goes both ways: on the call it is the most bytes wanted, and on return the bytes
  // stored plus one for the closing zero byte, if the reply was shorter than asked.
  int32_t count = 10;
  s->readBytes(count, buffer);
  EXPECT_EQ(count, 5) << "four bytes and the zero byte";
  EXPECT_EQ(toByteArray(buffer).left(5), QByteArray("WXYZ\0", 5));
  bus().queueReply({0, 7}, "WXYZ");
  // The reply fills the count exactly, so no zero byte follows and the count stays 4.
  count = 4;
  s->readBytes(count, buffer);
  EXPECT_EQ(count, 4);
  // An array exactly as long as a short reply gets no zero byte past its end.
  bus().queueReply({0, 7}, "AB");
  Variant two(SafeArray(VarType::Byte, 2));
  count = 10;
  s->readBytes(count, two);
  // The read was limited to the array's two bytes, yet the count still includes a zero byte: 2 + 1
  // = 3. The returned count can thus be one more than the array's length and must not be used as
  // an index limit.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(toByteArray(two), "AB");
  // A count of 0 returns without a driver call and a negative one throws before any, so the log
  // below holds just the three reads above.
  count = 0;
  s->readBytes(count, buffer);
  count = -1;
  EXPECT_EQ(errorOf([&] { s->readBytes(count, buffer); }).description(),
            "Negative Length is invalid.");
  EXPECT_EQ(bus().log(), (Log{"ibrd(32, 10)", "ibrd(32, 4)", "ibrd(32, 2)"}));
}

TEST_F(GpibServer, ReadStopsAtEnd) {
  bus().addDevice({0, 7});
  auto s = open();
  // 2046 bytes with END: two reads of BufferSize - 1, no third one waiting for a time-out.
  bus().queueReply({0, 7}, std::string(2046, 'a'));
  ComPtr<IRead> r = s->read();
  EXPECT_EQ(r->data().size(), 2046);
  EXPECT_EQ(bus().log(), (Log{"ibrd(32, 1023)", "ibrd(32, 1023)"}));
  // Without END the read goes on until the driver's time-out, and what came is kept.
  bus().clearLog();
  bus().queueReply({0, 7}, std::string(1023, 'b'), false);
  const ComError e = errorOf([&] { s->read(); });
  EXPECT_EQ(e.hr(), kTimeout);
  EXPECT_EQ(e.description(), "Timeout occurred");
  EXPECT_EQ(e.info().helpContext, 52);
  // The first read is full but without END, so a second one is made, and that is the one that
  // times out.
  EXPECT_EQ(bus().log(), (Log{"ibrd(32, 1023)", "ibrd(32, 1023)"}));
}

TEST_F(GpibServer, BufferSizeBelowTwoIsRefused) {
  auto s = make();
  // Read asks for BufferSize - 1 bytes at a time, 1023 for the default of 1024. A size of 1 would
  // ask for 0 bytes, so 2 is the smallest usable value.
  for (int32_t n : {1, 0, -5}) {
    const ComError e = errorOf([&] { s->setBufferSize(n); });
    EXPECT_EQ(e.hr(), kFailure);
    EXPECT_EQ(e.description(), "BufferSize must be 2 or more.");
  }
  // A refused value leaves the earlier size in place.
  EXPECT_EQ(s->bufferSize(), 1024);
  s->setBufferSize(2);
  EXPECT_EQ(s->bufferSize(), 2);
}

TEST_F(GpibServer, ReadTerminatorConfiguresTheDevice) {
  bus().addDevice({0, 7});
  auto s = make();
  // On a closed session the value is stored without a driver call.
  s->setReadTerminator(10);
  EXPECT_TRUE(bus().log().empty());
  s->connect(Variant("GPIB0::7"));
  EXPECT_EQ(bus().deviceConfig({0, 7}, 12), 0) << "not in force until set on the open session";
  bus().clearLog();
  s->setReadTerminator(10);
  s->setReadTerminator(-1);
  // Setting a terminator takes two calls, the character through option 15 and then the switch
  // through option 12. Setting -1 needs just the switch.
  EXPECT_EQ(bus().log(),
            (Log{"ibconfig(32, 15, 10)", "ibconfig(32, 12, 1)", "ibconfig(32, 12, 0)"}));
  // ReadBinary reads past the terminator and puts it back.
  s->setReadTerminator(10);
  // The newline inside the data is the point of this reply: with the terminator left on, the
  // device read would end after #15a and its newline, and the rest would be lost.
  bus().queueReply({0, 7}, "#15a\nb\n");
  auto binary = query<IBinaryRead>(s);
  EXPECT_EQ(binary->readBinary()->data(), "#15a\nb\n");
  EXPECT_EQ(s->readTerminator(), 10);
  EXPECT_EQ(bus().deviceConfig({0, 7}, 12), 1);
}

TEST_F(GpibServer, TimeoutSteps) {
  bus().addDevice({0, 7});
  auto s = make();
  struct Step {
    int32_t asked, stored;
  };
  // A time-out is rounded up to the next step of 1, 3, 10, 30 and so on: 11 becomes 30, and 3001
  // becomes 10000. Zero stays 0, a negative value becomes 1, and anything above 100000 is cut to
  // 100000.
  for (const Step &c :
       {Step{0, 0}, Step{-5, 1}, Step{1, 1}, Step{2, 3}, Step{11, 30}, Step{2500, 3000},
        Step{3001, 10000}, Step{30000, 30000}, Step{30001, 100000}, Step{200000, 100000}}) {
    s->setTimeout(c.asked);
    EXPECT_EQ(s->timeout(), c.stored) << c.asked;
  }
  EXPECT_TRUE(bus().log().empty()) << "a closed session calls no driver";
  s->connect(Variant("GPIB0::7"));
  bus().clearLog();
  s->setTimeout(0);
  s->setTimeout(1);
  s->setTimeout(150);
  // The driver gets step codes, not milliseconds. They rise by one per step from 5 for 1 ms, so
  // 150 ms is rounded up to 300 ms and sent as code 10.
  EXPECT_EQ(bus().log(), (Log{"ibtmo(32, 0)", "ibtmo(32, 5)", "ibtmo(32, 10)"}));
}

TEST_F(GpibServer, DriverErrorsAndTheEventStatusCheck) {
  // Connecting works without an instrument at the address; the absence shows with the first write.
  auto s = open(QStringLiteral("GPIB0::4"));  // nobody listens at 4
  const ComError e = errorOf([&] { s->writeBytes(1, byteArray("A")); });
  EXPECT_EQ(e.hr(), kFailure);
  EXPECT_EQ(e.description(), "No Listeners on the GPIB board");
  EXPECT_EQ(e.info().helpContext, 59);
  EXPECT_EQ(e.info().helpFile, "QvrIOUtils.hlp");

  bus().addDevice({0, 7});
  // The first session is still open and holds descriptor 32, so this one gets 33, which is the
  // number expected in the log below.
  auto t = open();
  // With this on, a serial poll follows the write, and the 0x20 bit in the status byte becomes an
  // error. The data has gone out by then, so this error does not mean that the write failed.
  t->setAutoCheckErrors(true);
  bus().setStatusByte({0, 7}, 0x20);
  const ComError esb = errorOf([&] { t->writeBytes(1, byteArray("A")); });
  EXPECT_EQ(esb.hr(), kEventStatus);
  EXPECT_EQ(esb.description(), "Event Status Bit is asserted");
  EXPECT_EQ(bus().log(), (Log{"ibwrt(33, \"A\", 1)", "ibrsp(33)"}));
  EXPECT_EQ(t->serialPoll(), 0x20) << "SerialPoll is never followed by the check";
  bus().setStatusByte({0, 7}, 0);
  // With the bit cleared the same write must pass. There is no EXPECT here, as an exception would
  // fail the test by itself.
  t->writeBytes(1, byteArray("A"));
}

// A reply that comes after its read timed out is never read for the next command: whichever
// member read, the device is cleared before the next write (ibclr before the next ibwrt).
TEST_F(GpibServer, AReadThatTimedOutClearsTheDeviceBeforeTheNextWrite) {
  auto in = scopeAt({0, 7});
  auto s = open();
  // The three times depend on each other: the 300 ms time-out must be shorter than the 400 ms
  // reply delay, and the 500 ms sleep must be long enough for the late reply to be waiting. 300 is
  // a driver step, so it is not rounded.
  s->setTimeout(300);
  // Starts the read through the named member. The names must match the list in the loop below, as
  // an unknown name reads nothing and the time-out check would fail.
  const auto readIdn = [&](const char *member) {
    Variant v;
    int32_t count = 100;
    Variant buffer(SafeArray(VarType::Byte, 100));
    if (QByteArrayView(member) == "Enter") s->enter(v, QStringLiteral("K"));
    if (QByteArrayView(member) == "ReadBytes") s->readBytes(count, buffer);
    if (QByteArrayView(member) == "Read") s->read();
  };
  for (const char *member : {"Enter", "ReadBytes", "Read"}) {
    SCOPED_TRACE(member);
    // Both ways of writing are tried, since each has to clear the device before sending.
    for (const bool writeBytes : {false, true}) {
      in->injectFault({sim::Fault::Kind::SlowReply, "*IDN?", 1, 400});
      s->output(Variant("*IDN?"));
      EXPECT_EQ(errorOf([&] { readIdn(member); }).hr(), kTimeout);
      QThread::msleep(500);  // the late reply is there now
      bus().clearLog();
      if (writeBytes)
        s->writeBytes(5, byteArray("*OPT?"));
      else
        s->output(Variant("*OPT?"));
      Variant reply;
      s->enter(reply, QStringLiteral("K"));
      // This is the answer to *OPT?. If the late reply were still queued, the identity text would
      // come back here instead.
      EXPECT_EQ(reply.toString(), "0,0,MSO\n");
      const Log log = bus().log();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[0], "ibclr(32)");
      EXPECT_TRUE(QByteArrayView(log[1]).startsWith("ibwrt(32, \"*OPT?\"")) << log[1];
      // Once clean, the next command goes out without a clear.
      bus().clearLog();
      s->output(Variant("*OPT?"));
      s->enter(reply, QStringLiteral("K"));
      // The need for a clear must be dropped once it is done; otherwise each later command would
      // also reset the device's input and output.
      EXPECT_TRUE(QByteArrayView(bus().log().at(0)).startsWith("ibwrt(")) << bus().log().at(0);
    }
  }
}

// A plain TEST without the fixture, because errorText is called on the class and needs no driver
// or bus.
TEST(GpibDriverTexts, ByCode) {
  EXPECT_EQ(norvik::gpib::Driver::errorText(6), "Timeout occurred");
  EXPECT_EQ(norvik::gpib::Driver::errorText(13), "Unknown Error");
  EXPECT_EQ(norvik::gpib::Driver::errorText(20), "Table problem");
  // Codes 13 and 25 both have no specific text, but they give different wordings, so the two
  // fallbacks must not be merged.
  EXPECT_EQ(norvik::gpib::Driver::errorText(25), "Unknown Error has occurred!");
}

// ---- bus members

TEST_F(GpibServer, BusMembersMakeTheirDriverCalls) {
  bus().addDevice({0, 7});
  auto s = open();
  s->clear();
  s->trigger();
  s->goToLocal();
  s->remoteEnable();
  s->setRemote(false);
  // Local lockout makes two calls: it asserts remote enable again, which the line before had
  // switched off, and then sends the command byte 0x11.
  s->localLockout();
  // The count of 9 is larger than the array, so just its two bytes are sent, as the ibcmd entry
  // for ?_ with length 2 shows.
  s->sendCommand(byteArray("\x3F\x5F"), 9);
  s->setT1Delay(3);
  s->passControl(3);
  s->controlRequest(1, 0);
  EXPECT_EQ(bus().log(), (Log{"ibclr(32)", "ibtrg(32)", "ibloc(32)", "ibsre(0, 1)", "ibsre(0, 0)",
                              "ibsre(0, 1)", "ibcmd(0, \"\\x11\", 1)", "ibcmd(0, \"?_\", 2)",
                              "ibconfig(0, 17, 3)", "PassControl(0, 3)", "ibsic(32)"}));
  EXPECT_EQ(bus().device({0, 7}).clears, 1);
  EXPECT_EQ(bus().device({0, 7}).triggers, 1);
  EXPECT_TRUE(bus().device({0, 7}).lockout);
  EXPECT_EQ(bus().boardConfig(0, 17), 3);
  // A string is refused even though it could be read as bytes; the command must come as a byte
  // array.
  EXPECT_EQ(errorOf([&] { s->sendCommand(Variant("?"), 1); }).description(),
            "Command must be an array of Bytes.");
  EXPECT_EQ(errorOf([&] { s->controlRequest(3, 0); }).description(),
            "Error::Unknown GPIB Control request.");
  const ComError t1 = errorOf([&] { s->setT1Delay(4); });
  EXPECT_EQ(t1.description(), "T1Delay value out of range.  Valid range is 1-3.");
  // The refused 4 leaves the delay of 3 set earlier.
  EXPECT_EQ(s->t1Delay(), 3);
  // Unsupported members, by name.
  for (const char16_t *name : {u"Unsupported1", u"Unsupported5", u"Unsupported9"}) {
    // Called by name through IDispatch, as a script would, so the check covers the name lookup as
    // well as the error.
    const ComError e = errorOf([&] { call(ComPtr<IDispatch>(s), name); });
    EXPECT_EQ(e.hr(), E_NOTIMPL);
    EXPECT_EQ(e.description(), "Not Implemented");
    EXPECT_EQ(e.info().helpContext, 2);
  }
}

TEST_F(GpibServer, StatusWordMembers) {
  bus().addDevice({0, 7});
  auto s = open();
  s->remoteEnable();
  EXPECT_TRUE(s->remote());
  s->sendCommand(byteArray("\x3F"), 1);
  // Sending a command byte leaves the attention line asserted, which is what this property reads
  // back.
  EXPECT_TRUE(s->attentionAsserted());
  // Starts at a value that no request here returns, so a request that stored nothing would be
  // noticed.
  int32_t v = -7;
  s->statusRequest(1, v);
  EXPECT_EQ(v, 1) << "REN";
  s->statusRequest(2, v);
  EXPECT_EQ(v, 0) << "SRQ";
  bus().requestService({0, 7}, 0x01);
  s->statusRequest(2, v);
  EXPECT_EQ(v, 1);
  s->statusRequest(3, v);
  EXPECT_EQ(v, 1) << "NDAC";
  s->statusRequest(4, v);
  EXPECT_EQ(v, 1) << "system controller";
  s->statusRequest(5, v);
  // Controller-in-charge comes back as its status bit, 0x20, not as 1 like the other line states
  // checked here. Callers should test it for non-zero.
  EXPECT_EQ(v, 0x20) << "CIC";
  s->statusRequest(8, v);
  EXPECT_EQ(v, 0) << "the board number";
  v = 55;
  s->statusRequest(9, v);
  // Request 9 is accepted but leaves the caller's variable untouched, while request 10 is refused.
  EXPECT_EQ(v, 55);
  EXPECT_EQ(errorOf([&] { s->statusRequest(10, v); }).description(), "Unknown request!");
}

TEST_F(GpibServer, TriggerAddresses) {
  bus().addDevice({0, 5});
  bus().addDevice({0, 7});
  auto s = open();
  s->triggerAddresses(shorts({5, 7, -1}));
  // A missing argument addresses no device in particular: the driver gets Trigger with -1. The
  // trigger counts below stay at 1 for each device, so they come from the list call alone.
  s->triggerAddresses(Variant::missing());
  EXPECT_EQ(bus().log(), (Log{"TriggerList(0, {5, 7, -1})", "Trigger(0, -1)"}));
  EXPECT_EQ(bus().device({0, 5}).triggers, 1);
  EXPECT_EQ(bus().device({0, 7}).triggers, 1);
  // The end mark is checked before the driver is called, because the driver's list has no length
  // and would be read on past its last entry.
  EXPECT_EQ(errorOf([&] {
              s->triggerAddresses(shorts({5, 7}));
            }).description(),
            "Address list not terminated with -1.");
  EXPECT_EQ(errorOf([&] { s->triggerAddresses(Variant(5)); }).description(),
            "Addresses Must be an array!");
  EXPECT_EQ(errorOf([&] {
              s->triggerAddresses(strings({"5", "-1"}));
            }).description(),
            "Unsupported Data type for argument conversion.");
  // A list longer than the driver's fixed list is refused, never overflowed.
  SafeArray many(VarType::Long, 40);
  // The addresses repeat from 1 to 30, so each is a valid primary address and the length alone is
  // wrong: 39 addresses and the end mark against a limit of 32 entries.
  for (int32_t i = 0; i < 39; ++i) many.set(i, Variant(int32_t(1 + i % 30)));
  many.set(39, Variant(int32_t(-1)));
  bus().clearLog();
  const ComError e = errorOf([&] { s->triggerAddresses(Variant(std::move(many))); });
  EXPECT_EQ(e.hr(), kFailure);
  EXPECT_EQ(e.description(), "Address list longer than 32 entries.");
  EXPECT_TRUE(bus().log().empty());
}

// ---- listener search

TEST_F(GpibServer, FindListsTheListenersOfEveryBoard) {
  bus().addDevice({0, 7});
  bus().addDevice({0, 22});
  auto s = make();
  // Starts at -1, so a count that was never written cannot pass for a result.
  int32_t count = -1;
  Variant list;
  s->find(QStringLiteral("GPIB*"), count, list);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list.array().get(0).toString(), "GPIB0::7::INSTR");
  EXPECT_EQ(list.array().get(1).toString(), "GPIB0::22::INSTR");
  // A search leaves the session's time-out at 10000, so a caller that goes on to use the session
  // has to set its own again.
  EXPECT_EQ(s->timeout(), 10000);
  const Log log = bus().log();
  EXPECT_NE(std::find(log.begin(), log.end(), "ibln(32, 1, 0)"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "ibln(32, 0, 0)"), log.end())
      << "the board's own address is skipped";
  // The wildcard tries board numbers up to 9, and a board that cannot be opened does not end the
  // search.
  EXPECT_NE(std::find(log.begin(), log.end(), "ibdev(9, 0, 0, 11, 1, 0)"), log.end());
  EXPECT_EQ(bus().openDescriptors(), 0) << "closed after the search";

  // One board by number; a second board without any instrument.
  bus().addBoard(1);
  s->find(QStringLiteral("GPIB1"), count, list);
  ASSERT_EQ(count, 1);
  // A board without instruments is listed by its own name, so a count of 1 does not mean that an
  // instrument was found.
  EXPECT_EQ(list.array().get(0).toString(), "GPIB1");
  // A pattern for another interface gives an empty result without an error. A pattern that starts
  // with GPIB but is malformed, as below, is an error.
  s->find(QStringLiteral("COM*"), count, list);
  EXPECT_EQ(count, 0);
  const ComError e = errorOf([&] { s->find(QStringLiteral("GPIBx"), count, list); });
  EXPECT_EQ(e.hr(), kBadExpression);
  EXPECT_EQ(e.description(), "Incorrect GPIB expression, must be in form of \"GPIB[0-9][*]\".");
  s->connect(Variant("GPIB0::7"));
  EXPECT_EQ(errorOf([&] { s->find(QStringLiteral("GPIB*"), count, list); }).description(),
            "Must close the session before object can be used for Find().");
  EXPECT_EQ(s->address(), "GPIB0::7");
}

TEST_F(GpibServer, FindStopsAtABusError) {
  bus().setBusError(0, true);
  auto s = make();
  int32_t count = 0;
  Variant list;
  s->find(QStringLiteral("GPIB0"), count, list);
  // The bus error ends the listener search without being thrown, and the board itself is still
  // reported.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list.array().get(0).toString(), "GPIB0");
}

// ---- serial poll and service requests

TEST_F(GpibServer, SerialPollAndFlushStatusQueue) {
  bus().addDevice({0, 7});
  auto s = open();
  bus().setStatusByte({0, 7}, 0x10);
  EXPECT_EQ(s->serialPoll(), 0x10);
  bus().requestService({0, 7}, 0x01);
  bus().requestService({0, 7}, 0x02);
  bus().requestService({0, 7}, 0x04);
  bus().clearLog();
  // Polls until no request is left: three queued requests take three polls, and there is no
  // fourth. The poll after it sees the plain status byte 0x10 again.
  s->flushStatusQueue();
  EXPECT_EQ(bus().log(), (Log{"ibrsp(32)", "ibrsp(32)", "ibrsp(32)"}));
  EXPECT_EQ(s->serialPoll(), 0x10);
}

TEST_F(GpibServer, WaitForSrqRestoresTimeoutOnEveryPath) {
  bus().addDevice({0, 7});
  auto s = open();
  s->setTimeout(300);
  bus().requestService({0, 7}, 0x01, 1000);
  bus().clearLog();
  // The result is the polled status byte: the request bit 0x40 together with the 0x01 given to
  // requestService.
  EXPECT_EQ(s->waitForSRQ(5000), 0x41);
  // The wait needs its own time-out, so 5000 ms is rounded up to the 10 s step, code 13. The last
  // call puts the session's 300 ms back, code 10; without it later reads would wait far too long.
  EXPECT_EQ(bus().log(),
            (Log{"ibtmo(32, 13)", "ibwait(32, 0x4800)", "ibrsp(32)", "ibtmo(32, 10)"}));
  EXPECT_EQ(s->timeout(), 300);

  // No request: the time-out, with the session's own time-out back.
  const ComError none = errorOf([&] { s->waitForSRQ(5000); });
  EXPECT_EQ(none.hr(), kTimeout);
  EXPECT_EQ(none.description(), "No SRQ's detected, timeout occurred!");
  EXPECT_EQ(none.info().helpContext, 141);
  EXPECT_EQ(s->timeout(), 300);

  // A driver error (the session is closed: no descriptor) restores it too.
  s->initializer()->close();
  // The driver refuses the wait at once here, so the time-out has to be restored on the error path
  // too, not just after a completed wait.
  const ComError closed = errorOf([&] { s->waitForSRQ(5000); });
  EXPECT_EQ(closed.hr(), kFailure);
  EXPECT_EQ(closed.description(), "System Error");
  EXPECT_EQ(s->timeout(), 300);
}

TEST_F(GpibServer, SrqMechanisms) {
  auto s = make();
  for (int32_t m : {1, 2, 3}) {
    s->enableSRQEvent(m);
    s->disableSRQEvent(m);
  }
  // The values just outside the valid range of 1 to 3; both enabling and disabling refuse them.
  for (int32_t m : {0, 4}) {
    EXPECT_EQ(errorOf([&] { s->enableSRQEvent(m); }).description(), "Invalid SRQ Event Mechanism");
    EXPECT_EQ(errorOf([&] { s->disableSRQEvent(m); }).description(), "Invalid SRQ Event Mechanism");
  }
  EXPECT_TRUE(bus().log().empty()) << "a closed session watches nothing";
}

// The SRQ events a session raised, as (source, status byte).
struct SrqSink {
  explicit SrqSink(const ComPtr<IIOGpib> &s) : events(query<IIOEvents>(s)) {
    // The handler captures this, so a sink must stay where it was created; a copy or move would
    // leave the handler pointing at the old object.
    cookie = events->events().advise([this](QStringView name, std::span<Variant> args) {
      if (name == u"SRQ" && args.size() == 2) got.push_back({args[0].toString(), args[1].toByte()});
    });
  }
  // Unsubscribes before the members are destroyed, so that a late event cannot write into a vector
  // that is gone.
  ~SrqSink() { events->events().unadvise(cookie); }
  // Runs the event loop until `n` events came (at most 10 s).
  bool waitFor(size_t n) {
    QElapsedTimer t;
    t.start();
    // The events arrive through the Qt event loop, so the loop has to be run here; a plain sleep
    // would never see one. The time limit keeps a missing event from hanging the test.
    while (got.size() < n && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return got.size() >= n;
  }
  ComPtr<IIOEvents> events;
  int cookie = 0;
  std::vector<std::pair<QString, uint8_t>> got;
};

TEST_F(GpibServer, ServiceRequestsRaiseSrqEvents) {
  bus().addDevice({0, 7});
  auto s = make();
  SrqSink sink(s);
  s->enableSRQEvent(2);  // before Connect: the watch starts with the session
  s->connect(Variant("GPIB0::7::INSTR"));
  const Log log = bus().log();
  EXPECT_NE(std::find(log.begin(), log.end(), "ibdev(0, 7, 0, 9, 1, 0)"), log.end())
      << "the watch has a descriptor of its own";

  bus().requestService({0, 7}, 0x01);
  ASSERT_TRUE(sink.waitFor(1));
  bus().requestService({0, 7}, 0x04);
  ASSERT_TRUE(sink.waitFor(2));
  // Each byte holds the request bit 0x40 with the value the test asked for: 0x41 and then 0x44.
  // Waiting for the first event before making the second request keeps the order certain.
  EXPECT_EQ(sink.got, (std::vector<std::pair<QString, uint8_t>>{{"GPIB0::7::INSTR", 0x41},
                                                                {"GPIB0::7::INSTR", 0x44}}));
  // The session's own I/O and time-out are untouched by the watch.
  EXPECT_EQ(s->timeout(), 2500);
  // The watch has its own descriptor with a different time-out code, so this checks that the
  // setting of the session's device is still the 3 s step.
  EXPECT_EQ(bus().deviceConfig({0, 7}, 3), 12);

  s->disableSRQEvent(2);
  bus().requestService({0, 7}, 0x02);
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.got.size(), 2u);
  // The poll still finds the request bit, 0x40 with 0x02, so the disabled watch did not poll the
  // device first and take the request away.
  EXPECT_EQ(s->serialPoll(), 0x42) << "with the events off, polling finds the request";
  s->initializer()->close();
  EXPECT_EQ(bus().openDescriptors(), 0);
}

TEST_F(GpibServer, SrqEventsStopWithTheSession) {
  bus().addDevice({0, 7});
  {
    auto s = open();
    // Declared after the session, so it is destroyed first and gives up its reference. The session
    // is then released with its events still enabled, and that alone must stop the watch and close
    // its descriptor.
    SrqSink sink(s);
    s->enableSRQEvent(2);
    bus().requestService({0, 7}, 0x10);
    ASSERT_TRUE(sink.waitFor(1));
    EXPECT_EQ(sink.got[0].second, 0x50);
  }
  EXPECT_EQ(bus().openDescriptors(), 0);
}

// ---- logs and release

TEST_F(GpibServer, TrafficLogFollowsLogInterface) {
  bus().addDevice({0, 7});
  auto s = make();
  // Set before logging is switched on, because the log file is found by the instance name.
  s->setInstanceName(QStringLiteral("bench gpib"));
  s->setLogInterface(true);
  s->connect(Variant("GPIB0::7"));
  s->writeBytes(4, byteArray("*CLS"));
  // Switching it on a second time must not start the log afresh, or the *CLS already written would
  // be lost.
  s->setLogInterface(true);
  s->setLogInterface(false);
  s->writeBytes(4, byteArray("*RST"));
  const QByteArray log = [] {
    // If the file cannot be opened the result is empty, so the check for *CLS fails instead of
    // passing unnoticed.
    QFile f(trafficLogPath(QStringLiteral("bench gpib")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  EXPECT_TRUE(log.contains("*CLS"));
  EXPECT_FALSE(log.contains("*RST"));
  EXPECT_FALSE(s->logInterface());
}

TEST_F(GpibServer, ReleasingAnOpenSessionTakesDeviceAndBoardOffline) {
  bus().addDevice({0, 7});
  // Declared outside the block so that it is still held after the session is released.
  ComPtr<IInitialize> init;
  {
    auto s = open();
    init = s->initializer();
  }
  // Releasing the last session reference makes the same two calls as an explicit close, device
  // first and then board.
  EXPECT_EQ(bus().log(), (Log{"ibonl(32, 0)", "ibonl(0, 0)"}));
  EXPECT_EQ(bus().openDescriptors(), 0);
  // The initializer outlives its session without reaching it.
  EXPECT_EQ(errorOf([&] { init->close(); }).hr(), E_FAIL);
}

// ---- through the I/O manager

TEST_F(GpibServer, TheManagerServesGpibAddressesThroughTheServer) {
  scopeAt({0, 7});
  ComPtr<IIO> s = openSession(QStringLiteral("GPIB0::7::INSTR"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->vendor(), "Quelvar Technologies");
  // The manager hands out the general interface; that it also answers for IIOGpib shows that this
  // server is behind the session.
  EXPECT_TRUE(query<IIOGpib>(s));
  Variant reply;
  s->query(Variant("*IDN?"), reply);
  EXPECT_EQ(reply.toString(), "VANTO,DSX 2204,VT0042,1.2\n");
  QStringList found;
  // The search works while s is still open, although an open session refuses Find on itself.
  for (const auto &item : createManager()->find(QStringLiteral("GPIB?*"))->sessions())
    found << item->address();
  EXPECT_EQ(found, QStringList{"GPIB0::7::INSTR"});
}

}  // namespace
