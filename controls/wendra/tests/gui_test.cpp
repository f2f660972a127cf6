// The general purpose I/O control as a component (its module, created by ProgID, members with
// their DISPIDs), its built-in English resources and the procedures that localize windows, and
// its persistence through a container's property bag.
#include "controls/wendra/tests/wendra_fixture.h"

#include "controls/discovery/control/propertybag.h"
#include "controls/discovery/resources/resources_default.h"
#include "controls/wendra/control/pages.h"
#include "controls/wendra/control/resources.h"
#include "platform/automation/tests/error_number.h"
#include "platform/components/components.h"
#include "platform/components/module.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace norvik;
using namespace norvik::wendra;
using namespace norvik::wendra::test;
using norvik::test::errorOf;

namespace {

const QString kModule = QStringLiteral(WENDRA_MODULE_PATH);

}  // namespace

// ---- the module --------------------------------------------------------------------------------

TEST(WendraModule, RegistersTheControlAndItsPagesForCreationByName) {
  // Registration has to come first: the class lookup, the creation by ProgID and the creation of
  // the pages further down all rely on the entries it makes.
  const auto &module = components::loadModule(kModule);
  ASSERT_EQ(module.registerServer(), S_OK);
  const auto info = components::classInfo(kWendraClsid);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->progId, "QvrWendraLib.QvrWendra");
  // The registered path must be absolute, so the expected value is made absolute too, whatever
  // form the build gave to the module path.
  EXPECT_EQ(info->modulePath, QFileInfo(kModule).absoluteFilePath());

  const auto control = components::createObject<IDispatch>(u"QvrWendraLib.QvrWendra");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->typeName(), "QvrWendra");
  // The control's own interface must be the very pointer that IDispatch gave, so one object
  // answers both late calls by name and calls through its own IID.
  EXPECT_EQ(control->queryInterface(kWendraInterfaceIid), static_cast<void *>(control.get()));
  const auto site = query<IWendraSite>(control);
  ASSERT_TRUE(site);
  ASSERT_TRUE(site->widget());
  // Vectors compare element by element, so this fixes the order of the pages as well as their
  // presence.
  EXPECT_EQ(site->propertyPages(),
            (std::vector<QUuid>{kSessionPropertiesClsid, kInstrumentCommPageClsid}));
  // The lower-case spelling shows that the property lookup ignores case. A property that has no
  // page, such as CountryCode, gives a null class id rather than an error.
  EXPECT_EQ(site->pageOfProperty(QStringLiteral("timeout")), kSessionPropertiesClsid);
  EXPECT_TRUE(site->pageOfProperty(QStringLiteral("CountryCode")).isNull());
  // The pages are separate classes, created here by class id alone, so this must run before the
  // module is unregistered.
  for (const QUuid &page : site->propertyPages())
    EXPECT_TRUE(query<IWendraPropertyPage>(components::createObject(page)));

  ASSERT_EQ(module.unregisterServer(), S_OK);
  EXPECT_FALSE(components::classInfo(kWendraClsid));
}

// A client bound early stores the number and not the name, so a changed id would break programs
// that are already built, even if every name still resolved. -552 is the standard id of an About
// box.
TEST(WendraModule, MembersKeepTheirDispIds) {
  ControlUnderTest c;
  const std::pair<const char16_t *, int32_t> ids[] = {
      {u"OnSRQEnabled", 0x68030000},
      {u"CountryCode", 0x68030001},
      {u"IsConnected", 0x68030002},
      {u"IO", 0x68030003},
      {u"Timeout", 0x68030004},
      {u"ReadWriteTerminator", 0x68030005},
      {u"Address", 0x68030006},
      {u"Enter", 0x60030007},
      {u"Output", 0x60030008},
      {u"Disconnect", 0x60030009},
      {u"ShowConnectDialog", 0x6003000a},
      {u"ShowInstrumentCommDialog", 0x6003000b},
      {u"ReadBytes", 0x6003000c},
      {u"WriteBytes", 0x6003000d},
      {u"Connect", 0x60030011},
      {u"About", -552},
      {u"FindInstrumentAddresses", 0x60030013},
      {u"WriteIEEEBlock", 0x60030015},
      {u"ReadIEEEBlock", 0x60030016},
  };
  for (const auto &[name, id] : ids)
    EXPECT_EQ(c.control->dispIdOfName(name), id) << QString::fromUtf16(name).toStdString();
}

