// The resource manager's choice by country code, the collection and the empty classes, with
// resource classes registered in process under a category of the test's own.
#include "platform/automation/collection.h"
#include "platform/automation/tests/error_number.h"
#include "platform/components/components.h"
#include "servers/locale/fonts.h"
#include "servers/locale/manager/empty_classes.h"
#include "servers/locale/manager/resource_collection.h"
#include "servers/locale/manager/resource_manager.h"
#include "servers/locale/tests/fake_resource.h"

#include <QFontDatabase>

#include <set>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::locale;
using norvik::test::errorOf;
using norvik::test::FakeResource;
using norvik::test::makeFakeResource;

namespace {

// A fresh category with the given classes filed under it in process, in this order.
struct Category {
  // A random id keeps the classes of one test out of another's category, since nothing here
  // unregisters them.
  QUuid id = QUuid::createUuid();
  QString text() const { return id.toString(QUuid::WithBraces); }
  // Counts factory runs, including those that throw, because the increment comes before the
  // factory call.
  int creations = 0;

  // The registered lambda captures this, so the Category must outlive any creation through its id.
  // A new random CLSID per call lets several classes share the category without replacing one
  // another.
  void add(components::Factory factory) {
    components::registerInProcessClass(QUuid::createUuid(), {},
                                       [this, factory] {
                                         ++creations;
                                         return factory();
                                       },
                                       {id});
  }
  void addResource(int32_t country, QString font = QStringLiteral("Liberation Sans")) {
    // Country and font are captured by value because the factory runs long after addResource has
    // returned.
    add([=] { return makeFakeResource({.countryCode = country, .fontName = font}); });
  }
};

// Asks by name, so it needs only an object with a CountryCode member, whatever interface the
// Variant was made from.
int32_t countryOf(const Variant &v) { return call(v.toObject(), u"CountryCode").toLong(); }

}  // namespace

// A class that throws and one whose object is no resource share the category with three good ones.
// Neither may stop the search or become the answer.
TEST(ResourceManagerTest, ExactCountryWinsElseTheEnglishClass) {
  Category cat;
  cat.addResource(44);
  cat.add([] {
    throw ComError(E_FAIL, QStringLiteral("cannot make it"));
    // Never reached: it gives the lambda its return type. Without it the type would be deduced as
    // void and the lambda would not fit the factory.
    return ComPtr<IUnknown>();
  });
  cat.add([] { return ComPtr<IUnknown>(Collection::create()); });  // no resource object
  cat.addResource(1);
  cat.addResource(81);

  auto manager = makeObject<QvrResourceManager>();
  EXPECT_EQ(manager->Resource(cat.text(), 44)->CountryCode(), 44);
  EXPECT_EQ(manager->Resource(cat.text(), 81)->CountryCode(), 81);
  // No match: the English class answers, with success.
  EXPECT_EQ(manager->Resource(cat.text(), 49)->CountryCode(), 1);
  // Two checks in one: the category's hex digits are read in either case, and country 0, which no
  // class serves, falls back to country 1.
  EXPECT_EQ(manager->Resource(cat.text().toLower(), 0)->CountryCode(), 1);

  // By name the answer is a dispatch object.
  auto byName = query<IDispatch>(manager);
  EXPECT_EQ(countryOf(call(byName, u"Resource", {Variant(cat.text()), Variant(44)})), 44);
}

