#pragma once
// Progress of long work on the interface thread (opening a large file) and the user's way out.
//
// Readers call reportProgress() now and then with how far they got; it answers false once the
// user asked to stop, and the reader then stops, keeping nothing of what it made. The command
// that starts the work installs a ProgressScope (usually through a ProgressWindow); without
// one, reports cost a test and always answer true. A step of several (reading, then cutting,
// then drawing) installs a ProgressPhase that maps its own reports into its part of the whole.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace norvik::ui {

// Reports that `done` of `total` units are done. False: the user cancelled; stop.
bool reportProgress(int64_t done, int64_t total);
// True once the work under the innermost scope was cancelled.
bool progressCancelled();

// Receives the reports while it lives; scopes nest, the innermost receives. The sink answers
// false to stop the work; from then on every report answers false.
class ProgressScope {
 public:
  explicit ProgressScope(std::function<bool(int64_t done, int64_t total)> sink);
  ~ProgressScope();
  ProgressScope(const ProgressScope &) = delete;
  ProgressScope &operator=(const ProgressScope &) = delete;

  bool report(int64_t done, int64_t total);
  bool cancelled() const { return cancelled_; }
  void cancel() { cancelled_ = true; }

 private:
  friend bool reportProgress(int64_t, int64_t);
  friend bool progressCancelled();
  friend class ProgressPhase;
  std::function<bool(int64_t, int64_t)> sink_;
  ProgressScope *outer_;
  bool cancelled_ = false;
};

// One step of the work: its reports fill the part from `from` to `to` (per mille of the whole)
// of the scope around it. Nothing happens where no scope is installed.
class ProgressPhase {
 public:
  ProgressPhase(int fromPerMille, int toPerMille);
  ~ProgressPhase() = default;
  ProgressPhase(const ProgressPhase &) = delete;
  ProgressPhase &operator=(const ProgressPhase &) = delete;

 private:
  ProgressScope scope_;
};

// The window that long work shows: the file's name, the percentage and Cancel. It appears, window
// modal over its owner, once the work has taken kShowAfterMs (by the UI services' clock); from
// then on each report lets pending events run (at most every kPaintEveryMs), so the main window
// keeps painting and the Cancel button answers. Cancel, Escape and the close box stop the work.
// The object name is "frmProgress", the button's "cmdCancel".
class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kShowAfterMs = 500;
  static constexpr uint32_t kPaintEveryMs = 50;

  ProgressWindow(QWidget *owner, const QString &fileName);
  ~ProgressWindow() override;

  // The sink of the scope this window installs.
  bool update(int64_t done, int64_t total);
  bool cancelled() const { return scope_.cancelled(); }
  int percent() const;
  QPushButton *cancelButton() const { return cmdCancel_; }
  QLabel *messageLabel() const { return lblMessage_; }

  // Escape and the close box cancel.
  void reject() override;

 private:
  void showNow();

  QLabel *lblMessage_ = nullptr;
  QProgressBar *bar_ = nullptr;
  QPushButton *cmdCancel_ = nullptr;
  uint32_t started_ = 0;
  uint32_t lastEvents_ = 0;
  bool shown_ = false;
  ProgressScope scope_;
};

}  // namespace norvik::ui
