#include "host/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include <sched.h>
#include <unistd.h>

namespace norvik::host {
namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

QString socketFolder() {
  QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
  return dir;
}

}  // namespace

QString SingleInstance::defaultKey() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QByteArray hash =
      QCryptographicHash::hash(QDir(config).absolutePath().toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return QStringLiteral("norvik-host-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(QString key, QObject *parent) : QObject(parent) {
  if (key.isEmpty()) key = defaultKey();
  name_ = key.contains(QLatin1Char('/')) ? key : QDir(socketFolder()).filePath(key);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::claim() {
  if (server_) return true;
  // The lock keeps two starts at the same moment from both taking the name.
  QLockFile lock(name_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  lock.tryLock(5000);

  QLocalSocket probe;
  probe.connectToServer(name_);
  if (probe.waitForConnected(1000)) {
    probe.disconnectFromServer();
    return false;
  }
  // Nobody answers: a socket file left by a program that ended is stale.
  QLocalServer::removeServer(name_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Without the guard the program still runs.
    delete server_;
    server_ = nullptr;
    return true;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return true;
}

bool SingleInstance::activateRunning(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivate);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  socket.waitForReadyRead(timeoutMs);  // the running instance answers once it took the request
  const bool ok = socket.readAll().startsWith("ok");
  socket.disconnectFromServer();
  return ok;
}

void SingleInstance::onConnection() {
  while (QLocalSocket *client = server_->nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      // Only the one request is understood; anything else is ignored.
      const QByteArray request = client->read(64);
      if (request != kActivate) {
        client->disconnectFromServer();
        return;
      }
      bringForward();
      client->write("ok\n");
      client->flush();
      client->disconnectFromServer();
    });
  }
}

void SingleInstance::bringForward() {
  if (QWidget *w = window_) {
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
  }
  emit activationRequested();
}

std::optional<int> firstAllowedProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return std::nullopt;
}

void pinToFirstProcessor() {
  const std::optional<int> cpu = firstAllowedProcessor();
  if (!cpu) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(*cpu, &one);
  (void)sched_setaffinity(0, sizeof one, &one);  // a failure is ignored
}

}  // namespace norvik::host
