#pragma once
// The binding to an NI-488.2-compatible GPIB driver library, loaded by name with dlopen: the
// entry points, the driver's status word, error code and byte count, and the driver's error
// texts. Each session holds its own binding; the system keeps one copy of the library mapped
// while any binding holds it.
//
// The library's name is a setting (settings key "Quelvar\QvrIONI488", section "Driver", value
// "Library"), linux-gpib's "libgpib.so.0" when not set. Drivers name the device-open-by-name
// entry "ibfindA" or "ibfind" and export their status variables as "user_ibsta", "user_iberr",
// "user_ibcnt" or as "ibsta", "iberr", "ibcnt"; either form is taken. When the driver keeps the
// status per thread ("ThreadIbsta", "ThreadIberr", "ThreadIbcnt"), that is read instead, so that
// a call on another thread does not change what a session's status check sees.
#include "servers/gpib/ni488.h"

#include <QString>

namespace norvik::gpib {

inline const QString kSettingsKey = QStringLiteral("Quelvar\\QvrIONI488");
inline const QString kDriverSection = QStringLiteral("Driver");
inline const QString kDriverValue = QStringLiteral("Library");
inline const QString kDefaultDriver = QStringLiteral("libgpib.so.0");

// The driver library's name from the settings.
QString driverLibraryName();

class Driver {
 public:
  Driver() = default;
  ~Driver();
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  // Loads the library and every entry point; false (with the reason in error()) when the
  // library does not load or a required entry point is missing. "ibeos" is optional.
  bool load();
  bool loaded() const { return handle_ != nullptr; }
  // The last load failed because the library is not installed at all (no such file where the
  // loader looks), as on a computer without GPIB boards; false when it is there but broken.
  bool notInstalled() const { return notInstalled_; }
  void unload();
  const QString &error() const { return error_; }

  int status() const;
  int errorCode() const;
  int count() const;
  bool failed() const { return (status() & ni488::ERR) != 0; }
  // The text of the driver's error code when the status word has the error bit, else
  // "No Error occurred.".
  QString errorText() const;
  static QString errorText(int code);

  ni488::IbaskFn ibask = nullptr;
  ni488::IbclrFn ibclr = nullptr;
  ni488::IbcmdFn ibcmd = nullptr;
  ni488::IbconfigFn ibconfig = nullptr;
  ni488::IbdevFn ibdev = nullptr;
  ni488::IbeosFn ibeos = nullptr;
  ni488::IbeotFn ibeot = nullptr;
  ni488::IbfindFn ibfind = nullptr;
  ni488::IblinesFn iblines = nullptr;
  ni488::IblnFn ibln = nullptr;
  ni488::IblocFn ibloc = nullptr;
  ni488::IbonlFn ibonl = nullptr;
  ni488::IbrdFn ibrd = nullptr;
  ni488::IbrspFn ibrsp = nullptr;
  ni488::IbsicFn ibsic = nullptr;
  ni488::IbsreFn ibsre = nullptr;
  ni488::IbtmoFn ibtmo = nullptr;
  ni488::IbtrgFn ibtrg = nullptr;
  ni488::IbwaitFn ibwait = nullptr;
  ni488::IbwrtFn ibwrt = nullptr;
  ni488::FindLstnFn findLstn = nullptr;
  ni488::PassControlFn passControl = nullptr;
  ni488::ReceiveFn receive = nullptr;
  ni488::SendIFCFn sendIFC = nullptr;
  ni488::TriggerFn trigger = nullptr;
  ni488::TriggerListFn triggerList = nullptr;

 private:
  void *handle_ = nullptr;
  QString error_;
  bool notInstalled_ = false;
  int *sta_ = nullptr;
  int *err_ = nullptr;
  int *cnt_ = nullptr;
  ni488::ThreadStatusFn threadSta_ = nullptr;
  ni488::ThreadStatusFn threadErr_ = nullptr;
  ni488::ThreadStatusFn threadCnt_ = nullptr;
};

}  // namespace norvik::gpib
