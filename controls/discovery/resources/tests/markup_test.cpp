// The agent's markup: parsing, each field on its kind of widget, the size step and the messages
// it shows for what it cannot apply.
#include "controls/discovery/resources/resources_agent.h"
#include "controls/discovery/resources/resources_default.h"
#include "platform/automation/collection.h"
#include "platform/automation/tests/error_number.h"
#include "servers/locale/tests/fake_resource.h"
#include "testing/ui/scripted_ui.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::discovery;
using norvik::test::errorOf;
using norvik::test::makeFakeResource;
using norvik::test::ScopedScriptedUi;
using TagItem = CQvrResourcesAgent::TagItem;

namespace {

// Titles of the two kinds of message box: this one for a single field that could not be applied,
// the next for a failure that ends the work on the whole object.
const QString kFieldTitle = QStringLiteral("CQvrResourcesAgent.SetResourceValueForField");
const QString kObjectTitle = QStringLiteral("CQvrResourcesAgent.SetResourceValuesForObject");

// Makes a widget of type W that carries the markup. The parent needs its layout beforehand,
// because the widget is added to it here; the parent also owns the widget.
template <class W>
W *tagged(QWidget *parent, const QString &tag) {
  auto *w = new W(parent);
  parent->layout()->addWidget(w);
  w->setProperty(kTagProperty, tag);
  return w;
}

// The list's own tag is empty and the markup sits on the columns, one tag for each.
QTreeWidget *listView(QWidget *parent, const QStringList &columnTags) {
  auto *view = tagged<QTreeWidget>(parent, QString());
  // Comes before the loop, as header data for a column that does not exist would be refused.
  view->setColumnCount(int(columnTags.size()));
  for (int c = 0; c < columnTags.size(); ++c) {
    // A recognizable design text shows afterwards which headers were replaced and which were not
    // reached.
    view->headerItem()->setText(c, QStringLiteral("column %1").arg(c));
    view->model()->setHeaderData(c, Qt::Horizontal, columnTags[c], kColumnTagRole);
  }
  return view;
}

int pointSize(QWidget *w) { return w->font().pointSize(); }

// A small window of tagged widgets with each kind of control the resources localize.
struct Form {
  // Owns the widgets below as its children. The pointers are plain references that end with the
  // window.
  QWidget window;
  QLabel *label;
  QPushButton *button;
  QGroupBox *frame;
  QTabWidget *tabs;
  QLineEdit *edit;
  // Its tag names no field, so it shows which property a bare id sets on a line edit, next to
  // edit, which names Text.
  QLineEdit *bareEdit;
  QComboBox *combo;
  // Has two items in one tag, to show that the font step is taken per widget and not per item.
  QLabel *tipped;
  QTreeWidget *list;
  // Never gets the tag property, unlike the list, whose tag is present but empty.
  QLabel *untagged;
  QLabel *big;

  Form() {
    // The window takes ownership of the layout, which tagged() and the untagged label need to find
    // in place.
    new QVBoxLayout(&window);
    window.setProperty(kTagProperty, QStringLiteral("304"));
    label = tagged<QLabel>(&window, QStringLiteral("313"));
    button = tagged<QPushButton>(&window, QStringLiteral("101"));
    frame = tagged<QGroupBox>(&window, QStringLiteral("300"));
    tabs = tagged<QTabWidget>(&window, QStringLiteral("Caption=312"));
    tabs->addTab(new QWidget, QStringLiteral("first"));
    tabs->addTab(new QWidget, QStringLiteral("second"));
    // The caption of a tab widget goes to its current tab. Choosing the second one tells this
    // apart from simply writing to the first.
    tabs->setCurrentIndex(1);
    edit = tagged<QLineEdit>(&window, QStringLiteral("Text=320"));
    bareEdit = tagged<QLineEdit>(&window, QStringLiteral("330"));
    combo = tagged<QComboBox>(&window, QStringLiteral("301"));
    // An editable combo box can show a text that is not among its items; this one has no items at
    // all.
    combo->setEditable(true);
    tipped = tagged<QLabel>(&window, QStringLiteral("ToolTipText=308;313"));
    list = listView(&window, {QStringLiteral("319"), QStringLiteral("321"), QStringLiteral("322"),
                              QStringLiteral("323")});
    untagged = new QLabel(QStringLiteral("left alone"), &window);
    window.layout()->addWidget(untagged);
    big = tagged<QLabel>(&window, QStringLiteral("caption=303"));
    QFont f = big->font();
    f.setPointSizeF(13.6);  // rounds to 14 before the step
    big->setFont(f);
  }
};

}  // namespace

