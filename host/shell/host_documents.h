#pragma once
// The documents NorvikHost shows: the waveform document and the screen document of the host.
#include "host/shell/document_factory.h"

namespace norvik::host {

class HostDocuments : public DocumentFactory {
 public:
  QWidget *createWaveformDocument(waveform::IWaveformHost *host) override;
  QWidget *createScreenDocument(QWidget *mainWindow) override;
  QWidget *createPlotterOptions(QWidget *mainWindow) override;
  plotter::frmOptionsPlotter *asPlotterOptions(QWidget *dialog) override;
  void setPlotterOptionFontName(QWidget *optionsDialog, const QString &fontName) override;
};

}  // namespace norvik::host
