/*
 * Stands in for the main window and supplies the fixture, window and image comparison that the
 * document tests share. A document's requests end up in counters and lists that a test reads
 * afterwards, while switches set beforehand make the preview throw or withhold the options dialog.
 */
#include "host/plotter/document/tests/plotter_test_support.h"

#include <stdexcept>

namespace norvik::plotter::test {

// The QPointer reads null once the dialog is gone, so this cannot delete it twice.
FakeHost::~FakeHost() { delete options.data(); }

void FakeHost::saveAs() {
  ++saveAsCalls;
  if (onSaveAs) onSaveAs();
}

void FakeHost::showPlotPopup(const QPoint &, const PlotPopupState &state) {
  popups.push_back(state);
}

void FakeHost::printPreview() {
  if (previewFails) throw std::runtime_error("no printer");
}

QString FakeHost::loadString(int) { return {}; }

frmOptionsPlotter *FakeHost::plotterOptions() {
  if (!withOptions) return nullptr;
  // Built on first request, and again if the earlier dialog has been destroyed.
  if (!options) options = new frmOptionsPlotter(this);
  return options;
}

QByteArray plotFixture() {
  QByteArray s;
  s += "IN;DF;SP1;IP0,0,10000,7727;SC0,1000,0,800;SR;";
  s += "PU;PA0,0;PD;PA1000,0,1000,800,0,800,0,0;";
  s += "LT2;PU;PA0,400;PD;PA1000,400;PU;PA500,0;PD;PA500,800;LT;";
  s += "SP2;PU;PA0,400;PD;PA100,600,200,200,300,600,400,200,500,600,600,200,700,600,800,200,900,"
       "600,1000,400;";
  // The \x03 byte ends the label text; without it the following commands would be read as part of
  // the label.
  s += "SP1;PU;PA20,760;LBScope trace CH1\x03;";
  s += "SP3;PU;PA20,40;SR1,2;LB10 ms/div\x03;";
  return s;
}

std::unique_ptr<frmPlotter> makeDocument(FakeHost *host, QSize size) {
  auto doc = std::make_unique<frmPlotter>(host);
  doc->resize(size);
  doc->show();
  return doc;
}

qsizetype differingPixels(const QImage &a, const QImage &b) {
  // A negative result keeps a size mismatch from passing as zero differences.
  if (a.size() != b.size()) return -1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32),
               y = b.convertToFormat(QImage::Format_RGB32);
  qsizetype n = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int c = 0; c < x.width(); ++c) n += (p[c] & 0xFFFFFF) != (q[c] & 0xFFFFFF);
  }
  return n;
}

}  // namespace norvik::plotter::test
