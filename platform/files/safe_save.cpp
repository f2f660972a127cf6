/*
 * Writes new contents to a temporary file and lets it replace the target once the bytes are seen
 * to have arrived. The steps run open(), write() or device(), then commit(). They share two flags:
 * failed_ makes later steps refuse, and done_ marks the temporary file as settled, so the
 * destructor leaves it alone.
 */
#include "platform/files/safe_save.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::files {

SafeSave::SafeSave(const QString &path) : path_(path), file_(path) {}

SafeSave::~SafeSave() {
  if (!done_) cancel();
}

// Keeps the first reason: later failures are often just consequences of it.
bool SafeSave::failWith(const QString &why) {
  if (!failed_) error_ = QStringLiteral("Cannot save %1: %2").arg(path_, why);
  failed_ = true;
  return false;
}

bool SafeSave::open() {
  if (!file_.open(QIODevice::WriteOnly)) return failWith(file_.errorString());
  return true;
}

bool SafeSave::write(QByteArrayView bytes) {
  if (failed_) return false;
  if (!file_.isOpen()) return failWith(QStringLiteral("the file is not open"));
  const char *p = bytes.data();
  qint64 left = bytes.size();
  // A device may take fewer bytes than offered, so the rest is offered again.
  while (left > 0) {
    const qint64 n = file_.write(p, left);
    if (n <= 0) return failWith(file_.errorString());
    p += n;
    left -= n;
  }
  return true;
}

bool SafeSave::commit() {
  if (done_) return !failed_;
  if (!failed_ && !file_.isOpen()) failWith(QStringLiteral("the file is not open"));
  // The flush must come before fstat(), which cannot see bytes still in Qt's buffer. With 100
  // bytes written and 60 on disk, the size check fails.
  if (!failed_ && (!file_.flush() || file_.error() != QFileDevice::NoError))
    failWith(file_.errorString());
  if (!failed_) {
    const int fd = file_.handle();
    struct stat st {};
    if (fd < 0) {
      failWith(QStringLiteral("the temporary file has no handle"));
    } else if (::fstat(fd, &st) != 0) {
      failWith(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (st.st_size < file_.pos()) {
      failWith(QStringLiteral("%1 of %2 bytes reached the disk").arg(st.st_size).arg(file_.pos()));
    }
  }
  if (failed_) {
    cancel();
    return false;
  }
  done_ = true;
  if (!file_.commit()) {
    failed_ = true;
    error_ = QStringLiteral("Cannot save %1: %2").arg(path_, file_.errorString());
    return false;
  }
  return true;
}

bool SafeSave::writerFailed(const QString &writerError) {
  // A writer that fails on the device says no more than "Unknown error"; the device knows.
  failWith(file_.error() != QFileDevice::NoError ? file_.errorString() : writerError);
  cancel();
  return false;
}

void SafeSave::cancel() {
  if (file_.isOpen()) file_.cancelWriting();
  // Closing after cancelWriting() removes the temporary file and leaves the target alone.
  if (file_.isOpen()) file_.commit();
  done_ = true;
}

QString saveFile(const QString &path, QByteArrayView bytes,
                 const std::function<QString(QByteArrayView)> &check) {
  // The check runs before a SafeSave exists, so refused bytes create no temporary file.
  if (check) {
    const QString why = check(bytes);
    if (!why.isEmpty()) return QStringLiteral("Cannot save %1: %2").arg(path, why);
  }
  SafeSave save(path);
  if (save.open() && save.write(bytes) && save.commit()) return {};
  return save.errorString();
}

}  // namespace norvik::files
