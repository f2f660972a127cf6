#pragma once
// frmPrintPreview: prints any selection of the open documents one, two or four to a page in
// landscape or portrait, with a header line and optional borders, and previews the first page.
// Not modal; created once by the commands and kept until the main window goes. The printer is
// the program's one current printer (currentPrinter()); without an installed printer it writes
// a PDF file, whose name is asked for when none is set.
#include "host/commands/page_renderer.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace norvik::host {
class MainWindow;
}

namespace norvik::hostcmd {

// The program's current printer, shared by all printing.
QPrinter &currentPrinter();

class frmPrintPreview : public QDialog {
  Q_OBJECT
 public:
  explicit frmPrintPreview(host::MainWindow *mainWindow);

  // Prepares the dialog on "Print Settings"; shows it, or prints at once without it.
  void printToPrinter(bool showDialog);
  // Prepares the dialog and shows the preview of the first page.
  void printPreview();
  // Rebuilds the list of open documents.
  void fillListBox();

  // Layout option 1..7 (1-3 landscape 1/2/4 up, 4-6 portrait 1/2/4 up, 7 hidden).
  void selectLayout(int index);
  int layoutIndex() const { return layout_; }
  int perPage() const { return perPage_; }
  PageLayout pageLayout() const;
  // Prints the print list; returns the number of pages sent (0 when nothing was printed).
  int printPages();
  // The printer selection; afterwards the layout follows the printer's orientation.
  void selectPrinter();
  void matchLayoutToOrientation();
  // Adds the selected available document / removes the selected print-list entry.
  void cmdAdd();
  void cmdRemove();

  // Parts, for tests.
  QTabWidget *tabs() const { return tabs_; }
  QListWidget *available() const { return lstAllDocList_; }
  QListWidget *printList() const { return lstPrintList_; }
  QCheckBox *includeBorder() const { return chkIncludeBorder_; }
  QCheckBox *fitToPage() const { return chkFitToPage_; }
  QLabel *preview() const { return picPreview_; }
  QImage previewImage() const { return previewImage_; }
  QRadioButton *layoutOption(int index) const { return optLayout_.at(size_t(index)); }

 private:
  void refreshPrintList();
  void arrangeTab();
  void drawPreview();
  QImage documentPicture(int availableIndex);
  QString headerText() const;
  void hourglass(bool on);

  host::MainWindow *main_;
  QTabWidget *tabs_ = nullptr;
  QListWidget *lstAllDocList_ = nullptr;
  QListWidget *lstPrintList_ = nullptr;
  QCheckBox *chkIncludeBorder_ = nullptr;
  QCheckBox *chkFitToPage_ = nullptr;
  QLabel *picPreview_ = nullptr;
  std::vector<QRadioButton *> optLayout_;  // index 0 unused
  QStringList fullNames_;                  // lstFullName
  std::vector<QPointer<QWidget>> docs_;    // the documents behind lstFullName
  QImage previewImage_;
  int layout_ = 1;
  int perPage_ = 1;
  bool settingsChanged_ = false;
};

}  // namespace norvik::hostcmd
