#include "host/plotter/document/frm_plotter.h"
#include "shared/product.h"
#include "platform/files/safe_save.h"

#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/hpg_file.h"
#include "host/plotter/engine/pcl_to_bmp.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/log.h"
#include "platform/automation/error.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/metafile.h"
#include "platform/runtime/heap_trim.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/pointers.h"
#include "platform/ui/progress.h"
#include "platform/ui/ui.h"
#include "shared/close_prompt.h"
#include "shared/error_handler.h"
#include "shared/temp_file_name.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace norvik::plotter {

namespace {

using ui::kDefaultPointer;
using ui::kHourglass;
// Size of the window as designed, in pixels, before it grows by 15 % at creation.
constexpr int kDesignWidth = 600;
constexpr int kDesignHeight = 420;
// Size of the bitmap layer before any picture was put into it.
constexpr int kDestInitialSize = 64;
// Scroll bars and the corner button, in twips.
constexpr double kBarTwips = 300;
// Largest raw plotter file read (a plot of several million vectors).
constexpr qint64 kMaxHglFileBytes = qint64(256) << 20;
// Largest metafile read.
constexpr qint64 kMaxMetafileBytes = qint64(64) << 20;
// Largest plotter command text file read.
constexpr qint64 kMaxCommandFileBytes = qint64(64) << 20;
// Colour of the rubber band and of the comment marker: RGB(128, 128, 128).
constexpr OleColor kMarkColor = 0x808080;

// The screen's pointer when no main window keeps it.
void localPointer(bool hourglass) {
  static bool set = false;
  if (hourglass && !set) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    set = true;
  } else if (!hourglass && set) {
    QApplication::restoreOverrideCursor();
    set = false;
  }
}

void setPointer(IPlotterHost *host, bool hourglass) {
  if (host)
    host->setMousePointer(hourglass ? kHourglass : kDefaultPointer);
  else
    localPointer(hourglass);
}

QString lowerExtension(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

// A picture as a plain opaque bitmap (transparent parts on white).
QImage plainBitmap(const QImage &picture) {
  if (picture.format() == QImage::Format_RGB32 || picture.isNull()) return picture;
  if (!picture.hasAlphaChannel()) return picture.convertToFormat(QImage::Format_RGB32);
  QImage out(picture.size(), QImage::Format_RGB32);
  out.setDotsPerMeterX(picture.dotsPerMeterX());
  out.setDotsPerMeterY(picture.dotsPerMeterY());
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, picture);
  return out;
}

// A 1-bit picture whose 0 is white and 1 black, as the PCL decoder makes them.
bool isBlackOnWhite(const QImage &picture) {
  return picture.format() == QImage::Format_Mono && picture.colorCount() == 2 &&
         picture.color(0) == qRgb(255, 255, 255) && picture.color(1) == qRgb(0, 0, 0);
}

// Writes a picture as a Windows bitmap file through a temporary file and a rename.
bool writeBitmapFile(const QImage &picture, const QString &path, QString *error) {
  if (picture.isNull()) {
    if (error) *error = QStringLiteral("The document holds no picture.");
    return false;
  }
  files::SafeSave out(path);
  if (!out.open()) {
    if (error) *error = out.errorString();
    return false;
  }
  QImageWriter writer(out.device(), "bmp");
  // 24-bit files whatever the picture's own format (a PCL raster is held as 1-bit).
  if (!writer.write(plainBitmap(picture))) {
    out.writerFailed(writer.errorString());
    if (error) *error = out.errorString();
    return false;
  }
  if (!out.commit()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}

}  // namespace

// ===== PlotterSurface and PlotterView ===========================================================

PlotterSurface::PlotterSurface(QWidget *window, QWidget *view) : window_(window), view_(view) {}

void PlotterSurface::resize(QSize pixels) {
  ImageSurface::resize(pixels);
  view_->resize(size());
}

void PlotterSurface::showPicture(const QImage &picture) {
  adoptPicture(picture);
  view_->resize(size());
}

QSize PlotterSurface::parentSize() const { return window_->size(); }

void PlotterSurface::repaint() { view_->update(); }

