/*
 * Keeps per-user settings as nested JSON objects in one file: each level holds its child levels
 * under "keys" and its named texts under "values". Reads are served from one process-wide cache,
 * which is loaded again when the file's stat data differ from those of the last load. Writes do
 * not start from the cache: they change a copy freshly read under a lock file, save it, and only
 * then make it the cached store. Both paths take the cache mutex first; the lock file is taken by
 * writers alone.
 */
#include "platform/settings/settings.h"

#include "platform/files/safe_save.h"
#include "platform/settings/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace norvik::settings {

namespace {

using Json = nlohmann::ordered_json;

// A store larger than this is not a settings file of ours; it is left alone and read as empty.
constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024;
// In milliseconds. modify() waits with the cache mutex held, so reads on other threads of the
// process wait along with it.
constexpr int kLockWaitMs = 10000;

const char *const kKeys = "keys";
const char *const kValues = "values";

// What stat() reports about the store, compared to tell whether it changed. Size and times alone
// might match after a quick rewrite; the inode also tells apart a new file renamed over the old
// one.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileStamp &o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileStamp stampOf(const QString &path) {
  FileStamp s;
  struct stat st {};
  // When stat() fails, the stamp keeps exists == false, so a store that appears later compares
  // unequal and gets read.
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
  }
  return s;
}

// Shared by all threads; the other fields are touched only with mutex held. `loaded` is needed
// because the default stamp equals that of a missing file.
struct Cache {
  QMutex mutex;
  QString path;
  FileStamp stamp;
  bool loaded = false;
  Json root = Json::object();
};

Cache &cache() {
  static Cache c;
  return c;
}

QString folderPath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Quelvar");
}

std::string utf8(const QString &s) { return s.toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromStdString(s); }

bool isNode(const Json &j) { return j.is_object(); }

// Reads and parses the store. `ok` is false when the file exists but is not a valid store.
Json readStore(const QString &path, bool *ok) {
  *ok = true;
  QFile f(path);
  // A missing file is an empty store, not a failure: ok stays true, so the first save makes no
  // .bad copy.
  if (!f.exists()) return Json::object();
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxStoreBytes) {
    *ok = false;
    return Json::object();
  }
  const QByteArray bytes = f.readAll();
  // With exceptions turned off, broken text gives a discarded value. Valid JSON that is not an
  // object, such as [1], is refused as well.
  Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (j.is_discarded() || !isNode(j)) {
    *ok = false;
    return Json::object();
  }
  return j;
}

// Brings the cache up to date with the file when the file changed since the last read.
void refresh(Cache &c) {
  const QString path = storePath();
  // Taken before the read: if the file changes in between, the cache keeps the older stamp and the
  // next call reads again. Stamping afterwards could hide that change.
  const FileStamp now = stampOf(path);
  // The path is compared too, because XDG_CONFIG_HOME can change while the process runs.
  if (c.loaded && c.path == path && c.stamp == now) return;
  bool ok = true;
  c.root = readStore(path, &ok);
  c.path = path;
  c.stamp = now;
  c.loaded = true;
}

// Child key of `node` whose name matches `name` without regard to case.
Json *findKey(Json &node, const QString &name) {
  auto keys = node.find(kKeys);
  if (keys == node.end() || !keys->is_object()) return nullptr;
  for (auto it = keys->begin(); it != keys->end(); ++it) {
    // Entries that are not objects are passed over, so a caller can go on descending from the
    // result.
    if (isNode(it.value()) && fromUtf8(it.key()).compare(name, Qt::CaseInsensitive) == 0)
      return &it.value();
  }
  return nullptr;
}

Json &ensureKey(Json &node, const QString &name) {
  if (Json *found = findKey(node, name)) return *found;
  Json &keys = node[kKeys];
  if (!keys.is_object()) keys = Json::object();
  Json &child = keys[utf8(name)];
  // Reached only when findKey() found no object of this name, so this overwrites a new null or a
  // stray non-object, not an existing level.
  child = Json::object();
  return child;
}

// Joins both into one path: "Quelvar\Brevane" with "Settings" gives Quelvar, Brevane, Settings.
// Empty parts are dropped, so a doubled or trailing "\" adds no level.
QStringList segments(const QString &appKey, const QString &section) {
  QStringList parts = appKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (!section.isEmpty()) parts += section.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  return parts;
}

// An empty list gives the root itself, which deleteSetting() needs to remove a top-level key.
Json *findPath(Json &root, const QStringList &parts) {
  Json *node = &root;
  for (const QString &p : parts) {
    node = findKey(*node, p);
    if (!node) return nullptr;
  }
  return node;
}

// Name under which `name` is stored in `object` (matched without regard to case).
std::optional<std::string> findName(const Json &object, const QString &name) {
  if (!object.is_object()) return std::nullopt;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (fromUtf8(it.key()).compare(name, Qt::CaseInsensitive) == 0) return it.key();
  }
  return std::nullopt;
}

