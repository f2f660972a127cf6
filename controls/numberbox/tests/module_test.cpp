// The numeric entry box as a component: registration of its module file, creation by ProgID,
// members by name with their DISPIDs, events to sinks by reference, and the widget's lifetime.
#include "controls/numberbox/control/numberbox_object.h"
#include "platform/automation/tests/error_number.h"
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"

#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::numberbox;

void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The build has to define the path macro as a quoted string, because QStringLiteral accepts
// nothing but a literal.
const QString kModule = QStringLiteral(NUMBERBOX_MODULE_PATH);

// A container's event sink bound by name: rejects the letter x and counts what it saw.
class Sink : public Dispatchable<Sink> {
 public:
  // The table is built on the first call and then shared by all sinks, so the handlers take the
  // sink as a parameter and keep no state of their own.
  static const DispatchTable<Sink> &dispatchTable() {
    static const auto table = DispatchTable<Sink>(QStringLiteral("Sink"))
                                  .method(QStringLiteral("KeyPress"),
                                          [](Sink &s, Variant &keyAscii) {
                                            // Counts before deciding, so a rejected key is
                                            // included. The argument is a reference: writing 0
                                            // into it is how the sink tells the box to drop the
                                            // character.
                                            ++s.keyPresses;
                                            if (keyAscii.toInteger() == 'x')
                                              keyAscii = Variant(int16_t(0));
                                          })
                                  .method(QStringLiteral("Change"), [](Sink &s) { ++s.changes; });
    return table;
  }
  int keyPresses = 0;
  int changes = 0;
};

class NumberBoxModule : public ::testing::Test {
 protected:
  // Registers again before each test because one of them unregisters the class; without this the
  // outcome would depend on the test order. A failed ASSERT here also keeps the test body from
  // running.
  void SetUp() override {
    const auto &module = components::loadModule(kModule);
    ASSERT_TRUE(module.registerServer);
    ASSERT_EQ(module.registerServer(), S_OK);
  }
  int errorOf(const std::function<void()> &f) { return norvik::test::errorNumber(f); }
};

}  // namespace

TEST_F(NumberBoxModule, RegistersUnderItsProgIdAndUnregisters) {
  const auto info = components::classInfo(kNumberBoxClsid);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->progId, "QvrNumberBoxLib.QvrNumberBox");
  EXPECT_EQ(info->threadingModel, "Apartment");
  // The registration holds an absolute path, so the build's path is made absolute before
  // comparing.
  EXPECT_EQ(info->modulePath, QFileInfo(kModule).absoluteFilePath());
  // The lookup ignores the case of the ProgID. Creation also accepts the class id written in
  // braces, as the next line shows.
  EXPECT_EQ(components::clsidFromProgId(u"qvrnumberboxlib.qvrnumberbox"), kNumberBoxClsid);
  EXPECT_TRUE(components::createObject(u"{65E4FA25-A218-4023-BFF3-DA6EB79E219F}"));

  // Once unregistered, both the class entry and creation by ProgID must be gone, the latter with
  // error 429. The next test's SetUp brings the class back.
  ASSERT_EQ(components::loadModule(kModule).unregisterServer(), S_OK);
  EXPECT_FALSE(components::classInfo(kNumberBoxClsid));
  EXPECT_EQ(errorOf([] { components::createObject(u"QvrNumberBoxLib.QvrNumberBox"); }), 429);
}

