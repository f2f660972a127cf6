// The property bag, CIOSettings with its property-bag round trips, and the serial address.
#include "controls/discovery/control/forms.h"
#include "controls/discovery/control/globals.h"
#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/control/propertybag.h"
#include "platform/automation/collection.h"
#include "platform/io/remote.h"
#include "platform/io/rs232.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::discovery;

namespace {

ComPtr<IDispatch> bagOf(const ComPtr<PropertyBag> &b) { return ComPtr<IDispatch>(b); }

// Each name is stored as both item and key, so two equal names in one list would collide on the
// key.
ComPtr<IDispatch> hostsOf(std::initializer_list<QString> names) {
  auto c = Collection::create();
  for (const QString &n : names) c->add(Variant(n), n);
  return ComPtr<IDispatch>(c);
}

// Seven writes leave five entries. The second write to the flag key replaces the first in its old
// position, and the value equal to its default is never stored.
TEST(PropertyBag, KeepsOrderTypesAndFileForm) {
  auto bag = PropertyBag::create();
  bag->WriteProperty(QStringLiteral("Flag"), Variant(true));
  bag->WriteProperty(QStringLiteral("Small"), Variant(int16_t(-3)));
  bag->WriteProperty(QStringLiteral("Big"), Variant(int32_t(70000)));
  // Outer blanks, a backslash, a slash and quotes check that JSON escaping gives the text back
  // unchanged and untrimmed.
  bag->WriteProperty(QStringLiteral("Text"), Variant(QStringLiteral(" a\\b/\"c\" ")));
  bag->WriteProperty(QStringLiteral("Ratio"), Variant(0.1));
  bag->WriteProperty(QStringLiteral("flag"),
                     Variant(false));  // same key in other case: replaced in place
  bag->WriteProperty(QStringLiteral("Skipped"), Variant(int16_t(5)),
                     Variant(int16_t(5)));  // equal to its default

  auto back = PropertyBag::create();
  // Types are compared besides values because JSON has a single number kind. The file form has to
  // carry the type itself, or -3 would not come back as an Integer and 70000 as a Long.
  back->fromJson(bag->toJson());
  ASSERT_EQ(back->entries().size(), 5u);
  const char *names[] = {"Flag", "Small", "Big", "Text", "Ratio"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(back->entries()[i].first, QString::fromLatin1(names[i]));
    EXPECT_EQ(back->entries()[i].second.type(), bag->entries()[i].second.type()) << names[i];
    EXPECT_TRUE(back->entries()[i].second == bag->entries()[i].second) << names[i];
  }
  // Reading under a third spelling shows that lookup ignores case, and the false value shows that
  // the later write won.
  EXPECT_FALSE(back->ReadProperty(QStringLiteral("FLAG")).toBool());
  EXPECT_EQ(back->ReadProperty(QStringLiteral("Missing"), Variant(int16_t(7))).toInteger(), 7);
  try {
    back->ReadProperty(QStringLiteral("Missing"));
    FAIL() << "a missing value without default must fail";
  } catch (const ComError &e) {
    // Without a default, a missing name is runtime error 327; with one, as just above, the default
    // comes back instead.
    EXPECT_EQ(e.info().number(), 327);
  }
  // By member name, as a container's objects call it.
  EXPECT_EQ(call(bagOf(back), u"ReadProperty", {Variant(QStringLiteral("big"))}).toLong(), 70000);
}

TEST(PropertyBag, RefusesMalformedFiles) {
  // The first three break the file's structure. In the others a value does not fit its declared
  // type (40000 exceeds the 16-bit maximum of 32767, 1.5 is not whole, 1 is not a Boolean), the
  // type is Object, the name is empty, or two names differ in case only.
  const char *bad[] = {
      "not json",
      R"({"other": []})",
      R"({"properties": [1]})",
      R"({"properties": [{"name": "a", "type": "Integer", "value": 40000}]})",
      R"({"properties": [{"name": "a", "type": "Integer", "value": 1.5}]})",
      R"({"properties": [{"name": "a", "type": "Boolean", "value": 1}]})",
      R"({"properties": [{"name": "a", "type": "Object", "value": null}]})",
      R"({"properties": [{"name": "", "type": "String", "value": "x"}]})",
      R"({"properties": [{"name": "a", "type": "String", "value": "x"}, {"name": "A", "type": "String", "value": "y"}]})",
  };
  for (const char *text : bad) {
    auto bag = PropertyBag::create();
    // This entry is the witness: fromJson may replace the contents only once the whole text has
    // proved valid.
    bag->WriteProperty(QStringLiteral("kept"), Variant(true));
    EXPECT_THROW(bag->fromJson(QByteArray(text)), ComError) << text;
    EXPECT_TRUE(bag->contains(QStringLiteral("kept")))
        << "a refused file leaves the bag as it was: " << text;
  }
}

TEST(IOSettings, MembersByNameWithTheirDispIds) {
  auto s = CIOSettings::create();
  ComPtr<IDispatch> d(s);
  // Automation clients may bind to these numbers instead of the names, so changing one breaks such
  // callers even when the name stays.
  EXPECT_EQ(*d->dispIdOfName(u"SupportedModels"), 0x68030006);
  EXPECT_EQ(*d->dispIdOfName(u"SelectedHost"), 0x68030001);
  EXPECT_EQ(*d->dispIdOfName(u"WriteProperties"), 0x60030008);
  // Collections are held by reference.
  auto models = Collection::create();
  putRef(d, u"SupportedModels", Variant(ComPtr<IDispatch>(models)));
  // The item is added after the collection was handed over. The count of 1 read back through the
  // property shows that no copy was taken.
  models->add(Variant(QStringLiteral("DSO")), QStringLiteral("DSO"));
  EXPECT_EQ(collectionCount(get(d, u"SupportedModels").toObject()), 1);
  // SelectedHost takes any Variant as text.
  put(d, u"SelectedHost", Variant(int16_t(12)));
  EXPECT_EQ(get(d, u"SelectedHost").toString(), QStringLiteral("12"));
  // IOObject takes sessions only.
  try {
    putRef(d, u"IOObject", Variant(ComPtr<IDispatch>(models)));
    FAIL();
  } catch (const ComError &e) {
    // A collection is an object but no session, hence type mismatch, error 13.
    EXPECT_EQ(e.info().number(), 13);
  }
  // A null reference passes the check that refused the collection and means no session.
  putRef(d, u"IOObject", Variant(ComPtr<IDispatch>()));
  EXPECT_FALSE(s->IOObject());
}

TEST(IOSettings, WritesNothingWithoutSession) {
  auto s = CIOSettings::create();
  s->setHosts(hostsOf({QStringLiteral("alpha")}));
  auto bag = PropertyBag::create();
  // The session decides whether anything is saved: a host list alone leaves the bag empty.
  s->WriteProperties(bagOf(bag));
  EXPECT_TRUE(bag->entries().empty());

  // Reading such a bag changes nothing.
  s->setSelectedHost(QStringLiteral("kept"));
  s->ReadProperties(bagOf(bag));
  EXPECT_EQ(s->SelectedHost(), QStringLiteral("kept"));
  EXPECT_EQ(collectionCount(s->Hosts()), 1);
}

TEST(IOSettings, RoundTripReopensTheSessionWithItsTimeout) {
  sim::LoopbackInstrument sim;
  auto s = CIOSettings::create();
  // No selected host is set here, so that the save has to fill in this computer's name.
  s->setHosts(hostsOf({QStringLiteral("alpha"), myComputer()}));
  s->setIOObject(io::openSession(sim.address()));
  auto bag = PropertyBag::create();
  s->WriteProperties(bagOf(bag));
  // An empty selected host is stored as this computer; the host count as a Long.
  EXPECT_EQ(bag->ReadProperty(QStringLiteral("IOSettingSelectedHost")).toString(), myComputer());
  EXPECT_EQ(bag->ReadProperty(QStringLiteral("IOSettingConnectionName")).toString(), sim.address());
  EXPECT_EQ(bag->ReadProperty(QStringLiteral("IOSettingNumHosts")).type(), VarType::Long);
  EXPECT_EQ(bag->ReadProperty(QStringLiteral("IOSettingHost2")).toString(), myComputer());

  // Through the file form, into a new object.
  auto stored = PropertyBag::create();
  // Going through JSON shows that the settings survive in the stored form and not just in the live
  // bag.
  stored->fromJson(bag->toJson());
  auto r = CIOSettings::create();
  r->ReadProperties(bagOf(stored));
  // An assertion that stops the test, because the next lines dereference the session.
  ASSERT_TRUE(r->IOObject());
  EXPECT_EQ(r->IOObject()->address(), sim.address());
  // A freshly opened session on the same address supplies the expected timeout, so no number is
  // fixed here.
  EXPECT_EQ(r->IOObject()->timeout(), io::openSession(sim.address())->timeout());
  EXPECT_EQ(r->SelectedHost(), myComputer());
  EXPECT_EQ(collectionCount(r->Hosts()), 2);
  // The instrument's log must show that the standard identification query reached it.
  EXPECT_TRUE(sim.instrument->log().contains(QByteArray("*IDN?")));

  // Without hosts the count is a 16-bit 0.
  auto noHosts = CIOSettings::create();
  noHosts->setIOObject(r->IOObject());
  auto bag2 = PropertyBag::create();
  noHosts->WriteProperties(bagOf(bag2));
  EXPECT_EQ(bag2->ReadProperty(QStringLiteral("IOSettingNumHosts")).type(), VarType::Integer);
  EXPECT_FALSE(bag2->contains(QStringLiteral("IOSettingHost1")));
}

TEST(IOSettings, FailedRestoreEndsOnThisComputerWithoutSession) {
  // Another computer cannot be reached: the program that should reach it ends at once.
  io::remote::setLauncher([](const QString &) {
    return io::remote::Launch{QStringLiteral("/bin/false"), {}};
  });
  sim::LoopbackInstrument silent;
  // The instrument still accepts connections, as the session opened in the loop below needs, but
  // does not answer. That case therefore fails on the missing reply, not on opening.
  silent.instrument->injectFault({.kind = sim::Fault::Kind::Silence, .command = {}, .times = -1});
  struct Case {
    const char *what;
    QString host, connection;
    int hosts;
  } cases[] = {
      {"instrument silent", QStringLiteral("My Computer"), silent.address(), 0},
      {"address does not open", QStringLiteral("my computer"),
       QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"), 0},
      {"remote host", QStringLiteral("labhost"), silent.address(), 0},
      {"duplicate host names", QStringLiteral("My Computer"), silent.address(), 2},
  };
  for (const Case &c : cases) {
    auto bag = PropertyBag::create();
    bag->WriteProperty(QStringLiteral("IOSettingSelectedHost"), Variant(c.host));
    bag->WriteProperty(QStringLiteral("IOSettingConnectionName"), Variant(c.connection));
    // The count says how many host entries the bag claims. Both names are written in every case,
    // but only the last one claims them.
    bag->WriteProperty(QStringLiteral("IOSettingNumHosts"), Variant(int32_t(c.hosts)));
    bag->WriteProperty(QStringLiteral("IOSettingHost1"), Variant(QStringLiteral("Bench")));
    bag->WriteProperty(QStringLiteral("IOSettingHost2"), Variant(QStringLiteral("BENCH")));
    auto s = CIOSettings::create();
    // Host and session start out set, so the checks below prove that a failed restore resets both,
    // not that they were empty all along.
    s->setSelectedHost(QStringLiteral("before"));
    s->setIOObject(io::openSession(silent.address()));
    // The failure is absorbed by ReadProperties; the caller sees it in the resulting state only.
    EXPECT_NO_THROW(s->ReadProperties(bagOf(bag))) << c.what;
    EXPECT_EQ(s->SelectedHost(), myComputer()) << c.what;
    EXPECT_FALSE(s->IOObject()) << c.what;
    if (c.hosts == 2) {
      ASSERT_TRUE(s->Hosts()) << c.what;
      // Bench goes in first, then BENCH fails as the same key in other case, which leaves a count
      // of 1.
      EXPECT_EQ(collectionCount(s->Hosts()), 1) << "the host read before the error stays";
    }
  }
  // The launcher is shared by the whole process, so the failing one must not stay for later tests.
  io::remote::setLauncher({});
}

TEST(SerialAddress, CodeTables) {
  // A code without a table entry leaves its value empty but keeps its key: baud 110 gives "BAUD=,"
  // and data bits 9 give "SIZE=,". The last row does this for parity, size and handshake at once.
  struct Case {
    int32_t baud, parity, bits, handshake;
    const char *expected;
  } cases[] = {
      {9600, 1, 8, 4, "COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR"},
      {128000, 3, 5, 2, "COM1::BAUD=128000,PARITY=EVEN,SIZE=5,HANDSHAKE=XON_XOFF"},
      {110, 2, 7, 3, "COM1::BAUD=,PARITY=ODD,SIZE=7,HANDSHAKE=RTS_CTS"},
      {300, 4, 9, 1, "COM1::BAUD=300,PARITY=,SIZE=,HANDSHAKE="},
  };
  for (const Case &c : cases) {
    auto s = io::createRs232Settings();
    s->setBaudRate(c.baud);
    s->setParity(c.parity);
    s->setDataBits(c.bits);
    s->setHandshake(c.handshake);
    EXPECT_EQ(buildSerialAddress(QStringLiteral("COM1"), s), QString::fromLatin1(c.expected));
  }
}

TEST(LocalHost, OneTestEverywhere) {
  EXPECT_TRUE(isLocalHost(QString()));
  EXPECT_TRUE(isLocalHost(QStringLiteral("MY COMPUTER")));
  EXPECT_FALSE(isLocalHost(QStringLiteral("labhost")));
  // With a translated name set, both that name and the English one must count as local, in
  // whatever case.
  setMyComputer(QStringLiteral("Arbeitsplatz"));
  EXPECT_TRUE(isLocalHost(QStringLiteral("arbeitsplatz")));
  EXPECT_TRUE(isLocalHost(QStringLiteral("My Computer")));
  // A name with a leading dash could be taken for an option on a command line, so it must be
  // refused before use as a host.
  EXPECT_THROW(managerForHost(QStringLiteral("-oProxyCommand=x")), ComError);
  EXPECT_TRUE(managerForHost(QStringLiteral("ARBEITSPLATZ")));
  // The name is global state; other tests compare against the English one.
  setMyComputer(kEnglishMyComputer);
}

}  // namespace
