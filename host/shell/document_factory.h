#pragma once
// Where the main window gets its documents from: the waveform and screen document widgets and
// the plotter options that the HP-GL/2 delivery hands a label font to. NorvikHost installs the
// real documents; tests install doubles.
#include <QString>

class QWidget;

namespace norvik::waveform {
class IWaveformHost;
}
namespace norvik::plotter {
class frmOptionsPlotter;
}

namespace norvik::host {

class DocumentFactory {
 public:
  virtual ~DocumentFactory() = default;
  // A new waveform document widget (it implements waveform::IWaveformDocument) that reaches
  // the main window through host.
  virtual QWidget *createWaveformDocument(waveform::IWaveformHost *host) = 0;
  // A new screen document widget (it implements plotter::IScreenDocument); mainWindow is the
  // host::MainWindow it belongs to.
  virtual QWidget *createScreenDocument(QWidget *mainWindow) = 0;
  // The main window's one plotter options dialog (nullptr when there is none); created once.
  virtual QWidget *createPlotterOptions(QWidget *mainWindow) { return nullptr; }
  // That dialog as the plotter options class.
  virtual plotter::frmOptionsPlotter *asPlotterOptions(QWidget *dialog) { return nullptr; }
  // Hands the plotter options dialog (may be nullptr) the font for labels of new plots.
  virtual void setPlotterOptionFontName(QWidget *optionsDialog, const QString &fontName) = 0;
};

}  // namespace norvik::host
