// The registry file: a cached copy, refreshed when the file changes on disk, and
// read-modify-write transactions under a lock file with an atomic replace.
#include "platform/components/registry_internal.h"

#include "platform/components/log.h"
#include "platform/files/safe_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>
#include <QDebug>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace norvik::components {

namespace {

using json = nlohmann::json;

// The registry is small; a file beyond this is not ours and is not read into memory.
constexpr qint64 kMaxRegistryBytes = 16 * 1024 * 1024;
// Longest category description kept, in UTF-16 units; registerCategory() cuts the rest. Class
// descriptions are stored whole.
constexpr int kMaxDescription = 127;

QString folded(QStringView s) { return s.toString().toCaseFolded(); }

// Tells whether the file is still the one last read. Device and inode are compared as well as time
// and size, because a save puts a new file in place, perhaps of the same size and within the same
// clock tick. Two stamps of a missing file are equal, so "no registry" is cached too.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  off_t size = 0;
  bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path) {
  struct stat st {};
  FileStamp s;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtimeSec = st.st_mtim.tv_sec;
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.size = st.st_size;
  return s;
}

// A missing key and a value of another type both read as an empty string, so one odd field does
// not cost the whole entry.
QString jsonString(const json &obj, const char *key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

std::string utf8(const QString &s) { return s.toStdString(); }

// Why a file cannot be written in `dir` (the lock file, which says no more than that it failed):
// the system's reason for a small file written there, such as a full disk.
QString whyNoFileIn(const QString &dir) {
  QTemporaryFile probe(dir + QStringLiteral("/.probe-XXXXXX"));
  if (!probe.open()) return probe.errorString();
  if (probe.write("1", 1) != 1 || !probe.flush()) return probe.errorString();
  return QStringLiteral("the lock file cannot be made");
}

// Parses the file's text; `damaged` is set when it is not a registry at all.
RegistryData parse(const QByteArray &bytes, bool &damaged) {
  RegistryData data;
  damaged = false;
  // An empty file is an empty registry, not a damaged one, so updateRegistry() puts no copy aside
  // for it.
  if (bytes.trimmed().isEmpty()) return data;
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
  // below.
  const json root = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    damaged = true;
    return data;
  }
  // From here on, an entry or section that does not fit is skipped by itself and does not count as
  // damage.
  if (auto it = root.find("classes"); it != root.end() && it->is_object()) {
    for (const auto &[key, value] : it->items()) {
      const auto clsid = parseClsid(QString::fromStdString(key));
      if (!clsid || !value.is_object()) continue;
      ClassInfo info;
      info.clsid = *clsid;
      info.progId = jsonString(value, "progId");
      info.versionIndependentProgId = jsonString(value, "versionIndependentProgId");
      info.modulePath = jsonString(value, "module");
      info.threadingModel = jsonString(value, "threadingModel");
      info.description = jsonString(value, "description");
      // Keyed by clsidText(), not by the file's own spelling, because lookups use that form. Two
      // keys that differ only in letter case become one class, the later entry winning.
      data.classes.insert_or_assign(clsidText(*clsid), std::move(info));
    }
  }
  if (auto it = root.find("progIds"); it != root.end() && it->is_object()) {
    for (const auto &[key, value] : it->items()) {
      if (!value.is_string() || key.empty()) continue;
      const auto clsid = parseClsid(QString::fromStdString(value.get<std::string>()));
      if (clsid) data.progIds.insert_or_assign(QString::fromStdString(key), clsidText(*clsid));
    }
  }
  if (auto it = root.find("categories"); it != root.end() && it->is_object()) {
    for (const auto &[key, value] : it->items()) {
      const auto catid = parseClsid(QString::fromStdString(key));
      if (!catid || !value.is_object()) continue;
      Category cat;
      cat.description = jsonString(value, "description");
      if (auto members = value.find("classes"); members != value.end() && members->is_array()) {
        for (const auto &m : *members) {
          if (!m.is_string()) continue;
          const auto clsid = parseClsid(QString::fromStdString(m.get<std::string>()));
          // Repeated members are dropped and the first place is kept, so the order of filing
          // survives a read and a write.
          if (clsid &&
              std::find(cat.classes.begin(), cat.classes.end(), *clsid) == cat.classes.end())
            cat.classes.push_back(*clsid);
        }
      }
      data.categories.insert_or_assign(clsidText(*catid), std::move(cat));
    }
  }
  // The case-folded index is not in the file, so it has to be built after every parse.
  data.reindex();
  return data;
}

