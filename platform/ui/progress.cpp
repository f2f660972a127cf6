#include "platform/ui/progress.h"

#include "platform/ui/ui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace norvik::ui {

namespace {
// Only the interface thread reports into a window; other threads see no scope.
thread_local ProgressScope *g_scope = nullptr;
}  // namespace

ProgressScope::ProgressScope(std::function<bool(int64_t, int64_t)> sink)
    : sink_(std::move(sink)), outer_(g_scope) {
  g_scope = this;
}

ProgressScope::~ProgressScope() { g_scope = outer_; }

bool ProgressScope::report(int64_t done, int64_t total) {
  if (cancelled_) return false;
  if (sink_ && !sink_(done, total)) cancelled_ = true;
  return !cancelled_;
}

bool reportProgress(int64_t done, int64_t total) {
  return g_scope ? g_scope->report(done, total) : true;
}

bool progressCancelled() { return g_scope && g_scope->cancelled_; }

ProgressPhase::ProgressPhase(int fromPerMille, int toPerMille)
    : scope_([outer = g_scope, fromPerMille, toPerMille](int64_t done, int64_t total) {
        if (!outer) return true;
        const double part = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
        const auto whole = int64_t(fromPerMille + part * (toPerMille - fromPerMille));
        return outer->report(whole, 1000);
      }) {
  // A phase that starts after a cancel is cancelled too.
  if (scope_.outer_ && scope_.outer_->cancelled_) scope_.cancel();
}

ProgressWindow::ProgressWindow(QWidget *owner, const QString &fileName)
    : QDialog(owner), scope_([this](int64_t done, int64_t total) { return update(done, total); }) {
  setObjectName(QStringLiteral("frmProgress"));
  // The program's title, as message boxes without a title of their own carry it.
  const QString title = QGuiApplication::applicationDisplayName();
  setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
  lblMessage_ = new QLabel(QStringLiteral("Opening %1").arg(fileName));
  lblMessage_->setObjectName(QStringLiteral("lblMessage"));
  lblMessage_->setTextFormat(Qt::PlainText);
  lblMessage_->setMinimumWidth(320);
  lblMessage_->setWordWrap(true);
  bar_ = new QProgressBar;
  bar_->setObjectName(QStringLiteral("prgProgress"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setFormat(QStringLiteral("%p%"));
  cmdCancel_ = new QPushButton(QStringLiteral("Cancel"));
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel_->setDefault(true);
  connect(cmdCancel_, &QPushButton::clicked, this, [this] { scope_.cancel(); });
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel_);
  auto *top = new QVBoxLayout(this);
  top->addWidget(lblMessage_);
  top->addWidget(bar_);
  top->addLayout(buttons);
  setWindowModality(Qt::WindowModal);
  started_ = lastEvents_ = tickCount();
}

ProgressWindow::~ProgressWindow() {
  if (shown_) QApplication::restoreOverrideCursor();
}

int ProgressWindow::percent() const { return bar_->value(); }

void ProgressWindow::reject() { scope_.cancel(); }

void ProgressWindow::showNow() {
  shown_ = true;
  // The pointer shows that the program works and still takes clicks.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  show();
  raise();
  doEvents();
  lastEvents_ = tickCount();
}

bool ProgressWindow::update(int64_t done, int64_t total) {
  if (total > 0) {
    const int p = int(std::clamp<int64_t>(done * 100 / total, 0, 100));
    if (p != bar_->value()) bar_->setValue(p);
  }
  const uint32_t now = tickCount();
  if (!shown_) {
    if (now - started_ >= kShowAfterMs) showNow();
  } else if (now - lastEvents_ >= kPaintEveryMs) {
    // Window events run here only: the window is modal over the main window, so no command of
    // the main window starts meanwhile; a click on Cancel does.
    doEvents();
    lastEvents_ = tickCount();
  }
  return !scope_.cancelled();
}

}  // namespace norvik::ui