// Covers requests that no class can answer. Neither 81 nor 886 is the fallback country 1, so
// asking for 49 has nothing to fall back on.
TEST(ResourceManagerTest, FailuresAreBareCodes) {
  Category cat;
  cat.addResource(81);
  cat.addResource(886);
  auto manager = makeObject<QvrResourceManager>();

  EXPECT_EQ(errorOf([&] { manager->Resource(cat.text(), 49); }).hr(),
            E_FAIL);  // neither match nor English
  EXPECT_EQ(errorOf([&] { manager->Resource(kIoControlCategoryText, 81); }).hr(),
            E_FAIL);  // empty category
  // Read here, after the lookup for 49, which may already have created objects. Only creations
  // caused by the malformed texts below would change the count.
  const int before = cat.creations;
  // The last text is a valid id without its opening brace, so it shows that near misses are
  // refused too.
  for (const QString &bad : {QStringLiteral("abc"), QString(), cat.text().mid(1)})
    EXPECT_EQ(errorOf([&] { manager->Resource(bad, 81); }).hr(), CO_E_CLASSSTRING)
        << bad.toStdString();
  EXPECT_EQ(cat.creations, before);  // nothing was created for a malformed category
  // The same malformed text gives E_FAIL from Resources but CO_E_CLASSSTRING from Resource.
  EXPECT_EQ(errorOf([&] { manager->Resources(QStringLiteral("abc")); }).hr(), E_FAIL);

  // A class whose country cannot be read serves no country.
  Category broken;
  broken.add([] {
    // The inherited default country is 1, so without this override the class would answer the
    // request for 1 below. The throw has to rule it out both as a match and as the fallback.
    struct Mute : FakeResource {
      Mute() : FakeResource({}) {}
      int32_t CountryCode() override { throw ComError(E_UNEXPECTED); }
    };
    return ComPtr<IUnknown>(makeObject<Mute>());
  });
  EXPECT_EQ(errorOf([&] { manager->Resource(broken.text(), 1); }).hr(), E_FAIL);
}

// Three classes are registered and one throws on creation. It is left out of the collection
// without failing the call, hence a count of 2.
TEST(ResourceManagerTest, ResourcesCollectsEveryClassThatCanBeCreated) {
  Category cat;
  cat.addResource(81);
  cat.add([] {
    throw ComError(E_FAIL);
    return ComPtr<IUnknown>();
  });
  cat.addResource(86);
  auto manager = makeObject<QvrResourceManager>();

  auto collection = query<IQvrResources>(manager->Resources(cat.text()));
  ASSERT_TRUE(collection);
  ASSERT_EQ(collection->Count(), 2);
  // (in-process classes of a category come in no fixed order)
  const std::set<int32_t> both{81, 86};
  // Comparing sets makes the order irrelevant and still catches a duplicate: 81 twice would
  // collapse to one element and differ from the expected pair.
  EXPECT_EQ((std::set<int32_t>{countryOf(collection->Item(Variant(0))),
                               countryOf(collection->Item(Variant(1)))}),
            both);

  // By name: the collection comes back as an object that enumerates dispatch objects.
  Variant v = call(query<IDispatch>(manager), u"Resources", {Variant(cat.text())});
  std::set<int32_t> countries;
  forEach(v.toObject(), [&](const Variant &item) { countries.insert(countryOf(item)); });
  EXPECT_EQ(countries, both);
  // An empty category is no error here: it yields an empty collection, where Resource fails with
  // E_FAIL.
  EXPECT_EQ(query<IQvrResources>(manager->Resources(kIoControlCategoryText))->Count(), 0);
}

TEST(ResourceManagerTest, IsFontAvailableIgnoresCaseAndKnowsTheStandIns) {
  auto manager = makeObject<QvrResourceManager>();
  // On a machine without fonts value(0) gives an empty string, which the manager reports as
  // unavailable. The assertion stops the test there with a clearer cause.
  const QString installed = QFontDatabase::families().value(0);
  ASSERT_FALSE(installed.isEmpty());
  EXPECT_TRUE(manager->IsFontAvailable(installed.toUpper()));
  EXPECT_TRUE(manager->IsFontAvailable(QStringLiteral("arial")));  // Liberation Sans stands in
  EXPECT_FALSE(manager->IsFontAvailable(QStringLiteral("No Such Font Face")));
  EXPECT_FALSE(manager->IsFontAvailable(QString()));
  EXPECT_EQ(call(query<IDispatch>(manager), u"IsFontAvailable", {Variant("ARIAL")}), Variant(true));
}

