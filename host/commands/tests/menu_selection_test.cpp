// The Instrument menu options: a real main window scanning scripted add-ins, the commands
// installed, and the dialog opened from its Instrument menu entry with every modal answered
// by the scripted UI services.
#include "host/commands/frm_menu_selection.h"
#include "host/commands/host_commands.h"
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QFile>
#include <QCoreApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace norvik;
using namespace norvik::test;
using norvik::hostcmd::frmMenuSelection;

namespace {

const QString kKey = QStringLiteral("Quelvar\\Brevane\\Norvik");
const QString kSection = QStringLiteral("Menu Selection");

struct Line {
  QString text;
  int number;
  bool operator==(const Line &o) const { return text == o.text && number == o.number; }
};
void PrintTo(const Line &l, std::ostream *os) {
  *os << '{' << l.text.toStdString() << ", " << l.number << '}';
}

QList<Line> linesOf(const QListWidget *list) {
  QList<Line> lines;
  for (int i = 0; i < list->count(); ++i)
    lines << Line{list->item(i)->text(),
                  list->item(i)->data(frmMenuSelection::kLineNumberRole).toInt()};
  return lines;
}

// A click on a line, as the user makes it: the line becomes the selected one first.
void click(QListWidget *list, int row) {
  list->setCurrentRow(row);
  emit list->itemClicked(list->item(row));
}

QPushButton *button(QWidget &d, const char *name) {
  return d.findChild<QPushButton *>(QString::fromLatin1(name));
}

class MenuSelectionTest : public ::testing::Test {
 protected:
  // Table order (scan by file name) differs from menu order, and the first add-in's one-letter
  // name keeps it off the installed list, so that list positions, table indexes and menu
  // indexes all differ:
  //   table 0 "X", 1 "Nuvra", 2 "Quelvar Fenwy Series", 3 "Quelvar Dravo Tessel-Series"
  //   menu  0 Dravo, 1 separator, 2 Fenwy, 3 separator, 4 X, 5 Nuvra
  MenuSelectionTest() : folder(makeTempDir(QStringLiteral("menu"))) {
    settings::deleteSetting(kKey);  // each test starts without the host's settings
    addInWith(QStringLiteral("qvrNVa.so"), QStringLiteral("X"), QStringLiteral("x1"));
    addInWith(QStringLiteral("qvrNVb.so"), QStringLiteral("Nuvra"),
              QStringLiteral("NV 100, NV 200"));
    addInWith(QStringLiteral("qvrNVc.so"), QStringLiteral("Quelvar Fenwy Series"),
              QStringLiteral("F 10, F 20"));
    addInWith(QStringLiteral("qvrNVd.so"), QStringLiteral("Quelvar Dravo Tessel-Series"),
              QStringLiteral("D 1"));
  }
  void addInWith(const QString &file, const QString &menuName, const QString &supported) {
    QJsonObject script = addInScript(menuName);
    script[QStringLiteral("supportedInstruments")] = supported;
    folder.add(file, script);
  }
  void open() {
    window = std::make_unique<host::MainWindow>(folder.environment(&docs));
    window->show();
    commands = hostcmd::installCommands(*window);
  }
  // Opens the dialog from its menu entry; `act` runs while it is shown.
  void withDialog(std::function<void(frmMenuSelection &)> act) {
    ui.onModal([act](QDialog &d) { act(static_cast<frmMenuSelection &>(d)); });
    QAction *entry = window->menuAction(QStringLiteral("mnuInstrumentMenuOptions"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
  }
  QAction *entry(int i) const { return window->instrumentEntries().at(i); }
  // Visibility of every Instrument entry, in menu order.
  QList<bool> visibility() const {
    QList<bool> v;
    for (QAction *a : window->instrumentEntries()) v << a->isVisible();
    return v;
  }
  QString setting(const char *name) const {
    return settings::getSetting(kKey, kSection, QString::fromLatin1(name), QStringLiteral("?"));
  }

  ScopedScriptedUi ui;
  AddInFolder folder;
  DocumentDoubles docs;
  std::unique_ptr<host::MainWindow> window;
  hostcmd::HostCommands *commands = nullptr;
};

TEST_F(MenuSelectionTest, LoadListsInstalledAddInsAndTheVisibleEntriesOfTheMenu) {
  open();
  ASSERT_EQ(window->instrumentEntries().size(), 6);
  ASSERT_TRUE(entry(1)->isSeparator());
  entry(2)->setVisible(false);  // Fenwy hidden

  withDialog([&](frmMenuSelection &d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("frmMenuSelection"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Instrument Menu Options"));
    EXPECT_EQ(linesOf(d.installedList()),
              (QList<Line>{{QStringLiteral("Nuvra"), 1},
                           {QStringLiteral("Quelvar Fenwy Series"), 2},
                           {QStringLiteral("Quelvar Dravo Tessel-Series"), 3}}));
    // Separators are not listed; each line carries its own entry's index.
    EXPECT_EQ(linesOf(d.menuList()),
              (QList<Line>{{QStringLiteral("Quelvar Dravo Tessel-Series"), 0},
                           {QStringLiteral("X"), 4},
                           {QStringLiteral("Nuvra"), 5}}));
    const struct {
      const char *name;
      const char *text;
    } controls[] = {
        {"cmdAdd", "Add >"}, {"cmdRemove", "< Remove"}, {"cmdOK", "OK"}, {"cmdCancel", "Cancel"}};
    for (const auto &c : controls) {
      QPushButton *b = button(d, c.name);
      ASSERT_NE(b, nullptr) << c.name;
      EXPECT_EQ(b->text(), QString::fromLatin1(c.text));
    }
    EXPECT_TRUE(button(d, "cmdOK")->isDefault());
    EXPECT_TRUE(d.supportedLabel()->text().isEmpty());
  });
  // The dialog belongs to the main window, which unloads it by name.
  EXPECT_NE(
      window->findChild<QWidget *>(QStringLiteral("frmMenuSelection"), Qt::FindDirectChildrenOnly),
      nullptr);
  EXPECT_TRUE(ui.unanswered.isEmpty());
}

// Opened from the menu, the dialog stands where the user left it (the settings, in twips) when
// that lies on the screen, and otherwise centred over the main window; its lists show every
// name whole.
TEST_F(MenuSelectionTest, TheDialogOpensOverTheMainWindowOrWhereItWasLeft) {
  open();
  window->setGeometry(140, 60, 620, 480);
  constexpr int kCentred = std::numeric_limits<int>::min();
  const struct {
    const char *left, *top;  // nullptr: missing
    int x, y;                // kCentred: centred over the main window
  } cases[] = {
      {nullptr, nullptr, kCentred, 0},  // never stored
      {"750", "1500", 50, 100},         // 15 twips a pixel
      {"abc", "1500", kCentred, 0},     // a value that is no number
      {"1E+30", "-750", kCentred, 0},   // off every screen
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.left ? c.left : "missing");
    settings::deleteSetting(kKey, kSection);
    if (c.left)
      settings::saveSetting(kKey, kSection, QStringLiteral("Left"), QString::fromLatin1(c.left));
    if (c.top)
      settings::saveSetting(kKey, kSection, QStringLiteral("Top"), QString::fromLatin1(c.top));
    withDialog([&](frmMenuSelection &d) {
      if (c.x == kCentred) {
        const QPoint offset = d.frameGeometry().center() - window->frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
      } else {
        EXPECT_EQ(d.pos(), QPoint(c.x, c.y));
      }
      // Every name shows whole in either list, with room for a scroll bar.
      for (const QListWidget *list : {d.installedList(), d.menuList()}) {
        for (int i = 0; i < d.installedList()->count(); ++i) {
          const QString name = d.installedList()->item(i)->text();
          EXPECT_GT(list->viewport()->width(), list->fontMetrics().horizontalAdvance(name))
              << name.toStdString();
        }
        EXPECT_GE(list->height(), 8 * list->fontMetrics().height());
      }
    });
  }
}

TEST_F(MenuSelectionTest, ClickShowsTheSupportedInstrumentsOfTheLinesOwnAddIn) {
  // Nuvra lacks the member; Fenwy's file is gone after the scan, so it cannot be created.
  QJsonObject nuvra = addInScript(QStringLiteral("Nuvra"));
  nuvra[QStringLiteral("missing")] = QJsonArray{QStringLiteral("SupportedInstruments")};
  folder.setScript(QStringLiteral("qvrNVb.so"), nuvra);
  open();
  ASSERT_TRUE(QFile::remove(folder.addInDir() + QStringLiteral("/qvrNVc.so")));

  withDialog([&](frmMenuSelection &d) {
    const struct {
      bool left;
      int row;
      const char *shown;
    } cases[] = {
        {true, 2, "D 1"},        // the line's table index, not its position in the list
        {true, 0, " Unknown"},   // no such member
        {true, 1, " Unknown"},   // cannot be created
        {false, 0, "D 1"},       // entry 0 -> Dravo
        {false, 2, "x1"},        // entry 4 -> X, not the add-in behind a separator
        {false, 3, " Unknown"},  // entry 5 -> Nuvra
    };
    for (const auto &c : cases) {
      QListWidget *list = c.left ? d.installedList() : d.menuList();
      QListWidget *other = c.left ? d.menuList() : d.installedList();
      click(other, 0);
      click(list, c.row);
      EXPECT_EQ(d.supportedLabel()->text(), QString::fromLatin1(c.shown)) << c.left << " " << c.row;
      EXPECT_EQ(d.addButton()->isEnabled(), c.left);
      EXPECT_EQ(d.removeButton()->isEnabled(), !c.left);
      EXPECT_TRUE(other->selectedItems().isEmpty());
      ASSERT_EQ(list->selectedItems().size(), 1);
      EXPECT_EQ(list->row(list->selectedItems().first()), c.row);
    }
  });
  // The read-out comes from a new object of the add-in, handed the host's key first.
  const QStringList calls = folder.calls(QStringLiteral("qvrNVd.so"));
  ASSERT_GE(calls.size(), 3);
  EXPECT_EQ(calls.mid(calls.size() - 3, 2),
            (QStringList{QStringLiteral("create"), QStringLiteral("put RegistryKey=") + kKey}));
  EXPECT_EQ(calls.last(), QStringLiteral("get SupportedInstruments"));
}

TEST_F(MenuSelectionTest, AddAndRemoveMoveLinesByEntry) {
  open();
  entry(2)->setVisible(false);  // Fenwy hidden
  withDialog([&](frmMenuSelection &d) {
    // Adding an add-in already listed adds nothing.
    click(d.installedList(), 0);  // Nuvra
    d.addButton()->click();
    EXPECT_EQ(d.menuList()->count(), 3);
    // A hidden add-in is added with the index of its own entry.
    click(d.installedList(), 1);  // Fenwy, table 2, entry 2
    emit d.installedList()->itemDoubleClicked(d.installedList()->item(1));
    ASSERT_EQ(d.menuList()->count(), 4);
    EXPECT_EQ(linesOf(d.menuList()).last(), (Line{QStringLiteral("Quelvar Fenwy Series"), 2}));
    d.addButton()->click();
    EXPECT_EQ(d.menuList()->count(), 4);

    // Remove takes the selected line only; without a selection it does nothing.
    click(d.menuList(), 0);
    d.removeButton()->click();
    EXPECT_EQ(linesOf(d.menuList()).first(), (Line{QStringLiteral("X"), 4}));
    d.menuList()->clearSelection();
    d.removeButton()->click();
    EXPECT_EQ(d.menuList()->count(), 3);
    click(d.menuList(), 1);
    emit d.menuList()->itemDoubleClicked(d.menuList()->item(1));
    EXPECT_EQ(linesOf(d.menuList()),
              (QList<Line>{{QStringLiteral("X"), 4}, {QStringLiteral("Quelvar Fenwy Series"), 2}}));
  });
}

TEST_F(MenuSelectionTest, AddInsOfTheSameNameKeepTheirOwnEntries) {
  addInWith(QStringLiteral("qvrNVe.so"), QStringLiteral("Nuvra"), QStringLiteral("other"));
  open();
  // Menu: 0 Dravo, 1 -, 2 Fenwy, 3 -, 4 X, 5 Nuvra (table 1), 6 Nuvra (table 4).
  entry(6)->setVisible(false);
  withDialog([&](frmMenuSelection &d) {
    ASSERT_EQ(d.installedList()->item(3)->text(), QStringLiteral("Nuvra"));
    click(d.installedList(), 3);
    EXPECT_EQ(d.supportedLabel()->text(), QStringLiteral("other"));
    d.addButton()->click();
    EXPECT_EQ(linesOf(d.menuList()).last(), (Line{QStringLiteral("Nuvra"), 6}));
    button(d, "cmdOK")->click();
  });
  EXPECT_TRUE(entry(5)->isVisible());
  EXPECT_TRUE(entry(6)->isVisible());
}

TEST_F(MenuSelectionTest, OkShowsExactlyTheListedEntries) {
  const struct {
    const char *name;
    std::function<void(frmMenuSelection &)> edit;
    QList<bool> visible;  // menu order: Dravo, -, Fenwy, -, X, Nuvra
  } cases[] = {
      {"only the first entry",
       [](frmMenuSelection &d) {
         while (d.menuList()->count() > 1) delete d.menuList()->takeItem(1);
       },
       {true, true, false, true, false, false}},
      {"without entry 0",
       [](frmMenuSelection &d) { delete d.menuList()->takeItem(0); },
       {false, true, true, true, true, true}},
      {"reordered, one hidden",
       [](frmMenuSelection &d) {
         auto *first = d.menuList()->takeItem(0);
         d.menuList()->addItem(first);
         delete d.menuList()->takeItem(0);  // Fenwy
       },
       {true, true, false, true, true, true}},
  };
  for (const auto &c : cases) {
    settings::deleteSetting(kKey, kSection);
    open();
    withDialog([&](frmMenuSelection &d) {
      c.edit(d);
      button(d, "cmdOK")->click();
      EXPECT_FALSE(d.isVisible()) << c.name;
    });
    // Separators stay; the menu does not draw them between hidden groups or at its edges.
    EXPECT_EQ(visibility(), c.visible) << c.name;
    EXPECT_TRUE(window->menuNamed(QStringLiteral("mnuInstruments"))->separatorsCollapsible());
    EXPECT_EQ(setting("Left"),
              QString::number(window->findChild<frmMenuSelection *>()->pos().x() * 15))
        << c.name;
    window.reset();
  }
}

TEST_F(MenuSelectionTest, OkWithAnEmptyListIsRefusedAndChangesNothing) {
  open();
  withDialog([&](frmMenuSelection &d) {
    d.menuList()->clear();
    ui.answerMessageBox(1);
    button(d, "cmdOK")->click();
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("Please select at least one instrument."));
    EXPECT_EQ(ui.messageBoxes[0].style, 64);
    EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
    button(d, "cmdCancel")->click();
  });
  EXPECT_EQ(visibility(), (QList<bool>{true, true, true, true, true, true}));
}

TEST_F(MenuSelectionTest, CancelKeepsTheMenuSavesThePositionAndTheNextShowingStartsAfresh) {
  open();
  for (const char *how : {"cmdCancel", "escape", "close box"}) {
    settings::deleteSetting(kKey, kSection);
    withDialog([&](frmMenuSelection &d) {
      delete d.menuList()->takeItem(0);
      d.move(150, 90);
      const QString way = QString::fromLatin1(how);
      if (way == QLatin1String("escape")) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &escape);
      } else if (way == QLatin1String("close box")) {
        d.close();
      } else {
        button(d, how)->click();
      }
      EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(visibility(), (QList<bool>{true, true, true, true, true, true})) << how;
    EXPECT_EQ(setting("Left"), QStringLiteral("2250")) << how;
    EXPECT_EQ(setting("Top"), QStringLiteral("1350")) << how;
    // Shown again, the dialog lists the menu as it is and stands where it was left.
    withDialog([&](frmMenuSelection &d) {
      EXPECT_EQ(d.menuList()->count(), 4) << how;
      EXPECT_EQ(d.pos(), QPoint(150, 90)) << how;
    });
  }
}

TEST_F(MenuSelectionTest, HiddenEntriesAreRememberedByNameAcrossStarts) {
  open();
  withDialog([&](frmMenuSelection &d) {
    delete d.menuList()->takeItem(1);  // Fenwy
    button(d, "cmdOK")->click();
  });
  window->close();
  window.reset();
  // Only the hidden add-in's name, never the name behind a separator.
  EXPECT_EQ(settings::getSetting(kKey, kSection, QStringLiteral("Menu List")),
            QStringLiteral("Quelvar Fenwy Series,"));

  open();
  EXPECT_EQ(visibility(), (QList<bool>{true, true, false, true, true, true}));
  withDialog([&](frmMenuSelection &d) {
    EXPECT_EQ(linesOf(d.menuList()),
              (QList<Line>{{QStringLiteral("Quelvar Dravo Tessel-Series"), 0},
                           {QStringLiteral("X"), 4},
                           {QStringLiteral("Nuvra"), 5}}));
  });
}

TEST_F(MenuSelectionTest, WithoutAddInsTheListsStayEmpty) {
  AddInFolder empty(makeTempDir(QStringLiteral("none")));
  window = std::make_unique<host::MainWindow>(empty.environment(&docs));
  commands = hostcmd::installCommands(*window);
  withDialog([&](frmMenuSelection &d) {
    EXPECT_EQ(d.installedList()->count(), 0);
    EXPECT_EQ(d.menuList()->count(), 0);  // "No Add-ins found" is no add-in
    button(d, "cmdOK")->click();
    EXPECT_TRUE(d.isVisible());
  });
  EXPECT_TRUE(entry(0)->isVisible());
  EXPECT_EQ(entry(0)->text(), QStringLiteral("No Add-ins found"));
  window.reset();
}

}  // namespace
