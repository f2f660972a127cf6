#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace norvik::test {

// Private folder made for this test process; XDG_CONFIG_HOME and XDG_STATE_HOME point below it.
QString testHome();

// A fresh, empty folder below testHome().
QString makeTempDir(const QString &name);

// The bytes of a file; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes a file whole; a test failure when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);

// Whether an outside program can be started (for the checks with independent tools).
bool haveProgram(const QString &name);

// Runs a program with an argument list (no shell); true when it ran and exited with 0. `out`
// receives its standard output, and its error output too when `withErrors` is set.
bool runProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                bool withErrors = false);

}  // namespace norvik::test