// The inverse of parse(). Optional fields are left out when empty, which jsonString() reads back
// as empty. progIdIndex is not written because it follows from progIds.
QByteArray serialize(const RegistryData &data) {
  json root = json::object();
  json classes = json::object();
  for (const auto &[key, c] : data.classes) {
    json entry = {{"module", utf8(c.modulePath)}, {"threadingModel", utf8(c.threadingModel)}};
    if (!c.progId.isEmpty()) entry["progId"] = utf8(c.progId);
    if (!c.versionIndependentProgId.isEmpty())
      entry["versionIndependentProgId"] = utf8(c.versionIndependentProgId);
    if (!c.description.isEmpty()) entry["description"] = utf8(c.description);
    classes[utf8(key)] = std::move(entry);
  }
  json progIds = json::object();
  for (const auto &[progId, clsid] : data.progIds) progIds[utf8(progId)] = utf8(clsid);
  json categories = json::object();
  for (const auto &[key, cat] : data.categories) {
    json members = json::array();
    for (const QUuid &c : cat.classes) members.push_back(utf8(clsidText(c)));
    categories[utf8(key)] = {{"description", utf8(cat.description)},
                             {"classes", std::move(members)}};
  }
  root["classes"] = std::move(classes);
  root["progIds"] = std::move(progIds);
  root["categories"] = std::move(categories);
  return QByteArray::fromStdString(root.dump(2)) + '\n';
}

// One copy for the process, guarded by `mutex`. The path is kept with the data because
// registryPath() reads the environment at each call, and a stamp means something only for the path
// it was taken from.
struct Cache {
  std::mutex mutex;
  bool valid = false;
  QString path;
  FileStamp stamp;
  RegistryData data;
};

// Built on first use, so code that runs while the program loads can reach it whatever the order of
// static initialisation.
Cache &cache() {
  static Cache c;
  return c;
}

struct ReadResult {
  FileStamp stamp;
  RegistryData data;
  bool damaged = false;
};

ReadResult readFile(const QString &path) {
  ReadResult r;
  // Stamped before reading: if the file is replaced in between, the older stamp no longer matches
  // and the next refresh() reads again. Stamping afterwards could tie old contents to the new
  // file's stamp.
  r.stamp = stampOf(path);
  if (!r.stamp.exists) return r;
  QFile f(path);
  if (f.size() > kMaxRegistryBytes) {
    qCWarning(lcComponents).noquote() << "registry file too large, ignored:" << path;
    // Counted as damaged, so that updateRegistry() copies the file aside before writing a new one.
    r.damaged = true;
    return r;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    qCWarning(lcComponents).noquote() << "cannot read the registry file" << path << f.errorString();
    return r;
  }
  // What the file holds and a byte more (one that grew meanwhile), never a buffer of the limit.
  r.data = parse(f.read(std::min(f.size(), kMaxRegistryBytes) + 1), r.damaged);
  if (r.damaged)
    qCWarning(lcComponents).noquote()
        << "the registry file is damaged and is read as empty:" << path;
  return r;
}

// Brings the cache up to date; caller holds the mutex.
void refresh(Cache &c, bool force) {
  const QString path = registryPath();
  // The usual read costs one stat() and no parsing. `force` skips the comparison, for a caller
  // that missed and wants to be sure.
  if (!force && c.valid && c.path == path && stampOf(path) == c.stamp) return;
  ReadResult r = readFile(path);
  c.path = path;
  c.stamp = r.stamp;
  c.data = std::move(r.data);
  c.valid = true;
}

}  // namespace

