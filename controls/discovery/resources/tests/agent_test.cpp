// The agent choosing resources through the resource manager and the language modules,
// registered by regsvr into this test's private registry, and a form localized to Japanese and
// back to English.
#include "controls/discovery/resources/resources_agent.h"
#include "controls/discovery/resources/resources_default.h"
#include "platform/components/components.h"
#include "servers/locale/fonts.h"
#include "servers/locale/tests/fake_resource.h"
#include "servers/locale/tests/locale_modules.h"
#include "testing/ui/scripted_ui.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::discovery;
using norvik::test::makeFakeResource;
using norvik::test::registerLocale;
using norvik::test::ScopedScriptedUi;

namespace {

// Lookups name the category by this text, while addInProcessResource registers its classes under
// kDiscoveryCategory.
const QString kCategory = locale::kDiscoveryCategoryText;

// What one language module must answer. The last two fields are the texts of the ids noted beside
// them.
struct Language {
  // Passed to registerLocale to choose the module, and also used as the name of the parameterized
  // test, so it must be unique and made of letters and digits.
  const char *module;
  int32_t countryCode;
  int32_t codePage;
  QString fontName;
  QString cancel;  // 101
  QString host;    // 313
};

const Language kLanguages[] = {
    {"JP", 81, 128, QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("キャンセル(&C)"),
     QStringLiteral("リモート ホストの名前を入力してください")},
    {"TW", 886, 136, QStringLiteral("新細明體"), QStringLiteral("取消 (&C)"),
     QStringLiteral("輸入遠端主機的名稱")},
    {"CN", 86, 134, QStringLiteral("宋体"), QStringLiteral("取消(&C)"),
     QStringLiteral("输入远程主机的名称")},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Language. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Language &lang, std::ostream *os) { *os << lang.module; }

// Tells the built-in resource from any other: a null pointer is false, and an English module with
// country code 1 fails on the country code.
bool isEnglish(const ComPtr<locale::IQvrResource> &r) {
  return r && r->CountryCode() == 0 && r->FontName() == QStringLiteral("Arial") &&
         r->LoadResString(101) == QStringLiteral("&Cancel");
}

// A resource class of the discovery category served in process (a language no module has).
void addInProcessResource(norvik::test::FakeResource::Setup setup) {
  // A new class id for each call lets several resources be registered side by side. The factory
  // runs later than this function, so it holds its own copy of setup.
  components::registerInProcessClass(QUuid::createUuid(), {},
                                     [setup] { return makeFakeResource(setup); },
                                     {locale::kDiscoveryCategory});
}

// Whether the widget's font draws every character of its text itself (no missing-glyph boxes).
::testing::AssertionResult drawsItsText(QWidget *w, const QString &text) {
  // QRawFont stands for one physical font and does not merge in fallback fonts as QFont does, so a
  // character that Qt would borrow from another font counts as lacking here.
  const QRawFont raw = QRawFont::fromFont(w->font());
  for (const QChar ch : text) {
    // Blanks need no glyph, and the ampersand marks the accelerator key instead of being drawn.
    if (ch.isSpace() || ch == u'&') continue;
    if (!raw.supportsCharacter(ch))
      return ::testing::AssertionFailure()
             << "font " << raw.familyName().toStdString() << " lacks U+" << std::hex
             << int(ch.unicode()) << " of " << text.toStdString();
  }
  return ::testing::AssertionSuccess();
}

// The parameter is one row of kLanguages, so a failing module shows up under its own test name.
class AgentLanguageTest : public ::testing::TestWithParam<Language> {};

}  // namespace