// ---- resources ---------------------------------------------------------------------------------

TEST(WendraResources, TheBuiltInEnglishObject) {
  const ComPtr<IDispatch> r = query<IDispatch>(CQvrLocaleUS::create());
  EXPECT_EQ(call(r, u"FontName").toString(), "Arial");
  EXPECT_EQ(call(r, u"FontSize").toLong(), 8);
  EXPECT_EQ(call(r, u"CodePage").toLong(), 1);
  EXPECT_EQ(call(r, u"Language").toString(), "English");
  EXPECT_EQ(call(r, u"CountryCode").toLong(), 1);
  EXPECT_EQ(call(r, u"Version").toString(), "1.0.0.0");
  // HelpfileName is a property and is read with get, while its neighbours are invoked as methods.
  // It names a different help file from resource string 1000 on the next line.
  EXPECT_EQ(get(r, u"HelpfileName").toString(), "QvrSeltra.hlp");
  EXPECT_EQ(call(r, u"LoadResString", {Variant(int32_t(1000))}).toString(), "QvrWendra.hlp");
  EXPECT_EQ(call(r, u"LoadResString", {Variant(int32_t(154))}).toString(),
            "About Quelvar Wendra I/O Control");

  struct Refusal {
    const char16_t *member;
    std::initializer_list<Variant> args;
    const char *text;
  };
  // An unknown string id and the members that are not implemented share one error number and
  // source, so only the description tells them apart. 999 is just below 1000, an id that does
  // resolve above.
  for (const Refusal &refusal :
       {Refusal{u"LoadResString", {Variant(int32_t(999))}, "Can't Find Resource String"},
        Refusal{u"LoadResPicture",
                {Variant(int32_t(1)), Variant(int32_t(0))},
                "LoadResPicture() not implemented!"},
        Refusal{u"LoadResData",
                {Variant(int32_t(1)), Variant(int32_t(0))},
                "LoadResData() not implemented!"},
        Refusal{u"Mask", {Variant(int32_t(1))}, "Mask() not implemented!"}}) {
    // errorOf runs the call and hands back the error it raised, so number, description and source
    // are all checked on the same failure.
    const ComError e = errorOf([&] { call(r, refusal.member, refusal.args); });
    EXPECT_EQ(e.number(), 438);
    EXPECT_EQ(e.description(), refusal.text);
    EXPECT_EQ(e.info().source, "QvrLocaleUS");
  }
}

TEST(WendraResources, TextsForTheDiscoveryControlUseItsOwnIds) {
  auto r = CQvrLocaleUS::create();
  int checked = 0;
  for (const auto &[id, text] : discovery::englishStrings()) {
    // Lower ids are left out of the comparison. In this control's resources 154, for example, is
    // its own About text.
    if (id < 300) continue;
    EXPECT_EQ(r->LoadResString(id), text) << id;
    ++checked;
  }
  // Without this count the test would also pass if the table were empty or held only low ids,
  // since the loop would then compare nothing.
  EXPECT_GT(checked, 40);
  EXPECT_EQ(r->LoadResString(301), "My Computer") << "the name of this computer in its list";
}

TEST(WendraResources, AnUnservedCountryFallsBackToEnglish) {
  ControlUnderTest c;
  QStringList changed;
  QObject::connect(&c.widget(), &QvrWendra::propertyChanged,
                   [&](const QString &name) { changed << name; });
  // The control does not keep 81: it settles on 1, the value it started with, and still announces
  // the change exactly once.
  put(c.control, u"CountryCode", Variant(int32_t(81)));
  EXPECT_EQ(get(c.control, u"CountryCode").toLong(), 1);
  EXPECT_EQ(changed, QStringList{QStringLiteral("CountryCode")});
  EXPECT_EQ(c.widget().resource()->LoadResString(751), "Failed to Connect");
  // 999 lies outside 0 to 255. The refusal shows that error texts are still available in English
  // after the fallback.
  const ComError e =
      errorOf([&] { put(c.control, u"ReadWriteTerminator", Variant(int32_t(999))); });
  EXPECT_EQ(e.description(),
            "ReadWriteTerminator Property accepts only ASCII character codes (0-255)");
}

