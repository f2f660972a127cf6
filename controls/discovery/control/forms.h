#pragma once
// The discovery control's small windows: the search wait window (WaitForm), the remote-hosts
// window (AdvancedForm) and the serial-settings window (ComSettingsForm). Each takes its texts
// from the control's resource agent when it is created; control names are objectNames and string
// ids sit in the "tag" property.
#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvik::discovery {

// Shown modally while the buses are searched; runs the search through the control when it first
// becomes active, then hides itself.
class WaitForm : public QDialog {
  Q_OBJECT
 public:
  explicit WaitForm(QWidget *parent = nullptr);
  void setCallbackId(QvrDiscoveryCtl *ctl, int16_t callbackId);
  // The activation step: runs the callback once (a repeated activation while it runs is ignored).
  void activate();
  // True while a callback is still due (the window was not activated yet).
  bool callbackDue() const { return callbackId_ == 1 && callback_; }

 protected:
  void showEvent(QShowEvent *e) override;

 private:
  QPointer<QvrDiscoveryCtl> callback_;
  int16_t callbackId_ = 0;
  bool busy_ = false;
};

// Lets the user name remote hosts and choose the host whose I/O manager the control uses.
class AdvancedForm : public QDialog {
  Q_OBJECT
 public:
  explicit AdvancedForm(QWidget *parent = nullptr);
  void Init(const ComPtr<ICIOSettings> &ioSetting);

  // Host for which m_mgr was last created (empty at first) and that manager.
  QString m_selectedHost;
  ComPtr<io::IIOManager> m_mgr;

  void addHost();    // the Add button
  void closeForm();  // the Close button

 private:
  void connectManager(const QString &host);
  ComPtr<ICIOSettings> ioSetting_;
  QLineEdit *hostNameTextBox_;
  QComboBox *hostCombo_;
  QPushButton *addHostBtn_;
};

// Edits the serial settings of one port with the RS-232 settings control.
class ComSettingsForm : public QDialog {
  Q_OBJECT
 public:
  explicit ComSettingsForm(QWidget *parent = nullptr);
  bool Cancelled = false;
  // The settings control as a resource client (members by name: Resources, LoadResources ...).
  ComPtr<IDispatch> resourceClient() const;
  ComPtr<io::IRS232Settings> RS232Settings() const;
  // Copies baud rate, data bits, handshake and parity into the control. A baud rate that a
  // serial address cannot express is not offered: the control shows 9600 instead.
  void setRS232Settings(const ComPtr<io::IRS232Settings> &from);

 private:
  ComPtr<IUnknown> control_;
};

// Baud rates, parity, data bits and handshake codes as the serial address writes them; a code
// outside its table gives an empty text.
QString baudRateText(int32_t code);
QString parityCodeText(int32_t code);
QString dataBitsText(int32_t code);
QString handshakeCodeText(int32_t code);
// "COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR"
QString buildSerialAddress(const QString &port, const ComPtr<io::IRS232Settings> &settings);

}  // namespace norvik::discovery
