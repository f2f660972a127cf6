/*
 * Binds a Driver object to a GPIB driver library at run time. load() opens the library named in
 * the settings and fills the function pointers by symbol lookup; when a required name is absent it
 * records which ones and closes the library again. status(), errorCode() and count() then read
 * from the library's per-thread functions if it has the full set, else from its exported
 * variables, and failed() and errorText() build on them. These values describe the latest driver
 * call, so they have to be read before the next one.
 */
#include "servers/gpib/driver.h"

#include "platform/settings/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>

namespace norvik::gpib {

QString driverLibraryName() {
  const QString name =
      settings::getSetting(kSettingsKey, kDriverSection, kDriverValue, kDefaultDriver).trimmed();
  // A setting that holds only blanks is empty after trimmed() and counts as not set.
  return name.isEmpty() ? kDefaultDriver : name;
}

Driver::~Driver() { unload(); }

void Driver::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  // These point into the library, which may be unmapped now. Null makes status() report ERR and
  // errorCode() report EDVR.
  sta_ = err_ = cnt_ = nullptr;
  threadSta_ = threadErr_ = threadCnt_ = nullptr;
}

bool Driver::load() {
  // A second call keeps the open library, so a changed setting takes effect only after unload().
  if (handle_) return true;
  const QString name = driverLibraryName();
  notInstalled_ = false;
  const QByteArray file = QFile::encodeName(name);
  // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
  // the driver's symbols out of the lookups of libraries loaded later.
  handle_ = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror() clears its message when read and may reuse the buffer, so the text is copied at
    // once.
    const char *why = dlerror();
    const QByteArray text = why ? QByteArray(why) : QByteArray();
    error_ = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(text));
    // The loader names the file it could not find first ("libgpib.so.0: cannot open shared
    // object file: No such file or directory"); a library that is there but needs another one
    // that is missing names that other one, and is a broken driver, not a missing one.
    notInstalled_ = name.contains(u'/')
                        ? !QFileInfo::exists(name)
                        : text.startsWith(file + ": ") && text.endsWith(std::strerror(ENOENT));
    return false;
  }
  QStringList missing;
  // Returns the first name the library exports. When none is found, only the first name of the
  // list goes into the error text.
  const auto symbol = [&](std::initializer_list<const char *> names, bool required) -> void * {
    for (const char *n : names)
      if (void *p = dlsym(handle_, n)) return p;
    if (required) missing << QString::fromLatin1(*names.begin());
    return nullptr;
  };
  const auto entry = [&](auto &fn, std::initializer_list<const char *> names,
                         bool required = true) {
    // The pointer's declared type supplies the signature; dlsym() cannot check it against the
    // library.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol(names, required));
  };
  sta_ = static_cast<int *>(symbol({"user_ibsta", "ibsta"}, true));
  err_ = static_cast<int *>(symbol({"user_iberr", "iberr"}, true));
  cnt_ = static_cast<int *>(symbol({"user_ibcnt", "ibcnt"}, true));
  entry(ibclr, {"ibclr"});
  entry(ibdev, {"ibdev"});
  entry(ibonl, {"ibonl"});
  entry(ibrd, {"ibrd"});
  entry(ibrsp, {"ibrsp"});
  entry(ibtrg, {"ibtrg"});
  entry(ibwait, {"ibwait"});
  entry(ibwrt, {"ibwrt"});
  entry(ibfind, {"ibfindA", "ibfind"});
  entry(ibeos, {"ibeos"}, false);
  entry(ibeot, {"ibeot"});
  entry(ibtmo, {"ibtmo"});
  entry(ibask, {"ibask"});
  entry(ibconfig, {"ibconfig"});
  entry(ibsic, {"ibsic"});
  entry(ibln, {"ibln"});
  entry(ibcmd, {"ibcmd"});
  entry(iblines, {"iblines"});
  entry(ibloc, {"ibloc"});
  entry(ibsre, {"ibsre"});
  entry(findLstn, {"FindLstn"});
  entry(receive, {"Receive"});
  entry(passControl, {"PassControl"});
  entry(sendIFC, {"SendIFC"});
  entry(trigger, {"Trigger"});
  entry(triggerList, {"TriggerList"});
  entry(threadSta_, {"ThreadIbsta"}, false);
  entry(threadErr_, {"ThreadIberr"}, false);
  entry(threadCnt_, {"ThreadIbcnt"}, false);
  // All three or none: a per-thread status beside a process-wide error code could describe two
  // different calls.
  if (!threadSta_ || !threadErr_ || !threadCnt_) threadSta_ = threadErr_ = threadCnt_ = nullptr;
  if (!missing.isEmpty()) {
    error_ = QStringLiteral("%1 lacks %2").arg(name, missing.join(QStringLiteral(", ")));
    unload();
    return false;
  }
  return true;
}

int Driver::status() const {
  if (threadSta_) return threadSta_();
  return sta_ ? *sta_ : ni488::ERR;
}
int Driver::errorCode() const {
  if (threadErr_) return threadErr_();
  return err_ ? *err_ : ni488::EDVR;
}
int Driver::count() const {
  if (threadCnt_) return threadCnt_();
  return cnt_ ? *cnt_ : 0;
}

QString Driver::errorText() const {
  if (!failed()) return QStringLiteral("No Error occurred.");
  return errorText(errorCode());
}

QString Driver::errorText(int code) {
  static const char *const texts[] = {
      "System Error",
      "Function Requires GPIB board to be Commander In Charge",
      "No Listeners on the GPIB board",
      "GPIB board not addresses correctly",
      "Invalid argument to function call",
      "GPIB board not System Controller as required",
      "Timeout occurred",
      "Nonexistent GPIB board",
      "DMA error",
      "Unknown Error",
      "Asynchronous I/O in progress",
      "No capability for operation",
      "File system error",
      "Unknown Error",
      "GPIB bus error",
      "Serial poll status byte queue overflow",
      "SRQ stuck in ON position",
      "Unknown Error",
      "Unknown Error",
      "Unknown Error",
      "Table problem",
  };
  // The table has 21 entries, indexed by code from 0 to 20; the codes without a name in ni488.h
  // (9, 13, 17 to 19) hold "Unknown Error".
  if (code < 0 || code > 20) return QStringLiteral("Unknown Error has occurred!");
  return QString::fromLatin1(texts[code]);
}

}  // namespace norvik::gpib
