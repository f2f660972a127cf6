#pragma once
// The documents NorvikHost shows: the waveform document and the screen document of the host.
#include "host/shell/document_factory.h"

namespace norvik::host {

class HostDocuments : public DocumentFactory {
 public:
  QWidget *createWaveformDocument(waveform::IWaveformHost *host) override;
  QWidget *createScreenDocument() override;
  void setPlotterOptionFontName(const QString &fontName) override;
};

}  // namespace norvik::host
