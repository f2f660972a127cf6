#pragma once
// frmMenuSelection: chooses which add-ins the Instrument menu shows. The installed add-ins are
// listed on the left (each line carrying its add-in table index), the entries to show on the
// right (each line carrying its Instrument entry index); OK makes exactly the listed entries
// visible. Separators and the "No Add-ins found" entry are never listed and never changed: the
// menu collapses separators that end up next to each other or at an edge.
#include <QDialog>
#include <QList>
#include <QPointer>

class QAction;
class QLabel;
class QListWidget;
class QPushButton;

namespace norvik::host {
class CNorvikSatelliteMgr;
}

namespace norvik::hostcmd {

class frmMenuSelection : public QDialog {
  Q_OBJECT
 public:
  explicit frmMenuSelection(QWidget *parent = nullptr);

  // Both are kept between showings; both must be set before the dialog is shown.
  void setSatelliteMgr(const host::CNorvikSatelliteMgr *satMgr) { mgr_ = satMgr; }
  // The Instrument entries by menu index.
  void setMenuCollection(const QList<QAction *> &entries);

  // Positions and localizes the dialog and fills both lists from the manager and the menu.
  // Runs at every showing.
  void formLoad();

  // The clicks on a line of either list (row < 0: no line).
  void lstAllDocList_Click(int row);
  void lstPrintList_Click(int row);
  void cmdAdd_Click();
  void cmdRemove_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  // Escape and the window's close box act as Cancel.
  void reject() override;

  // The supported-instruments text of the add-in at a table index (" Unknown" on any failure).
  QString supportedInstruments(int tableIndex) const;

  // Parts, for tests.
  QListWidget *installedList() const { return lstAllDocList_; }
  QListWidget *menuList() const { return lstPrintList_; }
  QLabel *supportedLabel() const { return lblInstrSupported_; }
  QPushButton *addButton() const { return cmdAdd_; }
  QPushButton *removeButton() const { return cmdRemove_; }

  // The number a list line carries (table index on the left, entry index on the right).
  static constexpr int kLineNumberRole = Qt::UserRole + 1;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  // The Instrument entry index that shows the add-in at a table index, or -1.
  int entryOfAddIn(int tableIndex) const;
  // The add-in table index behind an Instrument entry, or -1 (separator, no add-in).
  int addInOfEntry(int entryIndex) const;
  void savePosition();
  // Sizes both lists to show their entries whole.
  void fitLists();
  // The stored position when it lies on a screen, else centred over the main window.
  void placeWindow();

  const host::CNorvikSatelliteMgr *mgr_ = nullptr;
  QList<QPointer<QAction>> entries_;
  QListWidget *lstAllDocList_ = nullptr;
  QListWidget *lstPrintList_ = nullptr;
  QLabel *lblInstrSupported_ = nullptr;
  QLabel *lblFormTitle_ = nullptr;
  QPushButton *cmdAdd_ = nullptr;
  QPushButton *cmdRemove_ = nullptr;
};

}  // namespace norvik::hostcmd