PlotterView::PlotterView(frmPlotter *doc) : QWidget(doc), doc_(doc), surface_(doc, this) {
  setObjectName(QStringLiteral("picPlotter"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
}

QPointF PlotterView::toUser(QPointF p) const {
  const QSize s = surface_.size();
  if (s.isEmpty()) return p;
  return QPointF(surface_.scaleLeft() + p.x() * surface_.scaleWidth() / s.width(),
                 surface_.scaleTop() + p.y() * surface_.scaleHeight() / s.height());
}

void PlotterView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QImage img = surface_.image();
  if (img.isNull()) {
    p.fillRect(rect(), toQColor(surface_.backColor()));
    return;
  }
  p.drawImage(0, 0, img);
}

void PlotterView::mousePressEvent(QMouseEvent *e) {
  const QPointF u = toUser(e->position());
  doc_->picPlotterMouseDown(e->button(), u.x(), u.y(), e->globalPosition().toPoint());
}

void PlotterView::mouseMoveEvent(QMouseEvent *e) {
  const QPointF u = toUser(e->position());
  doc_->picPlotterMouseMove(u.x(), u.y());
}

void PlotterView::mouseReleaseEvent(QMouseEvent *e) {
  const QPointF u = toUser(e->position());
  doc_->picPlotterMouseUp(u.x(), u.y());
}

// ===== creation, loading, layout ================================================================

frmPlotter::frmPlotter(IPlotterHost *host, QWidget *parent)
    : QWidget(parent), host_(host), picDest_(QSize(), QSize(kDestInitialSize, kDestInitialSize)) {
  setObjectName(QStringLiteral("frmPlotter"));
  // Creation: an empty document that counts as changed.
  isBitMap_ = false;
  isHPGL2Picture_ = false;
  undoPicture_.reset();
  dirty_ = true;

  picPlotter_ = new PlotterView(this);
  HScroll1_ = new QScrollBar(Qt::Horizontal, this);
  HScroll1_->setObjectName(QStringLiteral("HScroll1"));
  VScroll1_ = new QScrollBar(Qt::Vertical, this);
  VScroll1_->setObjectName(QStringLiteral("VScroll1"));
  cmdFiller_ = new QPushButton(this);
  cmdFiller_->setObjectName(QStringLiteral("cmdFiller"));
  cmdFiller_->setFocusPolicy(Qt::NoFocus);
  HScroll1_->hide();
  VScroll1_->hide();
  cmdFiller_->hide();
  for (QScrollBar *bar : {HScroll1_, VScroll1_}) {
    connect(bar, &QScrollBar::valueChanged, this, [this] { scrollPicture(); });
    connect(bar, &QScrollBar::sliderMoved, this, [this] { scrollPicture(); });
  }
  setFocusPolicy(Qt::ClickFocus);
  resize(qRound(kDesignWidth * 1.15), qRound(kDesignHeight * 1.15));
  updateIcon();

  formLoad();
}

frmPlotter::~frmPlotter() {
  // The emulator goes first: it holds the surface of picPlotter.
  plotter_.reset();
  // The pictures go with the members, after this: the heap is trimmed after that.
  rt::trimHeapSoon();
}

int frmPlotter::barSize() const { return std::max(1, qRound(ui::twipsToPixelsX(kBarTwips))); }

void frmPlotter::formLoad() {
  if (loaded_) return;
  loaded_ = true;
  attempt([&] { plotter_ = std::make_unique<clsPlotterSimulator>(); });
  if (!plotter_) return;
  picPlotter_->move(0, 0);
  // The surface at once gets the defaults, which fit it into the window and set its scale.
  attempt([&] { plotter_->setPictureBox(&picPlotter_->surface()); });
  // Pending window events run at every SC while a plot is drawn. The seams hold nothing of
  // this window: it may be closed while they run.
  plotter_->setPendingEvents([] { ui::doEvents(); });
  plotter_->setCancelCheck(closedCheck());
  plotter_->setBusyPointer([h = host_](bool on) { setPointer(h, on); });
  plotter_->setClock([] { return ui::services().now(); });
  plotter_->setProgress(
      [](std::int64_t done, std::int64_t total) { return ui::reportProgress(done, total); });
  if (frmOptionsPlotter *o = options()) {
    o->setEditedDocument(this);
    o->loadOptionValuesToPlotter();
  }
}

frmOptionsPlotter *frmPlotter::options() const { return host_ ? host_->plotterOptions() : nullptr; }

void frmPlotter::hideOptions() {
  if (!host_) return;
  if (frmOptionsPlotter *o = host_->plotterOptions()) o->hide();
}

void frmPlotter::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  for (const QWidget *w = this; w; w = w->parentWidget())
    if (w->isMinimized()) return;
  const int W = width(), H = height(), b = barSize();
  HScroll1_->setGeometry(0, H - b, std::max(0, W - b), b);
  VScroll1_->setGeometry(W - b, 0, b, std::max(0, H - b));
  cmdFiller_->setGeometry(W - b, H - b, b, b);
  HScroll1_->raise();
  VScroll1_->raise();
  cmdFiller_->raise();
  // One pixel per small step, 16 per large step.
  for (QScrollBar *bar : {HScroll1_, VScroll1_}) {
    bar->setSingleStep(1);
    bar->setPageStep(16);
  }
  updateScrollBars();
}

void frmPlotter::updateScrollBars() {
  const int FW = width(), FH = height(), PW = picPlotter_->width(), PH = picPlotter_->height();
  const int b = barSize();
  bool h = !HScroll1_->isHidden(), v = !VScroll1_->isHidden();
  if (FH < PH) {
    v = true;
    h = PW + b > FW;
  }
  if (FH >= PH && PH + b > FH) h = v = FW < PW;
  if (PH + b <= FH) {
    v = false;
    h = FW < PW;
  }
  HScroll1_->setHidden(!h);
  VScroll1_->setHidden(!v);
  cmdFiller_->setHidden(!(h || v));
  // A hidden bar takes the picture back to the origin in its direction, so that no part of it
  // stays out of reach.
  HScroll1_->setMaximum(h ? std::min(32767, PW + b - FW) : 0);
  VScroll1_->setMaximum(v ? std::min(32767, PH + b - FH) : 0);
  HScroll1_->setMinimum(0);
  VScroll1_->setMinimum(0);
  scrollPicture();
}

