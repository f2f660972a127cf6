#pragma once
// What a screen document asks of the main window. The main window implements it (its members of
// the same names and signatures as those it offers the waveform documents serve both) and hands
// it to every new frmPlotter; tests install a recording double.
#include <QPoint>
#include <QString>

class QWidget;

namespace norvik {
class CErrorHandler;
}

namespace norvik::plotter {

class frmOptionsPlotter;

// Enabling of the main window's plot popup entries, as the document decides it.
struct PlotPopupState {
  bool comments = false;  // mnuPlotPopupComments ("Add comments"): not on a bitmap
  bool zoom = false;      // mnuPlotPopupZoom ("Zoom in"): a rubber band is shown
  bool print = false;     // mnuPlotPopupPrint and mnuPlotPopupPrintDialog: printing is possible
};

class IPlotterHost {
 public:
  virtual ~IPlotterHost() = default;
  // The main window's Save As command on the active document.
  virtual void saveAs() = 0;
  // Shows the main window's plot popup menu (mnuPlotPopup) at a global position.
  virtual void showPlotPopup(const QPoint &globalPos, const PlotPopupState &state) = 0;
  // The print dialog's printToPrinter for the active document (showDialog: with the dialog).
  virtual void printDocument(bool showDialog) = 0;
  // The print dialog's preview of the active document; throws when it cannot be shown.
  virtual void printPreview() = 0;
  // A row of the host string table (empty when missing).
  virtual QString loadString(int id) = 0;
  // Replaces captions and list contents of controls whose "tag" holds a string id.
  virtual void localizeForm(QWidget &form) = 0;
  // The first panel of the main window's status bar.
  virtual void setStatusText(const QString &text) = 0;
  // The screen's mouse pointer: 11 hourglass, 0 default.
  virtual void setMousePointer(int pointer) = 0;
  // The program's error handler (may be null).
  virtual CErrorHandler *errorHandler() const = 0;
  // The program's one plotter options dialog, created on first use (may be null).
  virtual frmOptionsPlotter *plotterOptions() = 0;
};

}  // namespace norvik::plotter
