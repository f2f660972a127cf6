#pragma once
// The main window's commands: File (new, open by extension, close, save, save as, save all,
// QVB export, print, print preview), Edit, View, Window and Help, the toolbar and the document
// popup menus. install() connects them to the entries the main window built; the commands
// object lives as a child of the window.
#include "host/commands/command_rules.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace norvik::host {
class MainWindow;
}

namespace norvik::hostcmd {

class frmMenuSelection;
class frmPrintPreview;
class frmWfmList;

class HostCommands : public QObject {
  Q_OBJECT
 public:
  explicit HostCommands(host::MainWindow *window);

  // --- File ---
  void openDocument();
  // Opens one file by its extension (what Open does after its dialog).
  void openFile(const QString &path);
  void mnuFileClose();
  void mnuFileSave();
  void mnuFileSaveAs_Click();
  void mnuFileSaveAll();
  void mnuFileSaveAsQVB();
  void mnufilePrint();
  void mnufilePrintPreview();
  // Enables the File menu's entries (run when the menu opens).
  void updateFileMenu();

  // --- Edit, View, Window, Help ---
  void mnuEditCopy();
  void mnuEditPaste();
  void mnuEditUndo();
  void mnuEditDuplicatePlotter();
  void updateEditMenu();
  void updateViewMenu();
  void mnuShowWelcomeMsg();
  void mnuViewRefresh();
  void mnuViewOptions();
  // 0 cascade, 1 tiled horizontally (one above the other), 2 tiled vertically (side by side).
  void arrange(int code);
  void mnuHelpContents();
  void mnuHelpSearchForHelpOn();
  void mnuHelpReadMe();
  // The popup and toolbar Print: prints the active document at once with the current settings.
  void printNow();
  // A toolbar button by its key.
  void toolbarButton(const QString &key);

  // --- Instrument ---
  // Shows the Instrument menu options (the entry at the end of the Instrument menu).
  void mnuInstrumentMenuOptions();

  // The print dialog, the export list and the Instrument menu options, created on first use.
  frmPrintPreview *printDialog();
  frmWfmList *waveformList();
  frmMenuSelection *menuSelection();

  // Whether printing is possible: an installed printer, or a PDF file.
  static bool printerAvailable();
  // The folder Open and Save As start from (the current working folder by default).
  void setWorkingFolder(std::function<QString()> folder) { folder_ = std::move(folder); }

 private:
  QString workingFolder() const;
  // Opens a page of the user guide beside the program in the desktop's browser, or in the
  // program's own viewer when the desktop cannot.
  void openHelpPage(const char *page);
  QWidget *active() const;
  void connectAction(const char *name, std::function<void()> f);

  host::MainWindow *main_;
  QPointer<frmPrintPreview> print_;
  QPointer<frmWfmList> list_;
  QPointer<frmMenuSelection> menuSelection_;
  std::function<QString()> folder_;
};

// Installs the commands on a main window; returns the commands object (owned by the window).
HostCommands *installCommands(host::MainWindow &window);

}  // namespace norvik::hostcmd
