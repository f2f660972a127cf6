#pragma once
// The older single-session add-ins (Kelpa, Jorvo, Lindo, Morvu): the family values of each
// build, the module state of a loaded build (settings key, the one module I/O session, the
// error handler, the run flag), the connection and run-control procedures, the waveform
// transfer, the screen images, the transfer-time estimate and the contract class.
#include "addins/common/contract.h"
#include "addins/common/dialogs.h"
#include "addins/common/utilities.h"
#include "addins/legacy/log.h"
#include "platform/automation/dispatch.h"
#include "platform/io/session.h"
#include "shared/error_handler.h"
#include "shared/product.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <memory>

class QDialog;

namespace norvik::legacy {

// Settings section of every value these add-ins keep.
inline const QString kSection = QString::fromLatin1(kSettingsSection);
// The key every add-in starts with (and the Jorvo add-in keeps).
inline const QString kDefaultKey = QString::fromLatin1(kSettingsKey);
inline const QString kTitle = QString::fromLatin1(kProgramTitle);

// String-table ids of the messages.
enum MessageId : int32_t {
  kMsgNoConnection = 115,
  kMsgWrongModel = 116,
  kMsgRetry = 117,
  kMsgThousandPoints = 118,
  kMsgMillionPoints = 119,
  kMsgNoData = 202,
};

struct Family;
class LegacyModule;

// The dispatch ids of a build's contract class (the host binds by name; the ids are kept as the
// builds fix them).
struct DispatchIds {
  addin::AccessorIds accessors;
  int32_t getData, execute, numberPoints, version;
  int32_t supported;  // SupportedInstruments; 0: the build has no such member
  QString versionName;
};

// Models and the sources the capture dialog offers for them.
struct SourceGroup {
  QStringList models;
  QStringList sources;
};

// The procedures in which the families differ; nullptr where a family's capture has no such
// step.
struct Strategies {
  // Shows the family's capture dialog; returns its cancel flag.
  bool (*runDialog)(LegacyModule &m);
  // One source's waveform into the contract fields, with its axis description; Cancel set when
  // the read failed. nullptr: the capture is the screen dump alone.
  void (*readWaveform)(LegacyModule &m, addin::ContractFields &f, const QString &source,
                       const QString &points);
  // The screen image into the contract fields (Cancel set when it failed); returns the data type
  // it delivers.
  int32_t (*screenImage)(LegacyModule &m, addin::ContractFields &f);
  // The capture dialog's points list for the connected model, the number of sources displayed
  // and the firmware's maximum-points support.
  QStringList (*pointsList)(const LegacyModule &m, const QString &model, int sourcesOn,
                            bool maxPoints);
  // Whether a display-state reply says the source is on; throws when it says neither.
  bool (*displayOn)(const QString &reply);
};

struct Family {
  QString deliverable;     // "qvrNVKelpa"; ProgID deliverable + ".INorvik"
  QString menuName;        // also the value name of the address
  QString defaultAddress;  // the dialog's default
  int major, minor, revision;
  QUuid clsid;
  QString modelPrefix;      // the identification reply must contain it
  QString findModels;       // the find-instrument model table, blank separated
  QString instrumentClass;  // of the discovery control
  QString text116;          // "Not a valid instrument model number. ..."
  QString windowTitle;      // the capture dialog's caption
  QString captureLabel;     // log label of a failed capture
  QString pclQuery;         // the PCL dump query; empty: the screen image is a BMP block
  bool hostHandler;         // the host's error handler variant (support log written)
  const Strategies *strategies;
  const DispatchIds *ids;
  QString formName;                // the capture dialog's object name
  QString firstTab, secondTab;     // the captions of its first two tabs
  int dialogTag = 0;               // the dialog's string id; 0: none
  QString addressNote{};           // a note on the address tab; empty: none
  bool keepsOwnKey = false;        // the settings key handed by the host is accepted, not used
  bool stopsForCapture = false;    // stopped for the capture, its run state put back after
  bool firmwareMaxPoints = false;  // the firmware revision tells whether "All" points can be read
  bool unsignedBytes = false;      // byte samples of a channel are asked for unsigned
  bool channelsBeforePoints = false;  // the dialog fills its source list first
  bool mathDisplayQuery = false;      // the math function's display state is asked
  // The points list selects the stored choice; false: its first entry.
  bool pointsFromSetting = false;
  // The dialog's sources by model, and for the other models.
  QList<SourceGroup> sourceGroups{};
  QStringList otherSources{QStringLiteral(" 1"), QStringLiteral(" 2")};
  int32_t slowSerialImageTimeout = 200000;  // screen image time-out at 9600 baud
  int32_t pclReadTimeout = 0;               // time-out of the dump once asked; 0: the image one
  QString setupFilter = QStringLiteral("Scope settings (*.scp)|*.scp|");
};

const Family &kelpaFamily();
const Family &jorvoFamily();
const Family &lindoFamily();
const Family &morvuFamily();
// The family of the module this code is built into (its exports define it).
const Family &buildFamily();

// The string table of a build; empty for an id it lacks.
QString legacyString(const Family &family, int32_t id);

// Everything one loaded build shares between its objects.
class LegacyModule {
 public:
  LegacyModule(const Family &family, QString modulePath);
  ~LegacyModule();

