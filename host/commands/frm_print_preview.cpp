/*
 * Runs the print dialog: the user picks open documents, their order and a page layout, sees the
 * first page and prints them all. fillListBox lists the open documents, refreshPrintList then
 * brings the kept print list into line with them, and matchLayoutToOrientation fits the layout to
 * the shared printer; both entry points, printToPrinter and printPreview, follow that order. A
 * print list entry carries a row number into docs_, which documentPicture turns into an image. The
 * preview and the printed pages both go through renderPage with the same layout and differ in the
 * painter, the resolution and the number of pages.
 */
#include "host/commands/frm_print_preview.h"

#include "host/commands/document_access.h"
#include "host/commands/form_helpers.h"
#include "host/shell/localize.h"
#include "host/shell/main_window.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace norvik::hostcmd {

namespace {
// The tab numbers follow the order of the addTab calls in the constructor and must change with it.
constexpr int kPreviewTab = 0;
constexpr int kSettingsTab = 1;

// A small picture of a page in its orientation, divided into the cells of `perPage` documents
// as the printed page is: two side by side on a landscape page, one above the other on a
// portrait page, four in a square.
QIcon pagePicture(bool landscape, int perPage) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Both rectangles lie inside the 24 pixel square with room for their outline, one being the
  // other with its sides swapped.
  const QRect page = landscape ? QRect(1, 5, 22, 15) : QRect(5, 1, 15, 22);
  p.fillRect(page, Qt::white);
  p.setPen(Qt::darkGray);
  p.drawRect(page);
  const QPoint c = page.center();
  // Across means side by side and so needs an upright line. Two documents on a landscape page set
  // only this flag, which draws a line at x = 11 from y = 7 to y = 17; four documents set both
  // flags and get a cross.
  const bool across = perPage == 4 || (perPage == 2 && landscape);
  const bool down = perPage == 4 || (perPage == 2 && !landscape);
  if (across) p.drawLine(c.x(), page.top() + 2, c.x(), page.bottom() - 2);
  if (down) p.drawLine(page.left() + 2, c.y(), page.right() - 2, c.y());
  return QIcon(pixmap);
}
}  // namespace

