#pragma once
// The Find Instrument window: hosts the discovery control with this add-in's supported models,
// the instrument class and the serial defaults, and hands back the address of the supported
// instrument the user picked. Creating the window releases the add-in's module session and
// runs the bus search (the control shows its wait window through ui::services().runModal, so
// a test scripting modal windows answers that one before this window); show it with
// ui::services().runModal(window).
#include <QDialog>
#include <QString>

class QPushButton;

namespace norvik::discovery {
class QvrDiscoveryCtl;
}

namespace norvik::scope {

class AddinModule;

class frmFindInstrument : public QDialog {
  Q_OBJECT
 public:
  frmFindInstrument(AddinModule &module, QWidget *owner = nullptr);
  ~frmFindInstrument() override;

  // True unless OK found a session on a supported instrument.
  bool Cancel() const { return cancel_; }
  // The chosen session's address, as the session reports it; empty until OK succeeds.
  QString ioAddress() const { return ioAddress_; }

  // The hosted control (null when the discovery control is not part of this build).
  discovery::QvrDiscoveryCtl *QvrDiscoveryCtl1 = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;

  void okClicked();
  void cancelClicked();

 protected:
  void closeEvent(QCloseEvent *e) override;

 private:
  void SetupDiscoveryControl();

  AddinModule &module_;
  bool cancel_ = true;
  QString ioAddress_;
};

}  // namespace norvik::scope
