#pragma once
// Every save of the program goes through here: the new contents go to a temporary file beside
// the target, which replaces the target only once they are known to be on disk whole.
//
// QSaveFile alone is not enough: it reports success when the final flush fails (a full disk
// accepts the open and the buffered writes, then refuses the bytes at the flush) and renames
// the short or empty temporary file over the old one. Before the rename this flushes, checks
// the flush and every write, and compares the size of the file on disk with what was written;
// any failure keeps the old file and reports why. (No fsync: the stores save on every change
// under a lock, and a sync per save makes writers wait on each other for seconds on a busy
// disk; a full disk is reported by the flush itself.)
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <functional>

namespace norvik::files {

class SafeSave {
 public:
  explicit SafeSave(const QString &path);
  ~SafeSave();  // cancels when not committed
  SafeSave(const SafeSave &) = delete;
  SafeSave &operator=(const SafeSave &) = delete;

  bool open();
  // The temporary file, for writers that take a device (QImageWriter); write() is the same.
  QIODevice *device() { return &file_; }
  bool write(QByteArrayView bytes);
  // Replaces the target with what was written; false (and the target untouched) on any error.
  bool commit();
  // For a writer handed device() that failed: records why, naming the file's own error (a full
  // disk, say) where there is one and `writerError` otherwise, and cancels. Returns false.
  bool writerFailed(const QString &writerError);
  void cancel();
  // Why the last step failed, with the target's path.
  QString errorString() const { return error_; }
  const QString &path() const { return path_; }

 private:
  bool failWith(const QString &why);
  QString path_;
  QSaveFile file_;
  QString error_;
  bool failed_ = false;
  bool done_ = false;
};

// Saves `bytes` as the file `path`. `check`, when given, must accept the bytes (a store that
// refuses to replace a good file with one it could not read back); it returns an error text,
// empty when the bytes are fine. Returns an error text, empty on success.
QString saveFile(const QString &path, QByteArrayView bytes,
                 const std::function<QString(QByteArrayView)> &check = {});

}  // namespace norvik::files
