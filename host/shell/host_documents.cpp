#include "host/shell/host_documents.h"

#include "host/shell/main_window.h"

#include <QWidget>

#ifdef NORVIK_HOST_WAVEFORM_DOCUMENT
#include "host/waveform/waveform_document.h"
#endif
#ifdef NORVIK_HOST_SCREEN_DOCUMENT
#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/frm_plotter.h"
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

#ifdef NORVIK_HOST_SCREEN_DOCUMENT
QWidget *HostDocuments::createScreenDocument(QWidget *mainWindow) {
  return new plotter::frmPlotter(dynamic_cast<plotter::IPlotterHost *>(mainWindow));
}
QWidget *HostDocuments::createPlotterOptions(QWidget *mainWindow) {
  return new plotter::frmOptionsPlotter(dynamic_cast<plotter::IPlotterHost *>(mainWindow),
                                        mainWindow);
}
plotter::frmOptionsPlotter *HostDocuments::asPlotterOptions(QWidget *dialog) {
  return qobject_cast<plotter::frmOptionsPlotter *>(dialog);
}
void HostDocuments::setPlotterOptionFontName(QWidget *optionsDialog, const QString &fontName) {
  if (auto *options = asPlotterOptions(optionsDialog)) options->setOptionFontName(fontName);
}
#else
QWidget *HostDocuments::createScreenDocument(QWidget *) { return nullptr; }
QWidget *HostDocuments::createPlotterOptions(QWidget *) { return nullptr; }
plotter::frmOptionsPlotter *HostDocuments::asPlotterOptions(QWidget *) { return nullptr; }
void HostDocuments::setPlotterOptionFontName(QWidget *, const QString &) {}
#endif

}  // namespace norvik::host