TEST(ResourceMarkupTest, ParsesItemsAsWritten) {
  // The markup is split at semicolons, and empty pieces are dropped. The first equals sign ends
  // the field name, which is trimmed and put in lower case, while the value is kept as written. So
  // "  Text=320 ; ;" gives "text" with "320 ", blank included, and then a nameless item holding
  // one blank. "a=b=c" gives "a" with "b=c", and "=305" means the same as "305".
  const struct {
    QString markup;
    QList<TagItem> items;
  } cases[] = {
      {QStringLiteral("304"), {{QString(), QStringLiteral("304")}}},
      {QStringLiteral("Caption=312"), {{QStringLiteral("caption"), QStringLiteral("312")}}},
      {QStringLiteral("  Text=320 ; ;ToolTipText=313;"),
       {{QStringLiteral("text"), QStringLiteral("320 ")},
        {QString(), QStringLiteral(" ")},
        {QStringLiteral("tooltiptext"), QStringLiteral("313")}}},
      {QStringLiteral("=305"), {{QString(), QStringLiteral("305")}}},
      {QStringLiteral("a=b=c"), {{QStringLiteral("a"), QStringLiteral("b=c")}}},
      {QStringLiteral(";;"), {}},
      {QString(), {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CQvrResourcesAgent::parseTagOfObject(c.markup), c.items) << c.markup.toStdString();
}

// Applies English, then a larger resource, then English again to one form, checking texts,
// families and sizes after each pass.
TEST(ResourceMarkupTest, EveryFieldReachesItsWidgetAndTheSizeStepFollowsTheResource) {
  ScopedScriptedUi ui;
  Form form;
  // Taken before the agent runs; the later sizes are measured from it.
  const int design = pointSize(form.label);
  CQvrResourcesAgent agent;
  // With an empty category and country 0 the agent uses the built-in English, so nothing has to be
  // registered for this test.
  agent.loadResourcesForObject(QString(), 0);
  agent.setResourceValuesForObject(&form.window);

  EXPECT_EQ(form.window.windowTitle(), QStringLiteral("Advanced"));
  EXPECT_EQ(form.label->text(), QStringLiteral("Enter Name of Remote Host"));
  EXPECT_EQ(form.button->text(), QStringLiteral("&Cancel"));
  EXPECT_EQ(form.frame->title(), QStringLiteral("Select Address(es)"));
  EXPECT_EQ(form.tabs->tabText(1), QStringLiteral("Remote Host"));
  // The tab that is not current keeps its design text.
  EXPECT_EQ(form.tabs->tabText(0), QStringLiteral("first"));
  EXPECT_EQ(form.edit->text(), QStringLiteral("Unused (Tag = 320)"));
  EXPECT_EQ(form.bareEdit->text(),
            QStringLiteral("The host name must be set to a non-empty value."));
  EXPECT_EQ(form.combo->currentText(), QStringLiteral("My Computer"));
  EXPECT_EQ(form.tipped->toolTip(),
            QStringLiteral("Instrument(s) with Instrument Type in bold are supported."));
  EXPECT_EQ(form.tipped->text(), QStringLiteral("Enter Name of Remote Host"));
  QStringList headers;
  for (int c = 0; c < 4; ++c) headers << form.list->headerItem()->text(c);
  EXPECT_EQ(headers, (QStringList{QStringLiteral("Instrument Type"), QStringLiteral("Name"),
                                  QStringLiteral("Manufacturer"), QStringLiteral("Address")}));
  EXPECT_EQ(form.untagged->text(), QStringLiteral("left alone"));
  EXPECT_TRUE(ui.messageBoxes.empty());

  for (QWidget *w :
       std::initializer_list<QWidget *>{&form.window, form.label, form.button, form.frame,
                                        form.tabs, form.edit, form.combo, form.list, form.big}) {
    EXPECT_EQ(w->font().family(), QStringLiteral("Arial")) << w->metaObject()->className();
    // The attribute says that the font was set on the widget itself. The family alone would not
    // prove it, since a child can inherit the font of its window.
    EXPECT_TRUE(w->testAttribute(Qt::WA_SetFont));
  }
  // No resource came before this one, so the step is 0 and just the family changes.
  EXPECT_EQ(pointSize(form.label), design);
  EXPECT_EQ(pointSize(form.big), 14);

  // A resource two points larger: every tagged widget grows by two, once.
  QMap<int32_t, QString> fakeTexts;
  // Gives the fake resource a text for every English id, so that no field fails for want of one.
  for (const auto &[id, english] : englishStrings())
    fakeTexts.insert(id, QStringLiteral("Fake %1").arg(id));
  agent.useResource(makeFakeResource(
      {.fontName = QStringLiteral("Liberation Serif"), .fontSize = 10, .strings = fakeTexts}));
  // The fake has 10 points and English 8: 10 - 8 = 2.
  EXPECT_EQ(agent.sizeStep(), 2);
  agent.setResourceValuesForObject(&form.window);
  EXPECT_EQ(form.window.windowTitle(), QStringLiteral("Fake 304"));
  EXPECT_EQ(form.label->text(), QStringLiteral("Fake 313"));
  EXPECT_EQ(form.label->font().family(), QStringLiteral("Liberation Serif"));
  EXPECT_EQ(pointSize(form.label), design + 2);
  EXPECT_EQ(pointSize(form.tipped), design + 2);  // two items, one step
  // 14 + 2; a widget with its own design size moves by the same step instead of taking the
  // resource's size.
  EXPECT_EQ(pointSize(form.big), 16);
  EXPECT_EQ(pointSize(&form.window), design + 2);
  EXPECT_TRUE(ui.messageBoxes.empty());

  // Back to English: the step is negative and the design sizes return.
  agent.loadResourcesForObject(QString(), 0);
  // 8 - 10 = -2, which takes back exactly what the fake resource added.
  EXPECT_EQ(agent.sizeStep(), -2);
  ui.messageBoxes.clear();
  agent.setResourceValuesForObject(&form.window);
  EXPECT_EQ(pointSize(form.label), design);
  EXPECT_EQ(pointSize(form.big), 14);
  EXPECT_EQ(form.label->text(), QStringLiteral("Enter Name of Remote Host"));
}

// Shows the two grades of failure. A field that cannot be set is reported and the next item still
// applies, while a general failure ends the work on the object with what was applied so far left
// in place.
TEST(ResourceMarkupTest, WhatCannotBeAppliedIsReportedAndTheRestGoesOn) {
  struct Message {
    QString title;
    QString prompt;
  };
  // Builds the expected box for one field. The control is named by its class and the property by
  // its parsed name, both in lower case.
  const auto fieldMessage = [](const char *type, const char *field, const char *what) {
    return Message{kFieldTitle,
                   QStringLiteral("Control Name = %1\nProperty Name = %2\n%3\n")
                       .arg(QLatin1String(type), QLatin1String(field), QLatin1String(what))};
  };
  const Message general{kObjectTitle, QStringLiteral("General Failure")};
  // In "Colour=312;caption=313" the unknown field is reported and the caption still arrives. An id
  // without text, 999, is likewise a field failure. A label takes caption but not text, so
  // "text=313" leaves the design text. In "313;abc;312" the first item applies, "abc" is no number
  // and ends the work, so 312 is never reached. "font_only=1" changes no text and brings no
  // message.
  const struct {
    const char *tag;
    QString text;  // the label's text afterwards
    std::vector<Message> messages;
  } cases[] = {
      {"Colour=312;caption=313",
       QStringLiteral("Enter Name of Remote Host"),
       {fieldMessage("qlabel", "colour", "Property is not recognized")}},
      {"caption=999;313",
       QStringLiteral("Enter Name of Remote Host"),
       {fieldMessage("qlabel", "caption", "Property is not supported")}},
      {"text=313",
       QStringLiteral("design"),
       {fieldMessage("qlabel", "text", "Property is not supported")}},
      {"text_column=321",
       QStringLiteral("design"),
       {fieldMessage("qlabel", "text_column", "Property is not supported")}},
      {"313;abc;312", QStringLiteral("Enter Name of Remote Host"), {general}},
      {"99999", QStringLiteral("design"), {general}},
      {"font_only=1", QStringLiteral("design"), {}},
  };
  for (const auto &c : cases) {
    // A new message recorder, window and agent for each case keep one row's messages and font step
    // out of the next.
    ScopedScriptedUi ui;
    QWidget window;
    new QVBoxLayout(&window);
    QLabel *label = tagged<QLabel>(&window, QString::fromLatin1(c.tag));
    label->setText(QStringLiteral("design"));
    CQvrResourcesAgent agent;
    agent.loadResourcesForObject(QString(), 0);
    // The label is passed directly, not through its window, so the messages come from this widget
    // alone.
    agent.setResourceValuesForObject(label);
    EXPECT_EQ(label->text(), c.text) << c.tag;
    // Must be an ASSERT: the loop below indexes the recorded messages by the expected count.
    ASSERT_EQ(ui.messageBoxes.size(), c.messages.size()) << c.tag;
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(ui.messageBoxes[i].title, c.messages[i].title) << c.tag;
      EXPECT_EQ(ui.messageBoxes[i].prompt, c.messages[i].prompt) << c.tag;
      // Field failures are shown as critical, the general failure as a plain box with an OK
      // button.
      EXPECT_EQ(ui.messageBoxes[i].style,
                c.messages[i].title == kFieldTitle ? ui::vbCritical : ui::vbOKOnly);
    }
  }
}

// The columns are worked through in order, and an empty tag is a general failure. Column 0 is
// already translated by then, and column 2 keeps its design text although its tag is valid.
TEST(ResourceMarkupTest, ListViewWithoutColumnTagStopsAtThatColumn) {
  ScopedScriptedUi ui;
  QWidget window;
  new QVBoxLayout(&window);
  QTreeWidget *list = listView(&window, {QStringLiteral("319"), QString(), QStringLiteral("322")});
  // Kept for the comparison below: the headers are handled before the font, so a failure among
  // them leaves the font untouched.
  const QFont before = list->font();
  CQvrResourcesAgent agent;
  agent.loadResourcesForObject(QString(), 0);
  agent.setResourceValuesForObject(list);

  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Instrument Type"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("column 1"));
  EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("column 2"));
  EXPECT_EQ(list->font(), before);  // the list view's font step did not run
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("General Failure"));
  EXPECT_EQ(ui.messageBoxes[0].title, kObjectTitle);
}

