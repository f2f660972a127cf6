#pragma once
// Where the main window gets its documents from: the waveform and screen document widgets and
// the plotter options that the HP-GL/2 delivery hands a label font to. NorvikHost installs the
// real documents; tests install doubles.
#include <QString>

class QWidget;

namespace norvik::waveform {
class IWaveformHost;
}

namespace norvik::host {

class DocumentFactory {
 public:
  virtual ~DocumentFactory() = default;
  // A new waveform document widget (it implements waveform::IWaveformDocument) that reaches
  // the main window through host.
  virtual QWidget *createWaveformDocument(waveform::IWaveformHost *host) = 0;
  // A new screen document widget (it implements host::IScreenDocument).
  virtual QWidget *createScreenDocument() = 0;
  // The font the plotter options use for labels of new plots.
  virtual void setPlotterOptionFontName(const QString &fontName) = 0;
};

}  // namespace norvik::host