void RegistryData::reindex() {
  progIdIndex.clear();
  // A hand-edited file may hold two spellings of one ProgID. The map is walked in code unit order
  // and insert() replaces, so of "Abc.X" and "abc.X" the second wins ('A' is 65, 'a' is 97).
  for (const auto &[progId, clsid] : progIds) progIdIndex.insert(folded(progId), clsid);
}

// Takes out the class, each ProgID that points to it and its memberships. A category left without
// members stays, with its description.
void RegistryData::removeClass(const QUuid &clsid) {
  const QString key = clsidText(clsid);
  classes.erase(key);
  std::erase_if(progIds, [&](const auto &p) { return p.second == key; });
  for (auto &[catid, cat] : categories) std::erase(cat.classes, clsid);
  reindex();
}

void RegistryData::setProgId(const QString &progId, const QUuid &clsid) {
  // Lets registerClass() pass both ProgIDs without asking whether the class has them.
  if (progId.isEmpty()) return;
  // One entry per ProgID whatever its letter case: the newest spelling wins.
  const QString key = folded(progId);
  // The old entry goes even when it belonged to another class: the name now leads to this one.
  std::erase_if(progIds, [&](const auto &p) { return folded(p.first) == key; });
  progIds.insert_or_assign(progId, clsidText(clsid));
  reindex();
}

// The one spelling used for keys and for CLSID values in RegistryData: braces, dashes, upper case,
// 38 characters. Comparing keys as plain text works only because they all pass through here.
QString clsidText(const QUuid &clsid) { return clsid.toString(QUuid::WithBraces).toUpper(); }

std::optional<QUuid> parseClsid(QStringView text) {
  const QStringView t = text.trimmed();
  // 38 is 32 hex digits, 4 dashes and 2 braces. The strict form is checked here because
  // QUuid::fromString() also takes text without braces.
  if (t.size() != 38 || t.front() != u'{' || t.back() != u'}') return std::nullopt;
  for (qsizetype i = 1; i < 37; ++i) {
    const QChar ch = t[i];
    // Groups of 8, 4, 4, 4 and 12 digits after the brace at 0: the first fills 1 to 8, so the
    // dashes fall at 9, 14, 19 and 24.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? ch != u'-' : !(ch.isDigit() || (ch.toLower() >= u'a' && ch.toLower() <= u'f')))
      return std::nullopt;
  }
  const QUuid id = QUuid::fromString(t);
  // fromString() answers a null id for text it cannot read, for instance digits of another script,
  // which isDigit() lets through. The all-zero id is null as well but valid, so the text decides.
  if (id.isNull() && t.mid(1, 36) != QStringLiteral("00000000-0000-0000-0000-000000000000"))
    return std::nullopt;
  return id;
}

QString registryPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The XDG rules say a relative XDG_CONFIG_HOME is to be ignored; otherwise the registry would
  // move with the current folder.
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Quelvar/registry.json");
}

// `fn` runs with the mutex held, and the mutex is not recursive: calling readRegistry() or
// updateRegistry() from inside it would deadlock. Copy out what is needed, since the reference is
// good only during the call.
void readRegistry(const std::function<void(const RegistryData &)> &fn, bool forceReread) {
  Cache &c = cache();
  std::lock_guard lock(c.mutex);
  refresh(c, forceReread);
  fn(c.data);
}

