/*
 * Builds the list of instrument add-ins once, in the constructor, and answers later calls from it.
 * For a candidate file the scan derives a ProgID and tries to create the object; if that fails it
 * registers the module and tries once more, then checks the version and stores ProgID and menu
 * name. The scan's objects are not kept, so later requests create new ones. Two orders meet here:
 * table_ follows the scan, the menu is grouped by name, and menuMap_ leads from menu index to
 * table index.
 */
#include "host/shell/satellite_mgr.h"
#include "host/shell/log.h"
#include "platform/automation/errors.h"

#include "host/shell/localize.h"
#include "host/shell/settings_keys.h"
#include "host/shell/string_table.h"
#include "platform/automation/error.h"
#include "platform/components/components.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/stopwatch.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

namespace norvik::host {
namespace {

constexpr int kSeparator = -1;
constexpr int kMsgBoxCritical = 16;
// How long the scan waits for the registration tool before it tries the add-in again.
constexpr int kRegsvrTimeoutMs = 30000;

bool containsCi(const QString &text, QLatin1String what) {
  return text.contains(what, Qt::CaseInsensitive);
}

}  // namespace

CNorvikSatelliteMgr::CNorvikSatelliteMgr(Environment env)
    : env_(std::move(env)), table_(kInitialSlots), menuMap_(kInitialSlots, kSeparator) {
  // Must come after the members are set up: the scan reads env_ (the parameter has been moved
  // from) and writes into table_.
  scanAddIns();
}

QString CNorvikSatelliteMgr::addInFolder() const {
  QString dir = env_.programDir;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + QStringLiteral("Add_ins/");
}

bool CNorvikSatelliteMgr::isAddInFileName(const QString &fileName) {
  return fileName.contains(QLatin1String("qvrNV"), Qt::CaseInsensitive) &&
         fileName.endsWith(QLatin1String(".so"), Qt::CaseInsensitive);
}

// Cuts three characters, the length of ".so", so the name must have passed isAddInFileName first.
QString CNorvikSatelliteMgr::progIdOfFile(const QString &fileName) {
  return fileName.left(fileName.size() - 3) + QStringLiteral(".INorvik");
}

double CNorvikSatelliteMgr::versionNumber(const QString &versionText) {
  return rt::val(versionText);
}

ComPtr<IDispatch> CNorvikSatelliteMgr::create(const QString &progId) const {
  if (env_.create) return env_.create(progId);
  // Add-ins run only from the add-in folder, whatever module the registry names for them.
  const std::optional<QUuid> clsid = components::clsidFromProgId(progId);
  const std::optional<components::ClassInfo> info =
      clsid ? components::classInfo(*clsid) : std::nullopt;
  if (!info) throw ComError::runtime(rterr::kCannotCreateObject);
  // Canonical paths have links resolved and are empty when nothing exists there, hence the
  // emptiness tests before the comparison. The module's parent must equal the folder:
  // Add_ins/qvrNVa.so passes, Add_ins/sub/qvrNVa.so is refused.
  const QString module = QFileInfo(info->modulePath).canonicalFilePath();
  const QString folder = QDir(addInFolder()).canonicalPath();
  if (!QDir::isAbsolutePath(info->modulePath) || module.isEmpty() || folder.isEmpty() ||
      QFileInfo(module).path() != folder) {
    qCWarning(lcHost).noquote() << "the add-in" << progId << "is registered outside"
                                << addInFolder() << ":" << info->modulePath;
    throw ComError::runtime(rterr::kCannotCreateObject);
  }
  ComPtr<IDispatch> obj = components::createObject<IDispatch>(progId);
  if (!obj) throw ComError::runtime(rterr::kCannotCreateObject);
  return obj;
}

void CNorvikSatelliteMgr::registerModule(const QString &path) const {
  if (env_.registerModule) {
    env_.registerModule(path);
    return;
  }
  QString tool = env_.regsvrPath;
  if (tool.isEmpty()) tool = QDir(env_.programDir).filePath(QStringLiteral("regsvr"));
  // An argument list: the module's path never passes through a shell. The scan waits for the
  // tool so that the second attempt sees its registration.
  QProcess regsvr;
  regsvr.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  regsvr.setStandardOutputFile(QProcess::nullDevice());
  regsvr.start(tool, {QStringLiteral("/s"), path});
  // A tool that does not start is passed over, and the exit code is not read: only the scan's
  // second create() shows whether registration worked.
  if (regsvr.waitForStarted() && !regsvr.waitForFinished(kRegsvrTimeoutMs)) {
    regsvr.kill();
    regsvr.waitForFinished();
  }
}

void CNorvikSatelliteMgr::scanAddIns() {
  const QString folder = addInFolder();
  QDir dir(folder);
  // Name order without regard to case fixes the table order, and with it the order inside each
  // menu group.
  const QStringList names =
      dir.entryList({QStringLiteral("*.so")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDir::Name | QDir::IgnoreCase);
  for (const QString &name : names) {
    if (!isAddInFileName(name)) continue;
    const QString progId = progIdOfFile(name);

    ComPtr<IDispatch> addIn;
    try {
      addIn = create(progId);
    } catch (const std::exception &) {
      logFailure();
    }
    if (!addIn) {
      try {
        registerModule(folder + name);
      } catch (const std::exception &) {
        logFailure();
      }
      // Reached even when registerModule threw, because the handler above ends the exception; the
      // second attempt is made either way.
      modTime::delay(500);
      try {
        addIn = create(progId);
      } catch (const std::exception &) {
        logFailure();
      }
      if (!addIn) continue;
    }

    // Stays "0" when the property cannot be read; 0 is below the limit, so the add-in is still
    // accepted.
    QString version = QStringLiteral("0");
    try {
      version = get(addIn, u"version").toString();
    } catch (const std::exception &) {
      logFailure();
    }
    QString menuName;
    bool menuNameRead = false;
    auto readMenuName = [&] {
      if (menuNameRead) return;
      menuNameRead = true;
      try {
        menuName = get(addIn, u"MenuName").toString();
      } catch (const std::exception &) {
        logFailure();
      }
    };

    // The comparison is numeric: with host major version 4 the limit is 5, so "4.9" passes and
    // "10.1" is refused. A refused add-in takes no table slot.
    if (versionNumber(version) >= kHostMajorVersion + 1) {
      readMenuName();
      QString prompt;
      try {
        prompt = LoadResString(MSG_ADDIN_VERSION);
      } catch (const std::exception &) {
        logFailure();
      }
      prompt += QStringLiteral("\r\n\r\n") + menuName + QStringLiteral(", ") + version;
      ui::services().messageBox(prompt, kMsgBoxCritical, QString::fromLatin1(kProgramTitle));
      continue;
    }

    readMenuName();
    // The table starts with 21 empty slots, so count_, not its size, tells how many are filled.
    // The 22nd add-in finds count_ at 21 and adds one slot.
    if (count_ >= int(table_.size())) table_.resize(count_ + 1);
    table_[count_] = AddInEntry{progId, menuName};
    ++count_;
  }
}

bool CNorvikSatelliteMgr::createInstrumentMenu(MenuControlArray &mnu) {
  if (count_ == 0) {
    mnu.setCaption(0, QStringLiteral("No Add-ins found"));
    return false;
  }
  // Example: table names "Quelvar A", "Tessel-Series B", "Other C" give the menu B, separator, A,
  // separator, C, and menuMap_ starts 1, -1, 0, -1, 2.
  std::vector<bool> placed(count_, false);
  int next = 0;  // menu index of the next element
  auto ensureMapSlot = [&](int menuIndex) {
    if (menuIndex >= int(menuMap_.size())) menuMap_.resize(menuIndex + 1, kSeparator);
  };
  auto newElement = [&]() -> int {
    const int index = next++;
    // Element 0 already exists and must not be loaded; elements that are already there are reused.
    if (index > 0) {
      while (mnu.count() <= index) mnu.load();
    }
    ensureMapSlot(index);
    return index;
  };
  auto place = [&](int tableIndex) {
    const int index = newElement();
    mnu.setCaption(index, table_[tableIndex].menuName);
    mnu.setVisible(index, true);
    menuMap_[index] = tableIndex;
    placed[tableIndex] = true;
  };
  auto separator = [&] {
    // Keeps the menu from opening with a separator when the earlier passes placed nothing.
    if (next == 0) return;
    const int index = newElement();
    mnu.setCaption(index, QStringLiteral("-"));
    mnu.setVisible(index, true);
    menuMap_[index] = kSeparator;
  };

  for (int i = 0; i < count_; ++i)
    if (containsCi(table_[i].menuName, QLatin1String("Tessel-Series"))) place(i);
  separator();
  // The placed test keeps a name that matches both texts from appearing twice.
  for (int i = 0; i < count_; ++i)
    if (!placed[i] && containsCi(table_[i].menuName, QLatin1String("Quelvar"))) place(i);
  separator();
  for (int i = 0; i < count_; ++i)
    if (!placed[i]) place(i);
  return true;
}

ComPtr<IDispatch> CNorvikSatelliteMgr::getSatellite(int index) const {
  if (index < 0 || index >= int(table_.size()))
    throw ComError::runtime(rterr::kSubscriptOutOfRange);
  ComPtr<IDispatch> addIn = create(table_[index].progId);
  put(addIn, u"RegistryKey", Variant(appKey()));
  return addIn;
}

QString CNorvikSatelliteMgr::menuCaption(int index) const {
  if (index < 0 || index >= int(table_.size()))
    throw ComError::runtime(rterr::kSubscriptOutOfRange);
  return table_[index].menuName;
}

int CNorvikSatelliteMgr::getIndexFromGroupSatelliteList(int menuIndex) const {
  if (menuIndex < 0 || menuIndex >= int(menuMap_.size()))
    throw ComError::runtime(rterr::kSubscriptOutOfRange);
  // A result of 0 can mean a separator or table entry 0; addInOfMenuIndex tells the two apart.
  return menuMap_[menuIndex] < 0 ? 0 : menuMap_[menuIndex];
}

std::optional<int> CNorvikSatelliteMgr::addInOfMenuIndex(int menuIndex) const {
  if (menuIndex < 0 || menuIndex >= int(menuMap_.size()) || menuMap_[menuIndex] < 0)
    return std::nullopt;
  return menuMap_[menuIndex];
}

}  // namespace norvik::host
