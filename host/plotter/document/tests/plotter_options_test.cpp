// The plotter options dialog: settings kept and read back, values pushed into the document's
// emulator, Apply and Cancel, and the comment overlay built, read back, modified and removed.
#include "host/plotter/document/tests/plotter_test_support.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace norvik::plotter {
namespace {

using norvik::plotter::test::FakeHost;
using norvik::plotter::test::makeDocument;

// Exercises the options dialog against a real document and the settings store. Rig creates a
// document whose host supplies the dialog; tests change the controls, call the button handlers
// directly, and then look at the stored strings, the emulator's values or the document's comment
// commands. A changed setting reaches the store and the emulator through Apply or OK, and Cancel
// reads the stored values back. Comments behave differently: the document shows each edit at once,
// and Cancel restores the overlay of the last commit. This constant is the root key under which
// the tests read and write settings.
const QString kKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

// Reads one stored value. The default text makes a missing entry differ from an empty one and
// shows up plainly in a failed comparison.
QString setting(const char *section, const QString &name) {
  return settings::getSetting(kKey, QString::fromLatin1(section), name, QStringLiteral("<none>"));
}

// A document together with its options dialog. The dialog pointer is taken from the host once
// makeDocument has run, and Rig does not delete it. Constructing a second Rig gives a dialog that
// loads whatever the first one stored.
struct Rig {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  std::unique_ptr<frmPlotter> doc;
  frmOptionsPlotter *o = nullptr;
  Rig() {
    doc = makeDocument(&host, QSize(800, 600));
    o = host.options;
  }
  // Fills the comment fields as a user would and presses Add. Size and colour are list indexes,
  // not command values: colour 2 produces SP3, as pens count from 1, and size 2 produces SR.9,2.
  void addComment(const char *text, const char *x, const char *y, int size, int color) {
    o->txtCommentsX()->setText(QString::fromLatin1(x));
    o->txtCommentsY()->setText(QString::fromLatin1(y));
    o->cboCharacterSize()->setCurrentIndex(size);
    o->cboCommentPenColor()->setCurrentIndex(color);
    o->TxtComments()->setText(QString::fromLatin1(text));
    o->cmdAdd_Click();
  }
};

// These are the values shown when nothing has been stored. Entries already in the settings would
// be loaded in their place, as the next test demonstrates.
TEST(PlotterOptions, ControlsAndTheirStartValues) {
  Rig r;
  ASSERT_TRUE(r.o);
  EXPECT_EQ(r.host.localized, 1);
  EXPECT_EQ(r.o->SSTab1()->count(), 3);
  EXPECT_EQ(r.o->SSTab1()->property("tag").toString(), QStringLiteral("500"));
  EXPECT_EQ(r.o->cboZoom()->currentText(), QStringLiteral("95%"));
  EXPECT_EQ(r.o->cboZoom()->count(), 10);
  EXPECT_EQ(r.o->cboBackground()->currentIndex(), 1);
  EXPECT_EQ(r.o->CboFontName()->currentText(), QStringLiteral("Courier New"));
  EXPECT_EQ(r.o->cboLineStyle()->currentIndex(), 0);
  EXPECT_TRUE(r.o->optUser()->isChecked());
  EXPECT_EQ(r.o->lblPenColorSelection()->text(),
            QStringLiteral("User pen colors/line styles selected"));
  EXPECT_EQ(r.o->cboCommentPenColor()->currentIndex(), 1);
  EXPECT_EQ(r.o->cboCharacterSize()->currentIndex(), 1);
  for (int pen = 1; pen <= 7; ++pen) {
    EXPECT_EQ(r.o->lblPen(pen)->text(), QStringLiteral("Pen  %1").arg(pen));
    // Pens count from 1 and list entries from 0, so by default pen 3 has colour entry 2.
    EXPECT_EQ(r.o->cboPenColor(pen)->currentIndex(), pen - 1);
    EXPECT_EQ(r.o->cboLineType(pen)->currentIndex(), 0);
    // The controls of a row type share one object name and are told apart by their index property.
    EXPECT_EQ(r.o->cboLineType(pen)->objectName(), QStringLiteral("cboLineType"));
    EXPECT_EQ(r.o->cboLineType(pen)->property("index").toInt(), pen);
  }
  // Rows 415 twips apart, 450 twips from the left.
  EXPECT_EQ(r.o->lblPen(1)->x(), 30);
  // At 15 twips to the pixel, 450 twips are 30 pixels, and 415 twips are 27.7, which appears as
  // 28.
  EXPECT_EQ(r.o->lblPen(2)->y() - r.o->lblPen(1)->y(), 28);
  // QRect::right() is the last column inside the label, so one is added to get its outer edge; the
  // gap after it is 20 pixels.
  EXPECT_EQ(r.o->cboPenColor(1)->x(), r.o->lblPen(1)->geometry().right() + 1 + 20);
}

TEST(PlotterOptions, SettingsAreKeptAndReadBack) {
  {
    // The block ends this dialog's life before the store is examined, so that the second Rig below
    // can only get its values from the settings.
    Rig r;
    r.o->cboPenColor(3)->setCurrentIndex(4);  // Blue
    r.o->cboZoom()->setEditText(QStringLiteral("125%"));
    r.o->cboBackground()->setCurrentIndex(4);
    r.o->chkDate()->setChecked(true);
    r.o->cboLineStyle()->setCurrentIndex(2);
    r.o->optDefaultcolor()->setChecked(true);
    r.o->CboFontName()->setEditText(QStringLiteral("Arial"));
    r.o->cmdApply_Click();
  }
  // Lists are stored by index, the zoom and font as their text, the check box as 1, and the pen
  // mode as True or False in two separate entries.
  EXPECT_EQ(setting("Appearance", QStringLiteral("PenColor 3")), QStringLiteral("4"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Zoom")), QStringLiteral("125%"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Background")), QStringLiteral("4"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Time Stamp")), QStringLiteral("1"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Line thickness")), QStringLiteral("2"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Monochrome")), QStringLiteral("False"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Default Pens")), QStringLiteral("True"));
  EXPECT_EQ(setting("Appearance", QStringLiteral("Font Name")), QStringLiteral("Arial"));

  // Stored comment colour and size 0 come back as 1; unreadable values as well.
  settings::saveSetting(kKey, QStringLiteral("Comments"), QStringLiteral("Comment Color"),
                        QStringLiteral("0"));
  settings::saveSetting(kKey, QStringLiteral("Comments"), QStringLiteral("Character Size"),
                        QStringLiteral("x"));
  // Default Pens is still stored as True from above, so both mode entries are now set. The check
  // below expects Monochrome to win.
  settings::saveSetting(kKey, QStringLiteral("Appearance"), QStringLiteral("Monochrome"),
                        QStringLiteral("True"));
  Rig again;
  EXPECT_EQ(again.o->cboCommentPenColor()->currentIndex(), 1);
  EXPECT_EQ(again.o->cboCharacterSize()->currentIndex(), 1);
  EXPECT_TRUE(again.o->optMonochrome()->isChecked());
  EXPECT_EQ(again.o->cboPenColor(3)->currentIndex(), 4);
  EXPECT_EQ(again.o->cboLineStyle()->currentIndex(), 2);
  // A new document starts with them.
  clsPlotterSimulator *p = again.doc->plotter();
  EXPECT_EQ(again.doc->zoom(), 125);
  // Colours hold blue in the high byte, so the entry for blue, index 4, arrives as 0xFF0000.
  EXPECT_EQ(p->backcolor(), 0xFF0000u);
  EXPECT_TRUE(p->includeTimeStamp());
  // The thickness is the list index plus one: the stored 2 becomes 3.
  EXPECT_EQ(p->lineThickness(), 3);
  EXPECT_TRUE(p->isMonochrome());
  EXPECT_EQ(p->penColor(3), 0xFF0000u);
  EXPECT_EQ(p->plotterFontName(), QStringLiteral("Arial"));
}

