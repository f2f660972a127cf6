#pragma once
// UI services for tests: every modal or external call is answered from a queue the test
// fills beforehand and recorded for asserts; no window waits, no real sleep. The clock is
// fake: sleep() and advance() move it.
#include "platform/ui/ui.h"

#include <QDateTime>

#include <deque>
#include <functional>
#include <vector>

namespace norvik::test {

class ScriptedUi : public ui::UiServices {
 public:
  struct MessageBoxCall {
    QString prompt;
    int32_t style = 0;
    QString title;
    QString helpFile;
    int32_t helpContext = 0;
    int32_t answer = 0;
  };
  struct LaunchCall {
    enum Kind { Help, Document, Program } kind = Document;
    QString target;
    QStringList arguments;
    int32_t context = 0;
  };
  struct ModalCall {
    QString className;
    QString objectName;
    QString windowTitle;
    int result = 0;
  };

  ScriptedUi();

  // --- Scripts (consumed in order) ---
  void answerMessageBox(int32_t answer) { boxAnswers_.push_back(answer); }
  void answerFileDialog(const ui::FileDialogResult &r) { fileResults_.push_back(r); }
  void chooseFile(const QString &path, int32_t filterIndex = 0) {
    fileResults_.push_back({true, path, filterIndex});
  }
  void cancelFileDialog(int32_t filterIndex = 0) {
    fileResults_.push_back({false, {}, filterIndex});
  }
  // The callback gets the shown dialog; it fills it and calls accept(), reject() or done(n).
  // A dialog still open afterwards is rejected.
  void onModal(std::function<void(QDialog &)> fill) { modalScripts_.push_back(std::move(fill)); }
  // The callback sets up the printer (for example setOutputFileName) and returns true to confirm.
  void onPrintDialog(std::function<bool(QPrinter &)> choose) {
    printScripts_.push_back(std::move(choose));
  }
  void setLaunchResult(bool ok) { launchResult_ = ok; }
  // Runs at every doEvents(), as if the user acted while pending events ran.
  void onDoEvents(std::function<void()> hook) { doEventsHook_ = std::move(hook); }

  // --- Fake clock ---
  void advance(uint32_t ms);
  void setTick(uint32_t tick) { tick_ = tick; }
  // Each tickCount() read moves the clock on by `ms` (lets busy loops on the clock end).
  void setTickStep(uint32_t ms) { tickStep_ = ms; }
  void setNow(const QDateTime &t) {
    nowBase_ = t;
    elapsed_ = 0;
  }
  void setTwipsPerPixel(double x, double y) {
    twipsX_ = x;
    twipsY_ = y;
  }

  // --- Records ---
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<ui::FileDialogRequest> fileDialogs;
  std::vector<LaunchCall> launches;
  std::vector<ModalCall> modals;
  std::vector<uint32_t> sleeps;
  int beeps = 0;
  int printDialogs = 0;
  int doEventsCalls = 0;
  // Calls that found no scripted answer (they got the default answer or a cancel).
  QStringList unanswered;

  // --- UiServices ---
  int32_t messageBox(const QString &prompt, int32_t style, const QString &title,
                     const QString &helpFile, int32_t helpContext) override;
  void beep() override { ++beeps; }
  ui::FileDialogResult fileDialog(const ui::FileDialogRequest &request) override;
  bool printDialog(QPrinter &printer, const ui::PrintDialogOptions &options,
                   QWidget *parent) override;
  bool openHelp(const QString &helpFile, int32_t context) override;
  bool openDocument(const QString &path) override;
  bool startProgram(const QString &program, const QStringList &arguments) override;
  int runModal(QDialog &dialog) override;
  void sleep(uint32_t ms) override;
  uint32_t tickCount() override;
  QDateTime now() override;
  void doEvents() override;
  double twipsPerPixelX() override { return twipsX_; }
  double twipsPerPixelY() override { return twipsY_; }

 private:
  std::deque<int32_t> boxAnswers_;
  std::deque<ui::FileDialogResult> fileResults_;
  std::deque<std::function<void(QDialog &)>> modalScripts_;
  std::deque<std::function<bool(QPrinter &)>> printScripts_;
  std::function<void()> doEventsHook_;
  bool launchResult_ = true;
  uint32_t tick_ = 0x00100000;
  uint32_t tickStep_ = 0;
  QDateTime nowBase_;
  int64_t elapsed_ = 0;
  double twipsX_ = 15.0;
  double twipsY_ = 15.0;
};

// A ScriptedUi installed as the services for its lifetime.
class ScopedScriptedUi : public ScriptedUi {
 public:
  ScopedScriptedUi() : previous_(ui::setServices(this)) {}
  ~ScopedScriptedUi() override { ui::setServices(previous_); }
  ScopedScriptedUi(const ScopedScriptedUi &) = delete;
  ScopedScriptedUi &operator=(const ScopedScriptedUi &) = delete;

 private:
  ui::UiServices *previous_;
};

}  // namespace norvik::test
