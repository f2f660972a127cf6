// The print dialog: layouts, the shared page renderer, printing to a PDF file.
#include "commands_fixture.h"

#include "host/commands/frm_print_preview.h"
#include "host/commands/page_renderer.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace norvik::hostcmd::test {
namespace {

TEST(PageRenderer, FittingKeepsTheShapeUnlessFitToPage) {
  // A picture twice as wide as high in a landscape 1-up cell of letter paper.
  const double W = 0.9 * 10.5, H = 0.9 * 8.0;
  const QSizeF kept = fitPicture(QSizeF(200, 100), W, H, false);
  EXPECT_DOUBLE_EQ(kept.width(), W);
  EXPECT_DOUBLE_EQ(kept.height(), W / 2);
  const QSizeF stretched = fitPicture(QSizeF(200, 100), W, H, true);
  EXPECT_EQ(stretched, QSizeF(W, H));
  // A tall picture is as high as the cell.
  const QSizeF tall = fitPicture(QSizeF(100, 400), W, H, false);
  EXPECT_DOUBLE_EQ(tall.height(), H);
  EXPECT_DOUBLE_EQ(tall.width(), H / 4);
  // Cells of the layouts.
  PageLayout two{2, true, true, false};
  EXPECT_EQ(cellRect(two, 2, 10, 10), QRectF(0.5, 5, 9, 4.5));
  PageLayout twoLandscape{2, false, true, false};
  EXPECT_EQ(cellRect(twoLandscape, 2, 10, 10), QRectF(5, 0.5, 4.5, 9));
  PageLayout four{4, false, true, false};
  EXPECT_EQ(cellRect(four, 3, 10, 10), QRectF(0.5, 5, 4.5, 4.5));
}

TEST_F(CommandsTest, FirstUseOpensOnSettingsWithTheActiveDocumentListed) {
  newWaveform();
  action("mnufilePrint")->trigger();
  frmPrintPreview *dlg = commands->printDialog();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->tabs()->currentIndex(), 1);
  EXPECT_EQ(dlg->available()->count(), 1);
  EXPECT_EQ(dlg->printList()->count(), 1);
  EXPECT_EQ(dlg->layoutIndex(), 1);
  EXPECT_TRUE(dlg->layoutOption(1)->isChecked());
  EXPECT_TRUE(dlg->includeBorder()->isChecked());
  EXPECT_FALSE(dlg->fitToPage()->isChecked());
  EXPECT_EQ(currentPrinter().pageLayout().orientation(), QPageLayout::Landscape);
  dlg->hide();
}

// The layout options stand in two labelled columns, landscape and portrait, 1, 2 and 4 up from
// the top, each with a picture of its page; a click on an option turns the page as its column
// says.
TEST_F(CommandsTest, LayoutOptionsStandUnderTheirOrientation) {
  newWaveform();
  action("mnufilePrint")->trigger();
  frmPrintPreview *dlg = commands->printDialog();
  ASSERT_TRUE(dlg->isVisible());
  const struct {
    const char *heading;
    QPageLayout::Orientation orientation;
    int first;  // options first..first+2 are 1, 2 and 4 up
  } columns[] = {{"lblLandscape", QPageLayout::Landscape, 1},
                 {"lblPortrait", QPageLayout::Portrait, 4}};
  for (const auto &c : columns) {
    SCOPED_TRACE(c.heading);
    auto *heading = dlg->findChild<QLabel *>(QLatin1String(c.heading));
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isVisible());
    const QRect h(heading->mapTo(dlg, QPoint()), heading->size());
    int previousTop = h.bottom();
    for (int i = c.first; i < c.first + 3; ++i) {
      QRadioButton *option = dlg->layoutOption(i);
      const QRect r(option->mapTo(dlg, QPoint()), option->size());
      // Below its heading, in the heading's column, below the option before.
      EXPECT_GT(r.top(), previousTop) << i;
      EXPECT_LT(std::abs(r.left() - h.left()), std::min(r.width(), h.width()) / 2) << i;
      previousTop = r.top();
      EXPECT_EQ(option->text(), QStringLiteral("%1 up").arg(1 << (i - c.first)));
      const QSize picture = option->icon().availableSizes().value(0);
      ASSERT_FALSE(picture.isEmpty()) << i;
      const QImage page = option->icon().pixmap(picture).toImage();
      // The page's white area is wider than high on a landscape page, higher on a portrait one.
      int left = page.width(), right = -1, top = page.height(), bottom = -1;
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
          if (page.pixel(x, y) == qRgb(255, 255, 255)) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
      EXPECT_EQ(right - left > bottom - top, c.orientation == QPageLayout::Landscape) << i;

      QTest::mouseClick(option, Qt::LeftButton, {},
                        QPoint(option->width() / 2, option->height() / 2));
      EXPECT_EQ(dlg->layoutIndex(), i);
      EXPECT_EQ(dlg->perPage(), 1 << (i - c.first));
      EXPECT_EQ(currentPrinter().pageLayout().orientation(), c.orientation) << i;
    }
  }
  dlg->hide();
}