TEST_F(NumberBoxModule, MembersByNameWithTheirDispIds) {
  const auto box = components::createObject<IDispatch>(u"QvrNumberBoxLib.QvrNumberBox");
  ASSERT_TRUE(query<INumberBoxSite>(box));
  // Asking for the box's own interface must lead to the same address as IDispatch.
  EXPECT_EQ(box->queryInterface(kNumberBoxInterfaceIid), static_cast<void *>(box.get()));
  EXPECT_EQ(box->typeName(), "QvrNumberBox");

  // Callers bound early carry these numbers instead of the names, so changing one breaks them even
  // while lookup by name goes on working.
  const std::pair<const char16_t *, int32_t> ids[] = {{u"Format", 0x6803000F},
                                                      {u"BuddyValue", 0x6803000E},
                                                      {u"ForeColor", 0x6803000D},
                                                      {u"hWnd", 0x6803000C},
                                                      {u"Locked", 0x6803000B},
                                                      {u"MaxLength", 0x6803000A},
                                                      {u"MouseIcon", 0x68030009},
                                                      {u"MousePointer", 0x68030008},
                                                      {u"PasswordChar", 0x68030007},
                                                      {u"Text", -517},
                                                      {u"Appearance", -520},
                                                      {u"BorderStyle", 0x68030006},
                                                      {u"Enabled", -514},
                                                      {u"Font", -512},
                                                      {u"RightToLeft", -611},
                                                      {u"BuddyNumSteps", 0x68030005},
                                                      {u"BuddyStart", 0x68030004},
                                                      {u"BuddyRange", 0x68030003},
                                                      {u"Value", 0x68030002},
                                                      {u"validateNumber", 0x60030018},
                                                      {u"Refresh", 0x60030019},
                                                      {u"Alignment", 0x68030001},
                                                      {u"BackColor", 0x68030000}};
  for (const auto &[name, id] : ids)
    EXPECT_EQ(box->dispIdOfName(QStringView(name)), id) << QString::fromUtf16(name).toStdString();

  // The member name is given in lower case on purpose of the check: names are matched without
  // regard to case. With this format in place, putting 0.0047 as Value writes 4.7m into Text.
  put(box, u"format", Variant("Engineering Units"));
  put(box, u"Value", Variant(0.0047));
  EXPECT_EQ(get(box, u"Text").toString(), "4.7m");
  EXPECT_DOUBLE_EQ(get(box, u"Value").toDouble(), 0.0047);
  // Text that is not a number reads as Value 0 without an error, so a caller can tell it from a
  // real zero through validateNumber. A number out of range is different: 1e400 raises error 6
  // from both Value and Refresh.
  put(box, u"Text", Variant("abc"));
  EXPECT_EQ(get(box, u"Value").toDouble(), 0);
  EXPECT_FALSE(call(box, u"validateNumber").toBool());
  put(box, u"Text", Variant("1e400"));
  EXPECT_EQ(errorOf([&] { get(box, u"Value"); }), 6);
  EXPECT_EQ(errorOf([&] { call(box, u"Refresh"); }), 6);
  // Putting Text keeps it as given; it is Refresh that parses it and writes it back in the current
  // format, turning 1500 into 1.5k. Refresh itself returns Empty.
  put(box, u"Text", Variant("1500"));
  EXPECT_TRUE(call(box, u"Refresh").isEmpty());
  EXPECT_EQ(get(box, u"Text").toString(), "1.5k");
  // An alignment outside the accepted values raises 380, while a Value that is not finite raises
  // 6, the same number as an overflow.
  EXPECT_EQ(errorOf([&] { put(box, u"Alignment", Variant(int16_t(5))); }), 380);
  EXPECT_EQ(errorOf([&] { put(box, u"Value", Variant(std::nan(""))); }), 6);

  put(box, u"ForeColor", Variant(int32_t(0x80000012u)));
  EXPECT_EQ(get(box, u"ForeColor").toLong(), int32_t(0x80000012u));
  // As a double this is 2147483653, too large for a signed 32-bit Long. It has to be taken over
  // bit by bit, giving -2147483643, rather than be refused as an overflow.
  put(box, u"BackColor", Variant(double(0x80000005u)));  // a colour written as an unsigned number
  EXPECT_EQ(get(box, u"BackColor").toLong(), int32_t(0x80000005u));
  EXPECT_TRUE(get(box, u"MouseIcon").isNothing());

  // The buddy settings map whole steps onto a range: step 1 of 4 over a range of 10 from start 0
  // gives 2.5. The format is emptied first so that Text shows the plain number, and BuddyValue
  // reads back as the step, a Long, not as 2.5.
  put(box, u"BuddyNumSteps", Variant(int32_t(4)));
  put(box, u"BuddyRange", Variant(10.0));
  put(box, u"BuddyStart", Variant(0.0));
  put(box, u"Format", Variant(""));
  put(box, u"BuddyValue", Variant(int32_t(1)));
  EXPECT_EQ(get(box, u"Text").toString(), "2.5");
  const Variant v = get(box, u"BuddyValue");
  EXPECT_EQ(v.type(), VarType::Long);
  EXPECT_EQ(v.toLong(), 1);
}

