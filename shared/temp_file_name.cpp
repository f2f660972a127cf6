/*
 * Reserves a unique temporary name by letting QTemporaryFile create the file, then closes it and
 * leaves it on disk, so the name stays taken until the caller deletes it.
 */
#include "shared/temp_file_name.h"

#include "shared/log.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtDebug>

namespace norvik::modTempFileName {

QString makeTempFileName(const QString &prefix, QString *error) {
  const QString folder = QDir::tempPath();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    if (error) *error = QStringLiteral("No temporary folder");
    return {};
  }
  // The prefix names a file in the temporary folder, never a path elsewhere.
  QString head = prefix.left(3);
  for (QChar &c : head)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0)) c = QLatin1Char('_');
  if (head == QLatin1String(".") || head == QLatin1String("..")) head = QStringLiteral("tmp");

  // QTemporaryFile replaces the six X characters with unique ones; the ".tmp" after them stays.
  QTemporaryFile file(QDir(folder).filePath(head + QStringLiteral("XXXXXX.tmp")));
  // Without this the destructor of the local object would delete the file on return, and the name
  // would be free again.
  file.setAutoRemove(false);
  if (!file.open()) {
    const QString why =
        QStringLiteral("Cannot create a temporary file in %1: %2").arg(folder, file.errorString());
    qCWarning(lcShared).noquote() << why;
    if (error) *error = why;
    return {};
  }
  const QString name = QFileInfo(file.fileName()).absoluteFilePath();
  file.close();
  return name;
}

}  // namespace norvik::modTempFileName
