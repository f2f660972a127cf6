// The Window menu on a real main window with real waveform documents: the list of open
// documents, Cascade and where new documents open.
#include "commands_fixture.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

namespace norvik::hostcmd::test {
namespace {

QMdiSubWindow *frame(QWidget *doc) { return qobject_cast<QMdiSubWindow *>(doc->parentWidget()); }

class WindowMenuTest : public CommandsTest {
 protected:
  QMenu *windowMenu() const { return window->menuNamed(QStringLiteral("mnuWindows")); }
  // Opens the Window menu as a click on the menu bar does and returns its document entries.
  QList<QAction *> openWindowMenu() {
    QMenu *menu = windowMenu();
    menu->popup(window->mapToGlobal(QPoint(10, 10)));
    QList<QAction *> listed;
    for (QAction *a : menu->actions())
      if (a->objectName() == QLatin1String("mnuWindowListEntry")) listed << a;
    return listed;
  }
  QRect area() const { return window->mdiArea()->viewport()->rect(); }
};

TEST_F(WindowMenuTest, ListsTheOpenDocumentsWithTheActiveOneChecked) {
  EXPECT_TRUE(openWindowMenu().isEmpty());
  windowMenu()->hide();
  QWidget *first = newWaveform();
  newWaveform();
  QWidget *third = newWaveform();
  QList<QAction *> listed = openWindowMenu();
  ASSERT_EQ(listed.size(), 3);
  // Each entry is the document's title, with an access key.
  EXPECT_EQ(listed[0]->text(), QStringLiteral("&1 ") + first->windowTitle());
  EXPECT_EQ(listed[2]->text(), QStringLiteral("&3 ") + third->windowTitle());
  EXPECT_TRUE(first->windowTitle().startsWith(QStringLiteral("Waveform1")));
  EXPECT_FALSE(listed[0]->isChecked());
  EXPECT_TRUE(listed[2]->isChecked());
  EXPECT_EQ(window->activeDocument(), third);
  // A click on the first entry brings its document forward.
  QMenu *menu = windowMenu();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(listed[0]).center());
  EXPECT_EQ(window->activeDocument(), first);
  listed = openWindowMenu();
  ASSERT_EQ(listed.size(), 3);
  EXPECT_TRUE(listed[0]->isChecked());
  EXPECT_FALSE(listed[2]->isChecked());
  menu->hide();
  // A closed document leaves the list.
  waveform::waveformDocument(first)->setDirty(false);
  window->unloadDocument(first);
  listed = openWindowMenu();
  ASSERT_EQ(listed.size(), 2);
  EXPECT_TRUE(listed[0]->text().startsWith(QStringLiteral("&1 Waveform2")));
  menu->hide();
}

TEST_F(WindowMenuTest, CascadeGivesEveryDocumentAUsableSize) {
  QList<QWidget *> docs;
  for (int i = 0; i < 4; ++i) docs << newWaveform();
  action("mnuWindowTileVertical")->trigger();
  action("mnuWindowCascade")->trigger();
  QPoint previous(-1, -1);
  for (QWidget *doc : docs) {
    const QRect r = frame(doc)->geometry();
    EXPECT_TRUE(area().contains(r))
        << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    // More than a title bar: at least half the area, or the document's own minimum.
    EXPECT_GE(r.height(), std::min(area().height(), area().height() / 2));
    EXPECT_GE(r.width(), std::min(area().width(), area().width() / 2));
    // Each one lower and to the right of the one before.
    EXPECT_GT(r.y(), previous.y());
    EXPECT_GT(r.x(), previous.x());
    previous = r.topLeft();
  }
  // The active document stays the active one.
  EXPECT_EQ(window->activeDocument(), docs.last());
}

// The document the user works in ends in front of the others, whichever one it is.
TEST_F(WindowMenuTest, CascadeBringsTheActiveDocumentToTheFront) {
  QList<QWidget *> docs;
  for (int i = 0; i < 4; ++i) docs << newWaveform();
  for (int active : {1, 0, 3}) {
    window->mdiArea()->setActiveSubWindow(frame(docs[active]));
    action("mnuWindowCascade")->trigger();
    EXPECT_EQ(window->activeDocument(), docs[active]);
    // What shows at a point that every cascaded document covers is the active one.
    const QRect last = frame(docs.last())->geometry();
    const QPoint shared = frame(docs.first())->geometry().intersected(last).center();
    QWidget *shown = window->mdiArea()->viewport()->childAt(shared);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown == frame(docs[active]) || frame(docs[active])->isAncestorOf(shown))
        << "document " << active + 1 << " is behind " << shown->metaObject()->className();
  }
}

TEST_F(WindowMenuTest, NewDocumentsOpenInsideTheVisibleArea) {
  for (int i = 0; i < 14; ++i) {
    QWidget *doc = newWaveform(50);
    const QRect r = frame(doc)->geometry();
    EXPECT_TRUE(area().contains(r)) << "document " << i + 1 << " at " << r.x() << "," << r.y()
                                    << " " << r.width() << "x" << r.height();
  }
}

}  // namespace
}  // namespace norvik::hostcmd::test