// Checks which widgets the walk from a window reaches: those nested in its frames, but not those
// inside another window that merely has it as parent.
TEST(ResourceMarkupTest, WindowsAreWalkedButNotTheWindowsOnThem) {
  ScopedScriptedUi ui;
  QWidget window;  // a window without a tag of its own
  new QVBoxLayout(&window);
  QLabel *label = tagged<QLabel>(&window, QStringLiteral("351"));
  QGroupBox *frame = tagged<QGroupBox>(&window, QStringLiteral("305"));
  new QVBoxLayout(frame);
  QLabel *inFrame = tagged<QLabel>(frame, QStringLiteral("352"));
  // A QDialog is a window even when it has a parent, so it is a child of window in the object tree
  // but is localized by a call of its own.
  QDialog *child = new QDialog(&window);
  new QVBoxLayout(child);
  QLabel *onChild = tagged<QLabel>(child, QStringLiteral("353"));
  onChild->setText(QStringLiteral("own window"));

  // The window itself is not in the list, and a container comes right before what it holds, so
  // frame precedes inFrame.
  EXPECT_EQ(CQvrResourcesAgent::controlsOf(&window), (QList<QWidget *>{label, frame, inFrame}));
  CQvrResourcesAgent agent;
  agent.loadResourcesForObject(QString(), 0);
  agent.setResourceValuesForObject(&window);
  EXPECT_EQ(label->text(), QStringLiteral("Connected"));
  EXPECT_EQ(frame->title(), QStringLiteral("Settings"));
  EXPECT_EQ(inFrame->text(), QStringLiteral("Not Connected"));
  EXPECT_EQ(onChild->text(), QStringLiteral("own window"));
  // Without a tag the window keeps its empty title, yet its controls were still localized.
  EXPECT_EQ(window.windowTitle(), QString());
  EXPECT_TRUE(ui.messageBoxes.empty());

  // A widget that is not a window and has no tag is left alone.
  QLabel plain(QStringLiteral("plain"), &window);
  // plain is a local with window as its parent. Being declared later, it is destroyed first and
  // leaves the window's children, so the window does not delete it.
  agent.setResourceValuesForObject(&plain);
  EXPECT_EQ(plain.text(), QStringLiteral("plain"));
}

