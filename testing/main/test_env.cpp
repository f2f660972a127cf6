/*
 * Keeps the home folder of the test process and offers file and process helpers to the tests. The
 * home is a plain global, so setTestHome() has to run before makeTempDir() builds a path from it.
 */
#include "testing/main/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace norvik::test {

namespace {
QString g_home;
}

void setTestHome(const QString &home) { g_home = home; }

QString testHome() { return g_home; }

QString makeTempDir(const QString &name) {
  QDir dir(g_home);
  const QString path = dir.filePath(QStringLiteral("tmp-") + name);
  // A second call with the same name empties the folder the first call returned.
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
  // QFile buffers, so a full disk may show up only at the flush.
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

bool haveProgram(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

bool runProgram(const QString &program, const QStringList &args, QByteArray *out, bool withErrors) {
  QProcess p;
  if (withErrors) p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  // A program that reads its input gets end of file instead of waiting out the time limit.
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  if (out) *out = p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace norvik::test
