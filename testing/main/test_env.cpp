#include "testing/main/test_env.h"

#include <QDir>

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

}  // namespace norvik::testing
