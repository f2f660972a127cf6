// QvrLocale.so and the language modules, registered with regsvr into this test's private
// registry and created from it: the manager finds each language by its country code.
#include "platform/automation/tests/error_number.h"
#include "platform/components/components.h"
#include "servers/locale/qvrlocale.h"
#include "servers/locale/tests/locale_modules.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::locale;
using norvik::test::errorOf;
using norvik::test::registerLocale;

namespace {

// The values one language module must report. The short module name also picks the file to
// register, names the test case and ends the text of string 1000.
struct Language {
  const char *module;  // "JP"
  QString progId;
  QString className;
  QString fontName;
  QString languageName;
  QString helpFile;
  int32_t countryCode;
  int32_t codePage;
  int16_t primary;
  int16_t secondary;
  QString cancel;  // string 101
};

// The two Chinese rows share primary language 4 and are told apart by the secondary one, 1 against
// 2. Their cancel texts differ in the space before (&C), which the exact comparison notices.
const Language kLanguages[] = {
    {"JP", QStringLiteral("QvrDiscoveryResJP.JapaneseResources"),
     QStringLiteral("QvrDiscoveryJapaneseResources"), QStringLiteral("ＭＳ Ｐゴシック"),
     QStringLiteral("Japanese"), QStringLiteral(".\\Help\\QvrDiscoveryJP.hlp"), 81, 128, 0x11, 1,
     QStringLiteral("キャンセル(&C)")},
    {"TW", QStringLiteral("QvrDiscoveryResTW.ChineseTraditionalResources"),
     QStringLiteral("QvrDiscoveryChineseTraditionalResources"), QStringLiteral("新細明體"),
     QStringLiteral("Chinese Traditional"), QStringLiteral(".\\Help\\QvrDiscoveryTW.hlp"), 886, 136,
     4, 1, QStringLiteral("取消 (&C)")},
    {"CN", QStringLiteral("QvrDiscoveryResCN.ChineseSimpleResources"),
     QStringLiteral("QvrDiscoveryChineseSimpleResources"), QStringLiteral("宋体"),
     QStringLiteral("Chinese Simplified"), QStringLiteral(".\\Help\\QvrDiscoveryCN.hlp"), 86, 134,
     4, 2, QStringLiteral("取消(&C)")},
};

// Creates a new manager on each call from its ProgID, so the manager module must have been
// registered before.
ComPtr<IQvrResourceManager> manager() {
  return components::createObject<IQvrResourceManager>(kResourceManagerProgId);
}

// The string ids every module carries.
std::vector<int32_t> stringIds() {
  // The ranges include both ends and add up to 48 ids: 6 + 32 + 5 + 4 + 1. Gaps such as 106 to 299
  // are not checked.
  std::vector<int32_t> ids;
  for (int32_t id = 100; id <= 105; ++id) ids.push_back(id);
  for (int32_t id = 300; id <= 331; ++id) ids.push_back(id);
  for (int32_t id = 351; id <= 355; ++id) ids.push_back(id);
  for (int32_t id = 450; id <= 453; ++id) ids.push_back(id);
  ids.push_back(1000);
  return ids;
}

// GoogleTest finds this function through the argument's namespace and prints the short module name
// instead of the struct's raw bytes. It must therefore stay in the namespace of Language.
void PrintTo(const Language &lang, std::ostream *os) { *os << lang.module; }

class LanguageModuleTest : public ::testing::TestWithParam<Language> {};

}  // namespace

