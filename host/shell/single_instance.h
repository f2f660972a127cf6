#pragma once
// Start-up guards of the host program: one running instance per user settings store (a later
// start asks the running one to come forward and ends), and the processor affinity.
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QLocalServer;
class QWidget;

namespace norvik::host {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // key: the name of the instance's local socket; empty: one per user settings folder.
  explicit SingleInstance(QString key = {}, QObject *parent = nullptr);
  ~SingleInstance() override;

  // True when no other instance runs: this one then listens for later starts.
  bool claim();
  // Asks the running instance to bring its window forward; true when it took the request.
  bool activateRunning(int timeoutMs = 2000);
  // The window brought forward on a request.
  void setWindow(QWidget *window) { window_ = window; }
  QString serverName() const { return name_; }

  // The default key for the current user's settings folder.
  static QString defaultKey();
  // Where the socket goes: XDG_RUNTIME_DIR, else a folder of the user's own in the temporary
  // folder; either only when it is a real folder owned by the user with mode 0700. Empty when
  // neither is (the program then runs without the guard).
  static QString socketFolder();

 signals:
  void activationRequested();

 private:
  void onConnection();
  void bringForward();

  QString name_;
  QLocalServer *server_ = nullptr;
  QPointer<QWidget> window_;
};

// Pins the process to the first processor it may run on; a failure is ignored. Call before
// any thread starts (threads started later inherit the mask).
void pinToFirstProcessor();
// The first processor in the calling thread's affinity mask, or nullopt when it cannot be read.
std::optional<int> firstAllowedProcessor();

}  // namespace norvik::host
