/*
 * Connects the main window's menus, popups and toolbar to the commands that open, save, export,
 * print, edit and arrange documents and show help. Document commands work on the document that is
 * active when they run and choose their path by its kind, waveform or screen. A document's caption
 * doubles as its file path: opening a file sets it, and Save reads it back. The File, Edit and
 * View menus recompute their entries just before they open. Where a load or a dialog runs in
 * between, documents are held in guarded pointers, which turn null when the widget is destroyed.
 */
#include "host/commands/host_commands.h"

#include "host/commands/document_access.h"
#include "host/commands/form_helpers.h"
#include "host/commands/frm_menu_selection.h"
#include "host/commands/frm_print_preview.h"
#include "host/commands/frm_wfm_list.h"
#include "host/commands/help_viewer.h"
#include "host/shell/main_window.h"
#include "host/shell/satellite_mgr.h"
#include "host/shell/settings_keys.h"
#include "host/shell/string_table.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/error.h"
#include "platform/imaging/imaging.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/pointers.h"
#include "platform/ui/progress.h"
#include "platform/ui/ui.h"
#include "shared/error_handler.h"
#include "shared/file_dialogs.h"
#include "shared/temp_file_name.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>

namespace norvik::hostcmd {

namespace {

using ui::kDefaultPointer;
using ui::kHourglass;

QString title() { return QString::fromLatin1(kProgramTitle); }

// Takes the text from the string table and falls back to the given English when the table has no
// entry for the id.
QString text(int id, const char *english) {
  if (auto t = host::findResString(id)) return *t;
  return QString::fromLatin1(english);
}

// Gives null for no document and for one whose parent is not an MDI subwindow, so callers must
// test the result.
QMdiSubWindow *frameOf(QWidget *doc) {
  return doc ? qobject_cast<QMdiSubWindow *>(doc->parentWidget()) : nullptr;
}

}  // namespace

// Calling this again for the same window returns the existing object. A second one would connect
// every action twice, and each click would run its command twice.
HostCommands *installCommands(host::MainWindow &window) {
  if (auto *existing = window.findChild<HostCommands *>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  return new HostCommands(&window);
}

bool HostCommands::printerAvailable() {
  // Printing to a PDF file is always possible, so the print commands never depend on an
  // installed printer.
  return true;
}

// A name without a matching action is skipped silently, so a misspelt name shows up only as a menu
// entry that does nothing. With this object as the context, the connection ends when the object is
// destroyed.
void HostCommands::connectAction(const char *name, std::function<void()> f) {
  if (QAction *a = main_->menuAction(QString::fromLatin1(name)))
    connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
}

HostCommands::HostCommands(host::MainWindow *window) : QObject(window), main_(window) {
  connectAction("mnuFileNew", [this] { attempt([&] { main_->loadNewDoc(0); }); });
  connectAction("mnuFileOpen", [this] { openDocument(); });
  connectAction("mnuFileClose", [this] { mnuFileClose(); });
  connectAction("mnuFileSave", [this] { mnuFileSave(); });
  connectAction("mnuFileSaveAs", [this] { mnuFileSaveAs_Click(); });
  connectAction("mnuFileSaveAll", [this] { mnuFileSaveAll(); });
  connectAction("mnuFileSaveAsQVB", [this] { mnuFileSaveAsQVB(); });
  connectAction("mnufilePrint", [this] { mnufilePrint(); });
  connectAction("mnufilePrintPreview", [this] { mnufilePrintPreview(); });

  connectAction("mnuEditCopy", [this] { mnuEditCopy(); });
  connectAction("mnuEditPaste", [this] { mnuEditPaste(); });
  connectAction("mnuEditUndo", [this] { mnuEditUndo(); });
  connectAction("mnuEditDuplicatePlotter", [this] { mnuEditDuplicatePlotter(); });
  // A checkable action has already changed its state when triggered arrives, so isChecked() gives
  // the visibility the user has just asked for. The status bar entry below works the same way.
  connectAction("mnuViewToolbar", [this] {
    QAction *a = main_->menuAction(QStringLiteral("mnuViewToolbar"));
    if (main_->toolBar()) main_->toolBar()->setVisible(a->isChecked());
  });
  connectAction("mnuViewStatusBar", [this] {
    QAction *a = main_->menuAction(QStringLiteral("mnuViewStatusBar"));
    main_->statusBar()->setVisible(a->isChecked());
  });
  connectAction("mnuShowWelcomeMsg", [this] { mnuShowWelcomeMsg(); });
  connectAction("mnuViewRefresh", [this] { mnuViewRefresh(); });
  connectAction("mnuViewOptions", [this] { mnuViewOptions(); });
  connectAction("mnuWindowTileHorizontal", [this] { arrange(1); });
  connectAction("mnuWindowTileVertical", [this] { arrange(2); });
  connectAction("mnuWindowCascade", [this] { arrange(0); });
  connectAction("mnuHelpContents", [this] { mnuHelpContents(); });
  connectAction("mnuHelpSearchForHelpOn", [this] { mnuHelpSearchForHelpOn(); });
  connectAction("mnuHelpReadMe", [this] { mnuHelpReadMe(); });

  // The popup entries share the handlers of the main menus. Their plain Print goes to the printer
  // at once, while the PrintDialog entries show the dialog first.
  connectAction("mnuChartPopupCopy", [this] { mnuEditCopy(); });
  connectAction("mnuPlotPopupCopy", [this] { mnuEditCopy(); });
  connectAction("mnuChartPopupPrint", [this] { printNow(); });
  connectAction("mnuPlotPopupPrint", [this] { printNow(); });
  connectAction("mnuChartPopupPrintDialog", [this] { mnufilePrint(); });
  connectAction("mnuPlotPopupPrintDialog", [this] { mnufilePrint(); });
  connectAction("mnuPlotPopupRefresh", [this] { mnuViewRefresh(); });
  connectAction("mnuPlotPopupComments", [this] { attempt([&] { screen::comments(active()); }); });
  connectAction("mnuPlotPopupZoom",
                [this] { attempt([&] { screen::copyToClipboard(active(), true); }); });

  if (QMenu *m = main_->menuNamed(QStringLiteral("mnuInstruments"))) {
    // Separators left between hidden groups of add-ins, or at an edge, are not drawn.
    m->setSeparatorsCollapsible(true);
    m->addSeparator();
    QAction *options = m->addAction(text(276, "Instrument Menu Options") + QStringLiteral("..."));
    options->setObjectName(QStringLiteral("mnuInstrumentMenuOptions"));
    connect(options, &QAction::triggered, this, &HostCommands::mnuInstrumentMenuOptions);
  }

  // The entries are recomputed each time a menu is about to show, so a change of active document
  // needs no update of its own.
  if (QMenu *m = main_->menuNamed(QStringLiteral("mnuFile")))
    connect(m, &QMenu::aboutToShow, this, &HostCommands::updateFileMenu);
  if (QMenu *m = main_->menuNamed(QStringLiteral("mnuEdit")))
    connect(m, &QMenu::aboutToShow, this, &HostCommands::updateEditMenu);
  if (QMenu *m = main_->menuNamed(QStringLiteral("mnuView")))
    connect(m, &QMenu::aboutToShow, this, &HostCommands::updateViewMenu);

  if (QToolBar *bar = main_->toolBar()) {
    for (QAction *a : bar->actions()) {
      // toolbarButton tells the buttons apart by this property. An action without it, such as a
      // separator, gets no connection here.
      const QString key = a->property("key").toString();
      if (key.isEmpty()) continue;
      connect(a, &QAction::triggered, this, [this, key] { toolbarButton(key); });
    }
  }
}

// folder_ is an optional callback; without one, the process's current directory is used.
QString HostCommands::workingFolder() const { return folder_ ? folder_() : QDir::currentPath(); }

QWidget *HostCommands::active() const { return main_->activeDocument(); }

// ---------------------------------------------------------------------------------------------
// File

void HostCommands::openDocument() {
  // Starts as true, so that nothing is opened unless the dialog call reports a choice.
  bool cancelled = true;
  QString path;
  attempt([&] {
    path =
        modComDlg32::showOpen(main_, openFilter(), defaultWaveformName(workingFolder()), cancelled);
  });
  // The hourglass is set only after the dialog has closed. openFile has several early returns, so
  // the pointer and the status text are reset here, after whichever of them it took.
  main_->setMousePointer(kHourglass);
  if (!cancelled && !path.isEmpty()) openFile(path);
  main_->setStatusText(QString());
  main_->setMousePointer(kDefaultPointer);
}

void HostCommands::openFile(const QString &path) {
  // The file extension alone decides how the file is read; the contents are not looked at here.
  const OpenAction action = openActionOf(extensionOf(path));
  if (action == OpenAction::Unsupported) {
    ui::msgBox(text(host::ERR_FileNotSupported, "File type not supported."), ui::vbCritical,
               title());
    return;
  }

  // A file that takes long shows its progress and can be cancelled; a cancel leaves no document.
  ui::ProgressWindow progress(main_, QFileInfo(path).fileName());

  switch (action) {
    case OpenAction::ScreenBitmap:
    case OpenAction::ScreenPng:
    case OpenAction::ScreenHpg:
    case OpenAction::ScreenHgl: {
      // The plotter document is created before the file is read, because the loaders fill an
      // existing document. The guarded pointer shows afterwards whether it is still there.
      QPointer<QWidget> doc;
      attempt([&] { doc = main_->loadNewPlotter(0); });
      if (!doc) return;
      bool loaded = false;
      attempt([&] {
        switch (action) {
          case OpenAction::ScreenBitmap:
            loaded = screen::loadFileBMP(doc, path);
            break;
          case OpenAction::ScreenPng: {
            // The picture goes through a bitmap in a temporary file; the chosen file stays as it was.
            const QString bitmap = modTempFileName::makeTempFileName(QStringLiteral("png"));
            // Without a temporary name loaded stays false, and the new plotter is unloaded again
            // below.
            if (bitmap.isEmpty()) break;
            if (imaging::saveBitmapFileAsType(path, bitmap, QStringLiteral("BMP")))
              loaded = screen::loadFileBMP(doc, bitmap);
            // The temporary bitmap is removed after the load, and also when the conversion reports
            // failure.
            QFile::remove(bitmap);
            break;
          }
          case OpenAction::ScreenHpg:
            // openDocument clears this text once openFile has returned.
            main_->setStatusText(QStringLiteral("Getting Plotter data"));
            loaded = screen::loadFileHPG(doc, path);
            break;
          default:
            main_->setStatusText(QStringLiteral("Getting Plotter data"));
            loaded = screen::loadFileHGL(doc, path);
            break;
        }
      });
      if (!doc) return;
      if (!loaded || progress.cancelled()) {
        // An empty document under the file's name would overwrite the file at the next Save.
        setDirtyOf(doc, false);
        main_->unloadDocument(doc);
        return;
      }
      // The path becomes the caption, which is where Save later finds the file to write.
      setCaptionOf(doc, path);
      setDirtyOf(doc, false);
      return;
    }
    default:
      break;
  }

  // Waveform documents.
  bool cancel = false;
  // A binary file can hold several waveforms, and each gets its own document. The count is known
  // only after the first read, hence the do-while. With a count of 3 the loop runs with counter 1,
  // 2 and 3 and then stops; if the count stays 0, one pass is made and one document remains.
  // lastKnownByte carries the read position from one pass to the next.
  QPointer<QWidget> doc;
  if (action == OpenAction::WaveformBinary) {
    int32_t counter = 0, noOfWaveforms = 0, lastKnownByte = 0;
    QList<QPointer<QWidget>> made;
    do {
      const int32_t before = lastKnownByte;
      doc = nullptr;
      attempt([&] { doc = main_->loadNewDoc(0); });
      // Each document is remembered, even a null one, so that a cancel by the user can take back
      // all of them.
      made << doc;
      waveform::IWaveformDocument *wf = doc ? waveform::waveformDocument(doc) : nullptr;
      if (!wf) return;
      attempt([&] { wf->loadFileBinary(path, cancel, noOfWaveforms, lastKnownByte); });
      ++counter;
      if (!doc) return;
      // Each document gets its caption inside the loop, since the code at the end of the method
      // reaches only the last one.
      if (!cancel) {
        wf->setCaption(path);
        wf->setDirty(false);
      }
      // A reader that no longer advances has no further waveform to give.
      if (!cancel && counter < noOfWaveforms && lastKnownByte <= before) break;
    } while (counter < noOfWaveforms && !cancel);
    // This is the user's cancel in the progress window. When the reader itself sets cancel, the
    // loop ends and only the last document is unloaded further down; those read before it stay.
    if (progress.cancelled()) {
      // Cancelled by the user: none of the file's waveforms stays.
      for (const QPointer<QWidget> &d : made) {
        if (!d) continue;
        // The dirty flag is cleared before unloading, as in the other places here that discard a
        // document.
        setDirtyOf(d, false);
        main_->unloadDocument(d);
      }
      return;
    }
  } else {
    attempt([&] { doc = main_->loadNewDoc(0); });
    waveform::IWaveformDocument *wf = doc ? waveform::waveformDocument(doc) : nullptr;
    if (!wf) return;
    attempt([&] {
      if (action == OpenAction::WaveformRaw)
        wf->loadFileRawText(path, cancel);
      else
        wf->loadFileText(path, cancel);
    });
  }
  // Both waveform branches end here. For a binary file doc is the last document made, so its
  // caption is simply set a second time.
  if (!doc) return;
  if (cancel || progress.cancelled()) {
    setDirtyOf(doc, false);
    main_->unloadDocument(doc);
    return;
  }
  setCaptionOf(doc, path);
  setDirtyOf(doc, false);
}

void HostCommands::mnuFileClose() {
  QWidget *doc = active();
  if (!doc) {
    ui::beep();
    return;
  }
  main_->unloadDocument(doc);
}

void HostCommands::mnuFileSave() {
  QWidget *doc = active();
  if (!doc) {
    ui::msgBox(QStringLiteral("No document or Plotter available to save"), ui::vbCritical, title());
    return;
  }
  // Save writes directly only when the caption names an existing file. A new document, whose
  // caption is no file, goes to Save As instead.
  const QString caption = captionOf(doc);
  if (caption.size() > 1 && QFileInfo(caption).isFile()) {
    switch (kindOf(doc)) {
      case DocKind::Waveform: {
        auto *wf = waveform::waveformDocument(doc);
        // The instrument's binary waveform format is not written back.
        if (wf->isScopeBIN())
          mnuFileSaveAs_Click();
        else
          attempt([&] { wf->save(caption); });
        return;
      }
      case DocKind::Screen:
        attempt([&] { screen::saveToFile(doc, caption); });
        return;
      // Other kinds of document leave the switch and reach Save As, which answers them with two
      // beeps.
      default:
        break;
    }
  }
  mnuFileSaveAs_Click();
}

void HostCommands::mnuFileSaveAs_Click() {
  // The guarded pointer matters because the save dialog runs before doc is used again; the
  // document may be gone by then.
  QPointer<QWidget> doc = active();
  if (!doc) {
    ui::msgBox(QStringLiteral("No Data available to save"), ui::vbCritical, title());
    return;
  }
  const DocKind kind = kindOf(doc);
  if (kind != DocKind::Waveform && kind != DocKind::Screen) {
    ui::beep();
    ui::beep();
    return;
  }
  // An opened document has its path as caption, so the proposal can build on that file; the flag
  // tells proposedSaveName whether the file exists.
  const QString caption = captionOf(doc);
  const ProposedName proposed =
      proposedSaveName(caption, QFileInfo(caption).isFile(), workingFolder());
  QString filter, defaultExt;
  if (kind == DocKind::Waveform) {
    filter = waveformSaveFilter();
    defaultExt = QString::fromLatin1(kWaveformDefaultExt);
  } else {
    // The filter for a screen depends on whether its picture is HPGL/2. If the question gets no
    // answer, the filter is the one for a picture that is not.
    bool hpgl = false;
    attempt([&] { hpgl = screen::isHPGL2Picture(doc); });
    filter = screenSaveFilter(hpgl);
    defaultExt = QString::fromLatin1(kScreenDefaultExt);
  }
  // The filter selected at first follows the extension of the proposed name, so it fits the name
  // shown.
  const int index = saveAsFilterIndex(kind, proposed.extension);
  bool cancelled = true;
  QString path;
  attempt([&] {
    path = modComDlg32::showSave(main_, filter, proposed.name, defaultExt, cancelled, index);
  });
  // Nothing is written after a cancel, with an empty path, or when the document was closed while
  // the dialog was open.
  if (cancelled || path.isEmpty() || !doc) return;
  if (kind == DocKind::Waveform)
    attempt([&] { waveform::waveformDocument(doc)->save(path); });
  else
    attempt([&] { screen::saveToFile(doc, path); });
}

void HostCommands::mnuFileSaveAll() {
  // Works on a copy of the list in guarded pointers, because saving can open dialogs and documents
  // may go away meanwhile.
  QList<QPointer<QWidget>> docs;
  for (QWidget *d : main_->documents()) docs << d;
  for (const QPointer<QWidget> &d : docs) {
    if (!d || kindOf(d) != DocKind::Waveform) continue;
    // mnuFileSave works on the active document, so each waveform is made active first. If that
    // does not succeed, the next check skips it; otherwise the wrong document would be saved.
    if (QMdiSubWindow *frame = frameOf(d)) main_->mdiArea()->setActiveSubWindow(frame);
    if (active() != d) continue;
    mnuFileSave();
  }
}

// Created on first use and reused, so the export has to clear the list before filling it.
frmWfmList *HostCommands::waveformList() {
  if (!list_) list_ = new frmWfmList(main_);
  return list_;
}

frmMenuSelection *HostCommands::menuSelection() {
  // A child of the main window, which unloads it by name when it unloads itself.
  if (!menuSelection_) menuSelection_ = new frmMenuSelection(main_);
  return menuSelection_;
}

frmPrintPreview *HostCommands::printDialog() {
  if (!print_) print_ = new frmPrintPreview(main_);
  return print_;
}

// Runs in three stages: collect the open waveforms, let the user tick some and name a file, then
// read the data of the ticked ones and write it.
void HostCommands::mnuFileSaveAsQVB() {
  frmWfmList *list = waveformList();
  list->clearList();
  // The documents behind the list's records, so that the export picks them by identity.
  std::vector<QPointer<QWidget>> added;
  for (QWidget *d : main_->documents()) {
    auto *wf = waveform::waveformDocument(d);
    if (!wf) continue;
    attempt([&] {
      // The document is appended right after its record, so record n of the list belongs to
      // added[n - 1]. The preamble is read first, so that a document that fails there enters
      // neither list.
      const waveform::PreambleValues p = wf->scopePreamble();
      list->addWaveform(wf->caption(), p[4], p[5], wf->timeCapture());
      added.emplace_back(d);
    });
  }
  ui::services().runModal(*list);
  // Any state other than 1, the one ok() sets, ends the export before a file name is asked for.
  if (list->returnState() != 1) return;

  bool cancelled = true;
  QString path;
  attempt([&] {
    path = modComDlg32::showSave(main_, QString::fromLatin1(kQvbFilter), QString(),
                                 QString::fromLatin1(kQvbDefaultExt), cancelled, 1);
  });
  if (cancelled || path.isEmpty()) return;

  const std::vector<int> records = list->selectedRecords();
  // Both vectors count from 1, like the dialog's names, and element 0 stays unused. With records
  // {2, 5} ticked they have three elements: element 1 comes from added[1] and element 2 from
  // added[4]. A skipped record leaves its element as constructed, so the others keep their places.
  std::vector<Variant> preambles(records.size() + 1), data(records.size() + 1);
  for (size_t k = 0; k < records.size(); ++k) {
    const int record = records[k];
    if (record < 1 || size_t(record) > added.size()) continue;
    // This is null when the document was closed after the list was filled.
    QWidget *d = added[size_t(record - 1)];
    auto *wf = d ? waveform::waveformDocument(d) : nullptr;
    if (!wf) continue;
    attempt([&] {
      // The preamble is read again here, next to the data, so both describe the document as it is
      // at the time of the export.
      const waveform::PreambleValues p = wf->scopePreamble();
      preambles[k + 1] = doubles(std::span<const double>(p));
      data[k + 1] = wf->scopeData();
    });
  }
  bool ok = false;
  attempt([&] { ok = waveform::saveDataQvb(path, preambles, data, main_->errorHandler()); });
  ui::msgBox(
      ok ? QStringLiteral("File exported successful.") : QStringLiteral("Unable to export file!"),
      ui::vbInformation, QStringLiteral("Brevane Norvik"));
}

// Without an active document the print commands only beep, and the print dialog is not even
// created.
void HostCommands::mnufilePrint() {
  if (!active()) {
    ui::beep();
    return;
  }
  printDialog()->printToPrinter(true);
}

void HostCommands::printNow() {
  if (!active()) {
    ui::beep();
    return;
  }
  printDialog()->printToPrinter(false);
}

void HostCommands::mnufilePrintPreview() {
  if (!active()) {
    ui::beep();
    return;
  }
  printDialog()->printPreview();
}

void HostCommands::updateFileMenu() {
  // Any open waveform counts here, not just the active one, since Save All and the export work
  // across all documents.
  bool anyWaveform = false;
  for (QWidget *d : main_->documents())
    if (kindOf(d) == DocKind::Waveform) anyWaveform = true;
  const FileMenuState s = fileMenuState(kindOf(active()), anyWaveform, printerAvailable());
  const struct {
    const char *name;
    bool on;
  } entries[] = {{"mnuFileSave", s.save},
                 {"mnuFileSaveAs", s.saveAs},
                 {"mnuFileSaveAll", s.saveAll},
                 {"mnuFileSaveAsQVB", s.exportQvb},
                 {"mnuFileClose", s.close},
                 {"mnufilePrint", s.print},
                 {"mnufilePrintPreview", s.printPreview}};
  for (const auto &e : entries)
    if (QAction *a = main_->menuAction(QString::fromLatin1(e.name))) a->setEnabled(e.on);
  // The state also says how often to beep when the menu opens.
  for (int i = 0; i < s.beeps; ++i) ui::beep();
}

// ---------------------------------------------------------------------------------------------
// Instrument

void HostCommands::mnuInstrumentMenuOptions() {
  // The dialog object is reused, so it is given the manager and the current instrument entries
  // before each run.
  frmMenuSelection *dialog = menuSelection();
  dialog->setSatelliteMgr(main_->satelliteMgr());
  dialog->setMenuCollection(main_->instrumentEntries());
  ui::services().runModal(*dialog);
}

// ---------------------------------------------------------------------------------------------
// Edit

void HostCommands::mnuEditCopy() {
  QWidget *doc = active();
  if (!doc) {
    ui::msgBox(QStringLiteral("No Document or Plotter available to copy"), ui::vbCritical, title());
    return;
  }
  // Anything that is not a waveform is copied through the screen functions. The False argument
  // differs from the popup's Zoom entry, which passes true.
  main_->setMousePointer(kHourglass);
  attempt([&] {
    if (auto *wf = waveform::waveformDocument(doc))
      wf->copyToClipboard();
    else
      screen::copyToClipboard(doc, false);
  });
  main_->setMousePointer(kDefaultPointer);
}

void HostCommands::mnuEditPaste() {
  QWidget *doc = active();
  switch (kindOf(doc)) {
    case DocKind::None:
      ui::beep();
      return;
    // Pasting into a waveform does nothing, without a sound; no document gives one beep and an
    // unknown kind gives two.
    case DocKind::Waveform:
      return;
    case DocKind::Other:
      ui::beep();
      ui::beep();
      return;
    case DocKind::Screen:
      // A failed paste is caught here, so that it is only logged and answered with a beep and no
      // message box interrupts the user.
      try {
        screen::paste(doc);
      } catch (const std::exception &) {
        if (CErrorHandler *h = main_->errorHandler())
          attempt([&] {
            h->handleError(QStringLiteral("mnuEditPaste_Click, Error during Paste"),
                           CErrorHandler::kLogOnly, -1);
          });
        ui::beep();
      }
      return;
  }
}

void HostCommands::mnuEditUndo() {
  QWidget *doc = active();
  if (kindOf(doc) == DocKind::Screen) attempt([&] { screen::undo(doc); });
}

void HostCommands::mnuEditDuplicatePlotter() {
  // The source is taken before the new plotter is loaded, because the active document may be a
  // different one afterwards.
  QPointer<QWidget> from = active();
  if (kindOf(from) != DocKind::Screen) {
    ui::msgBox(QStringLiteral("No Document or Plotter available to duplicate"), ui::vbCritical,
               title());
    return;
  }
  QPointer<QWidget> copy;
  attempt([&] { copy = main_->loadNewPlotter(0); });
  // Either document may be missing after the load: the new one was not created, or the source was
  // destroyed.
  if (!copy || !from) return;
  attempt([&] { screen::duplicate(from, copy); });
  if (copy) attempt([&] { screen::refresh(copy); });
}

void HostCommands::updateEditMenu() {
  QWidget *doc = active();
  const DocKind kind = kindOf(doc);
  // The flags start as false and are asked for only when a screen is active, so for other kinds
  // the clipboard is not touched.
  bool band = false, undo = false, bitmap = false;
  if (kind == DocKind::Screen) {
    attempt([&] { band = screen::rubberBandActive(doc); });
    attempt([&] { undo = screen::canUndo(doc); });
    attempt([&] {
      const QMimeData *m = QGuiApplication::clipboard()->mimeData();
      bitmap = m && m->hasImage();
    });
  }
  const EditMenuState s = editMenuState(kind, band, undo, bitmap);
  const struct {
    const char *name;
    bool on;
  } entries[] = {{"mnuEditCopy", s.copy},
                 {"mnuEditPaste", s.paste},
                 {"mnuEditDuplicatePlotter", s.duplicate},
                 {"mnuEditUndo", s.undo}};
  for (const auto &e : entries)
    if (QAction *a = main_->menuAction(QString::fromLatin1(e.name))) a->setEnabled(e.on);
  for (int i = 0; i < s.beeps; ++i) ui::beep();
}

// ---------------------------------------------------------------------------------------------
// View

void HostCommands::updateViewMenu() {
  // Refresh is offered for every screen, Options only for one that is not a bitmap. With any other
  // document, or none, both are off.
  QWidget *doc = active();
  bool refresh = false, options = false;
  if (kindOf(doc) == DocKind::Screen) {
    refresh = true;
    options = true;
    attempt([&] { options = !screen::isBitMap(doc); });
  }
  if (QAction *a = main_->menuAction(QStringLiteral("mnuViewRefresh"))) a->setEnabled(refresh);
  if (QAction *a = main_->menuAction(QStringLiteral("mnuViewOptions"))) a->setEnabled(options);
  attempt([&] {
    const QString v =
        settings::getSetting(host::appKey(), host::settingsSection(), host::kWelcomeOffValue);
    // The setting stores that the welcome message is off, while the menu entry shows that it is
    // on, hence the inversion. A stored True clears the mark; False, or a value that cannot be
    // parsed, sets it.
    const std::optional<bool> off = rt::parseBool(v);
    if (QAction *a = main_->menuAction(QStringLiteral("mnuShowWelcomeMsg")))
      a->setChecked(!(off && *off));
  });
}

void HostCommands::mnuShowWelcomeMsg() {
  QAction *a = main_->menuAction(QStringLiteral("mnuShowWelcomeMsg"));
  if (!a) return;
  // The click has already inverted a checkable entry: it was marked when it is clear now.
  const bool wasMarked = !a->isChecked();
  // Clicking a marked entry leaves it clear, so wasMarked is true and True is stored, which turns
  // the message off. Clicking a clear entry stores False.
  attempt([&] {
    settings::saveSetting(host::appKey(), host::settingsSection(), host::kWelcomeOffValue,
                          wasMarked ? QStringLiteral("True") : QStringLiteral("False"));
  });
  a->setChecked(!wasMarked);
}

void HostCommands::mnuViewRefresh() {
  QWidget *doc = active();
  if (kindOf(doc) != DocKind::Screen) {
    ui::beep();
    return;
  }
  attempt([&] { screen::refresh(doc); });
}

void HostCommands::mnuViewOptions() {
  QWidget *doc = active();
  if (kindOf(doc) != DocKind::Screen) return;
  attempt([&] {
    host::DocumentFactory *factory = main_->documentFactory();
    QWidget *dialog = main_->plotterOptionsDialog();
    // The dialog is passed on only when both the factory and the dialog exist; otherwise
    // showOptions receives null.
    screen::showOptions(doc, factory && dialog ? factory->asPlotterOptions(dialog) : nullptr);
  });
}

// ---------------------------------------------------------------------------------------------
// Window

void HostCommands::arrange(int code) {
  QMdiArea *area = main_->mdiArea();
  if (!area) return;
  // Code 0 cascades, 1 stacks the windows one above the other, and any other value sets them side
  // by side.
  if (code == 0) {
    main_->cascadeDocuments();
    return;
  }
  QList<QMdiSubWindow *> windows;
  // Creation order keeps each window's place the same whichever one was active last. Hidden and
  // minimized windows take no share of the area.
  for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
    if (w->isVisible() && !w->isMinimized()) windows << w;
  if (windows.isEmpty()) return;
  const QRect r = area->viewport()->rect();
  const int n = int(windows.size());
  for (int i = 0; i < n; ++i) {
    // A maximized window has to return to its normal state before it can take the geometry set
    // next.
    windows[i]->showNormal();
    if (code == 1) {
      // One above the other, each the full width.
      const int top = r.height() * i / n, bottom = r.height() * (i + 1) / n;
      windows[i]->setGeometry(0, top, r.width(), bottom - top);
    } else {
      // Each edge is computed from the full width, so the rounding leaves no gap and no overlap. A
      // width of 100 with three windows gives edges 0, 33, 66 and 100, and the last window takes
      // the spare pixel. The heights above are divided the same way.
      const int left = r.width() * i / n, right = r.width() * (i + 1) / n;
      windows[i]->setGeometry(left, 0, right - left, r.height());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Help

namespace {
// The user guide and the read-me ship beside the program; the desktop's browser and text
// viewer open them, or the program's own viewer where the desktop has none.
constexpr const char *kHelpFile = "help/index.html";
constexpr const char *kHelpIndex = "help/keywords.html";
constexpr const char *kReadMe = "ReadMe.txt";

// Adds the slash only when the folder does not already end in one.
QString inProgramDir(const QString &programDir, const QString &name) {
  QString dir = programDir;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + name;
}
}  // namespace

// Tries the desktop first, then the program's own viewer, and shows a message only when both have
// failed.
void HostCommands::openHelpPage(const char *page) {
  const QString helpFile = QString::fromLatin1(page);
  if (helpFile.isEmpty()) {
    ui::msgBox(
        QStringLiteral(
            "Unable to display Help Contents. There is no Help associated with this project."),
        ui::vbInformation, main_->windowTitle());
    return;
  }
  const QString path = inProgramDir(main_->programDir(), helpFile);
  if (ui::services().openHelp(path, 0)) return;
  // A desktop without an HTML viewer: the program shows the page itself.
  if (QFileInfo(path).isFile()) {
    qCInfo(lcHost) << "the desktop could not open" << path << "- shown in the program's viewer";
    // showPage returns false for a file that exists but cannot be read, and the message below then
    // appears.
    if (HelpViewer::of(main_)->showPage(path)) return;
  }
  ui::msgBox(QStringLiteral("Unable to open the help file ") + path, ui::vbOKOnly, title());
}

void HostCommands::mnuHelpContents() { openHelpPage(kHelpFile); }

void HostCommands::mnuHelpSearchForHelpOn() { openHelpPage(kHelpIndex); }

void HostCommands::mnuHelpReadMe() {
  const QString path = inProgramDir(main_->programDir(), QString::fromLatin1(kReadMe));
  // The desktop's text viewer, given the path as one argument; the program's own viewer when the
  // desktop has none.
  if (ui::services().openDocument(path)) return;
  // A missing file skips the viewer and goes straight to the message.
  if (QFileInfo(path).isFile()) {
    qCInfo(lcHost) << "the desktop could not open" << path << "- shown in the program's viewer";
    if (HelpViewer::of(main_)->showText(path)) return;
  }
  ui::msgBox(QStringLiteral("Unable to open ") + path, ui::vbOKOnly, title());
}

// ---------------------------------------------------------------------------------------------
// Toolbar

void HostCommands::toolbarButton(const QString &key) {
  // Buttons run the same handlers as the menus, except that Print prints at once without the
  // dialog. A key that matches none of these does nothing.
  if (key == QLatin1String("Duplicate")) {
    mnuEditDuplicatePlotter();
  } else if (key == QLatin1String("Open")) {
    openDocument();
  } else if (key == QLatin1String("Save")) {
    mnuFileSave();
  } else if (key == QLatin1String("Print")) {
    printNow();
  } else if (key == QLatin1String("Copy")) {
    mnuEditCopy();
  } else if (key == QLatin1String("Paste")) {
    mnuEditPaste();
  } else if (key == QLatin1String("Refresh")) {
    mnuViewRefresh();
  } else if (key == QLatin1String("GetData") || key == QLatin1String("Get Data")) {
    // Data is requested from the first checked instrument only. Its position in this list is the
    // index handed to the main window, so the list must not be filtered or sorted here.
    const QList<QAction *> entries = main_->instrumentEntries();
    for (int i = 0; i < entries.size(); ++i) {
      if (entries[i]->isChecked()) {
        main_->getAvailableDataFromSatellite(i, false);
        return;
      }
    }
    // Reached only when no instrument is checked, since a checked one returns from inside the
    // loop.
    ui::beep();
    if (CErrorHandler *h = main_->errorHandler())
      attempt([&] {
        h->handleError(QStringLiteral("toolbar.ButtonClick"), CErrorHandler::kShowMessage,
                       host::ERR_ToolbarGetData);
      });
  }
}

}  // namespace norvik::hostcmd
