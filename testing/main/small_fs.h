#pragma once
// A small file system of the test's own (a tmpfs mounted on a private folder), to try saves onto
// a full disk and a read-only one. Mounting needs root; elsewhere the fixture is unavailable and
// says why, and the test skips with that message.
#include <QString>

namespace norvik::test {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(long long bytes = 1 << 20);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem &) = delete;
  SmallFileSystem &operator=(const SmallFileSystem &) = delete;

  bool available() const { return whyNot_.isEmpty(); }
  const QString &whyNot() const { return whyNot_; }
  const QString &path() const { return path_; }

  // Takes every free byte but `leave` (whole pages; a filler file); free() gives them back.
  // Leaving a page lets a lock file be made before a save meets the full disk.
  void fill(long long leave = 0);
  void free();
  // Remounts read-only (root writes into any folder, so a folder's mode is not enough), or back.
  void setReadOnly(bool readOnly);

 private:
  QString path_;
  QString whyNot_;
  bool mounted_ = false;
};

}  // namespace norvik::test
