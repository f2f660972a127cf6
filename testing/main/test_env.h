#pragma once
#include <QByteArray>
#include <QString>

namespace norvik::testing {

// Private folder made for this test process; XDG_CONFIG_HOME and XDG_STATE_HOME point below it.
QString testHome();

// A fresh, empty folder below testHome().
QString makeTempDir(const QString &name);

// The bytes of a file; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes a file whole; a test failure when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);

}  // namespace norvik::testing