void frmPlotter::scrollPicture() { picPlotter_->move(-HScroll1_->value(), -VScroll1_->value()); }

void frmPlotter::updateIcon() {
  // The program has no icons of its own for the two kinds; the style's stand in.
  attempt([&] {
    setWindowIcon(style()->standardIcon(isBitMap_ ? QStyle::SP_DesktopIcon : QStyle::SP_FileIcon));
  });
}

bool frmPlotter::event(QEvent *event) {
  if (event->type() == QEvent::Show) closed_ = false;
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) watchActivation();
  return QWidget::event(event);
}

void frmPlotter::watchActivation() {
  auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
  if (!sub || sub == watchedFrame_) return;
  watchedFrame_ = sub;
  QMdiArea *area = sub->mdiArea();
  if (!area) return;
  // Another child window taking the activation from this one hides the options dialog.
  connect(area, &QMdiArea::subWindowActivated, this,
          [this, wasActive = false](QMdiSubWindow *w) mutable {
            if (!w) return;
            if (wasActive && w != watchedFrame_) hideOptions();
            wasActive = w == watchedFrame_;
          });
}

void frmPlotter::closeEvent(QCloseEvent *event) {
  if (dirty_) {
    const QPointer<frmPlotter> self(this);
    const CloseAnswer answer = askToSaveBeforeClose(
        this,
        [this] {
          if (host_) host_->saveAs();
        },
        [this] { return dirty_; });
    if (answer == CloseAnswer::Gone || !self) return;
    if (answer == CloseAnswer::Keep) {
      hideOptions();
      event->ignore();
      return;
    }
  }
  hideOptions();
  closed_ = true;
  event->accept();
}

std::function<bool()> frmPlotter::closedCheck() {
  return [self = QPointer<frmPlotter>(this)] { return !self || self->closed_; };
}

// ===== drawing ==================================================================================

void frmPlotter::Plot() {
  QPointer<frmPlotter> self(this);
  pointer(true);
  attempt([&] {
    eraseRubberBand();
    cancelCrossHair();
  });
  if (plotter_) plotter_->Plot();
  if (!self) return;  // closed while the plot was drawn
  setIsBitMap(false);
  setIsHPGL2Picture(true);
  pointer(false);
  dirty_ = true;
}

void frmPlotter::RefreshPlotter() {
  QPointer<frmPlotter> self(this);
  eraseRubberBand();
  if (isBitMap_) {
    LoadFileBMP(QString());
  } else {
    pointer(true);
    eraseRubberBand();
    cancelCrossHair();
    if (plotter_) plotter_->Refresh();
    if (!self) return;
    isBitMap_ = false;
    setIsHPGL2Picture(true);
  }
  if (!self) return;
  pointer(false);
}

QByteArray frmPlotter::HPGL2BinaryData() const {
  return plotter_ ? plotter_->HPGL2Data() : QByteArray();
}

void frmPlotter::setHPGL2BinaryData(const QByteArray &data) {
  if (plotter_) plotter_->setHPGL2Data(data);
}

HPGL2CommandArray frmPlotter::HPGL2StringCommands() const {
  return plotter_ ? plotter_->hpgl2Cmds() : HPGL2CommandArray{};
}

void frmPlotter::setHPGL2StringCommands(const HPGL2CommandArray &cmds) {
  if (plotter_) plotter_->setHPGL2cmds(cmds);
}

double frmPlotter::zoom() const { return plotter_ ? plotter_->zoom() : 0.0; }

void frmPlotter::setZoom(double zoom) {
  if (plotter_) plotter_->setZoom(zoom);
}

HPGL2CommandArray frmPlotter::comments() const {
  return plotter_ ? plotter_->commentHpgl2() : HPGL2CommandArray{};
}

void frmPlotter::setComments(const HPGL2CommandArray &overlay) {
  if (plotter_) plotter_->setCommentHPGL2(overlay);
}

void frmPlotter::setIsBitMap(bool v) {
  isBitMap_ = v;
  updateIcon();
}

void frmPlotter::setIsHPGL2Picture(bool v) {
  isHPGL2Picture_ = v;
  updateIcon();
}

void frmPlotter::setPicDestPicture(const QImage &picture) {
  picDest_.resize(picture.size());
  picDest_.setPicture(picture);
}

QImage frmPlotter::PictureBMP() {
  attempt([&] { picDest_.commitPicture(); });
  return picDest_.picture();
}

void frmPlotter::setPictureBMP(const QImage &picture) {
  // A black-on-white 1-bit picture (a PCL raster) stays 1-bit, as the document that made it holds
  // it: made 32-bit, a page-sized raster would take 170 MB and seconds to convert.
  attempt([&] {
    if (isBlackOnWhite(picture))
      picDest_.adoptPicture(picture);
    else
      setPicDestPicture(plainBitmap(picture));
  });
}

