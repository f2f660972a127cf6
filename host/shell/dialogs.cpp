/*
 * Builds the shell's welcome, hint, wait and about windows in code and stores the wish not to see
 * the first two again. Welcome and hint open through loadMsg(), which keeps the message id and
 * runs the dialog modally; their Close button saves the check box before it accepts. The wait
 * window is not modal: showWaiting() paints it and installs a repaint callback that keeps it drawn
 * while the caller's work holds the interface thread, until hiding or destroying it puts the
 * previous callback back. The about window also switches the error handler's logging to file.
 */
#include "host/shell/dialogs.h"
#include "host/shell/log.h"
#include "shared/product.h"

#include "host/shell/localize.h"
#include "host/shell/satellite_mgr.h"
#include "host/shell/settings_keys.h"
#include "host/shell/version.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"
#include "shared/error_handler.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace norvik::host {
namespace {

// Release designators of the instrument I/O library that the welcome text names.
constexpr const char *kIoLibraryRelease = "3.0";
constexpr const char *kIoLibraryUsbRelease = "3.2";

// The style hint makes Qt fall back to another sans serif face where Tahoma is not installed.
QFont tahoma(int pointSize = 9, bool bold = false) {
  QFont f(QStringLiteral("Tahoma"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(pointSize);
  f.setBold(bold);
  return f;
}

// The picture of the welcome and hint dialogs: a small instrument screen with a trace.
QLabel *instrumentPicture(QWidget *parent) {
  QPixmap pm(64, 64);
  // A new pixmap has undefined content, so it is cleared before the antialiased edges blend with
  // what lies below them.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x30, 0x38, 0x48), 2));
  p.setBrush(QColor(0xd8, 0xdc, 0xe4));
  p.drawRoundedRect(2, 8, 60, 46, 5, 5);
  p.setBrush(QColor(0x18, 0x28, 0x20));
  p.drawRect(8, 14, 36, 34);
  p.setPen(QPen(QColor(0x50, 0xf0, 0x70), 2));
  // One wave around y = 31, the middle of the screen rectangle (14 to 48). Both control points of
  // each half lie 17 pixels off that line, and such a curve reaches three quarters of the way: the
  // peak is at 31 - 12.75 = 18.25 and the trough at 43.75, inside the screen.
  QPainterPath trace;
  trace.moveTo(10, 31);
  trace.cubicTo(16, 14, 20, 14, 26, 31);
  trace.cubicTo(32, 48, 36, 48, 42, 31);
  // Without this the path would be filled with the dark screen brush, since filling closes an open
  // path.
  p.setBrush(Qt::NoBrush);
  p.drawPath(trace);
  p.setPen(QPen(QColor(0x30, 0x38, 0x48), 1));
  p.setBrush(QColor(0x90, 0x98, 0xa8));
  // Three knobs centred at y = 20, 31 and 42, right of the screen, which ends at x = 44.
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPoint(53, 20 + i * 11), 3, 3);
  auto *label = new QLabel(parent);
  label->setPixmap(pm);
  label->setAlignment(Qt::AlignTop);
  return label;
}

// Called from catch blocks, so an exception from the handler itself is caught here and must not
// leave localize(). Without a handler nothing is reported.
void logLocalizeFailure(CErrorHandler *errors) {
  if (!errors) return;
  try {
    errors->handleError(QStringLiteral("frmLogMsg.localize"), CErrorHandler::kLogOnly, -1);
  } catch (const std::exception &) {
    logFailure();
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Welcome

QString frmWelcome::connectionSetupText() {
  return QStringLiteral("Connection Setup") + QStringLiteral("\r\n\r\n") +
         QStringLiteral("Quelvar Brevane Norvik requires ") + QStringLiteral("the Quelvar Gantho") +
         QLatin1Char(' ') + QString::fromLatin1(kIoLibraryRelease) +
         QStringLiteral(" for connections to the instruments. Connections ") +
         QStringLiteral(
             "to the instruments via GPIB, LAN, USB and etc needs to be configured first in the ") +
         QStringLiteral("Gantho. For USB connections, Quelvar Gantho version") + QLatin1Char(' ') +
         QString::fromLatin1(kIoLibraryUsbRelease) + QStringLiteral(" of later is required.");
}

frmWelcome::frmWelcome(QWidget *parent, CErrorHandler *errors) : QDialog(parent), errors_(errors) {
  setObjectName(QStringLiteral("frmWelcome"));
  setWindowTitle(QStringLiteral("Welcome"));
  setFont(tahoma());

  auto *heading = new QLabel(QStringLiteral("Welcome to Brevane Norvik"), this);
  heading->setObjectName(QStringLiteral("lblWelcome"));
  heading->setFont(tahoma(14, true));
  auto *message = new QLabel(this);
  message->setObjectName(QStringLiteral("lblMessage"));
  message->setWordWrap(true);
  message->setFont(tahoma());
  message->setMinimumWidth(380);
  message->setText(connectionSetupText());
  auto *banner = new QFrame(this);
  banner->setObjectName(QStringLiteral("Label1"));
  banner->setFrameShape(QFrame::HLine);
  banner->setFrameShadow(QFrame::Sunken);

  chkDoNotShowWelcome_ = new QCheckBox(QStringLiteral("Do not show this dialog again"), this);
  chkDoNotShowWelcome_->setObjectName(QStringLiteral("chkDoNotShowWelcome"));
  auto *ok = new QPushButton(QStringLiteral("Close"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  // Enter goes through cmdOK_Click() and so saves the check box.
  ok->setDefault(true);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  connect(ok, &QPushButton::clicked, this, &frmWelcome::cmdOK_Click);
  connect(cancel, &QPushButton::clicked, this, &frmWelcome::cmdCancel_Click);

  auto *text = new QVBoxLayout;
  text->addWidget(heading);
  text->addWidget(banner);
  text->addWidget(message);
  text->addStretch(1);
  auto *top = new QHBoxLayout;
  top->addWidget(instrumentPicture(this), 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(chkDoNotShowWelcome_);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addLayout(buttons);
}

// The id is only kept here, as the text was fixed by the constructor; frmFirstMsg::loadMsg() loads
// its text by id instead.
void frmWelcome::loadMsg(int32_t id) {
  messageId_ = id;
  ui::services().runModal(*this);
}

void frmWelcome::localize() {
  try {
    if (errors_) errors_->addToStack(QStringLiteral("form frmLogMsg, localize "));
    localizeTexts(this);
  } catch (const std::exception &) {
    logLocalizeFailure(errors_);
  }
}

void frmWelcome::cmdOK_Click() {
  try {
    // Both states are written, so an unticked box overwrites a "True" stored earlier. A failed
    // save is logged and the dialog still closes.
    settings::saveSetting(
        appKey(), settingsSection(), kWelcomeOffValue,
        chkDoNotShowWelcome_->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
  } catch (const std::exception &) {
    logFailure();
  }
  cancel_ = false;
  accept();
}

// Saves nothing: a ticked check box is dropped and the stored setting stays as it was.
void frmWelcome::cmdCancel_Click() {
  cancel_ = true;
  reject();
}

// ---------------------------------------------------------------------------------------------
// Hint

frmFirstMsg::frmFirstMsg(QWidget *parent, CErrorHandler *errors)
    : QDialog(parent), errors_(errors) {
  setObjectName(QStringLiteral("frmFirstMsg"));
  setWindowTitle(QStringLiteral("Welcome"));

  auto *heading = new QLabel(QStringLiteral("Welcome to Brevane Norvik"), this);
  heading->setObjectName(QStringLiteral("lblTitle"));
  heading->setFont(tahoma(14, true));
  lblFirstMsg_ = new QLabel(this);
  lblFirstMsg_->setObjectName(QStringLiteral("lblFirstMsg"));
  lblFirstMsg_->setWordWrap(true);
  lblFirstMsg_->setMinimumSize(380, 90);
  lblFirstMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto *line = new QFrame(this);
  line->setObjectName(QStringLiteral("Line1"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  chkDoNotShowFirstMsg_ = new QCheckBox(QStringLiteral("Do not show this dialog again"), this);
  chkDoNotShowFirstMsg_->setObjectName(QStringLiteral("chkDoNotShowFirstMsg"));
  auto *ok = new QPushButton(QStringLiteral("Close"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &frmFirstMsg::cmdOK_Click);
  // Carries only a title for localize(); out of sight.
  lblDialogTitle_ = new QLabel(QString::fromLatin1(kProgramTitle), this);
  lblDialogTitle_->setObjectName(QStringLiteral("lblDialogTitle"));
  lblDialogTitle_->setProperty(kTagProperty, QStringLiteral("300"));
  lblDialogTitle_->move(-10000, 0);

  auto *text = new QVBoxLayout;
  text->addWidget(heading);
  text->addWidget(line);
  text->addWidget(lblFirstMsg_, 1);
  auto *top = new QHBoxLayout;
  auto *picture = instrumentPicture(this);
  picture->setObjectName(QStringLiteral("Picture1"));
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(chkDoNotShowFirstMsg_);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto *all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addLayout(buttons);
}

QString frmFirstMsg::message() const { return lblFirstMsg_->text(); }

void frmFirstMsg::loadMsg(int32_t id) {
  // Kept for cmdOK_Click(), which derives the name of the setting from it; it has to be set before
  // the modal run starts.
  messageId_ = id;
  try {
    // If the text cannot be loaded, the label keeps what it had, which is nothing on first use,
    // and the dialog opens all the same.
    lblFirstMsg_->setText(LoadResString(id));
  } catch (const std::exception &) {
    logFailure();
  }
  ui::services().runModal(*this);
}

void frmFirstMsg::localize() {
  try {
    if (errors_) errors_->addToStack(QStringLiteral("form frmLogMsg, localize "));
    localizeTexts(this);
    // The title is copied from the hidden label, so this has to follow localizeTexts(), which
    // works on the labels.
    setWindowTitle(lblDialogTitle_->text());
  } catch (const std::exception &) {
    logLocalizeFailure(errors_);
  }
}

void frmFirstMsg::cmdOK_Click() {
  try {
    // The setting's name depends on the message id, so hints can be turned off separately. For the
    // plotter hint, CaptureDispatch reads the value back through rt::parseBool, and a text that
    // does not parse there leaves the hint on.
    settings::saveSetting(
        appKey(), settingsSection(), hintOffValue(messageId_),
        chkDoNotShowFirstMsg_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  } catch (const std::exception &) {
    logFailure();
  }
  cancel_ = false;
  accept();
}

// ---------------------------------------------------------------------------------------------
// Wait window

frmWaiting::frmWaiting(QWidget *parent, QString programDir)
    : QDialog(parent), programDir_(std::move(programDir)) {
  setObjectName(QStringLiteral("frmWaiting"));
  // Not modal, because showWaiting() has to return to the caller, which then does the work being
  // waited for.
  setModal(false);
  // An empty directory means the one the program runs from; showWaiting() looks for the animation
  // file there.
  if (programDir_.isEmpty()) programDir_ = QCoreApplication::applicationDirPath();
  aniWaiting_ = new QLabel(this);
  aniWaiting_->setObjectName(QStringLiteral("AniWaiting"));
  aniWaiting_->setMinimumSize(48, 48);
  aniWaiting_->setAlignment(Qt::AlignCenter);
  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName(QStringLiteral("lblMessage"));
  lblMessage_->setWordWrap(true);
  lblMessage_->setMinimumWidth(240);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(aniWaiting_);
  layout->addWidget(lblMessage_, 1);
}

// One wait window per main window: a direct child with this object name is reused, and programDir
// counts only when the window is first made. The main window owns it, so callers must not delete
// it.
frmWaiting *frmWaiting::of(QWidget *mainWindow, const QString &programDir) {
  if (auto *w = mainWindow->findChild<frmWaiting *>(QStringLiteral("frmWaiting"),
                                                    Qt::FindDirectChildrenOnly))
    return w;
  auto *w = new frmWaiting(mainWindow, programDir);
  w->setWindowFlag(Qt::Dialog);
  return w;
}

// False also while the window is shown without a playable animation file.
bool frmWaiting::animating() const { return movie_ && movie_->state() == QMovie::Running; }

// The label lets go of the movie before it is deleted. Clearing the pointer makes a second call
// harmless, as happens when showWaiting() and closeEvent() both come here.
void frmWaiting::closeAnimation() {
  if (!movie_) return;
  movie_->stop();
  aniWaiting_->setMovie(nullptr);
  delete movie_;
  movie_ = nullptr;
}

void frmWaiting::showWaiting() {
  try {
    setWindowTitle(caption_);
    lblMessage_->setText(message_);
    aniWaiting_->setVisible(true);
    // A second call while the window is up starts afresh: the old movie goes before the path is
    // built and a new one loaded.
    closeAnimation();
    QString dir = programDir_;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    // The separator is added only when missing, so "/opt/app" and "/opt/app/" lead to the same
    // path.
    aviPath_ = dir + aviFileName_;
    if (QFileInfo(aviPath_).isFile()) {
      movie_ = new QMovie(aviPath_, QByteArray(), this);
      if (movie_->isValid()) {
        aniWaiting_->setMovie(movie_);
        movie_->start();
      } else {
        // A file the animation control cannot play: the window stays without animation.
        delete movie_;
        movie_ = nullptr;
      }
    }
    // Has to come before the wait below, since showing the window creates the native handle that
    // waitUntilExposed() asks.
    show();
    raise();
    // The caller's work starts right after this on the interface thread and lets no event run
    // until it is done: the window is painted now, once the window system shows it.
    waitUntilExposed();
    repaint();
    // Installed once only. A second call without this test would save our own callback as the
    // previous one, and stopPainting() would then put back a callback to this window instead of
    // the earlier one.
    if (!painting_) {
      previousPainter_ = ui::setKeepPainting([this] { keepPainted(); });
      painting_ = true;
    }
    // Frame times count from here; keepPainted() compares this clock with the movie's delay for
    // the next frame.
    frameClock_.start();
  } catch (const std::exception &) {
    logFailure();
    // A failure leaves no half-built window behind: the animation goes, and hiding a visible
    // window also removes the repaint callback through hideEvent().
    closeAnimation();
    hide();
  }
}

// Needed besides hideEvent(): once this destructor has run, a hide from the base class no longer
// reaches our override, and the callback would point to a destroyed window.
frmWaiting::~frmWaiting() { stopPainting(); }

void frmWaiting::waitUntilExposed() {
  // No native handle, or a window already exposed, means there is nothing to wait for.
  QWindow *window = windowHandle();
  if (!window || window->isExposed()) return;
  // An X server maps a new window after a round trip through the window manager. User input
  // waits until the work is done; a window system that never shows the window ends the wait.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (window->isExposed()) loop.quit();
  });
  // Exposure is checked every 5 ms and the wait ends after 2 seconds at the latest. The timeout is
  // bound to the loop object, so it is dropped when the loop ends earlier and goes out of scope.
  poll.start(5);
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Only logged: showWaiting() carries on and the caller's work is not held up.
  if (!window->isExposed()) qCWarning(lcHost) << "wait window: not shown by the window system";
}

// The callback given to ui::setKeepPainting(). It advances the movie by at most one frame a call,
// so after a long gap the animation goes on from where it was rather than catching up.
void frmWaiting::keepPainted() {
  if (!isVisible()) return;
  // The animation's own timer does not run during the work: its frames follow the clock here.
  if (movie_ && movie_->nextFrameDelay() >= 0 &&
      frameClock_.elapsed() >= movie_->nextFrameDelay()) {
    movie_->jumpToNextFrame();
    frameClock_.restart();
  }
  // Paints at once; update() would only post an event, which would wait until the work lets the
  // event loop run.
  repaint();
}

// Puts back the callback that was in place before showWaiting(). The flag makes it run once per
// installation, as both hideEvent() and the destructor call it.
void frmWaiting::stopPainting() {
  if (!painting_) return;
  painting_ = false;
  ui::setKeepPainting(std::move(previousPainter_));
  previousPainter_ = nullptr;
}

void frmWaiting::hideEvent(QHideEvent *event) {
  stopPainting();
  QDialog::hideEvent(event);
}

void frmWaiting::closeEvent(QCloseEvent *event) {
  // Only the movie is released here. The base class then hides the dialog, and hideEvent() takes
  // the repaint callback away.
  closeAnimation();
  QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// About

QString frmAbout::versionText() {
  return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

// Takes the error handler before the parent, the reverse of the other dialogs. Without a handler
// the support button stays out of sight and a click on it changes nothing.
frmAbout::frmAbout(CErrorHandler *errors, QWidget *parent) : QDialog(parent), errors_(errors) {
  setObjectName(QStringLiteral("frmAbout"));
  setProperty(kTagProperty, QStringLiteral("1034"));

  auto *picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picIcon"));
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  picture->setAlignment(Qt::AlignTop);
  auto *lblTitle = new QLabel(this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setProperty(kTagProperty, QStringLiteral("300"));
  QFont big = lblTitle->font();
  big.setPointSize(big.pointSize() + 5);
  big.setBold(true);
  lblTitle->setFont(big);
  auto *lblVersion = new QLabel(this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setProperty(kTagProperty, QStringLiteral("301"));
  auto *lblDescription = new QLabel(this);
  lblDescription->setObjectName(QStringLiteral("lblDescription"));
  lblDescription->setProperty(kTagProperty, QStringLiteral("302"));
  lblDescription->setWordWrap(true);
  auto *blank = new QLabel(this);
  blank->setObjectName(QStringLiteral("lblDisclaimer"));
  // Two lines, dark grey and white, as an etched separator.
  auto *line1 = new QFrame(this);
  line1->setObjectName(QStringLiteral("Line1"));
  line1->setFrameShape(QFrame::HLine);
  line1->setStyleSheet(QStringLiteral("color: #808080;"));
  auto *line2 = new QFrame(this);
  line2->setObjectName(QStringLiteral("Line2"));
  line2->setFrameShape(QFrame::HLine);
  line2->setStyleSheet(QStringLiteral("color: #ffffff;"));
  auto *ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  ok->setProperty(kTagProperty, QStringLiteral("1036"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Placed by hand, not by the layout: out of sight while support logging is off.
  cmdSupport_ = new QPushButton(QStringLiteral("&Support On"), this);
  cmdSupport_->setObjectName(QStringLiteral("cmdSupport"));
  // Keeps Enter on the OK button, since buttons in a dialog otherwise become the default when they
  // get the focus.
  cmdSupport_->setAutoDefault(false);
  connect(cmdSupport_, &QPushButton::clicked, this, &frmAbout::cmdSupport_Click);

  auto *text = new QVBoxLayout;
  text->addWidget(lblTitle);
  text->addWidget(lblVersion);
  text->addSpacing(8);
  text->addWidget(lblDescription);
  text->addWidget(blank);
  auto *top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto *bottom = new QHBoxLayout;
  // Reserves the width of the hand-placed support button plus 8 pixels, so the layout does not put
  // OK over it.
  bottom->addSpacing(cmdSupport_->sizeHint().width() + 8);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  auto *all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(line1);
  all->setSpacing(6);
  all->addWidget(line2);
  all->addLayout(bottom);
  setMinimumWidth(420);

  // Loading.
  localizeTexts(this);
  setWindowTitle(QStringLiteral("About Quelvar Norvik"));
  // The row's text already ends with a colon; the version follows after one blank.
  QString versionLabel = lblVersion->text();
  // A text without a colon gets one here: both "Version" and "Version:" become "Version: 1.2.3".
  versionLabel +=
      versionLabel.endsWith(QLatin1Char(':')) ? QStringLiteral(" ") : QStringLiteral(": ");
  lblVersion->setText(versionLabel + versionText());
  lblTitle->setText(QString::fromLatin1(kProgramTitle));
  placeSupportButton();
}

void frmAbout::placeSupportButton() {
  const bool on = errors_ && errors_->saveLogToFile();
  const int y = height() - cmdSupport_->sizeHint().height() - 11;
  const int x = int(ui::twipsToPixelsX(on ? 100 : -9900));
  cmdSupport_->resize(cmdSupport_->sizeHint());
  cmdSupport_->move(x, y);
}

void frmAbout::cmdSupport_Click() {
  if (errors_) errors_->saveLogToFile(!errors_->saveLogToFile());
  // Placed again after each click, because the position follows the logging state that was just
  // switched.
  placeSupportButton();
}

}  // namespace norvik::host