TEST(ResourceAgentTest, NothingRegisteredGivesEnglishWithoutAMessage) {
  ScopedScriptedUi ui;
  CQvrResourcesAgent agent;
  // Has to come before registerLocale, as it checks the state in which not even the resource
  // manager is registered.
  EXPECT_TRUE(isEnglish(agent.loadResourcesForObject(kCategory, 81)));  // no manager at all
  ASSERT_TRUE(registerLocale({}));
  EXPECT_TRUE(isEnglish(agent.loadResourcesForObject(kCategory, 886)));  // a manager, no module
  EXPECT_TRUE(isEnglish(agent.loadResourcesForObject(QStringLiteral("no category"), 86)));
  // The lookups all ended at the same 8 point resource, so there is no size difference to apply.
  EXPECT_EQ(agent.sizeStep(), 0);
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_P(AgentLanguageTest, RegisteredModuleServesItsCountry) {
  const Language &lang = GetParam();
  ASSERT_TRUE(registerLocale({QString::fromLatin1(lang.module)}));
  CQvrResourcesAgent agent;
  // Loading English first sets the 8 points against which the module's size is measured below.
  ASSERT_TRUE(isEnglish(agent.loadResourcesForObject(kCategory, 0)));

  auto r = agent.loadResourcesForObject(kCategory, lang.countryCode);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->CountryCode(), lang.countryCode);
  EXPECT_EQ(r->CodePage(), lang.codePage);
  EXPECT_EQ(r->FontName(), lang.fontName);
  EXPECT_EQ(r->LoadResString(101), lang.cancel);
  EXPECT_EQ(r->LoadResString(313), lang.host);
  EXPECT_EQ(agent.sizeStep(), 1);                                           // English 8 -> 9
  // The same object comes back for the same country, not just an equal one. The step is then 9 - 9
  // = 0, so applying the resource again would not enlarge the fonts a second time.
  EXPECT_EQ(agent.loadResourcesForObject(kCategory, lang.countryCode), r);  // kept
  EXPECT_EQ(agent.sizeStep(), 0);
  EXPECT_TRUE(isEnglish(agent.loadResourcesForObject(kCategory, 0)));
  // The step is the new size less the previous one: 8 - 9 = -1.
  EXPECT_EQ(agent.sizeStep(), -1);

  // A first lookup finds the module too.
  CQvrResourcesAgent fresh;
  // This agent has loaded no English before, which shows that the lookup does not depend on an
  // earlier one.
  EXPECT_EQ(fresh.loadResourcesForObject(kCategory, lang.countryCode)->CountryCode(),
            lang.countryCode);
}

INSTANTIATE_TEST_SUITE_P(Modules, AgentLanguageTest, ::testing::ValuesIn(kLanguages),
                         [](const auto &info) { return std::string(info.param.module); });

TEST(ResourceAgentTest, AllThreeAndAnUnknownCountryGiveEnglish) {
  ScopedScriptedUi ui;
  ASSERT_TRUE(registerLocale({QStringLiteral("JP"), QStringLiteral("TW"), QStringLiteral("CN")}));
  CQvrResourcesAgent agent;
  for (const Language &lang : kLanguages)
    EXPECT_EQ(agent.loadResourcesForObject(kCategory, lang.countryCode)->CountryCode(),
              lang.countryCode);
  // No module serves country 49, so the agent falls back to its own English.
  EXPECT_TRUE(isEnglish(agent.loadResourcesForObject(kCategory, 49)));
  // The loop left the CN module loaded at 9 points, so going to English gives 8 - 9.
  EXPECT_EQ(agent.sizeStep(), -1);
  EXPECT_TRUE(ui.messageBoxes.empty());

  // A module whose font this machine cannot show is not used.
  addInProcessResource(
      {.countryCode = 44, .fontName = QStringLiteral("No Such Face"), .fontSize = 9});
  // Had the module been taken, the country code would be 44 and the font name "No Such Face".
  EXPECT_TRUE(isEnglish(agent.loadResourcesForObject(kCategory, 44)));

  // An English module of the category (country code 1) is the manager's answer for a country
  // without a module, and the agent takes it.
  addInProcessResource({.countryCode = 1,
                        .fontName = QStringLiteral("Liberation Sans"),
                        .fontSize = 8,
                        .strings = {{101, QStringLiteral("Cancel (module)")}}});
  auto r = agent.loadResourcesForObject(kCategory, 49);
  // The same country 49 got the built-in English above. The country code and the text now prove
  // that the answer comes from the registered module instead.
  EXPECT_EQ(r->CountryCode(), 1);
  EXPECT_EQ(r->LoadResString(101), QStringLiteral("Cancel (module)"));
}

