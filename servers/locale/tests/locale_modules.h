#pragma once
// Paths of the localization modules in the build tree, and registration through bin/regsvr in
// its own process (argument list, this test's private registry).
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace norvik::test {

inline QString qvrLocaleModule() { return QStringLiteral(QVRLOCALE_MODULE); }
inline QString languageModule(const QString &lang) {  // "JP", "TW", "CN"
  return QStringLiteral(NORVIK_BINARY_DIR "/lib/norvik/QvrDiscoveryRes") + lang +
         QStringLiteral(".so");
}

// Runs regsvr /s (with /u to unregister) on the module; true when it succeeded.
inline bool regsvr(const QString &module, bool unregister = false) {
  QStringList args{QStringLiteral("/s")};
  if (unregister) args.prepend(QStringLiteral("/u"));
  args.append(module);
  QProcess p;
  p.start(QStringLiteral(NORVIK_BINARY_DIR "/bin/regsvr"), args);
  if (!p.waitForFinished(60000)) {
    ADD_FAILURE() << "regsvr did not finish: " << p.errorString().toStdString();
    p.kill();
    p.waitForFinished();
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "regsvr " << args.join(u' ').toStdString()
                  << " failed: " << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
    return false;
  }
  return true;
}

// Registers the resource manager and the language modules given ("JP", "TW", "CN").
inline bool registerLocale(const QStringList &languages) {
  bool ok = regsvr(qvrLocaleModule());
  for (const QString &lang : languages) ok = regsvr(languageModule(lang)) && ok;
  return ok;
}

}  // namespace norvik::test
