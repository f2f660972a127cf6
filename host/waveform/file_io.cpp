/*
 * Collects output in memory, hands it in blocks to a temporary file and replaces the target only
 * in commit(); a failed open or write is remembered until then.
 */
#include "host/waveform/file_io.h"

#include "platform/ui/ui.h"

namespace norvik::waveform {

FileWriter::FileWriter(const QString &path, std::size_t blockSize)
    : file_(path), block_(blockSize) {
  // The extra 4096 bytes let small appends overshoot the block size without a reallocation.
  buf_.reserve(block_ + 4096);
}

FileWriter::~FileWriter() = default;

bool FileWriter::open() {
  if (!file_.open()) {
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
  // A failure is final: later blocks are dropped, so callers may keep appending and learn of it
  // from commit().
  if (failed_) {
    buf_.clear();
    return false;
  }
  if (!file_.write(QByteArrayView(buf_.data(), qsizetype(buf_.size())))) failed_ = true;
  buf_.clear();
  // A long save runs on the interface thread: the wait window shown for it stays painted.
  ui::keepPainting();
  return !failed_;
}

Outcome FileWriter::commit() {
  if (!flush() || !file_.commit()) {
    const QString why = file_.errorString();
    file_.cancel();
    return Outcome::failure(why.isEmpty() ? QStringLiteral("write failed") : why);
  }
  return Outcome::success();
}

void FileWriter::cancel() {
  file_.cancel();
  buf_.clear();
}

QString FileWriter::errorString() const { return file_.errorString(); }

QString lowerExtension(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return path.mid(dot + 1).toLower();
}

}  // namespace norvik::waveform
