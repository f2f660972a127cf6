#pragma once
// The Quick Measure panel of the capture dialog: the build's automatic measurements (23 in most
// builds) that the oscilloscope computes on its present or on a new acquisition, their enable rules by source
// kind, the results with SI prefix and unit, and the results file.
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace norvik::io {
class Session;
}

namespace norvik::scope {

class AddinModule;

// The text a result box shows for a measurement reply: the mantissa as received, the SI prefix
// of the exponent and the unit ("+1.00000E+03" in Hz gives "+1.00000kHz"); "No edges" for an
// exponent above 20. The reply's line end is not part of it.
QString measurementText(const QString &reply, const QString &unit);

// The Velix rules for a lower-cased reply: a power of ten from -2 to 2 in plain decimal form
// with two decimals ("2.5e-01" in V gives "0.25V"; exponent 0 keeps the mantissa as received),
// the SI prefixes, "e" and the exponent for the other powers up to 20, "No edges" from 21. A
// reply without "e" fails; an exponent or mantissa that is no number leaves the unit alone.
QString velixMeasurementText(const QString &reply, const QString &unit);
QString velixScaleMantissa(const QString &mantissa, const QString &exponent);
QString velixExponentPrefix(const QString &exponent);

class QuickMeasurePanel : public QWidget {
  Q_OBJECT
 public:
  explicit QuickMeasurePanel(AddinModule &module, QWidget *parent = nullptr);
  ~QuickMeasurePanel() override;

  QGroupBox *FrameMeasure = nullptr;
  QComboBox *cboSource1 = nullptr;
  QComboBox *cboSource2 = nullptr;  // none for a one-source set
  QCheckBox *chkEnableRunMeas = nullptr;
  QPushButton *cmdMeasure = nullptr;
  QPushButton *cmdMeasureNew = nullptr;
  QPushButton *cmdSelectAll = nullptr;
  QPushButton *cmdClearAll = nullptr;
  QPushButton *cmdSaveMeaData = nullptr;
  // The chkMea*/txtMea* boxes are found by objectName ("chkMeaFreq", "txtMeaFreq", ...).

  // Brings the enabled state of the measurement boxes (and, through maskOptionsEnabled, of
  // the mask options) in line with the instrument and its first measure source. Returns
  // false, and shows nothing, when the instrument could not be asked; the panel's own
  // actions report such a failure.
  bool enableApplicableMeasurements();
  // Called by enableApplicableMeasurements with whether the mask options apply to the instrument.
  std::function<void(bool)> maskOptionsEnabled;
  // True while "Enable run after measure complete" is ticked.
  bool runAfterMeasure() const { return runAfterMeasure_; }
  // Enables or disables the rows offered only on Pellin-series instruments (none in most builds).
  void enableSeriesRows(bool on);
  // Fills both source boxes with the displayed sources ("MATH" for the math function);
  // single digital lines ("DIG" n) go to the first box only.
  void setSourceNames(const QStringList &names);

  // The buttons' actions.
  void measure();     // Current Acquisition
  void measureNew();  // New Acquisition
  void selectAll();
  void clearAll();
  void saveMeaData();  // Save Data
  // The source boxes' actions (":MEASure:SOURce ...", then the enable rules).
  void source1Chosen();
  void source2Chosen();

 private:
  void enableOrThrow();
  void measureOrThrow();
  void measureOneSource(io::Session &s);
  void sendSources(const QString &sources);
  void reportFailure(const QString &procedure);
  QCheckBox *tick(const QString &suffix) const;
  QLineEdit *result(const QString &suffix) const;

  AddinModule &module_;
  bool runAfterMeasure_ = false;
};

}  // namespace norvik::scope
