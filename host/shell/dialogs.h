#pragma once
// The host's small windows: the welcome dialog shown at start-up, the hint dialog that shows
// one row of the string table, the wait window shown during long saves and the about box with
// its hidden support switch.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QMovie;
class QPushButton;

namespace norvik {
class CErrorHandler;
}

namespace norvik::host {

// The welcome dialog. Close stores the "do not show" choice; Cancel stores nothing.
class frmWelcome : public QDialog {
  Q_OBJECT
 public:
  explicit frmWelcome(QWidget *parent = nullptr, CErrorHandler *errors = nullptr);
  // Stores the message id and shows the dialog modally.
  void loadMsg(int32_t id);
  void localize();
  bool cancel() const { return cancel_; }
  QCheckBox *doNotShow() const { return chkDoNotShowWelcome_; }
  // The text of the message label.
  static QString connectionSetupText();

 private:
  void cmdOK_Click();
  void cmdCancel_Click();

  CErrorHandler *errors_;
  QCheckBox *chkDoNotShowWelcome_ = nullptr;
  bool cancel_ = false;
  int32_t messageId_ = 0;
};

// The hint dialog: one row of the string table and a box to tick against showing it again.
class frmFirstMsg : public QDialog {
  Q_OBJECT
 public:
  explicit frmFirstMsg(QWidget *parent = nullptr, CErrorHandler *errors = nullptr);
  // Shows row id modally; returns when the dialog is closed.
  void loadMsg(int32_t id);
  void localize();
  bool cancel() const { return cancel_; }
  int32_t messageId() const { return messageId_; }
  QCheckBox *doNotShow() const { return chkDoNotShowFirstMsg_; }
  QString message() const;

 private:
  void cmdOK_Click();

  CErrorHandler *errors_;
  QLabel *lblFirstMsg_ = nullptr;
  QLabel *lblDialogTitle_ = nullptr;
  QCheckBox *chkDoNotShowFirstMsg_ = nullptr;
  bool cancel_ = false;
  int32_t messageId_ = 0;
};

// The wait window: modeless, with a caption, a message and an animation when its file exists
// beside the program. One per main window (object name "frmWaiting").
class frmWaiting : public QDialog {
  Q_OBJECT
 public:
  explicit frmWaiting(QWidget *parent = nullptr, QString programDir = {});
  // The main window's wait window, created on first use.
  static frmWaiting *of(QWidget *mainWindow, const QString &programDir = {});

  QString formCaption() const { return caption_; }
  void setFormCaption(const QString &caption) { caption_ = caption; }
  void setMessage(const QString &message) { message_ = message; }
  void setAviFileName(const QString &name) { aviFileName_ = name; }
  QString animationPath() const { return aviPath_; }
  bool animating() const;
  // Shows the window and paints it before returning, so that work the caller starts at once
  // on the interface thread runs under a painted window; while that work calls
  // ui::keepPainting(), the window repaints and the animation moves on.
  void showWaiting();
  ~frmWaiting() override;

 protected:
  void closeEvent(QCloseEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void closeAnimation();
  // Waits, for a short while at most, until the window system shows the window.
  void waitUntilExposed();
  void keepPainted();
  void stopPainting();

  QString programDir_;
  QString caption_ = QStringLiteral("Waiting to finsh");
  // The animation ships as an animated GIF, which QMovie plays.
  QString aviFileName_ = QStringLiteral("FileCopy.gif");
  QString aviPath_;
  QString message_;
  QLabel *lblMessage_ = nullptr;
  QLabel *aniWaiting_ = nullptr;
  QMovie *movie_ = nullptr;
  bool painting_ = false;
  std::function<void()> previousPainter_;
  QElapsedTimer frameClock_;
};

// The about box. Its support button, out of sight unless support logging is on, switches the
// error handler's support log (Alt+S reaches it while hidden).
class frmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit frmAbout(CErrorHandler *errors, QWidget *parent = nullptr);
  QPushButton *supportButton() const { return cmdSupport_; }
  // The version text "major.minor.revision".
  static QString versionText();

 private:
  void placeSupportButton();
  void cmdSupport_Click();

  CErrorHandler *errors_;
  QPushButton *cmdSupport_ = nullptr;
};

}  // namespace norvik::host
