// The add-in's string lookup, "#" placeholders and form localization.
#include "addins/scope/dialog/localize.h"

#include "addins/scope/core/scope_addin.h"
#include "testing/main/test_env.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVariant>

#include <gtest/gtest.h>

using namespace norvik::scope;

namespace {

// The module is built on the first call and then shared by the tests that ask for it, so a test
// must not leave it changed.
AddinModule &fenwy() {
  static AddinModule m(fenwyFamily(), norvik::test::makeTempDir(QStringLiteral("l")) +
                                          QStringLiteral("/qvrNVFenwy.so"));
  return m;
}

// The default is returned when an id has no entry or an empty one; a filled entry wins even over a
// given default, as 1019 does over "x".
TEST(AddinLocalize, ResStringFallsBackToTheDefault) {
  struct Case {
    int id;
    const char *fallback, *expected;
  };
  for (const Case c : {Case{1019, "x", "This Add-In supports the Quelvar Fenwy Series."},
                       Case{1023, "", "Quelvar Fenwy Series Add-In"},
                       Case{121, "", "The instrument is not connected."},
                       Case{122, "kept", "kept"},                  // an empty entry
                       Case{104, "I/O Address:", "I/O Address:"},  // no entry
                       Case{70000, "big", "big"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(MLocalize::getResString(fenwy(), c.id, QString::fromLatin1(c.fallback)),
              QString::fromLatin1(c.expected));
  }
  // A module with an empty path still finds its entry, and the text follows the family it was
  // built with.
  EXPECT_EQ(MLocalize::getResString(AddinModule(lumarFamily(), QString()), 1023, {}),
            QStringLiteral("Quelvar Lumar Series Add-In"));
}

// The dialog's entries come from the build's own table, whoever asks: the same text through
// addinString (error handler, utilities) and getResString (forms).
TEST(AddinLocalize, DialogEntriesAreTheBuildsTable) {
  struct Case {
    int id;
    const char *text;  // "%1": the build's family name
  };
  const Case cases[] = {{121, "The instrument is not connected."},
                        {1009, "Get Screen Image"},
                        {1010, "Get Waveform Data"},
                        {1011, "Waveform Selection"},
                        {1013, "Number of Points:"},
                        {1015, "Scope Settings"},
                        {1019, "This Add-In supports the %1."},
                        {1020, "Find Instrument"},
                        {1022, "OK"},
                        {1023, "%1 Add-In"}};
  for (const Family *f : {&fenwyFamily(), &lumarFamily(), &kestaFamily()}) {
    SCOPED_TRACE(f->deliverable.toStdString());
    const AddinModule m(*f, QString());
    for (const Case &c : cases) {
      // replace() leaves the entries without %1 as they are; for Fenwy, whose menu name is
      // "Quelvar Fenwy Series", entry 1023 becomes "Quelvar Fenwy Series Add-In".
      const QString expected =
          QString::fromLatin1(c.text).replace(QStringLiteral("%1"), f->menuName);
      EXPECT_EQ(addinString(*f, c.id), expected) << c.id;
      EXPECT_EQ(MLocalize::getResString(m, c.id, QStringLiteral("default")), expected) << c.id;
    }
  }
}

// Only the first # is replaced, so "# and #" with 1 gives "1 and #"; a text without # comes back
// whole and the value is dropped.
TEST(AddinLocalize, FillPlaceholderReplacesTheFirstHash) {
  struct Case {
    const char *text, *value, *expected;
  };
  for (const Case c :
       {Case{"There are # thousand points available.", "12",
             "There are 12 thousand points available."},
        Case{"No connection, please try again.", "GPIB::7", "No connection, please try again."},
        Case{"Last #", "x", "Last x"}, Case{"# and #", "1", "1 and #"}, Case{"", "v", ""}}) {
    // The result starts with a stale text so that a call that does not assign it, for instance on
    // the empty text, fails the comparison.
    QString result = QStringLiteral("stale");
    MLocalize::fillPlaceholder(QString::fromLatin1(c.text), QString::fromLatin1(c.value), result);
    EXPECT_EQ(result, QString::fromLatin1(c.expected)) << c.text;
  }
}

TEST(AddinLocalize, FormTakesEntriesAndFontByTag) {
  QDialog form;
  form.setWindowTitle(QStringLiteral("Design"));
  form.setProperty("tag", QStringLiteral("1023"));
  // The 14 points differ from the 8 expected later, and a size set on a control itself is not
  // overruled by the form's font, so an 8 on a control shows that it was given the font.
  QFont big = form.font();
  big.setPointSize(14);
  auto make = [&](QWidget *w, const char *tag) {
    w->setParent(&form);
    if (tag) w->setProperty("tag", QString::fromLatin1(tag));
    w->setFont(big);
    return w;
  };
  auto *label = static_cast<QLabel *>(make(new QLabel(QStringLiteral("lbl")), "1019"));
  auto *wordTag = static_cast<QLabel *>(make(new QLabel(QStringLiteral("keep")), "abc"));
  auto *missing = static_cast<QLabel *>(make(new QLabel(QStringLiteral("I/O Address:")), "104"));
  // Only the leading number of a tag counts: "1020 extra" takes entry 1020.
  auto *button =
      static_cast<QPushButton *>(make(new QPushButton(QStringLiteral("btn")), "1020 extra"));
  button->setProperty("tooltipTag", QStringLiteral("1009"));
  // A tooltip tag of 0 stands for no entry, so the button's own tip must stay.
  auto *zeroTip = static_cast<QPushButton *>(make(new QPushButton(QStringLiteral("b2")), "1022"));
  zeroTip->setToolTip(QStringLiteral("own tip"));
  zeroTip->setProperty("tooltipTag", QStringLiteral("0"));
  auto *frame =
      static_cast<QGroupBox *>(make(new QGroupBox(QStringLiteral("Save/Recall Settings")), "1015"));
  auto *untagged =
      static_cast<QPushButton *>(make(new QPushButton(QStringLiteral("Cancel")), nullptr));
  // The tag of a line edit brings the font only; entry 1009 must not replace its content.
  auto *edit = static_cast<QLineEdit *>(make(new QLineEdit(QStringLiteral("text")), "1009"));
  // The tag of a tab widget is the entry of its first tab, and the following tabs take the next
  // ids: 1009, 1010, 1011.
  auto *tabs = static_cast<QTabWidget *>(make(new QTabWidget, "1009"));
  for (const char *t : {"a", "b", "c"}) tabs->addTab(new QWidget, QString::fromLatin1(t));
  // Connected after the tabs are added, so the change that made the first tab current is not
  // counted.
  int changes = 0;
  QObject::connect(tabs, &QTabWidget::currentChanged, [&](int) { ++changes; });

  MLocalize::localizeDialog(fenwy(), &form);

  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quelvar Fenwy Series Add-In"));
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_EQ(label->text(), QStringLiteral("This Add-In supports the Quelvar Fenwy Series."));
  EXPECT_EQ(wordTag->text(), QStringLiteral("keep"));
  EXPECT_EQ(missing->text(), QStringLiteral("I/O Address:"));
  EXPECT_EQ(button->text(), QStringLiteral("Find Instrument"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Get Screen Image"));
  EXPECT_EQ(zeroTip->toolTip(), QStringLiteral("own tip"));
  EXPECT_EQ(frame->title(), QStringLiteral("Scope Settings"));
  EXPECT_EQ(edit->text(), QStringLiteral("text"));
  EXPECT_EQ((QStringList{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}),
            (QStringList{"Get Screen Image", "Get Waveform Data", "Waveform Selection"}));
  // The tabs are made current in turn; tab 0 already is, so the steps to 1 and 2 give two signals
  // and tab 2 stays in front.
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(changes, 2);
  // Tagged controls share the form's font; untagged ones keep their own.
  for (QWidget *w : std::initializer_list<QWidget *>{label, wordTag, button, frame, edit, tabs})
    EXPECT_EQ(w->font().pointSize(), 8) << qPrintable(w->metaObject()->className());
  EXPECT_EQ(untagged->font().pointSize(), 14);
  EXPECT_EQ(untagged->text(), QStringLiteral("Cancel"));
}

TEST(AddinLocalize, FormTagDecidesTheTitle) {
  struct Case {
    const char *tag;
    const char *expected;
  };
  // An empty or wordy tag keeps the title. The number 999 without an entry empties it, unlike a
  // label, whose own text serves as the default.
  for (const Case c : {Case{"", "Design"}, Case{"none", "Design"}, Case{"999", ""}}) {
    QDialog form;
    form.setWindowTitle(QStringLiteral("Design"));
    form.setProperty("tag", QString::fromLatin1(c.tag));
    MLocalize::localizeDialog(fenwy(), &form);
    EXPECT_EQ(form.windowTitle(), QString::fromLatin1(c.expected)) << c.tag;
  }
}

}  // namespace