QImage frmPlotter::FormPicture() {
  if (host_)
    if (CErrorHandler *eh = host_->errorHandler())
      eh->addToStack(QStringLiteral("frmPlotter.FormPicture"));
  return isBitMap_ ? picDest_.image() : picPlotter_->surface().image();
}

void frmPlotter::renderPicture(QPainter &painter, const QRectF &target) {
  const QImage picture = FormPicture();
  if (picture.isNull() || target.isEmpty()) return;
  QSizeF s = picture.size();
  s.scale(target.size(), Qt::KeepAspectRatio);
  const QRectF place(target.left() + (target.width() - s.width()) / 2,
                     target.top() + (target.height() - s.height()) / 2, s.width(), s.height());
  drawPictureSmooth(painter, place, picture);
}

void frmPlotter::pointer(bool hourglass) { setPointer(host_, hourglass); }

QString frmPlotter::text(int id, const char *english) const {
  const QString s = host_ ? host_->loadString(id) : QString();
  return s.isEmpty() ? QString::fromLatin1(english) : s;
}

void frmPlotter::report(const QString &procedure, int sendType, int msgTag,
                        const QString &description) {
  CErrorHandler *eh = host_ ? host_->errorHandler() : nullptr;
  if (eh) {
    ErrorInfo e;
    e.hr = runtimeError(75);  // Path/File access error
    e.description = description;
    e.source = QStringLiteral("frmPlotter");
    eh->handleError(procedure, sendType, msgTag, e);
  } else if (sendType != CErrorHandler::kLogOnly) {
    // Without the main window's error handler the user still hears of it.
    const char *row = msgTag == 206 ? "The document can't be printed." : "Error saving file";
    ui::msgBox(text(msgTag, row) + QStringLiteral("\r\n\r\n") + description, ui::vbCritical,
               QString::fromLatin1(kProgramTitle));
  }
}

void frmPlotter::logOnly(const QString &procedure, const QString &description) {
  report(procedure, CErrorHandler::kLogOnly, -1, description);
}

// ===== options and printing =====================================================================

void frmPlotter::openOptions(int tab) {
  frmOptionsPlotter *o = options();
  if (!o) return;
  attempt([&] { o->setEditedDocument(this); });
  attempt([&] { o->showOnTab(tab); });
  attempt([&] { o->txtCommentsX()->setText(rt::str(std::floor(popupX_))); });
  attempt([&] { o->txtCommentsY()->setText(rt::str(std::floor(popupY_))); });
  attempt([&] { o->TxtComments()->setFocus(); });
}

void frmPlotter::mnuPopupComments() { openOptions(frmOptionsPlotter::CommentsTab); }

void frmPlotter::mnuPopupAppearance() { openOptions(frmOptionsPlotter::AppearanceTab); }

void frmPlotter::printFrm(bool showdlg) {
  try {
    if (host_) host_->printDocument(showdlg);
  } catch (...) {
    logFailure();
  }
}

void frmPlotter::printPreview() {
  try {
    if (host_) host_->printPreview();
  } catch (const std::exception &e) {
    report(QStringLiteral("PrintPreview, "), CErrorHandler::kShowMessage, 206,
           QString::fromUtf8(e.what()));
  }
}

// ===== files ====================================================================================

bool frmPlotter::saveToFile(const QString &fullFilePath) {
  auto status = [&](const QString &t) {
    if (host_) host_->setStatusText(t);
  };
  status(QStringLiteral("Saving Plotter data as Text"));
  const QString ext = lowerExtension(fullFilePath);
  QString error;
  bool ok = false;
  if (ext == QLatin1String("hpg")) {
    status(QStringLiteral("Saving Plotter data as HPGL2 string commands"));
    ok = writePlotterData(fullFilePath, &error);
  } else if (ext == QLatin1String("bmp")) {
    status(QStringLiteral("Saving Plotter Bitmap"));
    ok = savePictureFile(fullFilePath, &error);
  } else if (ext == QLatin1String("png")) {
    status(QStringLiteral("Saving Plotter as PNG"));
    // The bitmap goes to a temporary file first; the converter then replaces the file at the
    // path in one step, so a failed conversion keeps the previous file.
    const QString temp = modTempFileName::makeTempFileName(QStringLiteral("qvr"), &error);
    if (!temp.isEmpty()) {
      ok = savePictureFile(temp, &error) &&
           imaging::saveBitmapFileAsType(temp, fullFilePath, QStringLiteral("PNG"), &error);
      QFile::remove(temp);
    }
  } else {
    status(QString());
    ui::msgBox(text(205, "File type not supported."), ui::vbCritical,
               QString::fromLatin1(kProgramTitle));
    return false;
  }
  status(QString());
  if (!ok) {
    report(QStringLiteral("Error saving file: "), CErrorHandler::kShowMessageAndDetails, 201,
           error);
    return false;
  }
  setWindowTitle(fullFilePath);
  dirty_ = false;
  return true;
}

