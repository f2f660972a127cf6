/*
 * Plays the user's part in tests. Each dialog call takes the front entry of its own queue; with an
 * empty queue it falls back to a default or a cancel and notes the call in `unanswered`. Launch
 * calls have no queue: they are logged and share one preset result. advance() moves the tick count
 * and the elapsed time together, so sleep() returns at once and now() still follows.
 */
#include "testing/ui/scripted_ui.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPrinter>

namespace norvik::test {

ScriptedUi::ScriptedUi() : nowBase_(QDate(2024, 3, 5), QTime(14, 7, 9)) {}

int32_t ScriptedUi::messageBox(const QString &prompt, int32_t style, const QString &title,
                               const QString &helpFile, int32_t helpContext) {
  int32_t answer;
  if (!boxAnswers_.empty()) {
    answer = boxAnswers_.front();
    boxAnswers_.pop_front();
  } else {
    answer = ui::defaultAnswerOf(style);
    unanswered << QStringLiteral("messageBox: ") + prompt;
  }
  messageBoxes.push_back({prompt, style, title, helpFile, helpContext, answer});
  return answer;
}

ui::FileDialogResult ScriptedUi::fileDialog(const ui::FileDialogRequest &request) {
  fileDialogs.push_back(request);
  ui::FileDialogResult r;
  if (!fileResults_.empty()) {
    r = fileResults_.front();
    fileResults_.pop_front();
  } else {
    unanswered << QStringLiteral("fileDialog");
  }
  // An index of 0 means the script chose no filter, so the request's own is reported, also on a
  // cancel.
  if (r.filterIndex <= 0) r.filterIndex = request.filterIndex;
  if (!r.accepted) r.path.clear();
  return r;
}

bool ScriptedUi::printDialog(QPrinter &printer, const ui::PrintDialogOptions &, QWidget *) {
  ++printDialogs;
  if (printScripts_.empty()) {
    unanswered << QStringLiteral("printDialog");
    return false;
  }
  // Taken off the queue before it runs, so the callback may itself queue or use up further
  // scripts.
  auto choose = std::move(printScripts_.front());
  printScripts_.pop_front();
  return choose(printer);
}

bool ScriptedUi::openHelp(const QString &helpFile, int32_t context) {
  launches.push_back({LaunchCall::Help, helpFile, {}, context});
  return launchResult_;
}

bool ScriptedUi::openDocument(const QString &path) {
  launches.push_back({LaunchCall::Document, path, {}, 0});
  return launchResult_ && ui::isLocalFile(path);
}

bool ScriptedUi::startProgram(const QString &program, const QStringList &arguments) {
  launches.push_back({LaunchCall::Program, program, arguments, 0});
  return launchResult_ && !program.isEmpty();
}

int ScriptedUi::runModal(QDialog &dialog) {
  // show() does not reset the result as exec() does, so a dialog shown again would keep its last
  // one.
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  if (!modalScripts_.empty()) {
    auto fill = std::move(modalScripts_.front());
    modalScripts_.pop_front();
    fill(dialog);
  } else {
    unanswered << QStringLiteral("runModal: ") +
                      QString::fromLatin1(dialog.metaObject()->className());
  }
  if (dialog.isVisible()) dialog.reject();
  modals.push_back({QString::fromLatin1(dialog.metaObject()->className()), dialog.objectName(),
                    dialog.windowTitle(), dialog.result()});
  return dialog.result();
}

void ScriptedUi::advance(uint32_t ms) {
  tick_ += ms;  // wraps modulo 2^32 like the real clock
  // Kept in 64 bits, so now() does not jump back when the tick wraps.
  elapsed_ += ms;
}

void ScriptedUi::sleep(uint32_t ms) {
  sleeps.push_back(ms);
  advance(ms);
}

uint32_t ScriptedUi::tickCount() {
  // Read before the step: from tick 100 with a step of 10, calls return 100, 110, 120.
  const uint32_t t = tick_;
  if (tickStep_) advance(tickStep_);
  return t;
}

QDateTime ScriptedUi::now() { return nowBase_.addMSecs(elapsed_); }

void ScriptedUi::doEvents() {
  ++doEventsCalls;
  QCoreApplication::processEvents();
  if (doEventsHook_) doEventsHook_();
}

}  // namespace norvik::test
