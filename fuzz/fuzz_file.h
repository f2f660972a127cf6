#pragma once
// The fuzz input as a file, for readers that take a path: one file per target, rewritten for
// every input, in a private temporary folder. The folder is in memory where the system has one
// (/dev/shm): the stores' saves sync each file to disk, which on a disk takes longer than the
// rest of an input.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

inline QString fuzzFolder() {
  static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                  ? QStringLiteral("/dev/shm")
                                  : QDir::tempPath();
  static QTemporaryDir dir(base + QStringLiteral("/norvik-fuzz-XXXXXX"));
  return dir.path();
}

// Writes the bytes to `name` in the fuzz folder and returns its path.
inline QString fuzzFile(const QString &name, const std::uint8_t *data, std::size_t size) {
  const QString path = fuzzFolder() + QLatin1Char('/') + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(reinterpret_cast<const char *>(data), qint64(size));
  return path;
}
