/*
 * Mounts a tmpfs of the asked size over a fresh temporary folder and detaches it on destruction.
 * When mounting is impossible the constructor leaves the reason in whyNot_, which is what
 * available() tests, so callers check that before they fill or remount. The filler file that
 * fill() writes stays until free() removes it by name.
 */
#include "testing/main/small_fs.h"

#include "testing/main/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace norvik::test {

SmallFileSystem::SmallFileSystem(long long bytes) {
  path_ = makeTempDir(QStringLiteral("smallfs"));
  if (::geteuid() != 0) {
    whyNot_ = QStringLiteral(
        "mounting a small file system needs root; saves onto a full disk "
        "are not tried here");
    return;
  }
  const QByteArray where = QFile::encodeName(path_);
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
  if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) !=
      0) {
    whyNot_ = QStringLiteral("cannot mount a tmpfs on %1: %2")
                  .arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // The lazy detach works while a file on the mount is still open, where a plain unmount would
  // fail as busy.
  if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

void SmallFileSystem::fill(long long leave) {
  const QByteArray name = QFile::encodeName(path_ + QStringLiteral("/.filler"));
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char chunk[4096];
  std::memset(chunk, 0x5a, sizeof chunk);
  // Write sizes halve from 4096 down to 1, so the last bytes that refuse a larger write are taken
  // too.
  for (size_t n = sizeof chunk; n > 0; n /= 2)
    while (::write(fd, chunk, n) == ssize_t(n)) {}
  const QByteArray probe = QFile::encodeName(path_ + QStringLiteral("/.probe"));
  const int p = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(p, 0);
  EXPECT_EQ(::write(p, chunk, 1), -1) << "the file system still takes bytes";
  ::close(p);
  ::unlink(probe.constData());
  if (leave > 0) {
    // With a filler of 1048576 bytes and `leave` 4096, the file is cut to 1044480.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ASSERT_EQ(::ftruncate(fd, size > leave ? size - leave : 0), 0) << std::strerror(errno);
  }
  ::close(fd);
}

void SmallFileSystem::free() { QFile::remove(path_ + QStringLiteral("/.filler")); }

void SmallFileSystem::setReadOnly(bool readOnly) {
  const QByteArray where = QFile::encodeName(path_);
  // A remount replaces the mount flags, so the ones set at mounting are repeated here or they
  // would be cleared.
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  ASSERT_EQ(::mount("tmpfs", where.constData(), "tmpfs", flags, nullptr), 0)
      << std::strerror(errno);
}

}  // namespace norvik::test