// The faces are looked up by their native names. Each must lead to an installed family that covers
// the script, and the manager must then report the face itself as available.
TEST(FontStandInTest, EveryModuleFaceIsShownWithAFontOfItsScript) {
  const struct {
    QString face;
    QFontDatabase::WritingSystem script;
  } cases[] = {
      {QStringLiteral("ＭＳ Ｐゴシック"), QFontDatabase::Japanese},
      {QStringLiteral("新細明體"), QFontDatabase::TraditionalChinese},
      {QStringLiteral("宋体"), QFontDatabase::SimplifiedChinese},
  };
  auto manager = makeObject<QvrResourceManager>();
  for (const auto &c : cases) {
    // An empty result means that no installed font can stand in, so the test stops with a hint on
    // what to install.
    const QString family = installedFamilyFor(c.face);
    ASSERT_FALSE(family.isEmpty())
        << "no CJK font installed for " << c.face.toStdString() << " (install fonts-wqy-zenhei)";
    // Looks at the script and not just at the family's presence, as an installed font without the
    // needed glyphs would not do.
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(c.script)) << family.toStdString();
    EXPECT_TRUE(manager->IsFontAvailable(c.face)) << c.face.toStdString();
  }
  EXPECT_EQ(installedFamilyFor(QStringLiteral("no such face")), QString());
}

// Indexes start at 0. The entries 81, 886, 86 sit at 0, 1, 2; removing index 1 drops 886 and moves
// 86 from 2 to 1.
TEST(ResourceCollectionTest, RemoveMovesLaterEntriesDown) {
  auto c = makeObject<QvrResources>();
  for (int32_t country : {81, 886, 86}) c->Add(Variant(makeFakeResource({.countryCode = country})));
  c->Remove(1);
  EXPECT_EQ(c->Count(), 2);
  EXPECT_EQ(countryOf(c->Item(Variant(1))), 86);
  // Two entries are left, so 2 is the first index past the end. Text that is no number and Null
  // give the same code as an index out of range.
  for (const Variant &bad : {Variant(2), Variant(-1), Variant("one"), Variant::null()})
    EXPECT_EQ(errorOf([&] { c->Item(bad); }).hr(), E_INVALIDARG) << typeName(bad).toStdString();
  EXPECT_EQ(errorOf([&] { c->Remove(2); }).hr(), E_INVALIDARG);
  EXPECT_EQ(errorOf([&] { c->Remove(-1); }).hr(), E_INVALIDARG);
  EXPECT_EQ(countryOf(c->Item(Variant(0.4))), 81);  // an index converts like CLng

  // By name: Item is the default member, Count and Remove by their DISPIDs too.
  auto d = query<IDispatch>(c);
  Variant first[] = {Variant(0)};
  // Passing both flags is how an automation caller asks for a default member when it cannot tell a
  // method call from a property read.
  EXPECT_EQ(
      countryOf(d->invokeId(DISPID_VALUE, InvokeKind::Method | InvokeKind::PropertyGet, first)),
      81);
  // The lower-case name must find the same member as the capitalised one two lines down.
  EXPECT_EQ(get(d, u"count"), Variant(2));
  call(d, u"Remove", {Variant(0)});
  EXPECT_EQ(get(d, u"Count"), Variant(1));
}

