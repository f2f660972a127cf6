#pragma once
// The Find Instrument window: hosts the discovery control with the add-in's supported models,
// its instrument class and the serial defaults, and hands back the address of the instrument
// the user connected to. Creating the window releases the add-in's session (the control opens
// the instrument itself) and runs the bus search (the control shows its wait window through
// ui::services().runModal); show it with ui::services().runModal(window).
#include "platform/automation/object.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QPushButton;

namespace norvik::discovery {
class QvrDiscoveryCtl;
class ICIOSettings;
}  // namespace norvik::discovery

namespace norvik::addin {

// What one add-in asks the window for, and what it does around it.
struct FindRequest {
  QStringList models;  // the supported models
  QString instrumentClass;
  // The control's Connect and Disconnect buttons; without them OK takes the selected supported
  // instrument.
  bool connectButtons = true;
  QString okCaption = QStringLiteral("Close");
  bool okIsDefault = false;
  std::function<void()> releaseSession;  // before the search
  std::function<void()> noConnection;    // OK with no supported instrument connected
};

// The connection settings handed to the discovery control: the instrument class, the supported
// models (item and key each; an empty entry or a repeat, in any letter case, is left out so that
// the other models stay findable) and, when asked, the RS-232 configuration (9600 baud, 8 data
// bits, handshake code 4, parity code 1) under the key "RS232".
ComPtr<discovery::ICIOSettings> discoverySettings(const QStringList &models,
                                                  const QString &instrumentClass, bool withRs232);

class frmFindInstrument : public QDialog {
  Q_OBJECT
 public:
  explicit frmFindInstrument(FindRequest request, QWidget *owner = nullptr);
  ~frmFindInstrument() override;

  // True unless OK found a session on a supported instrument (Cancel, Esc or the close box).
  bool Cancel() const { return cancel_; }
  // The chosen session's address, as the session reports it; empty until OK succeeds.
  QString ioAddress() const { return ioAddress_; }

  discovery::QvrDiscoveryCtl *QvrDiscoveryCtl1 = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;

  void okClicked();
  void cancelClicked();

 protected:
  void closeEvent(QCloseEvent *e) override;

 private:
  void setupDiscoveryControl();

  FindRequest request_;
  bool cancel_ = true;
  QString ioAddress_;
};

}  // namespace norvik::addin
