// The host string table, localizeTexts over Qt widgets and fillPlaceholder.
#include "host/shell/localize.h"
#include "host/shell/string_table.h"
#include "platform/automation/error.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;

namespace {

// Checks the string table and the helpers that bring its texts to the screen. The table tests pin
// which ids exist and what they say, and the widget tests build on that: localizeTexts reads an id
// from a widget's tag, tooltip, tab data or header and puts the row's text in place of the design
// text. An id that leads to no row leaves the text alone, which is why the widgets start with
// markers such as "design" or "kept". row() turns a missing row into a marker as well, so it
// appears as a failed comparison.
QString row(int id) { return findResString(id).value_or(QStringLiteral("<missing>")); }

TEST(StringTable, HoldsExactly196RowsInItsBlocks) {
  const std::vector<int> ids = resStringIds();
  EXPECT_EQ(ids.size(), 196u);
  // The blocks are outer bounds, not full ranges. Together they span 207 ids, so 11 of those must
  // be without text for the count of 196 to hold; a new row needs the count changed even when it
  // fills a gap.
  for (int id : ids) {
    const bool inBlock = (id >= 100 && id <= 125) || (id >= 200 && id <= 207) || id == 265 ||
                         (id >= 273 && id <= 276) || (id >= 300 && id <= 302) ||
                         (id >= 400 && id <= 415) || (id >= 500 && id <= 562) ||
                         (id >= 1000 && id <= 1039) || (id >= 1100 && id <= 1119) ||
                         (id >= 1124 && id <= 1149);
    EXPECT_TRUE(inBlock) << id;
  }
  // Some of these lie just outside a block, such as 208 and 1150, others are gaps inside one, such
  // as 103 and 1138.
  for (int missing :
       {103, 208, 264, 266, 277, 303, 525, 529, 1030, 1035, 1037, 1120, 1138, 1139, 1150})
    EXPECT_FALSE(findResString(missing).has_value()) << missing;
}

TEST(StringTable, RowsKeepTheirExactTexts) {
  // Texts are matched character by character, so spacing, line ends and spelling are all pinned.
  // Row 505 holds a count and no caption; the combo box test below relies on it being 6.
  const struct {
    int id;
    const char *text;
  } cases[] = {
      {111, "Get data as . . . "},
      {115,
       "No connection to instrument, check connections and try again.\r\n\r\nPlease be sure to "
       "click on the "
       "'Connect' button to establish a connnection."},
      {117,
       "Unable to connect to instrument at address # \r\nCheck connections and Instrument Address. "
       "\r\n\r\n"
       "Click OK to try again, or Cancel"},
      {200, " \r\n"},
      {204,
       "Before using the Toolbar for data retrieval, first select an instrument in the "
       "'Instrument' menu."},
      {207,
       "The Add-in is a newer version than this application. /nPlease update the application to "
       "use this "
       "Add-in."},
      {265, "Get Wavform data"},
      {274, "Instrument menu:\r\n"},
      {505, "6"},
      {554, "Very large"},
      {1009, " "},
      {1019, "&About "},
      {1027, "Sample 1"},
      {1119, "Getting Instrument Data"},
      {1129, "This appliction is already open"},
      {1147,
       "For best readablitiy, from the View menu select 'Options' and choose a suitable font for "
       "the window "
       "size.\r\n\r\nA large window size will give better resolution and appearance. Refresh after "
       "changing "
       "the size of the window."},
      {1149, "Export Waveform As QVB..."},
  };
  for (const auto &c : cases) EXPECT_EQ(row(c.id), QString::fromLatin1(c.text)) << c.id;
}

// The two lookups treat a missing id differently: findResString returns nullopt, LoadResString
// throws a ComError with number 326.
TEST(StringTable, LoadResStringFailsForAnIdWithoutText) {
  EXPECT_EQ(LoadResString(301), QStringLiteral("Version:"));
  try {
    LoadResString(103);
    // Reached when nothing was thrown; without it a silent return would pass the test.
    FAIL() << "no error";
  } catch (const ComError &e) {
    EXPECT_EQ(e.number(), 326);
  }
}

// One call fills one placeholder: "# and #" with "a" becomes "a and #", and the second hash is
// left for another call.
TEST(fillPlaceholder, ReplacesOnlyTheFirstHash) {
  const struct {
    const char *text;
    const char *value;
    const char *result;
  } cases[] = {
      {"There are # thousand points available.", "12", "There are 12 thousand points available."},
      {"ends with #", "7", "ends with 7"},
      {"#", "x", "x"},
      {"no placeholder", "1", "no placeholder"},
      {"# and #", "a", "a and #"},
  };
  for (const auto &c : cases) {
    QString result;
    fillPlaceholder(QString::fromLatin1(c.text), QString::fromLatin1(c.value), result);
    EXPECT_EQ(result, QString::fromLatin1(c.result));
  }
  // The result may be the text's own variable.
  QString same = QStringLiteral("There are # million points available.");
  // With input and output in one variable, the function must not clear the result before it has
  // read the text.
  fillPlaceholder(same, QStringLiteral("3"), same);
  EXPECT_EQ(same, QStringLiteral("There are 3 million points available."));
}

// The parent owns the label, so the returned pointer is good for as long as the form lives. The
// default text marks a label that localizing did not touch.
QLabel *label(QWidget *parent, const QString &tag, const QString &text = QStringLiteral("design")) {
  auto *l = new QLabel(text, parent);
  l->setProperty(kTagProperty, tag);
  return l;
}

TEST(LocalizeTexts, LabelsAndButtonsByTheirTags) {
  QDialog form;
  // The form passed in is localized too, not just its children: its tag supplies the window title.
  form.setProperty(kTagProperty, QStringLiteral("1034"));
  QLabel *version = label(&form, QStringLiteral("301"));
  QLabel *notNumber = label(&form, QStringLiteral("abc"));
  // 103 is a proper number without a row, so the label must keep its text, and no error may
  // escape.
  QLabel *noRow = label(&form, QStringLiteral("103"));
  QLabel *noTag = label(&form, QString());
  auto button = [&](const QString &tag) {
    auto *b = new QPushButton(QStringLiteral("design"), &form);
    b->setProperty(kTagProperty, tag);
    return b;
  };
  // Leading digits count and the rest is ignored: "1033xyz" reads as 1033 and gives OK, while
  // "abc" above yields no id at all.
  QPushButton *okWithLetters = button(QStringLiteral("1033xyz"));
  QPushButton *zero = button(QStringLiteral("0"));
  // The sign is not dropped: -1033 must not find row 1033.
  QPushButton *negative = button(QStringLiteral("-1033"));
  QPushButton *plain = button(QStringLiteral("1032"));

  localizeTexts(&form);

  EXPECT_EQ(form.windowTitle(), QStringLiteral("About Quelvar Norvik 2.0"));
  EXPECT_EQ(version->text(), QStringLiteral("Version:"));
  EXPECT_EQ(notNumber->text(), QStringLiteral("design"));
  EXPECT_EQ(noRow->text(), QStringLiteral("design"));
  EXPECT_EQ(noTag->text(), QStringLiteral("design"));
  EXPECT_EQ(okWithLetters->text(), QStringLiteral("OK"));
  EXPECT_EQ(zero->text(), QStringLiteral("design"));
  EXPECT_EQ(negative->text(), QStringLiteral("design"));
  EXPECT_EQ(plain->text(), QStringLiteral("Cancel"));
}

TEST(LocalizeTexts, ComboBoxTakesItsItemsFromTheCountRow) {
  QDialog form;
  auto *colors = new QComboBox(&form);
  // For a combo box the tag names a count row and the items are the rows after it: 505 holds 6, so
  // they come from 506 to 511 and replace the three design items.
  colors->setProperty(kTagProperty, QStringLiteral("505"));
  colors->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  // The selection has to outlive the exchange of the items: index 2 of three is still index 2 of
  // six.
  colors->setCurrentIndex(2);
  auto *notACount = new QComboBox(&form);
  notACount->setProperty(kTagProperty, QStringLiteral("506"));  // "White" is no number
  notACount->addItem(QStringLiteral("kept"));
  auto *sizes = new QComboBox(&form);
  // Row 550 yields three items, rows 551 to 553, which leaves out row 554, "Very large".
  sizes->setProperty(kTagProperty, QStringLiteral("550"));

  localizeTexts(&form);

  ASSERT_EQ(colors->count(), 6);
  EXPECT_EQ(colors->itemText(0), QStringLiteral(" White"));
  EXPECT_EQ(colors->itemText(5), QStringLiteral(" Light blue"));
  EXPECT_EQ(colors->currentIndex(), 2);
  ASSERT_EQ(notACount->count(), 1);
  EXPECT_EQ(notACount->itemText(0), QStringLiteral("kept"));
  ASSERT_EQ(sizes->count(), 3);  // "Very large" is not loaded
  EXPECT_EQ(sizes->itemText(2), QStringLiteral(" Large"));
}

TEST(LocalizeTexts, TabsToolbarMenusAndListHeaders) {
  QDialog form;
  auto *tabs = new QTabWidget(&form);
  // One tag on the tab widget labels all three pages, whereas the plain tab bar below carries an
  // id in the data of a tab.
  tabs->setProperty(kTagProperty, QStringLiteral("500"));
  for (int i = 0; i < 3; ++i) tabs->addTab(new QWidget, QStringLiteral("t"));

  auto *strip = new QTabBar(&form);
  // The bar's own tag is no number, yet its tabs are still handled; the tab whose data is "none"
  // keeps its text.
  strip->setProperty(kTagProperty, QStringLiteral("x"));
  strip->addTab(QStringLiteral("a"));
  strip->addTab(QStringLiteral("b"));
  strip->setTabData(0, QStringLiteral("401"));
  strip->setTabData(1, QStringLiteral("none"));

  auto *toolbar = new QToolBar(&form);
  toolbar->setProperty(kTagProperty, QStringLiteral("1"));
  QAction *open = toolbar->addAction(QStringLiteral("Open"));
  // A toolbar action carries its id in the tooltip, which the text then replaces. A tooltip that
  // is no number, like the one below, is already final.
  open->setToolTip(QStringLiteral("1021"));
  QAction *plain = toolbar->addAction(QStringLiteral("Refresh"));
  plain->setToolTip(QStringLiteral("Refresh"));

  auto *menu = new QMenu(&form);
  QAction *entry = menu->addAction(QStringLiteral("1131"));
  entry->setProperty(kTagProperty, QStringLiteral("1131"));

  auto *list = new QTreeWidget(&form);
  list->setProperty(kTagProperty, QStringLiteral("1"));
  list->setColumnCount(2);
  // Header ids sit under kTagRole column by column, so column 1, which has none, keeps its text.
  list->headerItem()->setData(0, kTagRole, QStringLiteral("403"));
  list->headerItem()->setText(1, QStringLiteral("kept"));

  localizeTexts(&form);

  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Appearance"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("User Pens"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Comments"));
  EXPECT_EQ(strip->tabText(0), QStringLiteral("Preview"));
  EXPECT_EQ(strip->tabText(1), QStringLiteral("b"));
  EXPECT_EQ(open->toolTip(), QStringLiteral("Open"));
  EXPECT_EQ(plain->toolTip(), QStringLiteral("Refresh"));
  EXPECT_EQ(entry->text(), QStringLiteral("&Print..."));
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Available:"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("kept"));
}

}  // namespace
