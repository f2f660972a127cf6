#include "host/shell/host_documents.h"

#include <QWidget>

namespace norvik::host {

QWidget *HostDocuments::createWaveformDocument(waveform::IWaveformHost *) { return nullptr; }

QWidget *HostDocuments::createScreenDocument() { return nullptr; }

void HostDocuments::setPlotterOptionFontName(const QString &) {}

}  // namespace norvik::host
