/*
 * Creates the waveform and plotter widgets for the main window and narrows a plain dialog pointer
 * back to the plotter options class.
 */
#include "host/shell/host_documents.h"

#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/frm_plotter.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"

#include <QWidget>

namespace norvik::host {

QWidget *HostDocuments::createWaveformDocument(waveform::IWaveformHost *host) {
  return waveform::createWaveformDocument(host);
}

QWidget *HostDocuments::createScreenDocument(QWidget *mainWindow) {
  // The cast crosses from QWidget to the host interface and yields nullptr when the window does
  // not implement it.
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
  // A null dialog or one of another class casts to nullptr, and the font is dropped.
  if (auto *options = asPlotterOptions(optionsDialog)) options->setOptionFontName(fontName);
}

}  // namespace norvik::host