TEST_F(CommandsTest, PreviewDrawsTheFirstPage) {
  newWaveform();
  action("mnufilePrintPreview")->trigger();
  frmPrintPreview *dlg = commands->printDialog();
  EXPECT_EQ(dlg->tabs()->currentIndex(), 0);
  const QImage page = dlg->previewImage();
  ASSERT_FALSE(page.isNull());
  // Landscape paper shape, and something drawn besides white.
  EXPECT_GT(page.width(), page.height());
  bool inked = false;
  for (int y = 0; y < page.height() && !inked; y += 3)
    for (int x = 0; x < page.width() && !inked; x += 3)
      inked = page.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_TRUE(inked);
  const QString shot = qEnvironmentVariable("NORVIK_PREVIEW_SHOT");
  if (!shot.isEmpty()) dlg->grab().save(shot);
  dlg->hide();
}

TEST_F(CommandsTest, FiveDocumentsTwoToAPageMakeThreePdfPages) {
  for (int i = 0; i < 5; ++i) newWaveform(100 + 20 * i);
  frmPrintPreview *dlg = commands->printDialog();
  dlg->fillListBox();
  ASSERT_EQ(dlg->available()->count(), 5);
  dlg->printList()->clear();
  for (int i = 0; i < 5; ++i) {
    dlg->available()->setCurrentRow(i);
    dlg->cmdAdd();
  }
  dlg->selectLayout(2);
  const QString pdf = path(QStringLiteral("five.pdf"));
  // No printer here: the output is a PDF file, whose name the print dialog asks for.
  currentPrinter().setOutputFormat(QPrinter::PdfFormat);
  currentPrinter().setOutputFileName(QString());
  ui.onPrintDialog([&](QPrinter &p) {
    p.setOutputFileName(pdf);
    return true;
  });
  EXPECT_EQ(dlg->printPages(), 3);
  EXPECT_EQ(ui.printDialogs, 1);
  ASSERT_TRUE(QFile::exists(pdf));
  currentPrinter().setOutputFileName(QString());

  const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (pdfinfo.isEmpty() || pdftoppm.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
  QProcess info;
  info.start(pdfinfo, {pdf});
  ASSERT_TRUE(info.waitForFinished(30000));
  EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                  .contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))));
  QProcess render;
  render.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), pdf,
                          path(QStringLiteral("page"))});
  ASSERT_TRUE(render.waitForFinished(30000));
  EXPECT_EQ(render.exitCode(), 0);
  const QStringList pages = QDir(dir).entryList({QStringLiteral("page*.png")});
  EXPECT_EQ(pages.size(), 3);
}

TEST_F(CommandsTest, DocumentsOfOneCaptionArePrintedEachForItself) {
  // Three waveforms opened from one instrument file carry the same caption.
  QList<QWidget *> docs;
  for (int i = 0; i < 3; ++i) {
    docs << newWaveform(100 + 50 * i);
    waveform::waveformDocument(docs.last())->setCaption(path(QStringLiteral("scope.bin")));
  }
  frmPrintPreview *dlg = commands->printDialog();
  dlg->fillListBox();
  dlg->printList()->clear();
  for (int i = 0; i < 3; ++i) {
    dlg->available()->setCurrentRow(i);
    dlg->cmdAdd();
  }
  // Preparing the dialog again checks the list against the open documents.
  action("mnufilePrint")->trigger();
  ASSERT_EQ(dlg->printList()->count(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dlg->printList()->item(i)->data(Qt::UserRole).toInt(), i) << "entry " << i;
  // Closing the second one takes its entry, and only its entry, out of the list.
  waveform::waveformDocument(docs[1])->setDirty(false);
  window->unloadDocument(docs[1]);
  action("mnufilePrint")->trigger();
  ASSERT_EQ(dlg->printList()->count(), 2);
  EXPECT_EQ(dlg->printList()->item(0)->data(Qt::UserRole).toInt(), 0);
  EXPECT_EQ(dlg->printList()->item(1)->data(Qt::UserRole).toInt(), 1);
  dlg->hide();
}

TEST_F(CommandsTest, PrintingAtOnceWithoutAFileNameCancelledPrintsNothing) {
  newWaveform();
  currentPrinter().setOutputFormat(QPrinter::PdfFormat);
  currentPrinter().setOutputFileName(QString());
  // No scripted answer: the print dialog is cancelled.
  action("mnuChartPopupPrint")->trigger();
  EXPECT_EQ(ui.printDialogs, 1);
  EXPECT_FALSE(commands->printDialog()->isVisible());
}

TEST_F(CommandsTest, PortraitLayoutFollowsALandscapePrinter) {
  frmPrintPreview *dlg = commands->printDialog();
  dlg->selectLayout(5);
  EXPECT_EQ(currentPrinter().pageLayout().orientation(), QPageLayout::Portrait);
  ui.onPrintDialog([](QPrinter &p) {
    p.setPageOrientation(QPageLayout::Landscape);
    return true;
  });
  dlg->selectPrinter();
  EXPECT_EQ(dlg->layoutIndex(), 2);
  EXPECT_EQ(dlg->perPage(), 2);
}

}  // namespace
}  // namespace norvik::hostcmd::test
