#include "host/waveform/file_io.h"

namespace norvik::waveform {

FileWriter::FileWriter(const QString &path, std::size_t blockSize)
    : file_(path), block_(blockSize) {
  buf_.reserve(block_ + 4096);
}

FileWriter::~FileWriter() {
  if (file_.isOpen()) file_.cancelWriting();
}

bool FileWriter::open() {
  if (!file_.open(QIODevice::WriteOnly)) {
    failed_ = true;
    return false;
  }
  return true;
}

void FileWriter::appendRaw(const void *p, std::size_t n) {
  buf_.append(static_cast<const char *>(p), n);
  flushIfFull();
}

bool FileWriter::flush() {
  if (failed_) {
    buf_.clear();
    return false;
  }
  const char *p = buf_.data();
  qint64 left = static_cast<qint64>(buf_.size());
  while (left > 0) {
    const qint64 n = file_.write(p, left);
    if (n <= 0) {
      failed_ = true;
      break;
    }
    p += n;
    left -= n;
  }
  buf_.clear();
  return !failed_;
}

Outcome FileWriter::commit() {
  if (!file_.isOpen()) return Outcome::failure(file_.errorString());
  if (!flush() || !file_.commit()) {
    const QString why = file_.errorString();
    if (file_.isOpen()) file_.cancelWriting();
    return Outcome::failure(why.isEmpty() ? QStringLiteral("write failed") : why);
  }
  return Outcome::success();
}

void FileWriter::cancel() {
  if (file_.isOpen()) file_.cancelWriting();
  buf_.clear();
}

QString FileWriter::errorString() const { return file_.errorString(); }

QString lowerExtension(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return path.mid(dot + 1).toLower();
}

}  // namespace norvik::waveform