// The mutex keeps out this process's other threads, the lock file other processes. `fn` must not
// call back into the registry. If anything throws before the save is done, the cache keeps its
// former contents.
void updateRegistry(const std::function<void(RegistryData &)> &fn) {
  Cache &c = cache();
  std::lock_guard lock(c.mutex);
  const QString path = registryPath();
  const QString dir = QFileInfo(path).absolutePath();
  // The folder must exist before the lock, because the lock file is made in it.
  if (!QDir().mkpath(dir))
    throw ComError(REGDB_E_WRITEREGDB,
                   QStringLiteral("Cannot create the folder of the registry file %1").arg(dir));

  QLockFile fileLock(path + QStringLiteral(".lock"));
  // Milliseconds. A lock older than 30 s counts as abandoned, so `fn` and the save must stay well
  // below that. Waiting for another holder ends after 10 s, and this process's other registry
  // calls wait along on the mutex.
  fileLock.setStaleLockTime(30000);
  if (!fileLock.tryLock(10000)) {
    // LockFailedError means that someone else holds the lock. Other errors mean that the lock file
    // could not be made, and whyNoFileIn() finds the reason.
    if (fileLock.error() == QLockFile::LockFailedError)
      throw ComError(REGDB_E_WRITEREGDB,
                     QStringLiteral("The registry file %1 is locked by another program").arg(path));
    throw ComError(
        REGDB_E_WRITEREGDB,
        QStringLiteral("Cannot lock the registry file %1: %2").arg(path, whyNoFileIn(dir)));
  }

  // Read anew under the lock, not taken from the cache, which may predate another process's write
  // and would undo it.
  ReadResult current = readFile(path);
  if (current.damaged) {
    // Keep what cannot be read for the user rather than overwrite it silently.
    const QString aside = path + QStringLiteral(".damaged");
    // QFile::copy() does not overwrite, so an earlier copy has to go first. Only the latest
    // damaged file is kept.
    QFile::remove(aside);
    QFile::copy(path, aside);
    qCWarning(lcComponents).noquote() << "the damaged registry file was kept as" << aside;
  }
  fn(current.data);

  // A good registry is never replaced by one that would not read back.
  const QString error = files::saveFile(path, serialize(current.data), [](QByteArrayView bytes) {
    bool damaged = false;
    parse(bytes.toByteArray(), damaged);
    return bytes.isEmpty() || damaged ? QStringLiteral("the new registry does not read back")
                                      : QString();
  });
  if (!error.isEmpty())
    throw ComError(REGDB_E_WRITEREGDB,
                   QStringLiteral("Cannot write the registry file %1: %2").arg(path, error));
  c.path = path;
  // Taken while the lock file is still held, so the stamp belongs to what was just written and the
  // next read need not parse it.
  c.stamp = stampOf(path);
  c.data = std::move(current.data);
  c.valid = true;
}

// ---- Public registry functions ------------------------------------------------------------------

void registerClass(const ClassInfo &info) {
  if (info.clsid.isNull()) throw ComError(E_INVALIDARG, QStringLiteral("A class needs a CLSID"));
  updateRegistry([&](RegistryData &d) {
    // A class that goes from "A.B.1" to "A.B.2" must not leave "A.B.1" behind, so its names are
    // cleared before the new ones are set.
    const QString key = clsidText(info.clsid);
    // ProgIDs the class held before and no longer has are dropped.
    std::erase_if(d.progIds, [&](const auto &p) { return p.second == key; });
    d.classes.insert_or_assign(key, info);
    d.setProgId(info.progId, info.clsid);
    d.setProgId(info.versionIndependentProgId, info.clsid);
    // setProgId() returns early for an empty name without reindexing. With both names empty, this
    // call alone clears the dropped ones from the index.
    d.reindex();
  });
}

// Looks first, so that an unknown class costs no lock and no write. A CLSID may survive only in a
// ProgID or a membership, so those count as known too. The update is a separate step because
// readRegistry() must have let go of the mutex.
void unregisterClass(const QUuid &clsid) {
  bool known = false;
  readRegistry([&](const RegistryData &d) {
    const QString key = clsidText(clsid);
    known =
        d.classes.count(key) != 0 || std::any_of(d.progIds.begin(), d.progIds.end(),
                                                 [&](const auto &p) { return p.second == key; });
    for (const auto &[catid, cat] : d.categories)
      known =
          known || std::find(cat.classes.begin(), cat.classes.end(), clsid) != cat.classes.end();
  });
  if (known) updateRegistry([&](RegistryData &d) { d.removeClass(clsid); });
}