TEST(ResourceCollectionTest, AddTakesObjectsAndHoldsThem) {
  auto c = makeObject<QvrResources>();
  // Values that are not objects fail with E_FAIL, while an object Variant that holds nothing gives
  // E_POINTER. The count of 0 afterwards shows that a refused value leaves no entry behind.
  for (const Variant &bad : {Variant(5), Variant("text"), Variant(), Variant::null()})
    EXPECT_EQ(errorOf([&] { c->Add(bad); }).hr(), E_FAIL) << typeName(bad).toStdString();
  EXPECT_EQ(errorOf([&] { c->Add(Variant::nothing()); }).hr(), E_POINTER);
  EXPECT_EQ(c->Count(), 0);

  {
    // The entry outlives the caller's reference.
    ComPtr<IUnknown> r = makeFakeResource({.countryCode = 44});
    c->Add(Variant(query<IDispatch>(r)));
  }
  // Add checks only that it gets an object. Whether that is a resource matters on reading: Item
  // fails with E_NOINTERFACE.
  c->Add(Variant(ComPtr<IUnknown>(Collection::create())));  // an object that is no resource
  ASSERT_EQ(c->Count(), 2);
  EXPECT_EQ(countryOf(c->Item(Variant(0))), 44);
  EXPECT_EQ(errorOf([&] { c->Item(Variant(1)); }).hr(), E_NOINTERFACE);

  std::vector<QString> seen;
  auto e = c->NewEnum();
  // Enumeration is more lenient than Item: the entry that is no resource comes out as Nothing and
  // does not end the loop, so both positions are seen.
  for (Variant item; e->next(item);) seen.push_back(typeName(item));
  EXPECT_EQ(seen,
            (std::vector<QString>{QStringLiteral("FakeResource"), QStringLiteral("Nothing")}));
}

// One object is added over and over, which also shows that duplicates count as separate entries.
// The refused entry must leave the count and the last valid index, kCapacity - 1, as they were.
TEST(ResourceCollectionTest, RefusesAnEntryBeyondItsCapacity) {
  auto c = makeObject<QvrResources>();
  ComPtr<IUnknown> r = makeFakeResource({});
  for (int i = 0; i < QvrResources::kCapacity; ++i) c->Add(Variant(r));
  EXPECT_EQ(errorOf([&] { c->Add(Variant(r)); }).hr(), E_FAIL);
  EXPECT_EQ(c->Count(), QvrResources::kCapacity);
  EXPECT_EQ(countryOf(c->Item(Variant(QvrResources::kCapacity - 1))), 1);
}

TEST(EmptyClassesTest, ResourceIsNotImplementedAndClientDoesNothing) {
  auto resource = query<IDispatch>(makeObject<QvrResource>());
  // The argument counts match the members' parameters, so E_NOTIMPL comes from the member itself
  // and not from a complaint about the call.
  const struct {
    const char16_t *member;
    std::vector<Variant> args;
  } members[] = {
      {u"FontName", {}},
      {u"FontSize", {}},
      {u"CodePage", {}},
      {u"LoadResString", {Variant(100)}},
      {u"LoadResPicture", {Variant(1), Variant(0)}},
      {u"LoadResData", {Variant(1), Variant(0)}},
      {u"Mask", {Variant(1)}},
      {u"Language", {}},
      {u"CountryCode", {}},
      {u"PrimaryLanguageID", {}},
      {u"SecondaryLanguageID", {}},
      {u"Version", {}},
      {u"HelpfileName", {}},
  };
  for (const auto &m : members) {
    // The rows are const, so callRef works on a modifiable copy.
    std::vector<Variant> args = m.args;
    EXPECT_EQ(errorOf([&] { callRef(resource, m.member, args); }).hr(), E_NOTIMPL)
        << QString::fromUtf16(m.member).toStdString();
  }
  EXPECT_EQ(resource->dispIdOfName(u"helpfilename"), 0x70);

  auto client = makeObject<QvrResourceClient>();
  // The client accepts these calls and keeps nothing: after loading 81 and setting an object, the
  // country is still 0 and Resources is still empty.
  client->LoadResources(81);
  client->putref_Resources(query<IDispatch>(makeFakeResource({})));
  EXPECT_EQ(client->CategoryId(), QString());
  EXPECT_EQ(client->CountryCode(), 0);
  EXPECT_FALSE(client->Resources());
  auto d = query<IDispatch>(client);
  EXPECT_EQ(get(d, u"CountryCode"), Variant(0));
  EXPECT_TRUE(get(d, u"Resources").isNothing());
  // No check follows, as the line passes when the call by name does not throw.
  putRef(d, u"Resources", Variant(query<IDispatch>(makeFakeResource({}))));
  EXPECT_EQ(d->dispIdOfName(u"LoadResources"), 4);
}