QPrinter &currentPrinter() {
  // Created on the first call and kept for the life of the process, so an orientation or output
  // file name set during one printing still holds at the next.
  static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

// Builds both tabs and the button row, connects them, and ends by choosing a layout. The main
// window is the parent as well as the source of the documents, so Qt destroys the dialog along
// with it.
frmPrintPreview::frmPrintPreview(host::MainWindow *mainWindow)
    : QDialog(mainWindow), main_(mainWindow) {
  setObjectName(QStringLiteral("frmPrintPreview"));
  setWindowTitle(QStringLiteral("Print"));
  // The user can open, close and rename documents while the dialog is up, which is why documents
  // are looked up again and checked before use.
  setModal(false);
  auto *top = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("TabStrip1"));
  top->addWidget(tabs_);

  // Preview face.
  picPreview_ = new QLabel;
  picPreview_->setObjectName(QStringLiteral("picPreview"));
  picPreview_->setAlignment(Qt::AlignCenter);
  picPreview_->setMinimumSize(480, 360);
  tabs_->addTab(picPreview_, QStringLiteral("Preview"));
  tabs_->tabBar()->setTabData(0, QStringLiteral("401"));

  // Print Settings face.
  auto *settings = new QWidget;
  auto *grid = new QGridLayout(settings);
  auto *txtAll = new QLabel(QStringLiteral("Available:"));
  txtAll->setObjectName(QStringLiteral("txtAllDocList"));
  tag(txtAll, 403);
  auto *txtPrint = new QLabel(QStringLiteral("Print List:"));
  txtPrint->setObjectName(QStringLiteral("txtPrintList"));
  tag(txtPrint, 404);
  lstAllDocList_ = new QListWidget;
  lstAllDocList_->setObjectName(QStringLiteral("lstAllDocList"));
  lstPrintList_ = new QListWidget;
  lstPrintList_->setObjectName(QStringLiteral("lstPrintList"));
  auto *add = new QPushButton(QStringLiteral("Add >"));
  add->setObjectName(QStringLiteral("cmdAdd"));
  tag(add, 405);
  auto *remove = new QPushButton(QStringLiteral("< Remove"));
  remove->setObjectName(QStringLiteral("cmdRemove"));
  tag(remove, 406);
  auto *buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  grid->addWidget(txtAll, 0, 0);
  grid->addWidget(txtPrint, 0, 2);
  grid->addWidget(lstAllDocList_, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(lstPrintList_, 1, 2);

  auto *frame = new QGroupBox(QStringLiteral("Layout"));
  frame->setObjectName(QStringLiteral("fraLayout"));
  tag(frame, 407);
  auto *fl = new QGridLayout(frame);
  // Two labelled columns, landscape and portrait, each with 1, 2 and 4 documents a page from the
  // top down; each option shows a small picture of its page.
  const struct {
    const char *name, *text;
    int col;
  } headings[] = {{"lblLandscape", "Landscape", 0}, {"lblPortrait", "Portrait", 1}};
  for (const auto &h : headings) {
    auto *heading = new QLabel(QString::fromLatin1(h.text));
    heading->setObjectName(QString::fromLatin1(h.name));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    fl->addWidget(heading, 0, h.col);
  }
  // Slot 0 stays null so that the layout numbers 1 to 7 can serve directly as indexes.
  optLayout_.assign(8, nullptr);
  const struct {
    const char *text;
    int id, row, col;
  } options[] = {{"1 up", 408, 1, 0},          {"2 up", 409, 2, 0}, {"4 up", 410, 3, 0},
                 {"1 up", 408, 1, 1},          {"2 up", 409, 2, 1}, {"4 up", 410, 3, 1},
                 {"Simulate Plotter", 0, 3, 2}};
  // The options table counts from 0 and the layouts from 1. Layouts 1 to 3 are landscape, 4 to 6
  // the same three in portrait, and 7 stands apart.
  for (int i = 1; i <= 7; ++i) {
    const auto &o = options[i - 1];
    auto *r = new QRadioButton(QString::fromLatin1(o.text));
    r->setObjectName(QStringLiteral("optLayout_%1").arg(i));
    if (o.id) tag(r, o.id);
    const bool landscape = i <= 3 || i == 7;
    r->setToolTip(landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
    // The shift gives the documents per page: layout 5 has (5 - 1) % 3 = 1 and 1 << 1 = 2, layout
    // 6 gives 1 << 2 = 4. It must agree with the table in selectLayout.
    r->setIcon(pagePicture(landscape, i == 7 ? 1 : 1 << ((i - 1) % 3)));
    r->setIconSize(QSize(24, 24));
    fl->addWidget(r, o.row, o.col);
    optLayout_[size_t(i)] = r;
    // The clicked signal comes from the user and not from setChecked, so selectLayout can check
    // the button without calling itself again.
    connect(r, &QRadioButton::clicked, this, [this, i] { selectLayout(i); });
  }
  // The button is hidden but must exist, because selectLayout accepts 7 and checks whichever
  // button the index names.
  optLayout_[7]->setVisible(false);
  chkIncludeBorder_ = new QCheckBox(QStringLiteral("Include Border"));
  chkIncludeBorder_->setObjectName(QStringLiteral("chkIncludeBorder"));
  tag(chkIncludeBorder_, 411);
  chkIncludeBorder_->setChecked(true);
  chkFitToPage_ = new QCheckBox(QStringLiteral("Fit to page"));
  chkFitToPage_->setObjectName(QStringLiteral("chkFitToPage"));
  tag(chkFitToPage_, 412);
  fl->addWidget(chkIncludeBorder_, 1, 2);
  fl->addWidget(chkFitToPage_, 2, 2);
  grid->addWidget(frame, 2, 0, 1, 3);
  tabs_->addTab(settings, QStringLiteral("Print Settings"));
  tabs_->tabBar()->setTabData(1, QStringLiteral("402"));

  auto *bottom = new QHBoxLayout;
  auto *props = new QPushButton(QStringLiteral("Select printer"));
  props->setObjectName(QStringLiteral("cmdProperties"));
  tag(props, 413);
  auto *print = new QPushButton(QStringLiteral("Print"));
  print->setObjectName(QStringLiteral("cmdPrint"));
  tag(print, 414);
  auto *close = new QPushButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("cmdClose"));
  tag(close, 415);
  bottom->addWidget(props);
  bottom->addStretch();
  bottom->addWidget(print);
  bottom->addWidget(close);
  top->addLayout(bottom);

  connect(add, &QPushButton::clicked, this, &frmPrintPreview::cmdAdd);
  connect(remove, &QPushButton::clicked, this, &frmPrintPreview::cmdRemove);
  connect(lstAllDocList_, &QListWidget::itemDoubleClicked, this, [this] { cmdAdd(); });
  connect(lstPrintList_, &QListWidget::itemDoubleClicked, this, [this] { cmdRemove(); });
  // Only one of the two lists holds a selection at a time, and the button that does not apply to
  // it is disabled.
  connect(lstAllDocList_, &QListWidget::itemClicked, this, [this, add, remove] {
    add->setEnabled(true);
    remove->setEnabled(false);
    lstPrintList_->clearSelection();
  });
  connect(lstPrintList_, &QListWidget::itemClicked, this, [this, add, remove] {
    add->setEnabled(false);
    remove->setEnabled(true);
    lstAllDocList_->clearSelection();
  });
  connect(chkIncludeBorder_, &QCheckBox::clicked, this, [this] { settingsChanged_ = true; });
  connect(props, &QPushButton::clicked, this, &frmPrintPreview::selectPrinter);
  connect(print, &QPushButton::clicked, this, [this] { printPages(); });
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { arrangeTab(); });

  attempt([&] { host::localizeTexts(this); });
  selectLayout(2);
  // The dialog thus starts with one document on a landscape page and the printer set to match. The
  // call also marks the settings as changed, without which arrangeTab would not draw the first
  // preview.
  selectLayout(1);
}

