// The commands on real screen documents: opening pictures, Save As filters, Make duplicate.
#include "commands_fixture.h"

#include "host/commands/document_access.h"
#include "host/commands/frm_print_preview.h"
#include "shared/file_dialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QTest>

namespace norvik::hostcmd::test {
namespace {

// A file that cannot be opened gives an empty array instead of a failed check.
QByteArray digest(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString writePicture(const QString &path, const char *format) {
  QImage image(160, 90, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.fillRect(20, 20, 60, 30, Qt::blue);
  // Painting has to end before the image is saved.
  p.end();
  EXPECT_TRUE(image.save(path, format));
  return path;
}

TEST_F(CommandsTest, OpeningAPngShowsItUnderItsPathAndLeavesTheFileAsItWas) {
  const QString png = writePicture(path(QStringLiteral("shot.png")), "PNG");
  const QByteArray before = digest(png);
  // The answer for the file dialog is set before the trigger, because the dialog opens inside the
  // triggered action.
  ui.chooseFile(png);
  action("mnuFileOpen")->trigger();
  ASSERT_EQ(window->documents().size(), 1);
  QWidget *doc = window->activeDocument();
  EXPECT_EQ(kindOf(doc), DocKind::Screen);
  EXPECT_EQ(captionOf(doc), png);
  EXPECT_FALSE(plotter::screenDocument(doc)->isDirty());
  EXPECT_EQ(digest(png), before);
  // The intermediate bitmap is gone.
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("png*.tmp")}).isEmpty());
}

TEST_F(CommandsTest, APictureThatCannotBeReadLeavesNoDocument) {
  const QString bmp = path(QStringLiteral("broken.bmp"));
  {
    QFile f(bmp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes start with the BMP signature "BM" but hold no valid header after it, so the name
    // and the first two bytes fit and decoding still fails. The enclosing block closes the file,
    // which puts the bytes on disk before the command reads them.
    f.write("BM not really");
  }
  ui.chooseFile(bmp);
  action("mnuFileOpen")->trigger();
  // No event loop runs here, so deletions requested with deleteLater are carried out by hand
  // before the documents are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window->documents().isEmpty());
}

TEST_F(CommandsTest, SaveAsOnAScreenDocumentPreselectsItsKind) {
  const QString bmp = writePicture(path(QStringLiteral("scope.bmp")), "BMP");
  ui.chooseFile(bmp);
  action("mnuFileOpen")->trigger();
  const QString out = path(QStringLiteral("copy.png"));
  ui.chooseFile(out, 1);
  action("mnuFileSaveAs")->trigger();
  // Request 0 came from Open and request 1 from Save As, so the checks below look at index 1.
  ASSERT_EQ(ui.fileDialogs.size(), 2u);
  const ui::FileDialogRequest &r = ui.fileDialogs[1];
  EXPECT_EQ(r.filterIndex, 2);
  EXPECT_EQ(r.defaultExt, QStringLiteral("bmp"));
  // The proposed name is the document's path without its extension; the extension travels
  // separately in defaultExt.
  EXPECT_EQ(r.fileName, path(QStringLiteral("scope")));
  EXPECT_EQ(r.filter, modComDlg32::filterToNulls(screenSaveFilter(false)));
  EXPECT_FALSE(QImage(out).isNull());
  EXPECT_EQ(captionOf(window->activeDocument()), out);
}

TEST_F(CommandsTest, MakeDuplicateGivesANewScreenDocumentWithTheSamePicture) {
  const QString bmp = writePicture(path(QStringLiteral("dup.bmp")), "BMP");
  ui.chooseFile(bmp);
  action("mnuFileOpen")->trigger();
  QWidget *original = window->activeDocument();
  // Read before the duplicate is made, so the expected caption holds whatever number the counter
  // has reached.
  const int counter = window->screenCounter();
  // The signal is emitted directly, so whatever is tied to opening the Edit menu has run before
  // the enabled states are checked.
  emit window->menuNamed(QStringLiteral("mnuEdit"))->aboutToShow();
  EXPECT_TRUE(action("mnuEditDuplicatePlotter")->isEnabled());
  EXPECT_TRUE(action("mnuEditCopy")->isEnabled());
  action("mnuEditDuplicatePlotter")->trigger();
  ASSERT_EQ(window->documents().size(), 2);
  QWidget *copy = window->activeDocument();
  ASSERT_NE(copy, original);
  EXPECT_EQ(kindOf(copy), DocKind::Screen);
  EXPECT_EQ(captionOf(copy), QStringLiteral("Screen%1").arg(counter + 1));
  EXPECT_EQ(pictureOf(copy).size(), pictureOf(original).size());
  // Refresh reaches the screen document without a beep.
  action("mnuViewRefresh")->trigger();
  EXPECT_EQ(ui.beeps, 0);
}

TEST_F(CommandsTest, ThePlotPopupPrintsToAPdfFileWithoutAPrinter) {
  const QString bmp = writePicture(path(QStringLiteral("plot.bmp")), "BMP");
  ui.chooseFile(bmp);
  action("mnuFileOpen")->trigger();
  auto *plotter = qobject_cast<plotter::frmPlotter *>(window->activeDocument());
  ASSERT_NE(plotter, nullptr);
  // A right click on the picture opens the popup with both print entries usable.
  QWidget *picture = plotter->picPlotter();
  QTest::mouseClick(picture, Qt::RightButton, {}, picture->rect().center());
  QMenu *popup = window->menuNamed(QStringLiteral("mnuPlotPopup"));
  ASSERT_TRUE(popup->isVisible());
  QAction *print = action("mnuPlotPopupPrint");
  EXPECT_TRUE(print->isEnabled());
  EXPECT_TRUE(action("mnuPlotPopupPrintDialog")->isEnabled());
  const QString pdf = path(QStringLiteral("plot.pdf"));
  currentPrinter().setOutputFormat(QPrinter::PdfFormat);
  // With no output name set beforehand, the PDF path can only come from the dialog handler below.
  currentPrinter().setOutputFileName(QString());
  // This handler plays the user in the print dialog: it fills in the file name, and its true
  // result accepts the dialog.
  ui.onPrintDialog([&](QPrinter &p) {
    p.setOutputFileName(pdf);
    return true;
  });
  // The entry is clicked at its place in the open popup rather than triggered, so the popup's own
  // mouse handling is covered too.
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(print).center());
  EXPECT_EQ(ui.printDialogs, 1);
  // QFileInfo reports size 0 for a missing file, so this one check covers both a missing and an
  // empty PDF.
  EXPECT_TRUE(QFileInfo(pdf).size() > 0);
  // The printer outlives this block, so the name is cleared to keep later printing away from this
  // test's file.
  currentPrinter().setOutputFileName(QString());
}

}  // namespace
}  // namespace norvik::hostcmd::test