// Runs once per row: registers the manager and a single language module, reads the resource
// through its interface, then repeats part of the reading by ProgID and by name.
TEST_P(LanguageModuleTest, ServesItsLanguageForItsCountryCode) {
  const Language &lang = GetParam();
  // Asserted because the lookups below need these registry entries; going on without them would
  // only add follow-up failures.
  ASSERT_TRUE(registerLocale({QString::fromLatin1(lang.module)}));

  ComPtr<IQvrResource> r = manager()->Resource(kDiscoveryCategoryText, lang.countryCode);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->CountryCode(), lang.countryCode);
  EXPECT_EQ(r->CodePage(), lang.codePage);
  EXPECT_EQ(r->FontName(), lang.fontName);
  EXPECT_EQ(r->FontSize(), 9);
  EXPECT_EQ(r->Language(), lang.languageName);
  EXPECT_EQ(r->HelpfileName(), lang.helpFile);
  EXPECT_EQ(r->Version(), QStringLiteral("1.0.0.0"));
  EXPECT_EQ(r->PrimaryLanguageID(), lang.primary);
  EXPECT_EQ(r->SecondaryLanguageID(), lang.secondary);
  EXPECT_EQ(r->LoadResString(101), lang.cancel);  // no narrow code page on the way
  // String 1000 is the module's own base name, for JP "QvrDiscoveryResJP".
  EXPECT_EQ(r->LoadResString(1000),
            QStringLiteral("QvrDiscoveryRes") + QString::fromLatin1(lang.module));
  EXPECT_TRUE(manager()->IsFontAvailable(r->FontName()));

  // The module carries every id in its own script, with the line endings of 325 and 327.
  static const QRegularExpression cjk(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"));
  for (int32_t id : stringIds()) {
    const QString text = r->LoadResString(id);
    EXPECT_FALSE(text.isEmpty()) << id;
    // These three ids need only be non-empty; the others must hold at least one kana or Han
    // character.
    if (id != 100 && id != 105 && id != 1000) {
      EXPECT_TRUE(text.contains(cjk)) << id << " " << text.toStdString();
    }
    // Comparing two booleans checks both directions: 325 and 327 must end in a line break, and no
    // other listed id may.
    EXPECT_EQ(text.endsWith(QStringLiteral("\r\n")), id == 325 || id == 327) << id;
  }
  // The remote-host note names what a remote host needs here: ssh access and norvik-iod.
  const QString note = r->LoadResString(317);
  EXPECT_TRUE(note.contains(QStringLiteral("ssh")) && note.contains(QStringLiteral("norvik-iod")))
      << note.toStdString();
  EXPECT_FALSE(note.contains(QStringLiteral("dcomcnfg")) || note.contains(QStringLiteral("WinNT")))
      << note.toStdString();
  // 999 is not among the listed ids. An unknown id is answered with this message as its text and
  // not with an error, so callers cannot detect a missing string by catching.
  EXPECT_EQ(r->LoadResString(999),
            QStringLiteral("The specified resource name cannot be found in the image file."));
  EXPECT_EQ(errorOf([&] { r->Mask(1); }).hr(), E_NOTIMPL);
  EXPECT_EQ(errorOf([&] { r->LoadResPicture(1, 0); }).hr(), E_NOTIMPL);
  EXPECT_EQ(errorOf([&] { r->LoadResData(1, 0); }).hr(), E_NOTIMPL);

  // By ProgID, in both forms, and by name.
  for (const QString &progId : {lang.progId, lang.progId + QStringLiteral(".1")}) {
    // Both the plain ProgID and the one ending in ".1" must lead to the same class.
    auto d = components::createObject<IDispatch>(progId);
    EXPECT_EQ(typeName(Variant(d)), lang.className);
    EXPECT_EQ(call(d, u"CountryCode"), Variant(lang.countryCode));
    // The id is passed as a 16-bit integer on purpose, so the call by name has to widen it to the
    // 32-bit parameter.
    EXPECT_EQ(call(d, u"LoadResString", {Variant(int16_t(101))}), Variant(lang.cancel));
  }
  // The dereference needs a registered ProgID; the loop above has already created objects from it.
  const auto info = components::classInfo(*components::clsidFromProgId(lang.progId));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, lang.className + QStringLiteral(" Class"));
  EXPECT_EQ(info->threadingModel, QStringLiteral("Apartment"));
}

// The module name becomes the test's suffix, as in ServesItsLanguageForItsCountryCode/JP.
// GoogleTest requires such suffixes to be unique and to avoid spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Modules, LanguageModuleTest, ::testing::ValuesIn(kLanguages),
                         [](const auto &info) { return std::string(info.param.module); });

