/*
 * Builds add-in folders on disk and takes the place of registration and object creation, so that a
 * host can run on scripted add-ins. An add-in here is a dummy file plus a script file and a record
 * file, whose paths FakeAddIn derives from the add-in's own path. add() and registerModule() fill
 * one set of lower-cased names, and create() looks there before it makes a FakeAddIn.
 * environment() hands create() and registerModule() to the host as callbacks.
 */
#include "host/shell/tests/shell_fixture.h"

#include "platform/automation/error.h"

#include <QFileInfo>
#include <QJsonArray>

namespace norvik::test {

AddInFolder::AddInFolder(const QString &root) : root_(root) { QDir().mkpath(addInDir()); }

void AddInFolder::add(const QString &fileName, const QJsonObject &script, bool registered) {
  QFile f(addInDir() + QLatin1Char('/') + fileName);
  f.open(QIODevice::WriteOnly);
  f.write("not loaded in-process");
  f.close();
  setScript(fileName, script);
  if (registered) registered_.insert(fileName.toLower());
}

void AddInFolder::setScript(const QString &fileName, const QJsonObject &script) {
  QFile s(FakeAddIn::scriptPathOf(addInDir() + QLatin1Char('/') + fileName));
  s.open(QIODevice::WriteOnly | QIODevice::Truncate);
  s.write(QJsonDocument(script).toJson());
}

QStringList AddInFolder::calls(const QString &fileName) const {
  QFile f(FakeAddIn::recordPathOf(addInDir() + QLatin1Char('/') + fileName));
  // A missing record file, as after clearCalls(), reads as no calls.
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  // "a\nb\n" splits into three parts, the last one empty.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void AddInFolder::clearCalls(const QString &fileName) const {
  QFile::remove(FakeAddIn::recordPathOf(addInDir() + QLatin1Char('/') + fileName));
}

ComPtr<IDispatch> AddInFolder::create(const QString &progId) {
  // Noted before the lookup, so failed attempts are listed too.
  creations << progId;
  // Cuts by length alone, so progId must end in this suffix: "Foo.INorvik" leads to "Foo.so".
  const QString base = progId.left(progId.size() - int(strlen(".INorvik")));
  const QString fileName = base + QStringLiteral(".so");
  // Find the file in any letter case, as the registry would by its ProgID.
  for (const QString &f : QDir(addInDir()).entryList(QDir::Files)) {
    if (f.compare(fileName, Qt::CaseInsensitive) == 0 && registered_.count(f.toLower()))
      return ComPtr<IDispatch>(makeObject<FakeAddIn>(addInDir() + QLatin1Char('/') + f));
  }
  throw ComError::runtime(429);
}

void AddInFolder::registerModule(const QString &path) {
  registrations << path;
  const QString name = QFileInfo(path).fileName().toLower();
  if (!unregistrable_.count(name)) registered_.insert(name);
}

host::HostEnvironment AddInFolder::environment(host::DocumentFactory *documents) {
  host::HostEnvironment env;
  env.programDir = root_;
  // The callbacks hold this, so the folder must outlive the environment.
  env.createAddIn = [this](const QString &progId) { return create(progId); };
  env.registerModule = [this](const QString &path) { registerModule(path); };
  env.createSerialIO = []() -> ComPtr<IUnknown> { throw ComError::runtime(429); };
  env.documents = documents;
  return env;
}

QJsonObject addInScript(const QString &menuName, const QString &version) {
  QJsonObject s;
  s[QStringLiteral("menuName")] = menuName;
  // A null version leaves the key out, while an empty one is written.
  if (!version.isNull()) s[QStringLiteral("version")] = version;
  return s;
}

QJsonObject withCaptures(QJsonObject script, const QJsonArray &captures) {
  script[QStringLiteral("captures")] = captures;
  return script;
}

}  // namespace norvik::test