bool frmPlotter::savePictureFile(const QString &path, QString *error) {
  pointer(true);
  QImage picture;
  attempt([&] { picture = isBitMap_ ? picDest_.image() : picPlotter_->surface().image(); });
  const bool ok = writeBitmapFile(picture, path, error);
  pointer(false);
  return ok;
}

bool frmPlotter::writePlotterData(const QString &path, QString *error) {
  PlotterHpgFile record;
  if (plotter_) {
    record.commands = plotter_->hpgl2Cmds();
    record.comments = plotter_->commentHpgl2();
  }
  const std::optional<QByteArray> bytes = record.encode(error);
  if (!bytes) return false;
  const QString why = files::saveFile(path, *bytes);
  if (why.isEmpty()) return true;
  if (error) *error = why;
  return false;
}

bool frmPlotter::savePlotterData(const QString &FilePath) {
  QString error;
  if (writePlotterData(FilePath, &error)) return true;
  logOnly(QStringLiteral("savePlotterData,  75") + error, error);
  return false;
}

namespace {

// The message for a file over the size a loader takes.
void refuseLargeFile(const QString &path, qint64 limit) {
  ui::msgBox(QStringLiteral("The file \"%1\" cannot be opened: it is larger than %2 MB, the "
                            "largest file of its kind that can be read.")
                 .arg(QFileInfo(path).fileName())
                 .arg(limit >> 20),
             ui::vbCritical, QString::fromLatin1(kProgramTitle));
}

// Reads the whole file into `bytes` (with `spare` zero bytes behind it) in steps that report
// progress. False when it cannot be read whole or the user cancelled.
bool readWhole(QFile &in, QByteArray &bytes, qsizetype spare = 0) {
  constexpr qint64 kStep = qint64(4) << 20;
  const qint64 size = in.size();
  bytes = QByteArray(qsizetype(size) + spare, '\0');
  for (qint64 done = 0; done < size;) {
    const qint64 n = in.read(bytes.data() + done, std::min(kStep, size - done));
    if (n <= 0) return false;
    done += n;
    if (!ui::reportProgress(done, size)) return false;
  }
  return true;
}

}  // namespace

