#pragma once
// Helpers shared by the screen document tests: a main window double that records what the
// documents ask of it, a plot fixture, and the outside picture tools.
#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/frm_plotter.h"
#include "host/plotter/document/plotter_host.h"
#include "testing/ui/scripted_ui.h"
#include "testing/main/test_env.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace norvik::plotter::test {

class FakeHost : public IPlotterHost {
 public:
  ~FakeHost() override;
  void saveAs() override;
  void showPlotPopup(const QPoint &globalPos, const PlotPopupState &state) override;
  void printDocument(bool showDialog) override { prints.push_back(showDialog); }
  void printPreview() override;
  QString loadString(int id) override;
  void localizeForm(QWidget &) override { ++localized; }
  void setStatusText(const QString &text) override { statusTexts.append(text); }
  void setMousePointer(int pointer) override { pointers.push_back(pointer); }
  CErrorHandler *errorHandler() const override { return nullptr; }
  frmOptionsPlotter *plotterOptions() override;

  // What Save As does when the document asks for it (path "" cancels).
  std::function<void()> onSaveAs;
  int saveAsCalls = 0;
  std::vector<PlotPopupState> popups;
  std::vector<bool> prints;
  bool previewFails = false;
  QStringList statusTexts;
  std::vector<int> pointers;
  int localized = 0;
  bool withOptions = true;
  QPointer<frmOptionsPlotter> options;
};

// An HP-GL/2 stream of a small instrument plot: a frame, a dotted cross, a trace, labels, and an SC so that the
// cutter shortens the list (and adds a time stamp when asked).
QByteArray plotFixture();

// A document in its own top-level window of the given inner size, shown.
std::unique_ptr<frmPlotter> makeDocument(FakeHost *host, QSize size = QSize(800, 600));

using norvik::test::haveProgram;
using norvik::test::runProgram;

// Counts the pixels of an image that differ from another of the same size.
qsizetype differingPixels(const QImage &a, const QImage &b);

}  // namespace norvik::plotter::test