TEST(PlotterOptions, ApplyPushesAndRedrawsCancelReturns) {
  Rig r;
  r.o->showOnTab(frmOptionsPlotter::AppearanceTab);
  // Showing the dialog starts without pending changes; the first edit below is what enables Apply.
  EXPECT_FALSE(r.o->cmdApply()->isEnabled());
  r.o->cboBackground()->setCurrentIndex(0);
  EXPECT_TRUE(r.o->cmdApply()->isEnabled());
  r.o->cboZoom()->setEditText(QStringLiteral("50%"));
  r.o->cboLineType(2)->setCurrentIndex(1);
  // OK applies the changes and hides the dialog, so the emulator has the new values without a
  // separate Apply.
  r.o->cmdOK_Click();
  EXPECT_FALSE(r.o->isVisible());
  EXPECT_FALSE(r.o->cmdApply()->isEnabled());
  EXPECT_EQ(r.doc->plotter()->backcolor(), 0xFFFFFFu);
  EXPECT_EQ(r.doc->zoom(), 50);
  EXPECT_EQ(r.doc->plotter()->penLineType(2), 1);
  // The document has no plot, so a pixel near the corner shows the background colour.
  EXPECT_EQ(r.doc->FormPicture().pixel(5, 5), qRgb(255, 255, 255)) << "redrawn";
  EXPECT_EQ(r.o->cboCommentPenColor()->currentIndex(), 0)
      << "the list shows the pens' colours again";

  // The font name given by the main window does not count as a change.
  r.o->showOnTab(frmOptionsPlotter::AppearanceTab);
  r.o->setOptionFontName(QStringLiteral("Times New Roman"));
  EXPECT_EQ(r.o->CboFontName()->currentText(), QStringLiteral("Times New Roman"));
  EXPECT_FALSE(r.o->cmdApply()->isEnabled());

  // Cancel after an unapplied change reads the settings again.
  r.o->cboBackground()->setCurrentIndex(3);
  r.o->cmdCancel_Click();
  // Returns to 0, the value stored by OK, and not to the start value 1.
  EXPECT_EQ(r.o->cboBackground()->currentIndex(), 0);
  EXPECT_EQ(r.doc->plotter()->backcolor(), 0xFFFFFFu);
}

