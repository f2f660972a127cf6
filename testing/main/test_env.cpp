#include "testing/main/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace norvik::testing {

namespace {
QString g_home;
}

void setTestHome(const QString &home) { g_home = home; }

QString testHome() { return g_home; }

QString makeTempDir(const QString &name) {
  QDir dir(g_home);
  const QString path = dir.filePath(QStringLiteral("tmp-") + name);
  QDir(path).removeRecursively();
  dir.mkpath(path);
  return path;
}

QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

}  // namespace norvik::testing