// Runs the same widgets through English, Japanese and English again, so it also shows that the
// tags survive being applied and that the font sizes do not drift.
TEST(ResourceAgentTest, FormIsLocalizedToJapaneseAndBackToEnglish) {
  ScopedScriptedUi ui;
  ASSERT_TRUE(registerLocale({QStringLiteral("JP")}));

  QWidget form;
  auto *layout = new QVBoxLayout(&form);
  form.setProperty(kTagProperty, QStringLiteral("312"));
  auto *label = new QLabel(&form);
  label->setProperty(kTagProperty, QStringLiteral("313"));
  auto *button = new QPushButton(&form);
  button->setProperty(kTagProperty, QStringLiteral("Caption=302;ToolTipText=308"));
  auto *list = new QTreeWidget(&form);
  // The list has no markup of its own; its header texts come from the tags stored per column
  // below.
  list->setProperty(kTagProperty, QString());
  // The columns must exist before their tags are set, since the model refuses header data for a
  // section it does not have.
  list->setColumnCount(2);
  list->model()->setHeaderData(0, Qt::Horizontal, QStringLiteral("319"), kColumnTagRole);
  list->model()->setHeaderData(1, Qt::Horizontal, QStringLiteral("323"), kColumnTagRole);
  for (QWidget *w : std::initializer_list<QWidget *>{label, button, list}) layout->addWidget(w);
  // Read before the agent touches the form, as the base for the size checks in all three passes.
  const int design = label->font().pointSize();

  CQvrResourcesAgent agent;
  agent.loadResourcesForObject(kCategory, 0);
  agent.setResourceValuesForObject(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Remote Host"));
  EXPECT_EQ(label->text(), QStringLiteral("Enter Name of Remote Host"));
  // The first resource has nothing before it to differ from, so the design size stays.
  EXPECT_EQ(label->font().pointSize(), design);

  agent.loadResourcesForObject(kCategory, 81);
  agent.setResourceValuesForObject(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("リモート ホスト"));
  EXPECT_EQ(label->text(), QStringLiteral("リモート ホストの名前を入力してください"));
  EXPECT_EQ(button->text(), QStringLiteral("測定器の識別"));
  EXPECT_EQ(button->toolTip(),
            QStringLiteral("測定器の種類が太字で表示されている測定器がサポートされています。"));
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("測定器の種類"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("アドレス"));
  const QString standIn = locale::installedFamilyFor(QStringLiteral("ＭＳ Ｐゴシック"));
  // Stops the test on a machine without a suitable font, where the checks of the drawn glyphs
  // could not hold.
  ASSERT_FALSE(standIn.isEmpty()) << "no CJK font installed (fonts-wqy-zenhei)";
  for (QWidget *w : std::initializer_list<QWidget *>{&form, label, button, list}) {
    EXPECT_EQ(w->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(QFontInfo(w->font()).family(), standIn);  // drawn with the installed stand-in
    // The module has 9 points against 8 in English, and each widget takes that step once, whatever
    // its place in the form.
    EXPECT_EQ(w->font().pointSize(), design + 1) << w->metaObject()->className();
  }
  EXPECT_TRUE(drawsItsText(label, label->text()));
  EXPECT_TRUE(drawsItsText(button, button->text()));
  EXPECT_TRUE(drawsItsText(list, list->headerItem()->text(0)));
  // Grabbing renders the form and its children, so the localized texts are really painted once.
  EXPECT_FALSE(form.grab().isNull());

  agent.loadResourcesForObject(kCategory, 0);
  agent.setResourceValuesForObject(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Remote Host"));
  EXPECT_EQ(button->text(), QStringLiteral("Identify Instrument(s)"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Address"));
  EXPECT_EQ(label->font().family(), QStringLiteral("Arial"));
  // The step of -1 cancels the earlier +1.
  EXPECT_EQ(label->font().pointSize(), design);
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST(ResourceAgentTest, ModulesCarryTheEnglishIdsWithTheirAccelerators) {
  ASSERT_TRUE(registerLocale({QStringLiteral("JP"), QStringLiteral("TW"), QStringLiteral("CN")}));
  auto manager =
      components::createObject<locale::IQvrResourceManager>(locale::kResourceManagerClsid);
  for (const Language &lang : kLanguages) {
    // Asks the manager directly, so the agent's fallback to English cannot cover up a module that
    // is not found.
    auto r = manager->Resource(kCategory, lang.countryCode);
    for (const auto &[id, english] : englishStrings()) {
      const QString text = r->LoadResString(id);
      // 999 is no id of the English table. The module's answer to it serves as the sign of a
      // missing text, so an id answered in the same way counts as lacking.
      EXPECT_NE(text, r->LoadResString(999)) << lang.module << " lacks " << id;
      const qsizetype amp = english.indexOf(u'&');
      if (amp >= 0) {
        // The accelerator letter must be the English one: "&Cancel" gives "&C", which the Japanese
        // "キャンセル(&C)" contains. Reading the character after the ampersand relies on no English
        // text ending in one.
        const QString marker = QStringLiteral("&") + english.at(amp + 1).toUpper();
        EXPECT_TRUE(text.contains(marker)) << lang.module << " " << id << " " << text.toStdString();
      }
      EXPECT_EQ(text.endsWith(QStringLiteral("\r\n")), english.endsWith(QStringLiteral("\r\n")))
          << id;
      // A text such as 306, "Identified Instruments on ", needs its final blank in the translation
      // too, so that whatever follows it stays apart.
      EXPECT_EQ(text.endsWith(u' '), english.endsWith(u' ')) << lang.module << " " << id;
    }
  }
}