// Covers what useResource accepts, and the agent's state before a resource has been set.
TEST(ResourceMarkupTest, SetResourcesTakesOnlyResourceObjects) {
  CQvrResourcesAgent agent;
  EXPECT_FALSE(agent.resource());
  // A Collection is a valid object but no resource, and it gives error 13, the type mismatch of
  // Visual Basic. A null pointer gives the same error.
  EXPECT_EQ(errorOf([&] { agent.useResource(ComPtr<IUnknown>(Collection::create())); }).number(),
            13);
  EXPECT_EQ(errorOf([&] { agent.useResource(nullptr); }).number(), 13);
  // The refused calls left nothing behind.
  EXPECT_FALSE(agent.resource());

  // The object is handed in through its IDispatch interface, so the agent has to ask it for
  // IQvrResource instead of relying on the pointer's type.
  agent.useResource(query<IDispatch>(CQvrResourcesDefault::create()));
  EXPECT_EQ(agent.resource()->FontName(), QStringLiteral("Arial"));
  // The first resource of an agent gives no step, as there is no earlier size to compare with.
  EXPECT_EQ(agent.sizeStep(), 0);

  // Nothing applied before any resource: every field is reported, nothing crashes.
  ScopedScriptedUi ui;
  CQvrResourcesAgent empty;
  QWidget window;
  new QVBoxLayout(&window);
  QLabel *label = tagged<QLabel>(&window, QStringLiteral("313"));
  empty.setResourceValuesForObject(label);
  // The tag has a single item, so there is a single message.
  EXPECT_EQ(ui.messageBoxes.size(), 1u);
}