void frmPrintPreview::hourglass(bool on) {
  if (main_) main_->setMousePointer(on ? 11 : 0);
}

// The one place where layout_, perPage_, the checked button and the printer's orientation change
// together; setting one of them elsewhere would put them out of step. An index outside 1 to 7 is
// ignored. Index 5, for example, gives two documents on a portrait page.
void frmPrintPreview::selectLayout(int index) {
  if (index < 1 || index > 7) return;
  static constexpr int kPerPage[] = {0, 1, 2, 4, 1, 2, 4, 1};
  layout_ = index;
  perPage_ = kPerPage[index];
  optLayout_[size_t(index)]->setChecked(true);
  const bool portrait = index >= 4 && index <= 6;
  attempt([&] {
    currentPrinter().setPageOrientation(portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  });
  settingsChanged_ = true;
}

// The orientation comes from the layout number and not from the printer, so
// matchLayoutToOrientation has to run after anything that may have turned the printer's page.
// Layout 7 counts as landscape.
PageLayout frmPrintPreview::pageLayout() const {
  PageLayout l;
  l.perPage = perPage_;
  l.portrait = layout_ >= 4 && layout_ <= 6;
  l.border = chkIncludeBorder_->isChecked();
  l.fitToPage = chkFitToPage_->isChecked();
  return l;
}

// Takes the printer's orientation as the given one and moves to the layout with the same number of
// documents per page. The two groups lie three apart, so layout 2 becomes 5 on a portrait printer
// and 5 becomes 2 on a landscape one. Layout 7 has no counterpart and stays.
void frmPrintPreview::matchLayoutToOrientation() {
  const bool landscape = currentPrinter().pageLayout().orientation() == QPageLayout::Landscape;
  if (landscape && layout_ >= 4 && layout_ <= 6)
    selectLayout(layout_ - 3);
  else if (!landscape && layout_ >= 1 && layout_ <= 3)
    selectLayout(layout_ + 3);
}

// The list rows, fullNames_ and docs_ are filled in step, so one row number is valid in all three.
// Skipping a window of another kind must therefore come before the first of the three additions.
// The row numbers held by the print list are out of date until refreshPrintList has run.
void frmPrintPreview::fillListBox() {
  lstAllDocList_->clear();
  fullNames_.clear();
  docs_.clear();
  if (!main_) return;
  QWidget *active = main_->activeDocument();
  const QString activeCaption = captionOf(active);
  for (QWidget *doc : main_->documents()) {
    const DocKind kind = kindOf(doc);
    if (kind != DocKind::Waveform && kind != DocKind::Screen) continue;
    const QString caption = captionOf(doc);
    fullNames_ << caption;
    docs_.emplace_back(doc);
    lstAllDocList_->addItem(shortDocumentName(caption));
    if (active && caption == activeCaption)
      lstAllDocList_->setCurrentRow(lstAllDocList_->count() - 1);
  }
}

namespace {
// A print-list entry remembers the document it was added for: documents opened from one
// instrument file share one caption, so the caption cannot tell them apart.
class PrintListItem : public QListWidgetItem {
 public:
  PrintListItem(const QString &text, QWidget *doc) : QListWidgetItem(text), doc(doc) {}
  // Becomes null by itself when the window is destroyed, which refreshPrintList reads as a closed
  // document.
  QPointer<QWidget> doc;
};
}  // namespace

// Needs a fresh docs_, so fillListBox has to come first. Entries of closed documents are dropped,
// and the others get their new row and name.
void frmPrintPreview::refreshPrintList() {
  for (int i = 0; i < lstPrintList_->count();) {
    QListWidgetItem *item = lstPrintList_->item(i);
    if (item->text().isEmpty()) break;
    auto *entry = dynamic_cast<PrintListItem *>(item);
    QWidget *doc = entry ? entry->doc.data() : nullptr;
    const auto at = std::find(docs_.begin(), docs_.end(), doc);
    // The null test is needed besides the search, since a destroyed document leaves nothing to
    // look for.
    if (!doc || at == docs_.end()) {
      // Closed since it was added.
      delete lstPrintList_->takeItem(i);
      // Taking an entry out moves the next one to the same index, so i advances only past entries
      // that are kept.
      continue;
    }
    const int row = int(at - docs_.begin());
    // Rows shift as documents open and close: a document added from row 2 is found at row 1 once
    // the first document is gone, and the old number would print its neighbour.
    item->setData(Qt::UserRole, row);
    // Saved under another name meanwhile: the entry shows the document's name now.
    item->setText(lstAllDocList_->item(row)->text());
    ++i;
  }
  // A list of one entry or none is replaced by the active document, so plain printing follows the
  // window the user is in; two or more entries count as the user's own choice and stay. If the
  // active window is not among the listed documents, the list ends up empty and printPages prints
  // nothing.
  if (lstPrintList_->count() <= 1) {
    lstPrintList_->clear();
    QWidget *active = main_ ? main_->activeDocument() : nullptr;
    for (size_t i = 0; i < docs_.size(); ++i) {
      if (active && docs_[i] == active) {
        // cmdAdd works on the selected row of the left list, so the row has to be made current
        // first.
        lstAllDocList_->setCurrentRow(int(i));
        cmdAdd();
        break;
      }
    }
  }
}

// Adds the selected document at the end of the print list. There is no test for duplicates, so a
// document added twice is printed twice.
void frmPrintPreview::cmdAdd() {
  const int row = lstAllDocList_->currentRow();
  // A list keeps its current row when its selection is cleared by a click in the other list, so a
  // current row alone does not mean that the user chose it.
  if (row < 0 || !lstAllDocList_->currentItem() || !lstAllDocList_->currentItem()->isSelected())
    return;
  auto *item = new PrintListItem(lstAllDocList_->item(row)->text(),
                                 size_t(row) < docs_.size() ? docs_[size_t(row)].data() : nullptr);
  item->setData(Qt::UserRole, row);
  lstPrintList_->addItem(item);
  settingsChanged_ = true;
}

void frmPrintPreview::cmdRemove() {
  QListWidgetItem *item = lstPrintList_->currentItem();
  // takeItem hands the entry over to the caller, so it has to be deleted here.
  if (item && item->isSelected()) delete lstPrintList_->takeItem(lstPrintList_->row(item));
}

// Prepares the lists and the layout, then either shows the dialog on its settings tab or prints at
// once with the current list.
void frmPrintPreview::printToPrinter(bool showDialog) {
  hourglass(true);
  tabs_->setCurrentIndex(kSettingsTab);
  arrangeTab();
  fillListBox();
  refreshPrintList();
  matchLayoutToOrientation();
  if (showDialog) {
    show();
    raise();
  } else {
    printPages();
  }
  hourglass(false);
}

void frmPrintPreview::printPreview() {
  hourglass(true);
  fillListBox();
  refreshPrintList();
  // Setting the index a tab widget already has sends no signal. Going to the settings tab first
  // makes the later switch to the preview a real change, which calls arrangeTab and draws with the
  // lists and layout just brought up to date.
  tabs_->setCurrentIndex(kSettingsTab);
  matchLayoutToOrientation();
  if (tabs_->currentIndex() == kPreviewTab)
    arrangeTab();
  else
    tabs_->setCurrentIndex(kPreviewTab);
  hourglass(false);
  show();
  raise();
}

void frmPrintPreview::arrangeTab() {
  if (tabs_->currentIndex() == kPreviewTab && settingsChanged_) drawPreview();
}

QString frmPrintPreview::headerText() const {
  QString date;
  // If the date cannot be formatted, the header goes out without it instead of stopping the page.
  attempt([&] { date = rt::formatDate(ui::services().now(), u"Long Date"); });
  return QStringLiteral("Quelvar Norvik    ") + date;
}

// Takes a row of docs_, not a position in the print list. A bad row, a closed document or a
// failing one gives a null image; the callers still add it to their pictures, so the documents
// after it keep their places.
QImage frmPrintPreview::documentPicture(int availableIndex) {
  QImage picture;
  attempt([&] {
    if (availableIndex < 0 || size_t(availableIndex) >= docs_.size()) return;
    // A document closed since the list was made leaves its cell empty; another document of
    // the same caption is not the one the user chose.
    if (QWidget *doc = docs_[size_t(availableIndex)]) picture = pictureOf(doc);
  });
  if (isVisible()) activateWindow();
  return picture;
}

// Draws the first page of the print list into an image at a resolution that fits the label, using
// the renderPage call that printing uses.
void frmPrintPreview::drawPreview() {
  // These sizes, in inches, stand when the printer cannot be asked.
  QSizeF paper(11, 8.5);
  QSizeF page(11, 8.5);
  QPointF margin(0, 0);
  attempt([&] {
    const QPageLayout pl = currentPrinter().pageLayout();
    paper = pl.fullRect(QPageLayout::Inch).size();
    margin = pl.paintRect(QPageLayout::Inch).topLeft();
    page = printerPageSize(currentPrinter());
  });
  const QSize box = picPreview_->size().expandedTo(QSize(480, 360));
  // The smaller of the two ratios keeps the whole sheet in the box, less 10 pixels. For 11 by 8.5
  // inches in 480 by 360, the width allows 470 / 11 = 42.7 and the height 350 / 8.5 = 41.2, so
  // 41.2 is used and the image is about 452 by 350 pixels. The lower limit of 10 keeps the image
  // from vanishing on very large paper.
  const double dpi = std::max(
      10.0, std::min((box.width() - 10) / paper.width(), (box.height() - 10) / paper.height()));
  QImage image(int(paper.width() * dpi), int(paper.height() * dpi), QImage::Format_RGB32);
  image.setDotsPerMeterX(int(dpi / 0.0254));
  image.setDotsPerMeterY(int(dpi / 0.0254));
  image.fill(Qt::white);
  {
    // The block ends the painter before the image is copied below.
    QPainter painter(&image);
    // Moves the origin to the corner of the printable area, where a printer's painter starts by
    // default, so the same coordinates land in the same place on paper.
    painter.translate(margin.x() * dpi, margin.y() * dpi);
    std::vector<QImage> pictures;
    // Only the first page is shown: with two documents per page and five entries, the first two.
    for (int i = 0; i < perPage_ && i < lstPrintList_->count(); ++i)
      pictures.push_back(documentPicture(lstPrintList_->item(i)->data(Qt::UserRole).toInt()));
    attempt([&] {
      renderPage(painter, dpi, page.width(), page.height(), pageLayout(), pictures, headerText());
    });
  }
  previewImage_ = image;
  // The whole page in the box, whatever size the box has by now.
  const QSize shown = picPreview_->contentsRect().size();
  QPixmap pixmap = QPixmap::fromImage(image);
  if (shown.width() > 10 && shown.height() > 10)
    pixmap = pixmap.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  picPreview_->setPixmap(pixmap);
}

// Prints the whole list and returns the number of pages, which is 0 when the list is empty, the
// file dialog is cancelled or the printer cannot be started.
int frmPrintPreview::printPages() {
  int pages = 0;
  hourglass(true);
  // The returns inside leave only the lambda, so the pointer is restored and the dialog hidden on
  // every one of these paths.
  attempt([&] {
    const int count = lstPrintList_->count();
    if (count == 0) return;
    QPrinter &printer = currentPrinter();
    // Without a printer the output is a PDF file; its name is asked for once.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
      ui::PrintDialogOptions options;
      if (!ui::services().printDialog(printer, options, this)) return;
      if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        return;
    }
    const QSizeF page = printerPageSize(printer);
    const double dpi = printer.resolution();
    QPainter painter;
    if (!painter.begin(&printer)) return;
    // Each round fills one page. Five entries at two per page start pages at 0, 2 and 4, and the
    // last page holds a single document.
    for (int c = 0; c < count; c += perPage_) {
      // The painter already begins on a first page, so asking for one before the first round would
      // put out a blank sheet.
      if (c > 0) printer.newPage();
      std::vector<QImage> pictures;
      for (int i = c; i < c + perPage_ && i < count; ++i) {
        lstPrintList_->setCurrentRow(i);
        pictures.push_back(documentPicture(lstPrintList_->item(i)->data(Qt::UserRole).toInt()));
      }
      // A page that fails to render does not stop the job; it is still counted and the next one
      // follows.
      attempt([&] {
        renderPage(painter, dpi, page.width(), page.height(), pageLayout(), pictures, headerText());
      });
      ++pages;
    }
    painter.end();
  });
  hourglass(false);
  hide();
  return pages;
}

void frmPrintPreview::selectPrinter() {
  hourglass(true);
  ui::PrintDialogOptions options;
  options.setupOnly = true;
  attempt([&] { ui::services().printDialog(currentPrinter(), options, this); });
  // The user may have turned the page in the printer dialog, and the layout has to follow.
  matchLayoutToOrientation();
  hourglass(false);
}

}  // namespace norvik::hostcmd
