// Production UI services over Qt widgets.
#include "platform/ui/ui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <QWindow>

#include <time.h>

namespace norvik::ui {

namespace {

QMessageBox::StandardButton buttonOf(int32_t answer) {
  switch (answer) {
    case vbOK:
      return QMessageBox::Ok;
    case vbCancel:
      return QMessageBox::Cancel;
    case vbAbort:
      return QMessageBox::Abort;
    case vbRetry:
      return QMessageBox::Retry;
    case vbIgnore:
      return QMessageBox::Ignore;
    case vbYes:
      return QMessageBox::Yes;
    case vbNo:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

QMessageBox::Icon iconOf(int32_t style) {
  switch (style & kIconMask) {
    case vbCritical:
      return QMessageBox::Critical;
    case vbQuestion:
      return QMessageBox::Question;
    case vbExclamation:
      return QMessageBox::Warning;
    case vbInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QString programTitle() {
  QString t = QGuiApplication::applicationDisplayName();
  return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

// "Text files (*.txt)" + {"*.txt"} -> "Text files (*.txt)"; patterns the desktop does not
// read as meant ("*.*" for every file) become their local form.
QString nameFilterOf(const FileFilter &f) {
  QStringList patterns;
  for (const QString &p : f.patterns)
    patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  QString label = f.description;
  static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  label.remove(trailingGroup);
  if (label.isEmpty()) label = patterns.join(QLatin1Char(' '));
  return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The extension a save dialog gives a typed name without one when this entry is chosen: that of
// its first pattern when the pattern names one ("*.csv" -> "csv"), else empty ("*.*").
QString filterSuffix(const FileFilter &filter) {
  if (filter.patterns.isEmpty()) return {};
  static const QRegularExpression concrete(QStringLiteral("^\\*\\.([^*?.\\[\\]]+)$"));
  const QRegularExpressionMatch m = concrete.match(filter.patterns.constFirst());
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

int32_t QtUiServices::messageBox(const QString &prompt, int32_t style, const QString &title,
                                 const QString &helpFile, int32_t helpContext) {
  QMessageBox box(iconOf(style), title.isEmpty() ? programTitle() : title, prompt,
                  QMessageBox::NoButton, QApplication::activeWindow());
  const QList<int32_t> answers = answersOf(style);
  QHash<QAbstractButton *, int32_t> answerOf;
  for (int32_t a : answers) answerOf.insert(box.addButton(buttonOf(a)), a);
  box.setDefaultButton(buttonOf(defaultAnswerOf(style)));
  QAbstractButton *help = nullptr;
  if (style & vbMsgBoxHelpButton) help = box.addButton(QMessageBox::Help);
  for (;;) {
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (help && clicked == help) {
      // The Help button opens the help file and leaves the question open.
      openHelp(helpFile, helpContext);
      continue;
    }
    if (clicked && answerOf.contains(clicked)) return answerOf.value(clicked);
    // Closed without a button: the Cancel answer where the box has one.
    return answers.contains(vbCancel) ? int32_t(vbCancel) : answers.constLast();
  }
}

void QtUiServices::beep() { QApplication::beep(); }

FileDialogResult QtUiServices::fileDialog(const FileDialogRequest &request) {
  const QList<FileFilter> filters = parseFilter(request.filter);
  QStringList names;
  for (const FileFilter &f : filters) names << nameFilterOf(f);

  QFileDialog dialog(request.owner ? request.owner : QApplication::activeWindow(), request.title);
  const bool save = request.kind == FileDialogKind::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(!save && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                  : QFileDialog::AnyFile);
  if (save && !(request.flags & OFN_OVERWRITEPROMPT))
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!names.isEmpty()) dialog.setNameFilters(names);
  QString ext = request.defaultExt;
  while (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  // A name typed without extension takes that of the file type chosen in the dialog, and the
  // default extension only when that type names none ("All files").
  const auto suffixFor = [&](const QString &nameFilter) {
    const qsizetype i = names.indexOf(nameFilter);
    const QString s = i >= 0 ? filterSuffix(filters.at(i)) : QString();
    return s.isEmpty() ? ext : s;
  };
  if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
  if (!request.initialDir.isEmpty()) dialog.setDirectory(request.initialDir);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  const int index = qBound(1, int(request.filterIndex), int(qMax<qsizetype>(1, names.size())));
  if (!names.isEmpty()) dialog.selectNameFilter(names[index - 1]);
  if (save && !names.isEmpty()) {
    dialog.setDefaultSuffix(suffixFor(names[index - 1]));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&](const QString &chosen) { dialog.setDefaultSuffix(suffixFor(chosen)); });
  }

  FileDialogResult result;
  result.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  const qsizetype chosen = names.indexOf(dialog.selectedNameFilter());
  result.filterIndex = chosen >= 0 ? int32_t(chosen + 1) : request.filterIndex;
  if (result.accepted) result.path = dialog.selectedFiles().constFirst();
  return result;
}

bool QtUiServices::printDialog(QPrinter &printer, const PrintDialogOptions &options,
                               QWidget *parent) {
  QPrintDialog dialog(&printer, parent ? parent : QApplication::activeWindow());
  dialog.setOption(QAbstractPrintDialog::PrintToFile, options.printToFile);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, !options.noSelection);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, !options.setupOnly);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, !options.setupOnly);
  return dialog.exec() == QDialog::Accepted;
}

bool QtUiServices::openHelp(const QString &helpFile, int32_t /*context*/) {
  // A help context has no portable meaning for the desktop's viewer: the file opens at its start.
  if (!isLocalFile(helpFile)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()));
}

bool QtUiServices::openDocument(const QString &path) {
  if (!isLocalFile(path)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool QtUiServices::startProgram(const QString &program, const QStringList &arguments) {
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, arguments);
}

int QtUiServices::runModal(QDialog &dialog) { return dialog.exec(); }

void QtUiServices::sleep(uint32_t ms) { QThread::msleep(ms); }

uint32_t QtUiServices::tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint32_t(ms);  // wraps like the platform's 32-bit millisecond clock
}

QDateTime QtUiServices::now() { return QDateTime::currentDateTime(); }

void QtUiServices::doEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

double QtUiServices::twipsPerPixelX() {
  const QScreen *s = QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
  return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

double QtUiServices::twipsPerPixelY() {
  const QScreen *s = QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
  return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

namespace {

// Where the placer last put a dialog (a dynamic property): a dialog found elsewhere at its next
// showing was placed by its code or moved by the user, and stays there.
constexpr const char *kPlacedAt = "norvikPlacedAt";

// Gives a top-level dialog without owner the active window as its transient parent just before
// it is shown, so that the window manager keeps it above that window, and centres it there
// (unless it was placed otherwise). The Show event comes after QDialog's own placement, whose
// guess of the frame differs between the first showing and later ones.
class OwnerlessDialogPlacer : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Show || event->spontaneous()) return false;
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog || dialog->parentWidget() || !dialog->isWindow()) return false;
    QWindow *window = dialog->windowHandle();
    QWidget *active = QApplication::activeWindow();
    if (!window || !active || active == dialog) return false;
    if (!window->transientParent())
      if (QWindow *owner = active->window()->windowHandle()) window->setTransientParent(owner);
    const QVariant placedAt = dialog->property(kPlacedAt);
    const bool placedElsewhere = placedAt.isValid() ? placedAt.toPoint() != dialog->pos()
                                                    : dialog->testAttribute(Qt::WA_Moved);
    if (placedElsewhere) return false;
    dialog->setProperty(kPlacedAt, centreOver(*dialog, *active));
    return false;
  }
};

}  // namespace

QPoint centreOver(QWidget &window, const QWidget &owner) {
  const QWidget *top = owner.window();
  const QRect ownerFrame = top->frameGeometry();
  const QRect ownerInner = top->geometry();
  // Until the window system has decorated the window, its frame is not known: assume the owner's.
  const bool frameKnown =
      window.testAttribute(Qt::WA_WState_Visible) || window.frameGeometry() != window.geometry();
  const QPoint margin = frameKnown ? window.geometry().topLeft() - window.frameGeometry().topLeft()
                                   : ownerInner.topLeft() - ownerFrame.topLeft();
  const QSize frame = frameKnown ? window.frameGeometry().size()
                                 : window.size() + (ownerFrame.size() - ownerInner.size());
  QPoint at = ownerFrame.center() - QPoint(frame.width() / 2, frame.height() / 2);
  if (const QScreen *screen = top->screen()) {
    const QRect room = screen->availableGeometry();
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - frame.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - frame.height())));
  }
  // move() takes the frame's corner, except on a window that exists but has no frame yet: there
  // it places the inner corner, which then has to leave room for the frame to come.
  window.move(window.testAttribute(Qt::WA_WState_Created) && !frameKnown ? at + margin : at);
  return at;
}

void placeOwnerlessDialogs() {
  static QPointer<OwnerlessDialogPlacer> placer;
  if (placer || !qApp) return;
  placer = new OwnerlessDialogPlacer(qApp);
  qApp->installEventFilter(placer);
}

}  // namespace norvik::ui