TEST(WendraResources, CharacterSetsByCountry) {
  // Ids without a character set of their own get 1, as 81 does here.
  const std::pair<int32_t, int32_t> cases[] = {{1041, 128}, {1042, 129}, {1028, 136},
                                               {2052, 134}, {1, 1},      {81, 1}};
  for (const auto &[country, charset] : cases) EXPECT_EQ(charsetFor(country), charset) << country;
  QLabel l;
  // A Qt font has no character set, so it is kept beside the font in the dynamic property
  // "Charset". QFont::family() returns the family asked for, so the check holds even where Arial
  // is not installed.
  setControlFont(&l, 1, QStringLiteral("Arial"), 8);
  EXPECT_EQ(l.property("Charset").toInt(), 1);
  EXPECT_EQ(l.font().family(), "Arial");
  EXPECT_EQ(l.font().pointSize(), 8);
}

TEST(WendraResources, LocalizeControlsFollowsTheTags) {
  QWidget window;
  // The tag on the window itself supplies its title. It is a number here and a string on the combo
  // box, and both forms must be understood.
  window.setProperty("tag", 433);
  auto *combo = new QComboBox(&window);
  combo->setProperty("tag", QStringLiteral("402"));
  combo->addItem(QStringLiteral("designed"));
  auto *label = new QLabel(QStringLiteral("x"), &window);
  label->setProperty("tag", 435);
  auto *text = new QLineEdit(&window);
  text->setProperty("tag", 437);
  auto *untagged = new QLabel(QStringLiteral("as designed"), &window);
  auto *hosted = new QWidget(&window);
  // This mark makes the walk leave the hosted widget's children alone. The inner label has the
  // same tag, 435, as the label that becomes "Address:", so only the mark explains why its text
  // stays.
  hosted->setProperty(kOwnTextsProperty, true);
  auto *inner = new QLabel(QStringLiteral("its own"), hosted);
  inner->setProperty("tag", 435);

  localizeWindow(&window, CQvrLocaleUS::create());
  // Tag 402 brings four texts, which go in front of the one added by design: 4 + 1 = 5, and
  // "designed" moves from index 0 to 4.
  ASSERT_EQ(combo->count(), 5);
  EXPECT_EQ(combo->itemText(0), "Linefeed (ANSI Code 10)");
  EXPECT_EQ(combo->itemText(3), "NULL (ANSI Code 0)");
  EXPECT_EQ(combo->itemText(4), "designed") << "the list is not cleared";
  EXPECT_EQ(label->text(), "Address:");
  EXPECT_EQ(label->font().family(), "Arial");
  EXPECT_EQ(text->text(), "GPIB0::22");
  EXPECT_EQ(untagged->text(), "as designed");
  EXPECT_EQ(inner->text(), "its own");
  EXPECT_EQ(window.windowTitle(), "Connection Properties");
}

// ---- persistence -------------------------------------------------------------------------------

TEST(WendraPersistence, ANewControlStartsWithItsDefaultsAndSnapsToItsPicture) {
  ControlUnderTest c;
  // These defaults also decide what is saved, because a property equal to its default is left out
  // of the bag.
  EXPECT_EQ(get(c.control, u"Address").toString(), "GPIB0::22");
  EXPECT_EQ(get(c.control, u"ReadWriteTerminator").toLong(), 10);
  EXPECT_EQ(get(c.control, u"Timeout").toLong(), 5000);
  EXPECT_EQ(get(c.control, u"CountryCode").toLong(), 1);
  EXPECT_FALSE(get(c.control, u"OnSRQEnabled").toBool());
  EXPECT_FALSE(get(c.control, u"IsConnected").toBool());

  QvrWendra &w = c.widget();
  // Qt holds back the resize event of a hidden widget until it is shown, so the size is checked
  // only after show(). The 200 by 100 asked for here gives way to 36 by 32.
  w.resize(200, 100);
  w.show();
  EXPECT_EQ(w.size(), QSize(36, 32)) << "the first resize takes the picture's size";
  EXPECT_TRUE(w.resized());
  w.resize(120, 60);
  // Running the event loop lets queued work finish, so a second snap that came late would be
  // noticed as well.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(120, 60)) << "later sizes stay";
}

