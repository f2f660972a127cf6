#pragma once
// The analyzer add-ins of the discovery generation (Sovra, Vesko, Parvo): the values each
// deliverable sets, the module state of a loaded add-in (settings key, the dialog, the Parvo's
// own session), the contract class with the frame of its capture, the dialog that finds the
// instrument through the discovery control (frmVR_SovraA, also frmVR_Vesko), the Parvo's dialog,
// and each instrument's capture procedure.
#include "addins/common/contract.h"
#include "addins/common/dialogs.h"
#include "platform/automation/dispatch.h"
#include "platform/io/session.h"
#include "shared/product.h"

#include <QDialog>
#include <QString>
#include <QUuid>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;

namespace norvik::discovery {
class QvrDiscoveryCtl;
}

namespace norvik::analyzer::disco {

inline const QString kContractKey = QStringLiteral("Quelvar\\Brevane");
inline const QString kDialogKey = QString::fromLatin1(kSettingsKey);
inline const QString kAddressValue = QStringLiteral("I/O address");
// Part of the Parvo's model number, which its identification must contain.
inline const QString kParvoModelFragment = QStringLiteral("7340");
inline const QString kBadAddress =
    QStringLiteral("Not a valid address, Set a valid I/O address or Cancel");

class Dialog;
class DiscoveryModule;
class INorvik;

// The procedures in which the deliverables differ; each family's table holds its own.
struct DiscoveryStrategies {
  // The dialog of the deliverable.
  std::unique_ptr<Dialog> (*makeDialog)(DiscoveryModule &m);
  // The capture on this capture's session, after the identification (ConnectedModel is set).
  void (*capture)(INorvik &o, DiscoveryModule &m, io::Session &s);
};

// The dispatch ids of the members of one deliverable's contract class.
struct DispatchIds {
  addin::AccessorIds accessors;
  int32_t GetDataFromInstrument, InstrumentModelNumber, Execute, SupportedInstruments;
  int32_t Version = 0;  // 0: no such member
};

struct Family {
  QString deliverable;
  QString menuName;              // also the settings section
  int32_t dataType, actionType;  // at creation
  QUuid clsid;
  QString supported;        // SupportedInstruments
  QString discoveryModels;  // the models the discovery control marks as supported
  QString instrumentClass;
  QString defaultAddress;
  DispatchIds ids;
  QString dialogName = QStringLiteral("frmVR_SovraA");  // the dialog's object name
  // The template dialog hands the discovery control the RS-232 configuration.
  bool withRs232 = true;
  // The template dialog keeps the settings key it is handed (for clearing the stored address).
  bool keepsHandedKey = false;
  // ModifiedMenuName answers the connected model, also while it is empty.
  bool modelMenuName = false;
  // The failed-connection message asks Retry or Cancel; otherwise it has an OK button.
  bool retryOnFailedConnect = false;
  QString executeAnswer{};  // Execute's answer to action 1 (empty for the others)
  const DiscoveryStrategies *strategies = nullptr;
};

const Family &sovraFamily();
const Family &veskoFamily();
const Family &parvoFamily();
const Family &buildFamily();

// What the capture frame calls on either dialog.
class Dialog : public QDialog {
  Q_OBJECT
 public:
  virtual void showDialog(bool doShow) = 0;
  QString instrumentAddress() const;
  bool cancel() const { return cancel_; }
  void setCancel(bool c) { cancel_ = c; }
  bool hasInstrumentID() const { return true; }
  // The Vesko dialog keeps the key it is handed; the others keep their own.
  virtual void setRegistryKey(const QString &) {}
  virtual QString RegistryKey() const { return kDialogKey; }

  QTabWidget *SSTab1 = nullptr;
  QLabel *lblAddress = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;

 protected:
  explicit Dialog(const Family &family);
  void reject() override { cmdCancel_Click(); }
  void closeEvent(QCloseEvent *e) override;
  QString setting(const QString &name, const QString &fallback = {}) const;
  void saveSetting(const QString &name, const QString &value) const;
  void loadDialogSettings();
  void saveDialogSettings();
  // The stored address (or the default one) in lblAddress, and the tab to open on.
  void showStoredAddress();
  void runModal();
  // The OK and Cancel buttons below the tabs.
  void addButtons();
  virtual void cmdOK_Click() = 0;
  void cmdCancel_Click();

  const Family &family_;
  bool cancel_ = false;
};

// The template dialog with the discovery control on its "Set I/O" tab.
class frmVR_SovraA : public Dialog {
  Q_OBJECT
 public:
  explicit frmVR_SovraA(const Family &family);
  ~frmVR_SovraA() override;
  void showDialog(bool doShow) override;
  void setRegistryKey(const QString &key) override;
  QString RegistryKey() const override;

  void setupDiscoveryControl();
  void getAddressFromDiscovery();
  void cmdOK_Click() override;
  bool setupDone() const { return setupDone_; }

  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
  discovery::QvrDiscoveryCtl *QvrDiscoveryCtl1 = nullptr;

 private:
  void ssTab1Click(int previousTab);
  bool setupDone_ = false;
  int currentTab_ = 0;
  QString handedKey_;  // Vesko
};

class DiscoveryModule;

// The Parvo's dialog: a connection check of the shown address and a Find Instrument button.
class frmVR_Parvo : public Dialog {
  Q_OBJECT
 public:
  explicit frmVR_Parvo(DiscoveryModule &module);
  void showDialog(bool doShow) override;
  void cmdOK_Click() override;
  void cmdFindInstrument_Click();

  QLabel *Label2 = nullptr, *Label3 = nullptr, *Label5 = nullptr, *lblInstrMsg = nullptr,
         *lblConnected = nullptr;
  QPushButton *cmdFindInstrument = nullptr;

 private:
  void setConnected(bool connected);
  DiscoveryModule &module_;
};

// Everything one loaded add-in shares.
class DiscoveryModule {
 public:
  explicit DiscoveryModule(const Family &family);
  ~DiscoveryModule();
  const Family &family() const { return family_; }

  QString settingsKey = kContractKey;
  // The Parvo's session, opened by its dialog's connection check and kept while it answers.
  std::unique_ptr<io::Session> session;

  Dialog &dialog();
  void dropDialog();

  // The Parvo's connection check: true when the module session is open on the address and the
  // analyzer names the Parvo; `model` is then the model field of its identification.
  bool Connect(const QString &address, QString &model);

 private:
  const Family &family_;
  addin::DialogHolder<Dialog> dialog_;
};

class INorvik : public Dispatchable<INorvik>, public addin::FamilyContract<DiscoveryModule> {
 public:
  using FamilyContract::FamilyContract;
  static const DispatchTable<INorvik> &dispatchTable();

  void GetDataFromInstrument();
  QString ModifiedMenuName() const;

 private:
  void capture();
};

// Capture procedures: each fills the result or sets `cancel`.
namespace capture {
void getPlotPlain(Variant &result, io::Session &s, bool &cancel);
void getPlotWindowed(Variant &result, io::Session &s, bool &cancel);
void getPlotChunked(Variant &result, io::Session &s, bool &cancel);
void getPlotFile(Variant &result, io::Session &s, bool &cancel);
// The Parvo's screen as a GIF in a new temporary file; on failure no file is left and
// `filePath` is empty.
void getScreenImage(io::Session *s, QString &filePath, bool &failed);
}  // namespace capture

}  // namespace norvik::analyzer::disco