// With the three modules side by side, the country code alone must pick the right one. The second
// half removes a module and checks that only its class is gone.
TEST(LocaleModulesTest, AllThreeRegisteredEachCountryFindsItsOwn) {
  ASSERT_TRUE(registerLocale({QStringLiteral("JP"), QStringLiteral("TW"), QStringLiteral("CN")}));
  EXPECT_EQ(components::classesOfCategory(kDiscoveryCategory).size(), 3u);
  EXPECT_EQ(components::categoryDescription(kDiscoveryCategory), kDiscoveryCategoryDescription);

  auto m = manager();
  for (int32_t country : {81, 886, 86})
    EXPECT_EQ(m->Resource(kDiscoveryCategoryText, country)->CountryCode(), country);
  EXPECT_EQ(m->Resource(kDiscoveryCategoryText.toLower(), 886)->CountryCode(), 886);
  EXPECT_EQ(query<IQvrResources>(m->Resources(kDiscoveryCategoryText))->Count(), 3);

  // No English module: an unknown country fails, as does the I/O control's category.
  EXPECT_EQ(errorOf([&] { m->Resource(kDiscoveryCategoryText, 49); }).hr(), E_FAIL);
  EXPECT_EQ(errorOf([&] { m->Resource(kIoControlCategoryText, 81); }).hr(), E_FAIL);
  EXPECT_EQ(errorOf([&] { m->Resource(QStringLiteral("abc"), 81); }).hr(), CO_E_CLASSSTRING);

  // By name, as the I/O control calls it: the failure carries the bare code.
  auto d = components::createObject<IDispatch>(kResourceManagerProgId + QStringLiteral(".1"));
  // Two calls by name in a row: the first returns the resource as an object in a Variant, the
  // second asks that object for its language.
  EXPECT_EQ(call(call(d, u"Resource", {Variant(kDiscoveryCategoryText), Variant(86)}).toObject(),
                 u"Language"),
            Variant("Chinese Simplified"));
  EXPECT_EQ(errorOf([&] {
              call(d, u"Resource", {Variant(kDiscoveryCategoryText), Variant(49)});
            }).hr(),
            E_FAIL);

  // Unregistering a module takes its class out of the category, which stays.
  ASSERT_TRUE(norvik::test::regsvr(norvik::test::languageModule(QStringLiteral("TW")), true));
  // Two of the three classes remain. A request for 886 then fails instead of being given another
  // language, since none of the remaining modules serves the fallback country 1.
  EXPECT_EQ(components::classesOfCategory(kDiscoveryCategory).size(), 2u);
  EXPECT_EQ(errorOf([&] { manager()->Resource(kDiscoveryCategoryText, 886); }).hr(), E_FAIL);
  EXPECT_TRUE(components::categoryDescription(kDiscoveryCategory).has_value());
}

TEST(LocaleModulesTest, ManagerServerRegistersItsFourClasses) {
  // An empty list registers the manager's module alone. The last check of this test therefore
  // counts on a registry that holds no language module at the start.
  ASSERT_TRUE(registerLocale({}));
  const struct {
    QUuid clsid;
    QString progId;
    QString description;
    QString threading;
  } classes[] = {
      {kResourceManagerClsid, kResourceManagerProgId, QStringLiteral("QvrResourceManager Class"),
       QStringLiteral("Apartment")},
      {kResourcesClsid, kResourcesProgId, QStringLiteral("QvrResources Class"),
       QStringLiteral("Apartment")},
      {kResourceClsid, kResourceProgId, QStringLiteral("QvrResource Class"),
       QStringLiteral("Free")},
      {kResourceClientClsid, kResourceClientProgId, QStringLiteral("QvrResourceClient Class"),
       QStringLiteral("Free")},
  };
  for (const auto &c : classes) {
    // An unknown ProgID gives an empty optional, which compares unequal to the CLSID, so no
    // separate check is needed.
    EXPECT_EQ(components::clsidFromProgId(c.progId), c.clsid) << c.progId.toStdString();
    EXPECT_EQ(components::clsidFromProgId(c.progId + QStringLiteral(".1")), c.clsid);
    const auto info = components::classInfo(c.clsid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, c.description);
    EXPECT_EQ(info->threadingModel, c.threading);
  }
  // Creation has to succeed for this code to appear: E_NOTIMPL is the answer of the empty class's
  // FontName.
  EXPECT_EQ(
      errorOf([] { components::createObject<IQvrResource>(kResourceProgId)->FontName(); }).hr(),
      E_NOTIMPL);
  EXPECT_EQ(components::createObject<IQvrResources>(kResourcesProgId)->Count(), 0);
  EXPECT_EQ(components::createObject<IQvrResourceClient>(kResourceClientProgId)->CountryCode(), 0);
  EXPECT_TRUE(components::classesOfCategory(kDiscoveryCategory).empty());
}