TEST(WendraPersistence, ChangedPropertiesSurviveSavingAndLoading) {
  ControlUnderTest saved;
  put(saved.control, u"Address", Variant(QStringLiteral("TCPIP0::10.1.2.3::5025::SOCKET")));
  put(saved.control, u"Timeout", Variant(int32_t(12000)));
  // An empty string is accepted as the terminator and reads back as -1 instead of a character
  // code, as the loaded control shows below.
  put(saved.control, u"ReadWriteTerminator", Variant(QString()));
  put(saved.control, u"OnSRQEnabled", Variant(true));
  // Showing the widget sets its resized flag, which then equals the default and adds no key to the
  // bag.
  saved.widget().show();  // sized once
  const auto bag = discovery::PropertyBag::create();
  saved.site->save(ComPtr<IDispatch>(bag));
  QStringList keys;
  for (const auto &[k, v] : bag->entries()) keys << k;
  // The comparison is ordered, so it pins the sequence of the entries too, which differs from the
  // order in which the properties were set above. CountryCode was never changed and must be
  // missing.
  EXPECT_EQ(keys, (QStringList{"Address", "ReadWriteTerminator", "Timeout", "OnSRQEnabled"}))
      << "values equal to their defaults are not stored";

  // Through the form file and back.
  const auto reread = discovery::PropertyBag::create();
  // Going through JSON checks that text, numbers and the boolean can still be read as their own
  // types after being written out.
  reread->fromJson(bag->toJson());
  ControlUnderTest loaded;
  loaded.site->load(ComPtr<IDispatch>(reread));
  EXPECT_EQ(get(loaded.control, u"Address").toString(), "TCPIP0::10.1.2.3::5025::SOCKET");
  EXPECT_EQ(get(loaded.control, u"Timeout").toLong(), 12000);
  EXPECT_EQ(get(loaded.control, u"ReadWriteTerminator").toLong(), -1);
  EXPECT_TRUE(get(loaded.control, u"OnSRQEnabled").toBool());
  EXPECT_FALSE(get(loaded.control, u"IsConnected").toBool()) << "loading opens no session";

  // "resized" was not stored: the loaded control counts as sized and keeps its size.
  QvrWendra &w = loaded.widget();
  EXPECT_TRUE(w.resized());
  // The same resize before show() snapped a new control to its picture. Here the flag is already
  // set, so 150 by 90 must stay.
  w.resize(150, 90);
  w.show();
  EXPECT_EQ(w.size(), QSize(150, 90));
}

TEST(WendraPersistence, AStoredCountryWithoutResourcesLoadsAsEnglish) {
  const auto bag = discovery::PropertyBag::create();
  bag->WriteProperty(QStringLiteral("CountryCode"), Variant(int32_t(49)));
  bag->WriteProperty(QStringLiteral("StatusRegisterHelper"), Variant(uint8_t(0x42)));
  ControlUnderTest c;
  c.site->load(ComPtr<IDispatch>(bag));
  EXPECT_EQ(get(c.control, u"CountryCode").toLong(), 1);
  EXPECT_EQ(c.widget().statusRegisterHelper(), 0x42);
  const auto again = discovery::PropertyBag::create();
  // Saving writes the country in effect, not the one that was loaded: 49 became 1, which is the
  // default, so no key appears. The status helper's 0x42 is written out again.
  c.site->save(ComPtr<IDispatch>(again));
  EXPECT_EQ(again->ReadProperty(QStringLiteral("StatusRegisterHelper")).toLong(), 0x42);
  EXPECT_FALSE(again->contains(QStringLiteral("CountryCode")));
}

TEST(WendraPersistence, ABadValueInTheBagIsRaisedWithTheControlsHelp) {
  const auto bag = discovery::PropertyBag::create();
  // The text cannot be converted to a number, and loading must raise an error rather than quietly
  // keep the default of 5000.
  bag->WriteProperty(QStringLiteral("Timeout"), Variant(QStringLiteral("soon")));
  ControlUnderTest c;
  const ComError e = errorOf([&] { c.site->load(ComPtr<IDispatch>(bag)); });
  EXPECT_EQ(e.number(), 13);
  EXPECT_EQ(e.info().helpFile, "QvrWendra.hlp");
  EXPECT_EQ(e.info().helpContext, 750);
}
