#pragma once
// The host's multiple-document main window: menus, toolbar, status bar, the documents, the
// add-in manager and its Instrument menu. Captures run through its CaptureDispatch.
#include "host/plotter/document/plotter_host.h"
#include "host/shell/document_factory.h"
#include "host/shell/satellite_mgr.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QLabel;
class QMenu;
class QToolBar;

namespace norvik {
class CErrorHandler;
}

namespace norvik::host {

class CaptureDispatch;
class InstrumentMenu;

struct HostEnvironment {
  // Folder of the program (Add_ins lies below it); empty: the folder of the running program.
  QString programDir;
  // The registration tool; empty: programDir + "/regsvr".
  QString regsvrPath;
  // Creates an add-in by ProgID (tests); empty: the component registry.
  std::function<ComPtr<IDispatch>(const QString &progId)> createAddIn;
  // Registers an add-in module (tests); empty: runs the registration tool.
  std::function<void(const QString &modulePath)> registerModule;
  // Creates the I/O library's serial session object; empty: by its class id in the registry.
  std::function<ComPtr<IUnknown>()> createSerialIO;
  // The documents (not owned; must outlive the window).
  DocumentFactory *documents = nullptr;
};

class MainWindow : public QMainWindow,
                   public waveform::IWaveformHost,
                   public plotter::IPlotterHost {
  Q_OBJECT

 public:
  // Builds the window and runs its load steps (add-in scan and Instrument menu included).
  explicit MainWindow(HostEnvironment env, QWidget *parent = nullptr);
  ~MainWindow() override;

  // --- Documents -------------------------------------------------------------------------
  // n = 0: a new waveform document "Waveform<k>", shown and active; returned. Otherwise adds n
  // to the waveform counter and returns nullptr. Throws ComError 6 when the counter would
  // pass the largest 32-bit value (unchanged then), or when no document can be made.
  QWidget *loadNewDoc(int32_t n);
  // The same for screen documents "Screen<k>".
  QWidget *loadNewPlotter(int32_t n);
  int32_t waveformCounter() const { return waveformCounter_; }
  int32_t screenCounter() const { return screenCounter_; }
  QMdiArea *mdiArea() const { return mdi_; }
  // The active document widget, or nullptr.
  QWidget *activeDocument() const;
  // The document widgets in the window list's order.
  QList<QWidget *> documents() const;
  // Closes (unloads) a document; false when it stayed open.
  bool unloadDocument(QWidget *document);
  // Window > Cascade: every document at a usable size, each a title bar below the one before.
  void cascadeDocuments();
  // Where the document at this position of a cascade goes, in the document area.
  QRect cascadeGeometry(int position, const QSize &minimum) const;

  // --- Settings ----------------------------------------------------------------------------
  void saveWindowSettings();
  void loadWindowSettings();
  static bool containsAny(const QString &text, const QStringList &names);

  // --- Instrument menu and capture ---------------------------------------------------------
  CNorvikSatelliteMgr *satelliteMgr() const { return mgr_.get(); }
  // The Instrument entries by menu index.
  QList<QAction *> instrumentEntries() const;
  // The Instrument menu's handler: the capture with the add-in's dialog, with the window's
  // minimise and maximise boxes removed while it runs.
  void instrumentEntryChosen(int menuIndex);
  // One capture through the add-in behind menu index (the capture dispatch's).
  void getAvailableDataFromSatellite(int menuIndex, bool showDialog);
  bool captureRunning() const;
  // Runs the captures and delivers their results into this window's documents.
  CaptureDispatch &capture() const { return *capture_; }

  // --- Status and pointer ------------------------------------------------------------------
  void setStatusText(const QString &text) override;
  QString statusText() const;
  // 11: hourglass, 0: default.
  void setMousePointer(int pointer) override;
  int mousePointer() const { return mousePointer_; }
  // Default pointer and an empty status text.
  void resetStatus();

  // --- Parts for the commands --------------------------------------------------------------
  // A menu entry or menu by object name ("mnuFileOpen", "mnuChartPopup", ...).
  QAction *menuAction(const QString &objectName) const;
  QMenu *menuNamed(const QString &objectName) const;
  QToolBar *toolBar() const { return toolBar_; }
  // The toolbar button of a key ("Open", "Save", "Print", "Duplicate", "Copy", "Get Data",
  // "Refresh").
  QAction *toolButton(const QString &key) const;
  CErrorHandler *errorHandler() const override { return errorHandler_.get(); }
  // The serial session object held for the window's life (null when it could not be made).
  ComPtr<IUnknown> serialIO() const { return serialIO_; }
  QString programDir() const { return env_.programDir; }

  // --- What the waveform documents ask of the window ---------------------------------------
  void saveAs() override;
  void showChartPopup(const QPoint &globalPos) override;
  void printDocument(bool showDialog) override;
  QString loadString(int id) override;
  void localizeForm(QWidget &form) override;
  void showWait(const QString &text) override;
  void hideWait() override;
  // --- What the screen documents ask of the window ----------------------------------------
  void showPlotPopup(const QPoint &globalPos, const plotter::PlotPopupState &state) override;
  void printPreview() override;
  plotter::frmOptionsPlotter *plotterOptions() override;
  DocumentFactory *documentFactory() const { return env_.documents; }

 signals:
  // A document was created by loadNewDoc or loadNewPlotter.
  void documentCreated(QWidget *document);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void buildMenus();
  void buildToolBar();
  void load();
  void unload();
  QMdiSubWindow *addDocument(QWidget *doc, const QString &caption);
  void setMinMaxBoxes(bool on);
  void listDocumentsInWindowMenu();
  QMenu *addMenu(QMenu *parent, const char *objectName, int stringId);
  QAction *addEntry(QMenu *menu, const char *objectName, int stringId, bool visible = true,
                    const QKeySequence &shortcut = {});

  HostEnvironment env_;
  QMdiArea *mdi_ = nullptr;
  QLabel *statusPanel_ = nullptr;
  QToolBar *toolBar_ = nullptr;
  QMenu *instrumentsMenu_ = nullptr;
  std::unique_ptr<InstrumentMenu> instrumentMenu_;
  std::unique_ptr<CNorvikSatelliteMgr> mgr_;
  std::unique_ptr<CErrorHandler> errorHandler_;
  std::unique_ptr<CaptureDispatch> capture_;
  ComPtr<IUnknown> serialIO_;
  int32_t waveformCounter_ = 0;
  int32_t screenCounter_ = 0;
  int mousePointer_ = 0;
  bool unloaded_ = false;
  QPointer<QWidget> plotterOptions_;

 public:
  // The plotter options dialog, created on first use (nullptr without screen documents).
  QWidget *plotterOptionsDialog();
};

}  // namespace norvik::host
