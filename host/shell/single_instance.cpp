#include "host/shell/single_instance.h"
#include "host/shell/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::host {
namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

// A folder only this user can enter: a real folder (no link), owned by the user, closed to
// everyone else. Another user's socket in a shared folder could otherwise stand in for ours.
bool ownFolder(const QString &dir, QString *why) {
  struct stat st {};
  if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = QStringLiteral("not a folder");
    return false;
  }
  if (st.st_uid != ::getuid()) {
    *why = QStringLiteral("owned by user %1").arg(st.st_uid);
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *why = QStringLiteral("open to others (mode %1)").arg(st.st_mode & 0777, 3, 8, QChar(u'0'));
    return false;
  }
  return true;
}

}  // namespace

QString SingleInstance::socketFolder() {
  QString why;
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty()) {
    if (ownFolder(runtime, &why)) return runtime;
    qCWarning(lcHost).noquote() << "XDG_RUNTIME_DIR" << runtime << "is not used:" << why;
  }
  // A folder of this user's own in the temporary folder.
  const QString dir = QDir::tempPath() + QStringLiteral("/norvik-%1").arg(::getuid());
  if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
    why = QString::fromLocal8Bit(std::strerror(errno));
  else if (ownFolder(dir, &why))
    return dir;
  qCWarning(lcHost).noquote() << "no private folder for the single-instance socket:" << dir << why
                              << "- this start runs without the guard";
  return {};
}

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
  if (key.contains(QLatin1Char('/'))) {
    name_ = key;
    return;
  }
  const QString folder = socketFolder();
  if (!folder.isEmpty()) name_ = QDir(folder).filePath(key);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::claim() {
  if (server_) return true;
  if (name_.isEmpty()) return true;  // no private folder: the program runs unguarded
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
  if (name_.isEmpty()) return false;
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
