#pragma once
// Outcome of a file operation and the two byte-level helpers every waveform file uses: a buffered
// writer that saves through a temporary file and a rename, and a bounded little-endian reader.
#include "platform/files/safe_save.h"

#include <QFile>
#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace norvik::waveform {

// What a writer reports back: success, or why it failed.
struct Outcome {
  bool ok = true;
  QString error;
  static Outcome success() { return {}; }
  static Outcome failure(QString why) { return {false, std::move(why)}; }
  explicit operator bool() const { return ok; }
};

// Writes a file through a temporary file that replaces the target only when everything was written.
// Bytes collect in one reused buffer that is flushed in large blocks.
class FileWriter {
 public:
  explicit FileWriter(const QString &path, std::size_t blockSize = 1 << 20);
  ~FileWriter();
  FileWriter(const FileWriter &) = delete;
  FileWriter &operator=(const FileWriter &) = delete;

  bool open();
  // The buffer to append to; call flushIfFull() now and then.
  std::string &buffer() { return buf_; }
  void flushIfFull() {
    if (buf_.size() >= block_) flush();
  }
  void append(std::string_view s) {
    buf_.append(s);
    flushIfFull();
  }
  void appendRaw(const void *p, std::size_t n);
  template <class T>
  void appendLE(T v) {
    static_assert(std::endian::native == std::endian::little, "little-endian hosts only");
    appendRaw(&v, sizeof v);
  }
  // Writes what is left and renames the temporary file over the target.
  Outcome commit();
  // Drops the temporary file; the target stays as it was.
  void cancel();
  QString errorString() const;

 private:
  bool flush();
  files::SafeSave file_;
  std::string buf_;
  std::size_t block_;
  bool failed_ = false;
};

// Bounded reads of little-endian values from a byte range; every read checks what is there.
class ByteReader {
 public:
  ByteReader(const char *data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  bool has(std::size_t offset, std::size_t n) const {
    return offset <= size_ && n <= size_ - offset;
  }
  template <class T>
  std::optional<T> read(std::size_t offset) const {
    if (!has(offset, sizeof(T))) return std::nullopt;
    T v;
    std::memcpy(&v, data_ + offset, sizeof v);
    return v;
  }
  const char *at(std::size_t offset) const { return data_ + offset; }

 private:
  const char *data_;
  std::size_t size_;
};

// Extension of a path: the text after its last ".", lower case; empty when there is none.
QString lowerExtension(const QString &path);

}  // namespace norvik::waveform