  const Family &family() const { return family_; }
  const QString &modulePath() const { return modulePath_; }
  QString string(int32_t id) const { return legacyString(family_, id); }

  QString settingsKey = kDefaultKey;
  // The module I/O session that connection, waveform, screen and dialog procedures share.
  std::unique_ptr<io::Session> session;
  bool runFlag = false;  // the instrument was running when the capture stopped it
  // Why the last connection check could not reach the instrument (empty after a success).
  QString connectFailure;

  CErrorHandler &errors() { return *errors_; }
  void newErrorHandler();

  QString setting(const QString &name, const QString &fallback = {}) const;
  void saveSetting(const QString &name, const QString &value) const;

  // The capture dialog, created on first use and kept (hidden) while the add-in is loaded.
  QDialog *dialog() const { return dialog_.get(); }
  void setDialog(std::unique_ptr<QDialog> d);

 private:
  const Family &family_;
  QString modulePath_;
  std::unique_ptr<CErrorHandler> errors_;
  addin::HeldDialog dialog_;
};

// Connection and run control.
namespace MUtilities {
// True when an instrument of the family answers at the address; model then holds the model
// field of its identification. maxPoints (Kelpa) receives the firmware's maximum-points support.
bool isConnected(LegacyModule &m, const QString &address, bool showError, QString &model,
                 bool *maxPoints = nullptr);
bool checkFirmwareVersion(const QString &revision);
bool compareVersions(QString revision, const QString &reference);
void setRunStopMode(LegacyModule &m, bool stopping);
bool isRS232(LegacyModule &m, const QString &address, int32_t &baud);

// Source text -> command operand and source number.
void getSourceOperand(QString &source, int32_t &number);
QString isAveragedOrMath(io::Session *session, const QString &operand);
QString getXYDescription(io::Session *session, const QString &source);
QString getJorvoXYDescription(const LegacyModule &m, const QString &source,
                              const std::array<double, 11> &preamble);
// The maximum-points acquisition check (sweep mode and acquisition type); Cancel sets abort.
void checkMaxPointsSetup(LegacyModule &m, bool &abort);
// Points available for the source and the transfer-time warning.
void getAvailablePoints(LegacyModule &m, const QString &source, bool &abort);
// Seconds a transfer of `points` takes over the address's interface (before doubling).
int32_t estimateSeconds(int32_t points, const QString &address, int32_t baud, bool serial);
void timeForWaveform(LegacyModule &m, int32_t points, const QString &address, bool doubled,
                     bool &abort);
// Index of a points text in the points list.
int numberPointsIndex(const QString &text);
}  // namespace MUtilities

// Waveform transfer.
namespace waveform {
// The points text sent for the dialog's choice (" 100" ... " 2000", " MAX").
QString pointsText(const QString &choice);
void getChannelWaveform(LegacyModule &m, io::Session *session, Variant &yData,
                        std::array<double, 11> &preamble, const QString &points,
                        const QString &source, bool &failed);
// Largest sample count the serial path sizes a buffer for.
constexpr int64_t kMaxSerialPoints = 8'000'000;
}  // namespace waveform

// Screen images.
namespace screen {
// Time-out of a screen image by interface.
int32_t imageTimeout(const Family &family, const QString &address);
void getScreenImage(LegacyModule &m, io::Session *session, QString &path, bool &failed);
void getPclScreen(LegacyModule &m, io::Session *session, Variant &data, bool &failed);
constexpr int32_t kPclKeep = 100000;  // bytes of a PCL dump kept
}  // namespace screen

// The contract class.
class INorvik : public Dispatchable<INorvik>, public addin::ContractFields {
 public:
  explicit INorvik(std::shared_ptr<LegacyModule> module);
  static const DispatchTable<INorvik> &dispatchTable();

  void GetDataFromInstrument();
  QString numberPoints() const;
  void setNumberPoints(const QString &text);
  QString version() const;
  QString SupportedInstruments() const;
  void setRegistryKey(const QString &key);
  QString Channel() const;
  QString instrumentAddress() const;

  LegacyModule &module() { return *module_; }

 private:
  // Waveform and screen image, or the screen dump alone.
  void captureScope();
  void captureDump();
  bool connectOrAsk(const QString &address, bool *maxPoints);
  std::shared_ptr<LegacyModule> module_;
};

}  // namespace norvik::legacy