TEST_F(NumberBoxModule, EventsReachSinksByReference) {
  const auto box = components::createObject<IDispatch>(u"QvrNumberBoxLib.QvrNumberBox");
  const auto site = query<INumberBoxSite>(box);
  auto sink = makeObject<Sink>();
  const int cookie = site->advise(ComPtr<IDispatch>(sink));
  QStringList seen;
  // A second listener that records event names and leaves the arguments alone. Its cookie is not
  // kept, so it stays attached until the end of the test.
  site->advise([&](QStringView event, std::span<Variant>) { seen << event.toString(); });

  // Three keys reach the sink, but x is set to 0 there and is not inserted, so the text changes
  // twice and ends as 12.
  QTest::keyClicks(site->widget()->textBox(), QStringLiteral("1x2"));
  EXPECT_EQ(get(box, u"Text").toString(), "12");
  EXPECT_EQ(sink->keyPresses, 3);
  EXPECT_EQ(sink->changes, 2);
  EXPECT_TRUE(seen.contains(u"KeyDown"));
  EXPECT_TRUE(seen.contains(u"KeyUp"));
  QTest::mouseClick(site->widget()->textBox(), Qt::LeftButton);
  EXPECT_TRUE(seen.contains(u"MouseDown"));
  EXPECT_TRUE(seen.contains(u"Click"));

  site->unadvise(cookie);
  // With the filtering sink detached, the same key now gets through, which shows that the
  // rejection came from the sink and not from the box.
  QTest::keyClicks(site->widget()->textBox(), QStringLiteral("x"));
  EXPECT_EQ(get(box, u"Text").toString(), "12x");
}

TEST_F(NumberBoxModule, FontObjectAndPersistenceThroughTheSite) {
  const auto box = components::createObject<IDispatch>(u"QvrNumberBoxLib.QvrNumberBox");
  const auto site = query<INumberBoxSite>(box);
  site->initNew();
  // The font object is live: putting its members changes the box's widget at once, without
  // assigning the font back.
  const ComPtr<IDispatch> font = get(box, u"Font").toObject();
  put(font, u"Name", Variant("Liberation Serif"));
  put(font, u"Size", Variant(15.0));
  put(font, u"Bold", Variant(true));
  EXPECT_EQ(site->widget()->textBoxFont().family(), "Liberation Serif");
  EXPECT_TRUE(site->widget()->textBoxFont().bold());

  const auto other = components::createObject<IDispatch>(u"QvrNumberBoxLib.QvrNumberBox");
  // Hands the first box's font to a second box by reference; its size of 15 must show in that
  // widget too.
  putRef(other, u"Font", Variant(font));
  EXPECT_EQ(query<INumberBoxSite>(other)->widget()->textBoxFont().pointSizeF(), 15.0);

  put(box, u"Text", Variant("12k"));
  // Putting Format leaves the existing text alone, as the last check of this test still reads 12k.
  // The copy applies the format while loading: 12k is 12000 and appears as 1.2E+004.
  put(box, u"Format", Variant("Scientific Notation"));
  MemoryPropertyBag bag;
  site->save(bag);
  const auto copy = components::createObject<IDispatch>(u"QvrNumberBoxLib.QvrNumberBox");
  query<INumberBoxSite>(copy)->load(bag);
  EXPECT_EQ(get(copy, u"Text").toString(), "1.2E+004");
  EXPECT_EQ(get(copy, u"Format").toString(), "Scientific Notation");

  // Design mode: a BuddyValue put only records the number.
  site->setUserMode(false);
  // In run mode this put would rewrite the text, as in MembersByNameWithTheirDispIds; here the
  // text must stay as it was.
  put(box, u"BuddyValue", Variant(int32_t(7)));
  EXPECT_EQ(get(box, u"Text").toString(), "12k");
}

TEST_F(NumberBoxModule, WidgetLivesAsLongAsTheObjectOrItsContainer) {
  // QPointer turns null when the widget is deleted, so it can observe the deletion without keeping
  // the widget alive.
  QPointer<QvrNumberBox> widget;
  {
    const auto box = components::createObject<INumberBoxSite>(u"QvrNumberBoxLib.QvrNumberBox");
    widget = box->widget();
    ASSERT_TRUE(widget);
  }
  EXPECT_FALSE(widget) << "the last release deletes the widget";

  const auto box = components::createObject<IDispatch>(u"QvrNumberBoxLib.QvrNumberBox");
  {
    QWidget form;
    // Reparenting lets Qt delete the widget together with the form while box still holds the
    // object. Later member calls must then raise error 91 instead of reaching a deleted widget.
    query<INumberBoxSite>(box)->widget()->setParent(&form);
  }  // the container's form deletes the embedded widget
  EXPECT_EQ(errorOf([&] { get(box, u"Text"); }), 91);
}