std::optional<ClassInfo> classInfo(const QUuid &clsid) {
  std::optional<ClassInfo> out;
  const QString key = clsidText(clsid);
  auto look = [&](const RegistryData &d) {
    if (auto it = d.classes.find(key); it != d.classes.end()) out = it->second;
  };
  readRegistry(look);
  // A miss is checked against the file itself, in case it changed without its stamp showing it.
  // Asking for an unknown class therefore parses the file each time.
  if (!out) readRegistry(look, true);
  return out;
}

void registerCategory(const QUuid &catid, const QString &description) {
  updateRegistry([&](RegistryData &d) {
    // Creates the category or renames an existing one, whose members stay.
    d.categories[clsidText(catid)].description = description.left(kMaxDescription);
  });
}

void addToCategory(const QUuid &clsid, const QUuid &catid) {
  updateRegistry([&](RegistryData &d) {
    // A category not seen before is created with an empty description. Whether the class itself is
    // registered is not checked.
    Category &cat = d.categories[clsidText(catid)];
    if (std::find(cat.classes.begin(), cat.classes.end(), clsid) == cat.classes.end())
      cat.classes.push_back(clsid);
  });
}

void removeFromCategory(const QUuid &clsid, const QUuid &catid) {
  bool member = false;
  readRegistry([&](const RegistryData &d) {
    auto it = d.categories.find(clsidText(catid));
    member = it != d.categories.end() &&
             std::find(it->second.classes.begin(), it->second.classes.end(), clsid) !=
                 it->second.classes.end();
  });
  if (!member) return;
  updateRegistry([&](RegistryData &d) {
    // Looked up again: the mutex was free between the two steps, and the update works on a fresh
    // reading in which the category may be gone.
    if (auto it = d.categories.find(clsidText(catid)); it != d.categories.end())
      std::erase(it->second.classes, clsid);
  });
}

// nullopt means that the category is unknown; an empty string means that it is known but has no
// description.
std::optional<QString> categoryDescription(const QUuid &catid) {
  std::optional<QString> out;
  readRegistry([&](const RegistryData &d) {
    if (auto it = d.categories.find(clsidText(catid)); it != d.categories.end())
      out = it->second.description;
  });
  return out;
}

std::vector<QUuid> registeredClassesOfCategory(const QUuid &catid) {
  std::vector<QUuid> out;
  readRegistry([&](const RegistryData &d) {
    if (auto it = d.categories.find(clsidText(catid)); it != d.categories.end())
      out = it->second.classes;
  });
  return out;
}

std::optional<QUuid> registeredClsidFromProgId(QStringView progId) {
  std::optional<QUuid> out;
  const QString key = folded(progId);
  auto look = [&](const RegistryData &d) {
    if (auto it = d.progIdIndex.constFind(key); it != d.progIdIndex.cend()) out = parseClsid(*it);
  };
  readRegistry(look);
  if (!out) readRegistry(look, true);
  return out;
}

QString registeredProgIdFromClsid(const QUuid &clsid) {
  QString out;
  const QString key = clsidText(clsid);
  auto look = [&](const RegistryData &d) {
    if (auto it = d.classes.find(key); it != d.classes.end()) {
      // The versioned ProgID is preferred. The names come from the class entry, not from the
      // progIds map.
      out = !it->second.progId.isEmpty() ? it->second.progId : it->second.versionIndependentProgId;
    }
  };
  readRegistry(look);
  // A registered class with neither name also ends up here and is read twice, with an empty
  // answer.
  if (out.isEmpty()) readRegistry(look, true);
  return out;
}

}  // namespace norvik::components
