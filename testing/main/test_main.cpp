// Shared main of every test program: a private home for settings, registry and logs,
// and an offscreen QApplication so widgets, fonts and the clipboard work headless.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

namespace norvik::test {
// Declared here because test_env.h does not offer it to the tests.
void setTestHome(const QString &home);
}

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);

  // Declared before the QApplication, so the folder is removed only after the application is gone.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/norvik-test-XXXXXX"));
  if (!home.isValid()) return 2;
  const QByteArray config = (home.path() + QStringLiteral("/config")).toLocal8Bit();
  const QByteArray state = (home.path() + QStringLiteral("/state")).toLocal8Bit();
  QDir().mkpath(QString::fromLocal8Bit(config));
  QDir().mkpath(QString::fromLocal8Bit(state));
  const QString runtime = home.path() + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  // The XDG rules ask for a runtime folder that its owner alone can enter.
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", config.constData(), 1);
  setenv("XDG_STATE_HOME", state.constData(), 1);
  // Set before the application and the tests start, so that Qt and child processes see the private
  // folders; QDir::tempPath() follows TMPDIR from here on.
  setenv("TMPDIR", home.path().toLocal8Bit().constData(), 1);
  // A platform chosen in the environment wins over the offscreen one.
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  norvik::test::setTestHome(home.path());

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NorvikTest"));
  return RUN_ALL_TESTS();
}