bool frmPlotter::loadFileHpg(const QString &fp) {
  if (!QFileInfo(fp).isFile()) return false;
  QFile in(fp);
  if (in.size() > PlotterHpgFile::kMaxFileBytes) {
    logOnly(
        QStringLiteral("LoadFileHPG"),
        QStringLiteral("%1 is larger than %2 bytes").arg(fp).arg(PlotterHpgFile::kMaxFileBytes));
    refuseLargeFile(fp, PlotterHpgFile::kMaxFileBytes);
    return false;
  }
  if (!in.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes;
  {
    const ui::ProgressPhase reading(0, 100);
    if (!readWhole(in, bytes)) return false;
  }
  in.close();
  std::optional<PlotterHpgFile> record = PlotterHpgFile::decode(bytes);
  bytes = QByteArray();
  if (!record || !plotter_) return false;
  plotter_->setHPGL2cmds(record->commands);
  plotter_->setCommentHPGL2(record->comments);
  QPointer<frmPlotter> self(this);
  eraseRubberBand();
  cancelCrossHair();
  {
    const ui::ProgressPhase drawing(100, 1000);
    plotter_->Refresh();
  }
  if (!self) return false;
  setIsHPGL2Picture(true);
  pointer(false);
  return !ui::progressCancelled();
}

bool frmPlotter::loadFileHgl(const QString &fp) {
  // The whole file: the command list grows with it, as it does for the bytes of an add-in.
  QByteArray buffer;
  bool read = false;
  if (QFileInfo(fp).isFile()) {
    QFile in(fp);
    if (in.size() > kMaxHglFileBytes) {
      logOnly(QStringLiteral("LoadFileHGL"),
              QStringLiteral("%1 is larger than %2 bytes").arg(fp).arg(kMaxHglFileBytes));
      refuseLargeFile(fp, kMaxHglFileBytes);
      return false;
    }
    if (in.open(QIODevice::ReadOnly)) {
      const ui::ProgressPhase reading(0, 50);
      // Two zero bytes end the stream, as they end the bytes of an add-in.
      read = readWhole(in, buffer, 2);
    }
  }
  if (ui::progressCancelled()) return false;
  QPointer<frmPlotter> self(this);
  // The emulator holds the only copy of the bytes: cutting writes into them.
  setHPGL2BinaryData(buffer);
  buffer = QByteArray();
  {
    const ui::ProgressPhase plotting(50, 1000);
    Plot();
  }
  if (!self) return false;
  setIsHPGL2Picture(true);
  pointer(false);
  return read && !ui::progressCancelled();
}

bool frmPlotter::loadFileTxt(const QString &fp) {
  QString content;
  bool read = false;
  if (QFileInfo(fp).isFile()) {
    QFile in(fp);
    if (in.size() > kMaxCommandFileBytes) {
      logOnly(QStringLiteral("LoadFileTXT"),
              QStringLiteral("%1 is larger than %2 bytes").arg(fp).arg(kMaxCommandFileBytes));
      refuseLargeFile(fp, kMaxCommandFileBytes);
    }
    if (in.size() > kMaxCommandFileBytes || !in.open(QIODevice::ReadOnly)) {
      pointer(false);
      return false;
    }
    content = rt::fromAnsi(in.readAll());
    read = true;
  }
  // One command a line; a file that ends with CR LF gives an empty last element.
  const QStringList lines =
      content.isEmpty() ? QStringList() : content.split(QStringLiteral("\r\n"));
  setHPGL2StringCommands(HPGL2CommandArray::fromTexts(lines));
  QPointer<frmPlotter> self(this);
  RefreshPlotter();
  if (!self) return false;
  pointer(false);
  return read;
}

bool frmPlotter::LoadFileBMP(const QString &fp) {
  QImage picture;
  if (fp.isEmpty()) {
    attempt([&] { picture = picDest_.image(); });
    if (picture.isNull()) return false;
  } else {
    if (!QFileInfo(fp).isFile()) return false;
    QString why;
    QFile file(fp);
    if (file.open(QIODevice::ReadOnly) && imaging::isMetafile(file.peek(32))) {
      // Windows metafiles are drawn by libwmf; Qt reads every other kind.
      if (file.size() > kMaxMetafileBytes)
        why = QStringLiteral("The metafile is larger than %1 bytes.").arg(kMaxMetafileBytes);
      else
        picture = imaging::readMetafile(file.readAll(), &why);
    } else {
      file.close();
      QImageReader reader(fp);
      reader.setDecideFormatFromContent(true);
      picture = reader.read();
      if (picture.isNull())
        why = reader.error() == QImageReader::UnsupportedFormatError
                  ? QStringLiteral("Pictures of this kind cannot be shown here.")
                  : reader.errorString();
    }
    if (picture.isNull()) {
      const QString name = QFileInfo(fp).fileName();
      ui::msgBox(
          QStringLiteral("The picture \"") + name + QStringLiteral("\" cannot be shown.\r\n") + why,
          ui::vbCritical, QString::fromLatin1(kProgramTitle));
      return false;
    }
  }
  if (!isBlackOnWhite(picture)) picture = plainBitmap(picture);
  return showBitmap(picture);
}

bool frmPlotter::showBitmap(const QImage &picture) {
  // A black-on-white 1-bit picture (a PCL raster) stays 1-bit: made 32-bit, a page-sized raster
  // would take 170 MB and seconds to convert.
  const bool mono = isBlackOnWhite(picture);
  try {
    if (mono)
      picDest_.adoptPicture(picture);
    else
      setPicDestPicture(picture);
  } catch (const std::exception &) {
    ui::msgBox(QStringLiteral("The picture is too large to be shown."), ui::vbCritical,
               QString::fromLatin1(kProgramTitle));
    return false;
  }

  // Fit into the window: the picture keeps its shape and fills the window in one direction.
  PlotterSurface &s = picPlotter_->surface();
  QSize fitted = s.size();
  const double W = width(), H = height();
  const double r = std::fabs(double(picture.height()) / double(picture.width()));
  if (W > 0 && H > 0 && r > 0) {
    double pw, ph;
    if (1.0 / W > r / H) {
      pw = W;
      ph = W * r;
    } else {
      ph = H;
      pw = H / r;
    }
    fitted = QSize(std::max(1, qRound(pw)), std::max(1, qRound(ph)));
  }
  // Clearing picPlotter takes the rubber band and the marker with it.
  bandShown_ = bandDragging_ = crossShown_ = false;
  attempt([&] {
    if (mono) {
      // The raster's grey levels at the window's size become the surface as they are.
      const QImage grey = scaleMonoPicture(picture, fitted);
      if (grey.isNull())
        s.setPicture(grey);
      else
        s.showPicture(grey);
    } else {
      s.resize(fitted);
      s.setPicture(picture.scaled(s.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    s.repaint();
  });
  setIsBitMap(true);
  pointer(false);
  return true;
}

namespace {
// Why a parse ended early, for the message of a dump that was refused or cut short.
QString pclLimitText(const clsPclToBMP &d) {
  switch (d.errNum()) {
    case 2:
      return QStringLiteral("The data hold no PCL command.");
    case 3:
      return QStringLiteral(
          "The dump uses a compression method other than 0 (unencoded) or 2 "
          "(run-length), which cannot be read.");
    case 4:
      return QStringLiteral("The picture has more than %1 rows.").arg(d.maxHeight());
    case 5:
      return QStringLiteral("A row of the picture is wider than %1 pixels.").arg(d.maxWidth());
    default:
      return {};
  }
}
}  // namespace

bool frmPlotter::PCLtoBMP(const QByteArray &Data) {
  CErrorHandler *eh = host_ ? host_->errorHandler() : nullptr;
  if (eh) eh->addToStack(QStringLiteral("frmPlotter.PCLtoBMP"));
  QPointer<frmPlotter> self(this);
  // One message per dump: the first failure the decoder met (a broken dump fails the same way
  // on every row that follows), or why it stopped early.
  QString message;
  const auto tell = [&message] {
    if (!message.isEmpty()) ui::msgBox(message, ui::vbCritical, QString::fromLatin1(kProgramTitle));
  };
  bool decoded = false;
  try {
    clsPclToBMP decoder;
    decoder.setPclData(Data);
    decoder.setErrorReporter([&message](const QString &m) {
      if (message.isEmpty()) message = m;
    });
    decoder.setPendingEvents([] { ui::doEvents(); });
    decoder.setCancelCheck(closedCheck());
    decoder.pclToRaster();
    if (message.isEmpty()) {
      const QString limit = pclLimitText(decoder);
      if (!limit.isEmpty()) message = QStringLiteral("PCL to Raster \r\nError: ") + limit;
    }
    // A dump with no row decoded is refused: the document is left as it was.
    if (decoder.rasterWidth() <= 0 || decoder.rasterHeight() <= 0) {
      if (message.isEmpty())
        message = QStringLiteral("PCL to Raster \r\nError: The data hold no raster image.");
      tell();
      return false;
    }
    eraseRubberBand();
    cancelCrossHair();
    isBitMap_ = true;
    // The raster is shown as it is, a 1-bit picture over the decoded bytes; only a raster too
    // wide for a picture is painted into the bitmap layer row by row. What was decoded before a
    // failure is kept.
    const QImage raster = decoder.rasterImage();
    if (!raster.isNull()) {
      decoded = showBitmap(raster);
      tell();
      return decoded;
    }
    decoder.setPictureBox(&picDest_);
    picDest_.setBackColor(0xFFFFFF);
    decoder.setIsPBoxScaled(false);
    decoder.fillPictureBox();
    decoded = true;
  } catch (const std::exception &e) {
    if (self) logOnly(QStringLiteral("frmPlotter.PCLtoBMP call"), QString::fromUtf8(e.what()));
  }
  if (!self) return false;  // closed while the raster was painted
  LoadFileBMP(QString());
  tell();
  return decoded;
}

// ===== mouse ====================================================================================

void frmPlotter::picPlotterMouseDown(Qt::MouseButton button, double x, double y,
                                     const QPoint &globalPos) {
  frmOptionsPlotter *o = options();
  const bool optionsShown = o && o->isVisible();
  if (button == Qt::LeftButton) {
    if (optionsShown) {
      attempt([&] { o->txtCommentsX()->setText(rt::str(std::floor(x))); });
      attempt([&] { o->txtCommentsY()->setText(rt::str(std::floor(y))); });
      drawCrossHair(x, y);
      o->show();
      o->raise();
      o->activateWindow();
      o->TxtComments()->setFocus();
    } else {
      startRubberBand(x, y);
    }
  }
  if (button == Qt::RightButton) {
    popupX_ = x;
    popupY_ = y;
    setFocus();
    if (optionsShown) {
      o->show();
      o->raise();
      o->activateWindow();
      return;
    }
    PlotPopupState state;
    state.comments = !isBitMap_;
    state.zoom = bandShown_;
    // Without an installed printer the pages go to a PDF file, as File > Print does.
    state.print = true;
    if (host_) host_->showPlotPopup(globalPos, state);
  }
}

void frmPlotter::picPlotterMouseMove(double x, double y) {
  if (!bandDragging_) return;
  drawBandOutline();
  bandX2_ = float(x);
  bandY2_ = float(y);
  drawBandOutline();
}

void frmPlotter::picPlotterMouseUp(double x, double y) {
  if (!bandDragging_) return;
  // The outline follows the mouse to the release point.
  drawBandOutline();
  bandDragging_ = false;
  bandX2_ = float(x);
  bandY2_ = float(y);
  drawBandOutline();
  bandShown_ = true;
  if (std::fabs(bandX2_ - bandX1_) < 10 && std::fabs(bandY2_ - bandY1_) < 10) eraseRubberBand();
}

void frmPlotter::startRubberBand(double x, double y) {
  if (bandShown_) {
    eraseRubberBand();
    return;
  }
  bandDragging_ = true;
  bandX1_ = bandX2_ = float(x);
  bandY1_ = bandY2_ = float(y);
  drawBandOutline();
}

void frmPlotter::eraseRubberBand() {
  if (!bandShown_ && !bandDragging_) return;
  attempt([&] { drawBandOutline(); });
  bandShown_ = false;
  bandDragging_ = false;
  attempt([&] { picPlotter_->surface().setDrawMode(CopyPen); });
}

// Draws a mark (rubber band or comment cross) in XOR with a thin solid grey pen: drawing it twice
// leaves the picture as it was. Pen, colour and current point of the surface are kept for the
// emulator.
void frmPlotter::drawMark(const std::function<void(PlotSurface &)> &lines) {
  PlotterSurface &s = picPlotter_->surface();
  const int style = s.drawStyle(), width = s.drawWidth(), mode = s.drawMode();
  const OleColor fore = s.foreColor();
  const QPointF at = s.currentPoint();
  attempt([&] {
    s.setForeColor(kMarkColor);
    s.setDrawMode(XorPen);
    s.setDrawStyle(Solid);
    s.setDrawWidth(1);
    lines(s);
  });
  attempt([&] {
    s.setDrawStyle(style);
    s.setDrawWidth(width);
    s.setDrawMode(mode);
    s.setForeColor(fore);
    s.moveTo(at.x(), at.y());
  });
  s.repaint();
}

void frmPlotter::drawBandOutline() {
  drawMark([this](PlotSurface &s) {
    s.moveTo(bandX1_, bandY1_);
    s.lineTo(bandX2_, bandY1_);
    s.lineTo(bandX2_, bandY2_);
    s.lineTo(bandX1_, bandY2_);
    s.lineTo(bandX1_, bandY1_);
  });
}

// The comment marker: four arms from the centre, an X.
void frmPlotter::drawCrossLines() {
  const double x = crossX_, y = crossY_, d = crossSize_;
  drawMark([&](PlotSurface &s) {
    for (const QPointF &end : {QPointF(x + d, y + d), QPointF(x - d, y - d), QPointF(x - d, y + d),
                               QPointF(x + d, y - d)}) {
      s.moveTo(x, y);
      s.lineTo(end.x(), end.y());
    }
  });
}

void frmPlotter::drawCrossHair(double x, double y) {
  attempt([&] { crossSize_ = float(0.01 * picPlotter_->surface().scaleHeight()); });
  attempt([&] { cancelCrossHair(); });
  crossX_ = x;
  crossY_ = y;
  drawCrossLines();
  crossShown_ = true;
}

void frmPlotter::cancelCrossHair() {
  if (!crossShown_) return;
  drawCrossLines();
  crossShown_ = false;
}

// ===== clipboard and undo =======================================================================

void frmPlotter::copyPicture(bool ZoomIn) {
  pointer(true);
  // A failing step puts the default pointer back and the work goes on with the next one.
  auto step = [&](auto &&f) {
    try {
      f();
    } catch (const std::exception &) {
      logFailure();
      pointer(false);
    }
  };
  QClipboard *clipboard = QGuiApplication::clipboard();
  PlotterSurface &s = picPlotter_->surface();
  if (bandShown_) {
    QImage previous;
    step([&] {
      picDest_.commitPicture();
      previous = picDest_.picture();
    });
    const QPointF a = s.toDevice(bandX1_, bandY1_), b = s.toDevice(bandX2_, bandY2_);
    step([&] {
      eraseRubberBand();
      s.commitPicture();
    });
    // The region between the corners, widened by one pen width, at its size on the screen.
    step([&] {
      const int pen = s.drawWidth();
      QRectF r = QRectF(a, b).normalized();
      const QRect region = QRect(qRound(r.left()), qRound(r.top()), qRound(r.width()) + pen,
                                 qRound(r.height()) + pen)
                               .intersected(QRect(QPoint(0, 0), s.size()));
      if (region.isEmpty()) throw std::runtime_error("empty region");
      setPicDestPicture(s.picture().copy(region));
    });
    if (ZoomIn) {
      if (isBitMap_) {
        undoPicture_ = previous;
      } else {
        undoPicture_.reset();
        setIsBitMap(true);
      }
      QPointer<frmPlotter> self(this);
      RefreshPlotter();
      if (!self) return;
      dirty_ = true;
    } else {
      step([&] {
        clipboard->clear();
        clipboard->setImage(picDest_.image());
      });
      step([&] { setPicDestPicture(previous); });
    }
  } else {
    step([&] {
      clipboard->clear();
      s.commitPicture();
      clipboard->setImage(s.picture());
    });
  }
  pointer(false);
}

void frmPlotter::pasteToPlotter() {
  if (isBitMap_) {
    attempt([&] { saveUndoPicture(); });
  } else {
    undoPicture_.reset();
    setIsBitMap(true);
  }
  // Clipboard contents are outside input: the layer refuses pictures beyond its size limits.
  attempt([&] {
    const QImage picture = QGuiApplication::clipboard()->image();
    if (picture.isNull()) return;
    setPicDestPicture(plainBitmap(picture));
  });
  QPointer<frmPlotter> self(this);
  RefreshPlotter();
  if (!self) return;
  dirty_ = true;
}

void frmPlotter::saveUndoPicture() {
  picDest_.commitPicture();
  undoPicture_ = picDest_.picture();
}

void frmPlotter::mnuUndo() {
  if (!isBitMap_) return;
  if (undoPicture_) {
    QImage kept;
    attempt([&] {
      picDest_.commitPicture();
      kept = picDest_.picture();
    });
    attempt([&] { setPicDestPicture(*undoPicture_); });
    undoPicture_ = kept;
    RefreshPlotter();
  } else if (isHPGL2Picture_) {
    setIsBitMap(false);
    RefreshPlotter();
  }
}

bool frmPlotter::canUndo() const {
  if (!isBitMap_) return false;
  if (undoPicture_) return !undoPicture_->isNull();
  return isHPGL2Picture_;
}

}  // namespace norvik::plotter
