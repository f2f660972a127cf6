#pragma once
// The control's windows: Find Address (InstrumentConnectDlg, hosting the discovery control),
// Instrument Communications (InstrumentCommunicationsDlg, a small terminal on the control's
// session) and the about box (frmAbout). Widgets carry the product's control names as
// objectName and their string ids in the dynamic property "tag". The control sets ParentControl
// (the control by member name) and m_Resource, then calls load() (the window's load) and shows
// the window modally through the UI seam.
#include "platform/automation/dispatch.h"
#include "servers/locale/qvrlocale.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace norvik::discovery {
class QvrDiscoveryCtl;
}

namespace norvik::wendra {

// Help contexts of the windows' Help buttons.
constexpr int32_t kConnectDlgHelpContext = 760;
constexpr int32_t kCommDlgHelpContext = 770;

class InstrumentConnectDlg : public QDialog {
  Q_OBJECT
 public:
  explicit InstrumentConnectDlg(QWidget *parent = nullptr);
  ~InstrumentConnectDlg() override;

  ComPtr<IDispatch> ParentControl;
  ComPtr<locale::IQvrResource> m_Resource;

  // Builds the connection settings and lets the discovery control search the buses.
  void load();
  // The user's choice: connects the control to the chosen instrument's address and closes.
  void choose();

  discovery::QvrDiscoveryCtl *IOSetting1 = nullptr;
  QPushButton *ChooseBtn = nullptr;
  QPushButton *CancelBtn = nullptr;
  QPushButton *HelpBtn = nullptr;

 protected:
  void closeEvent(QCloseEvent *event) override;
};

class InstrumentCommunicationsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit InstrumentCommunicationsDlg(QWidget *parent = nullptr);

  ComPtr<IDispatch> ParentControl;
  ComPtr<locale::IQvrResource> m_Resource;
  bool busy() const { return busy_; }

  void load();

  QLineEdit *txtAddress = nullptr;
  QPushButton *DiscoverBtn = nullptr, *ConnectBtn = nullptr, *DisconnectBtn = nullptr;
  QLabel *ConnectImage = nullptr, *DisconnectImage = nullptr, *CommMessage = nullptr;
  QComboBox *CommandCombo = nullptr;
  QPushButton *OutputBtn = nullptr, *EnterBtn = nullptr, *ClearBtn = nullptr;
  QPlainTextEdit *ResultsBox = nullptr;
  QPushButton *ReadSTBBtn = nullptr, *RSTBtn = nullptr, *IDNBTN = nullptr, *TSTBtn = nullptr,
              *ErrBtn = nullptr, *HelpBtn = nullptr, *Command1 = nullptr;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // Runs a button's work under the hourglass.
  template <class F>
  void busyPointer(F &&work);
  void addressEdited(const QString &text);

  bool busy_ = false;
};

class frmAbout : public QDialog {
  Q_OBJECT
 public:
  // The one about box of the process.
  static frmAbout &shared();

  ComPtr<locale::IQvrResource> m_Resource;
  void load();

  QLabel *lblTitle = nullptr, *lblVersion = nullptr, *lblDescription = nullptr,
         *lblDisclaimer = nullptr;
  QPushButton *cmdOK = nullptr;

 private:
  explicit frmAbout(QWidget *parent = nullptr);
};

// The control's component version, as the about box shows it.
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
constexpr int kVersionRevision = 0;

// Small pictures of the connection state.
QPixmap connectionPicture(bool connected);

}  // namespace norvik::wendra