// Runs `change` on a fresh copy of the store under the store's lock and writes the result
// atomically when `change` reports a change.
bool modify(const std::function<bool(Json &)> &change) {
  Cache &c = cache();
  QMutexLocker locker(&c.mutex);
  const QString path = storePath();
  if (!QDir().mkpath(folderPath())) return false;

  // The lock is a file of its own because the store file is replaced on each save.
  QLockFile lock(path + QStringLiteral(".lock"));
  lock.setStaleLockTime(30000);
  if (!lock.tryLock(kLockWaitMs)) return false;

  bool ok = true;
  Json root = readStore(path, &ok);
  if (!ok) {
    // Keep an unreadable store aside rather than silently overwriting it.
    const QString aside = path + QStringLiteral(".bad");
    // QFile::copy() does not overwrite, so an earlier .bad has to go first. If the copy fails, the
    // store is not touched.
    QFile::remove(aside);
    if (!QFile::copy(path, aside)) return false;
  }
  if (!change(root)) return false;

  // Invalid UTF-8 is written as a replacement character; the default handler would throw here.
  const std::string text = root.dump(1, '\t', false, Json::error_handler_t::replace);
  // A good store is never replaced by one that would not read back.
  const QString error = files::saveFile(
      path, QByteArrayView(text.data(), qsizetype(text.size())), [](QByteArrayView bytes) {
        const Json back = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        return back.is_object() ? QString() : QStringLiteral("the new settings do not read back");
      });
  if (!error.isEmpty()) {
    qCWarning(lcSettings).noquote() << error;
    return false;
  }

  // Reached only after a successful save, so a failed one leaves the cache as it was. The new
  // stamp spares the next read a reload.
  c.root = std::move(root);
  c.path = path;
  c.stamp = stampOf(path);
  c.loaded = true;
  return true;
}

}  // namespace

QString storePath() { return folderPath() + QStringLiteral("/settings.json"); }

QString getSetting(const QString &appKey, const QString &section, const QString &key,
                   const QString &defaultValue) {
  const QStringList parts = segments(appKey, section);
  if (appKey.isEmpty() || section.isEmpty() || parts.isEmpty()) return defaultValue;
  Cache &c = cache();
  QMutexLocker locker(&c.mutex);
  refresh(c);
  Json *node = findPath(c.root, parts);
  if (!node) return defaultValue;
  auto values = node->find(kValues);
  if (values == node->end()) return defaultValue;
  const auto name = findName(*values, key);
  if (!name) return defaultValue;
  const Json &v = (*values)[*name];
  // A number or other non-string value put there by another program counts as missing.
  if (!v.is_string()) return defaultValue;
  return fromUtf8(v.get<std::string>());
}

bool saveSetting(const QString &appKey, const QString &section, const QString &key,
                 const QString &value) {
  const QStringList parts = segments(appKey, section);
  if (appKey.isEmpty() || section.isEmpty() || key.isEmpty() || parts.isEmpty()) return false;
  return modify([&](Json &root) {
    Json *node = &root;
    for (const QString &p : parts) node = &ensureKey(*node, p);
    Json &values = (*node)[kValues];
    if (!values.is_object()) values = Json::object();
    const auto name = findName(values, key);
    // Reusing the stored spelling replaces the existing entry; writing under the caller's spelling
    // would add a second one differing only in case.
    values[name ? *name : utf8(key)] = utf8(value);
    return true;
  });
}

bool deleteSetting(const QString &appKey, const QString &section, const QString &key) {
  const QStringList parts = segments(appKey, section);
  if (appKey.isEmpty() || parts.isEmpty()) return false;
  // A value name without a section is refused; otherwise the value would be looked up directly
  // under the application key.
  if (!key.isEmpty() && section.isEmpty()) return false;
  return modify([&](Json &root) {
    if (!key.isEmpty()) {
      Json *node = findPath(root, parts);
      if (!node) return false;
      auto values = node->find(kValues);
      if (values == node->end()) return false;
      const auto name = findName(*values, key);
      if (!name) return false;
      values->erase(*name);
      return true;
    }
    // Remove the key (and everything below it) from its parent.
    Json *parent = findPath(root, parts.mid(0, parts.size() - 1));
    if (!parent) return false;
    auto keys = parent->find(kKeys);
    if (keys == parent->end()) return false;
    // erase() needs the exact stored spelling, which findName() returns and findKey() does not.
    const auto name = findName(*keys, parts.last());
    if (!name) return false;
    keys->erase(*name);
    return true;
  });
}

std::vector<std::pair<QString, QString>> getAllSettings(const QString &appKey,
                                                        const QString &section) {
  std::vector<std::pair<QString, QString>> out;
  const QStringList parts = segments(appKey, section);
  if (appKey.isEmpty() || section.isEmpty() || parts.isEmpty()) return out;
  Cache &c = cache();
  QMutexLocker locker(&c.mutex);
  refresh(c);
  Json *node = findPath(c.root, parts);
  if (!node) return out;
  auto values = node->find(kValues);
  if (values == node->end() || !values->is_object()) return out;
  // ordered_json iterates in insertion order, and overwriting a value keeps its place.
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (it.value().is_string())
      out.emplace_back(fromUtf8(it.key()), fromUtf8(it.value().get<std::string>()));
  }
  return out;
}

}  // namespace norvik::settings
