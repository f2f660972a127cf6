#pragma once
// The windows of the older add-ins: the three-tab capture dialog of the Kelpa and Jorvo
// add-ins (FNVdlgTarsk), the address-only capture dialog of the Lindo and Morvu add-ins
// (FNVdlgDurnel) and the Find Instrument window that hosts the discovery control. Controls keep
// their fixed names (scripts and tests find them by these) as objectName and their string id in the "tag" property. Modal shows go
// through ui::services().runModal.
#include "addins/common/find_instrument.h"
#include "platform/automation/object.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace norvik::discovery {
class QvrDiscoveryCtl;
class ICIOSettings;
}  // namespace norvik::discovery

namespace norvik::legacy {

class LegacyModule;

// The Find Instrument window of the older add-ins: the shared window with the family's model
// table and instrument class, the control's connect buttons, "Close", and message 115 through
// the error handler when no supported instrument is connected.
class frmFindInstrument : public addin::frmFindInstrument {
 public:
  explicit frmFindInstrument(LegacyModule &module, QWidget *owner = nullptr);
};

// The capture dialogs' shared frame: the tab control, the address tab, OK and Cancel.
class LegacyDialog : public QDialog {
  Q_OBJECT
 public:
  bool Cancel() const { return cancel_; }
  void setCancel(bool c) { cancel_ = c; }
  QString instrumentAddress() const;
  void setInstrumentAddress(const QString &a);
  virtual void showDialog(bool show, const QString &address) = 0;
  virtual void cmdOK_Click() = 0;
  void cmdCancel_Click();
  void cmdFindInstrument_Click();

  QTabWidget *SSTab1 = nullptr;
  QLabel *Label1 = nullptr;
  QLabel *lblAddress = nullptr;
  QLabel *lblConnected = nullptr;
  QPushButton *cmdFindInstrument = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;

 protected:
  explicit LegacyDialog(LegacyModule &module);
  void reject() override { cmdCancel_Click(); }
  void closeEvent(QCloseEvent *e) override;
  QWidget *makeAddressTab();
  void setConnected(bool connected);
  void loadPosition();
  void savePosition();
  // Shows the window modally until it hides.
  void runModal();
  // Connects to the address; model and maxPoints as the connection routine leaves them.
  bool connectTo(const QString &address, bool showError);
  virtual void connectedByFind(bool connected) = 0;
  virtual int ioTab() const = 0;

  LegacyModule &module_;
  bool cancel_ = false;
  bool localized_ = false;
  QString model_;
  bool maxPoints_ = false;
};

class FNVdlgTarsk : public LegacyDialog {
  Q_OBJECT
 public:
  explicit FNVdlgTarsk(LegacyModule &module);
  // The module's dialog, created on first use.
  static FNVdlgTarsk &of(LegacyModule &module);
  // Shows the module's dialog; returns its cancel flag.
  static bool run(LegacyModule &module);

  void showDialog(bool show, const QString &address) override;
  void cmdOK_Click() override;
  QString channel() const;
  QString numberPoints() const;
  int sourcesOnCount() const { return sourcesOn_; }

  QCheckBox *chkWaveform = nullptr;
  QCheckBox *chkBitMap = nullptr;
  QGroupBox *fraWFselection = nullptr;
  QLabel *lblWFChannel = nullptr;
  QComboBox *lstChannel = nullptr;
  QLabel *lblWFnumberPoints = nullptr;
  QComboBox *lstNumberPoints = nullptr;
  QGroupBox *Frame1 = nullptr;
  QRadioButton *optSendToScope = nullptr;
  QRadioButton *optSaveToFile = nullptr;
  QLabel *Label2 = nullptr;

  void fillNumberPoints();
  void fillChannelList();
  // The entries of the model's source group with their display state.
  QStringList determineChannelState(QStringList entries);

 protected:
  void connectedByFind(bool connected) override;
  int ioTab() const override { return 2; }

 private:
  void loadDialogState();
  void saveDialogState();
  void chkWaveform_Click();
  void ssTab1Click(int tab);
  void fillLists();
  int sourcesOn_ = 0;
};

class FNVdlgDurnel : public LegacyDialog {
  Q_OBJECT
 public:
  explicit FNVdlgDurnel(LegacyModule &module);
  static FNVdlgDurnel &of(LegacyModule &module);
  static bool run(LegacyModule &module);

  void showDialog(bool show, const QString &address) override;
  void cmdOK_Click() override;
  QString channel() const { return {}; }
  QString numberPoints() const { return {}; }

  QLabel *Label2 = nullptr;

 protected:
  void connectedByFind(bool connected) override;
  int ioTab() const override { return 1; }

 private:
  void loadDialogState();
};

// Setup files of the Kelpa and Jorvo dialogs.
namespace modSettings {
QString openSettingsFile(LegacyModule &m, QWidget *owner);
QString saveSettingsToFile(LegacyModule &m, QWidget *owner);
void getSettingsFromScope(LegacyModule &m, const QString &path);
void sendSettingsToScope(LegacyModule &m, const QString &path);
constexpr int32_t kSetupBytes = 5000;
}  // namespace modSettings

}  // namespace norvik::legacy
