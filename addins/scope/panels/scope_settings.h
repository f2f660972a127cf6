#pragma once
// The Scope Settings frame of the capture dialog: the transfers between the PC and the
// oscilloscope that the build offers (setup files saved or recalled; trace files and mask-test
// data where the build has them: six options in all), one of which runs when the dialog's OK is
// pressed on this tab. The dialog stays open. Options a build lacks are null.
#include <QWidget>

class QGroupBox;
class QLabel;
class QRadioButton;

namespace norvik::scope {

class AddinModule;

class ScopeSettingsFrame : public QWidget {
  Q_OBJECT
 public:
  explicit ScopeSettingsFrame(AddinModule &module, QWidget *parent = nullptr);
  ~ScopeSettingsFrame() override;

  QGroupBox *Frame1 = nullptr;
  QRadioButton *optSaveToFile = nullptr;
  QRadioButton *optSaveMask = nullptr;
  QRadioButton *optLoadMask = nullptr;
  QRadioButton *optSendToScope = nullptr;
  QRadioButton *optLoadTIFF = nullptr;
  QRadioButton *optSendToScopeTIFF = nullptr;
  QLabel *Label3 = nullptr;
  QLabel *Label4 = nullptr;
  QLabel *Label2 = nullptr;

  // The two mask options depend on the instrument's firmware (set by the measurement panel).
  void setMaskOptionsEnabled(bool on);
  // Runs the transfer of the selected option; `owner` owns the file dialogs and gets the busy
  // pointer while the instrument is talked to.
  void runSelected(QWidget *owner);

 private:
  AddinModule &module_;
};

}  // namespace norvik::scope
