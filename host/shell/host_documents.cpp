#include "host/shell/host_documents.h"

#include <QWidget>

#ifdef NORVIK_HOST_WAVEFORM_DOCUMENT
#include "host/waveform/waveform_document.h"
#endif

namespace norvik::host {

QWidget *HostDocuments::createWaveformDocument(waveform::IWaveformHost *host) {
#ifdef NORVIK_HOST_WAVEFORM_DOCUMENT
  return waveform::createWaveformDocument(host);
#else
  (void)host;
  return nullptr;
#endif
}

QWidget *HostDocuments::createScreenDocument() { return nullptr; }

void HostDocuments::setPlotterOptionFontName(const QString &) {}

}  // namespace norvik::host