TEST(PlotterOptions, ThicknessAndPenModeControls) {
  Rig r;
  // The list starts at Thin, so it is moved away first; selecting the current entry again would
  // emit no change signal. Line types can be chosen for thin lines only.
  r.o->cboLineStyle()->setCurrentIndex(1);  // Normal
  for (int pen = 1; pen <= 7; ++pen) EXPECT_FALSE(r.o->cboLineType(pen)->isEnabled());
  r.o->cboLineStyle()->setCurrentIndex(0);  // Thin
  for (int pen = 1; pen <= 7; ++pen) EXPECT_TRUE(r.o->cboLineType(pen)->isEnabled());
  r.o->optDefaultcolor()->setChecked(true);
  EXPECT_EQ(r.o->lblPenColorSelection()->text(),
            QStringLiteral("Default pen colors/solid line style selected"));
  r.o->optMonochrome()->setChecked(true);
  EXPECT_EQ(r.o->lblPenColorSelection()->text(),
            QStringLiteral("All black pen colors, user line style selected"));
}

TEST(PlotterOptions, CommentsAreAddedReadBackModifiedAndRemoved) {
  Rig r;
  r.doc->setHPGL2StringCommands(HPGL2CommandArray::fromTexts({QStringLiteral("SP1")}));
  r.doc->RefreshPlotter();
  // Entry 0 of the list stands for a new comment, so existing comments start at index 1. Add
  // belongs to entry 0, Modify and Remove to the others.
  r.o->showOnTab(frmOptionsPlotter::CommentsTab);
  ASSERT_EQ(r.o->cboCommentList()->count(), 1);
  EXPECT_EQ(r.o->cboCommentList()->currentText(), QStringLiteral("(New Comment)"));
  EXPECT_TRUE(r.o->cmdAdd()->isEnabled());
  EXPECT_FALSE(r.o->cmdRemove()->isEnabled());

  r.addComment("Hello", "100", "200", 2, 2);
  // The overlay opens with PU and DR1,0, followed by four commands for each comment: position,
  // size, pen and label. One comment therefore makes 6 commands and two make 10.
  const QStringList hello = {"PU", "DR1,0", "PA100,200", "SR.9,2", "SP3", "LBHello"};
  EXPECT_EQ(r.o->workComments().toStringList(), hello);
  EXPECT_EQ(r.doc->comments().toStringList(), hello) << "the document shows it at once";
  EXPECT_TRUE(r.o->cmdApply()->isEnabled());
  ASSERT_EQ(r.o->cboCommentList()->count(), 2);

  // An empty text adds nothing.
  r.o->TxtComments()->clear();
  r.o->cmdAdd_Click();
  EXPECT_EQ(r.o->workComments().size(), 6);

  // Selecting it reads it back.
  r.o->txtCommentsX()->setText(QStringLiteral("0"));
  // The fields are given other values first, so that the checks below prove they were filled from
  // the commands.
  r.o->cboCharacterSize()->setCurrentIndex(0);
  r.o->cboCommentList()->setCurrentIndex(1);
  EXPECT_EQ(r.o->txtCommentsX()->text(), QStringLiteral("100"));
  EXPECT_EQ(r.o->txtCommentsY()->text(), QStringLiteral("200"));
  EXPECT_EQ(r.o->cboCharacterSize()->currentIndex(), 2);
  EXPECT_EQ(r.o->cboCommentPenColor()->currentIndex(), 2);
  EXPECT_EQ(r.o->TxtComments()->text(), QStringLiteral("Hello"));
  EXPECT_FALSE(r.o->cmdAdd()->isEnabled());
  EXPECT_TRUE(r.o->cmdRemove()->isEnabled());
  EXPECT_TRUE(r.o->cmdEdit()->isEnabled());

  // Modify of the first of two comments moves it behind the second.
  r.o->cboCommentList()->setCurrentIndex(0);
  r.addComment("World", "5", "6", 0, 0);
  // Selecting Hello loads its position, size and colour into the fields. Only the text is changed
  // afterwards, so the modified comment keeps PA100,200, SR.9,2 and SP3.
  r.o->cboCommentList()->setCurrentIndex(1);
  r.o->TxtComments()->setText(QStringLiteral("Hello again"));
  r.o->cmdEdit_Click();
  EXPECT_EQ(r.o->workComments().toStringList(),
            (QStringList{"PU", "DR1,0", "PA5,6", "SR.5,1", "SP1", "LBWorld", "PA100,200", "SR.9,2",
                         "SP3", "LBHello again"}));
  EXPECT_EQ(r.o->cboCommentList()->itemText(2), QStringLiteral("Hello again"));

  // Remove takes the selected comment out.
  r.o->cboCommentList()->setCurrentIndex(1);
  // World moved up to index 1 when the modified comment went to the end. Its four commands go, and
  // the two opening ones stay.
  r.o->cmdRemove_Click();
  EXPECT_EQ(r.o->workComments().toStringList(),
            (QStringList{"PU", "DR1,0", "PA100,200", "SR.9,2", "SP3", "LBHello again"}));
  EXPECT_EQ(r.doc->comments(), r.o->workComments());

  // Cancel without Apply returns the document to the overlay the dialog was shown with.
  r.o->cmdCancel_Click();
  // The document had already shown the edits, so Cancel has to take them back actively. An overlay
  // without comments still holds its two opening commands.
  EXPECT_EQ(r.doc->comments().toStringList(), (QStringList{"PU", "DR1,0"}));

  // Apply commits: Cancel after it keeps the comment.
  r.o->showOnTab(frmOptionsPlotter::CommentsTab);
  r.addComment("Kept", "1", "2", 1, 0);
  r.o->cmdApply_Click();
  r.o->cmdCancel_Click();
  EXPECT_EQ(r.doc->comments().toStringList().last(), QStringLiteral("LBKept"));
  // Apply makes the working overlay the saved one, which is the state a later Cancel returns to.
  EXPECT_EQ(r.o->savedComments(), r.doc->comments());
}

}  // namespace
}  // namespace norvik::plotter
