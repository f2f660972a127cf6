// regsvr [/u] [/s] MODULE: registers a component module (DllRegisterServer) or, with /u,
// unregisters it (DllUnregisterServer). /s leaves out the report of success; a failure is
// always reported on standard error. Exit codes: 0 done, 1 wrong command line, 3 the module
// cannot be loaded, 4 it lacks the entry point, 5 the entry point failed.
#include "platform/automation/error.h"
#include "platform/components/log.h"
#include "platform/components/components.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace norvik;

namespace {

void print(FILE *to, const QString &text) {
  std::fputs(text.toLocal8Bit().constData(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

int usage(const QString &problem) {
  if (!problem.isEmpty()) print(stderr, QStringLiteral("regsvr: ") + problem);
  print(stderr, QStringLiteral("Usage: regsvr [/u] [/s] MODULE\n"
                               "  /u  unregister the module (DllUnregisterServer)\n"
                               "  /s  silent: report failures only"));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool unregister = false;
  bool silent = false;
  bool optionsDone = false;
  QString module;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    // Options are two characters; anything longer that starts with '/' is an absolute path.
    const bool option = !optionsDone && arg.size() == 2 && (arg[0] == u'/' || arg[0] == u'-');
    if (!optionsDone && arg == QStringLiteral("--")) {
      optionsDone = true;
    } else if (option && arg[1].toLower() == u'u') {
      unregister = true;
    } else if (option && arg[1].toLower() == u's') {
      silent = true;
    } else if (option) {
      return usage(QStringLiteral("unknown option %1").arg(arg));
    } else if (!module.isEmpty()) {
      return usage(QStringLiteral("only one module can be given"));
    } else {
      module = arg;
    }
  }
  if (module.isEmpty()) return usage(QStringLiteral("no module given"));

  const QString path = QFileInfo(module).absoluteFilePath();
  const char *entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const QString entry = QString::fromLatin1(entryName);
  const components::ModuleExports *exports = nullptr;
  try {
    exports = &components::loadModule(path);
  } catch (const ComError &e) {
    print(
        stderr,
        QStringLiteral("regsvr: the module \"%1\" failed to load: %2").arg(path, e.description()));
    return 3;
  }
  auto fn = unregister ? exports->unregisterServer : exports->registerServer;
  if (!fn) {
    print(stderr, QStringLiteral(
                      "regsvr: the module \"%1\" was loaded but the entry point %2 was not found.")
                      .arg(path, entry));
    return 4;
  }
  clearErrorInfo();
  HRESULT hr;
  try {
    hr = fn();
  } catch (...) {
    // An export that lets an exception out has failed.
    norvik::logFailure(lcComponents(), "call the module's export");
    hr = errorToHresult(std::current_exception());
  }
  if (failed(hr)) {
    const auto info = getErrorInfo();
    const QString why = info && info->hr == hr && !info->description.isEmpty() ? info->description
                                                                               : hresultText(hr);
    print(stderr, QStringLiteral(
                      "regsvr: the module \"%1\" was loaded but the call to %2 failed with error "
                      "code 0x%3: %4")
                      .arg(path, entry)
                      .arg(uint32_t(hr), 8, 16, QLatin1Char('0'))
                      .arg(why));
    return 5;
  }
  if (!silent) print(stdout, QStringLiteral("%1 in %2 succeeded.").arg(entry, path));
  return 0;
}
