#pragma once
// frmChart: the waveform document window. A read-out panel on top (cursor sample numbers with their
// up-down controls, x and y read-outs, the raw/scaled switch, the "Include X-axis data on save" box and
// the display-mode labels), the raw and the scaled chart of at most 3,000 rows, and the strip with the
// two cursor pointers under the chart.
#include "host/waveform/waveform_document.h"
#include "host/waveform/waveform_types.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QChart;
class QChartView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace norvik::waveform {

// Up-down control: two arrow buttons that step the number in the cursor box beside it.
class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(QLineEdit *buddy, QWidget *parent);
  void setRange(int32_t min, int32_t max);
  int32_t minimum() const { return min_; }
  int32_t maximum() const { return max_; }
  void stepBy(int steps);

 private:
  QLineEdit *buddy_;
  QToolButton *up_, *down_;
  int32_t min_ = 0, max_ = 100;
};

class FrmChart : public QWidget, public IWaveformDocument {
  Q_OBJECT
 public:
  explicit FrmChart(IWaveformHost *host, QWidget *parent = nullptr);
  ~FrmChart() override;

  // IWaveformDocument
  void setData(const Variant &preamble, const Variant &yData, const Variant &xyData) override;
  void setXYunits(const QString &units) override { xyUnits_ = units; }
  QString xyUnits() const override { return xyUnits_; }
  void setTimeCapture(const QString &timeStamp) override { timeCapture_ = timeStamp; }
  QString timeCapture() const override { return timeCapture_; }
  PreambleValues scopePreamble() const override { return preamble_; }
  Variant scopeData() const override { return samples_; }
  bool isScopeBIN() const override { return isScopeBIN_; }
  void setScopeBIN(bool value) override { isScopeBIN_ = value; }
  bool isDirty() const override { return isDirty_; }
  void setDirty(bool dirty) override { isDirty_ = dirty; }
  void setErrorHandler(CErrorHandler *handler) override { errors_ = handler; }
  QString caption() const override { return windowTitle(); }
  void setCaption(const QString &caption) override { setWindowTitle(caption); }
  bool save(const QString &fullFilePath) override;
  void loadFileRawText(const QString &filePath, bool &cancel) override;
  void loadFileText(const QString &filePath, bool &cancel) override;
  void loadFileBinary(const QString &filePath, bool &cancel, int32_t &noOfWaveforms,
                      int32_t &lastKnownByte) override;
  void copyToClipboard() override;
  QImage formPicture() override;
  void printFrm(bool showDialog) override;

  // The parts of the window, for the shell's commands and for tests.
  QLineEdit *cursorBox(int i) const { return txtPoints_[i]; }  // 0 Start, 1 Stop, 2 interval
  UpDown *upDown(int i) const { return udnPoints_[i]; }
  QLineEdit *xReadout(int i) const { return txtxAxis_[i]; }
  QLineEdit *yReadout(int i) const { return txtvolts_[i]; }
  QLabel *xHeading() const { return lblxAxis_; }
  QLabel *yHeading() const { return lblVolts_; }
  QRadioButton *dataOption(int i) const { return optDataType_[i]; }  // 0 raw, 1 scaled
  QCheckBox *includeXBox() const { return chkTimeData_; }
  QLabel *displayModeLabel(int i) const { return lblDisplayMode_[i]; }
  QLabel *pointer(int i) const { return lblPointer_[i]; }
  QWidget *pointerStrip() const { return picPointer_; }
  QChartView *chartView(int i) const { return charts_[i]; }
  int shownChart() const { return shown_; }
  std::size_t sampleCount() const { return n_; }
  // Left and right margins of a chart's plot area, in pixels of the chart.
  double leftMargin(int chart) const { return margins_[chart][0]; }
  double rightMargin(int chart) const { return margins_[chart][1]; }

 protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void buildWindow();
  QString text(int id, const char *english) const;
  void push(const QString &procedure);
  void report(const QString &procedure, int32_t sendType, int32_t msgTag,
              const QString &description = {});

  bool takeData(const Preamble &preamble, const Variant &samples);
  void buildCharts();
  void makeGraph(int chart, const std::vector<double> &rows, bool doubles);
  void measurePlotArea(int chart);
  void showChart(int chart);
  void layoutWindow();
  void showDisplayMode();
  void arrangeControls();
  void cursorChanged(int c);
  void updateInterval();
  void placePointer(int c, int chart);
  void dragPointer(int c, int mouseX);
  bool rawView() const;
  double sampleAt(std::size_t i) const { return view_.at(i); }
  std::optional<int32_t> cursorPoint(int c) const;
  void loadText(const QString &filePath, bool &cancel, bool raw);
  void showInvalidFile();

  IWaveformHost *host_;
  CErrorHandler *errors_ = nullptr;

  Preamble preamble_{};
  Variant samples_;
  SampleView view_;
  std::size_t n_ = 100;
  QString xyUnits_ = QStringLiteral("sec,Volt");
  QString timeCapture_;
  bool isScopeBIN_ = false;
  bool isDirty_ = true;
  bool dragging_ = false;
  int shown_ = 1;
  std::array<std::array<double, 2>, 2> margins_{};
  std::array<int, 2> chartRows_{};

  QWidget *picTop_ = nullptr;
  QLabel *label5_ = nullptr, *lblxAxis_ = nullptr, *lblVolts_ = nullptr;
  std::array<QLabel *, 3> rowLabels_{};
  std::array<QLineEdit *, 3> txtPoints_{}, txtxAxis_{}, txtvolts_{};
  std::array<UpDown *, 2> udnPoints_{};
  QGroupBox *fraDataAs_ = nullptr;
  std::array<QRadioButton *, 2> optDataType_{};
  QCheckBox *chkTimeData_ = nullptr;
  std::array<QLabel *, 2> lblDisplayMode_{};
  std::array<QChartView *, 2> charts_{};
  QWidget *picPointer_ = nullptr;
  std::array<QLabel *, 2> lblPointer_{};
};

}  // namespace norvik::waveform
