#pragma once
// The capture dialog of the oscilloscope add-in: one per loaded add-in, hidden (never
// destroyed) by OK and Cancel so that its controls keep their state between showings. Its
// window is created on first use ("loaded") and destroyed with the add-in, or before the
// application object goes away, whichever comes first.
//
// The window carries the build's form name as objectName (Family::formName: "FNVdlgFenwy",
// "FNVdlgMsoDso", "FNVdlgPellin", ...), its controls their fixed control names, and string
// ids in "tag".
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace norvik::scope {

class AddinModule;
class ScopeSettingsFrame;
class QuickMeasurePanel;

// The dialog's window: the close box and Escape act as the dialog's Cancel.
class FNVdlgWindow : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  std::function<void()> cancelHandling;

 public slots:
  void reject() override;
};

class FNVdlgFenwy : public QObject {
  Q_OBJECT
 public:
  explicit FNVdlgFenwy(AddinModule &module, QWidget *parent = nullptr);
  ~FNVdlgFenwy() override;

  // The dialog's window, loaded on first use (the load handling runs then).
  FNVdlgWindow *window();
  bool isLoaded() const { return !window_.isNull(); }

  // Members of the form.
  void checkCmdOk();
  void cmdOK_Click();
  bool Cancel() const { return cancel_; }
  void setCancel(bool c) { cancel_ = c; }
  QString instrumentAddress() const;
  void setInstrumentAddress(const QString &address);
  // Prepares the dialog, connects to the stored address and shows the dialog modally (through
  // the UI services' modal runner) unless no address is stored and show is False.
  void showDialog(bool show, const QString &address);

  // The Math-box form's choices, read by the capture (the window is loaded first): the Math box's
  // tick, and whether Screen Data (rather than Raw Data) is selected. False and true without one.
  bool mathTicked();
  bool screenPoints();

  // The model of the last successful connection; empty until one succeeds.
  const QString &connectedModel() const { return connectedModel_; }
  // The active-source text ("ActiveChannels"): rebuilt by OK on a capture tab.
  const QString &activeSources() const { return activeSources_; }
  bool localized() const { return localized_; }

  // Procedures the dialog's handlers run.
  void initDialogState();
  void loadDialogSettings();
  void saveDialogSettings();
  void fillNumberPoints(QComboBox *list);
  void determineChannelState(bool restore);
  void cmdFindInstrument_Click();
  void cmdCancel_Click();

 private:
  struct Controls {
    QTabWidget *SSTab1 = nullptr;
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;
    QCheckBox *chkBitMap = nullptr, *chkGrayScale = nullptr, *chkInvert = nullptr,
              *chkWaveform = nullptr;
    QGroupBox *fraWFselection = nullptr, *frameAcq = nullptr;
    QLabel *lblScope = nullptr, *lblLogic = nullptr, *lblWFnumberPoints = nullptr,
           *Label5 = nullptr, *Label2 = nullptr;
    // The Math box and the point mode (a build whose math function is a Math box).
    QCheckBox *chkMath = nullptr;
    QRadioButton *optRawData = nullptr, *optScreenData = nullptr;
    std::array<QCheckBox *, 4> chkChan{};
    std::array<QCheckBox *, 2> chkPod{}, chkData{};
    QComboBox *cmbNumPts = nullptr;
    QLineEdit *txtWFNumberPoints = nullptr;  // the record length, where shown
    QRadioButton *optCurAcq = nullptr, *optNewAcq = nullptr;
    QCheckBox *chkWaveEnableRun = nullptr;
    ScopeSettingsFrame *scopeSettings = nullptr;
    QuickMeasurePanel *quickMeasure = nullptr;
    QPushButton *cmdFindInstrument = nullptr;
    QLabel *Label1 = nullptr, *lblAddress = nullptr, *lblConnected = nullptr,
           *lblSupportedInstruments = nullptr;
  };

  void load();
  // The window and its controls, step by step: the window itself, the capture tab (screen image
  // choices, waveform selection with its sources, points and notes, acquisition), the Scope
  // Settings and Measurement panels, the instrument tab and the OK/Cancel row.
  void build();
  FNVdlgWindow *buildWindow();
  QWidget *buildCaptureTab();
  QHBoxLayout *buildScreenRow(QWidget *tab);
  QGroupBox *buildWaveformSelection(QWidget *tab);
  void addSourceBoxes(QGridLayout *g);
  QHBoxLayout *buildPointsRow();
  void addPointsNote(QGridLayout *g);
  // The Math box and the point mode (a build whose math function is a Math box).
  void addMathChoices(QGridLayout *g, QHBoxLayout *pointsRow);
  QGroupBox *buildAcquisitionFrame(QWidget *tab);
  void addPanelTabs();
  QWidget *buildInstrumentTab();
  QHBoxLayout *buildButtons(QWidget *w);
  void connectHandlers();
  void tabChanged(int index);
  void chkBitMapClick();
  void chkWaveformClick();
  void optRawDataClick();
  void optScreenDataClick();
  // The pods the instrument's boxes offer: 2, or 1 on a build whose second pod is for the
  // Pellin series only and another instrument.
  int podsOffered() const;
  void enableMeasurements();
  void setConnectedText(int32_t id);
  void setCaptureTabsEnabled(bool on);
  void busy(bool on);
  void endModal(int result);
  // One display-state query on the module session: True only for a reply that reads as True.
  bool displayed(const QString &command);
  // The measurement sources of the displayed pods' lines (the pods' boxes follow their display
  // state), and "MATH" once for each function defined as an FFT (a build with FFT functions as math sources).
  void podSources(QStringList &sources);
  void fftSources(QStringList &sources);
  // The record length of channel 1 in txtWFNumberPoints.
  void showRecordLength();

  friend void destroyDialogWindows();

  AddinModule &module_;
  QPointer<FNVdlgWindow> window_;
  Controls c_;
  bool cancel_ = false;
  bool localized_ = false;
  QString connectedModel_;
  QString activeSources_;
};

}  // namespace norvik::scope
