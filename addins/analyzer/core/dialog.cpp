// The address dialog of the analyzer add-ins (the template and each deliverable's parts).
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "addins/analyzer/log.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace norvik::analyzer {

// Lets the user set the instrument address and the family's options, loading them from the
// settings and storing them on OK. showDialog loads, then the family's needsSetIo chooses the "Set
// I/O" tab, where showSetIo searches the bus before the user can act, or the "Instrument" tab.
// Both paths block in runModal and then only hide the window, so INorvik::capture can still read
// the cancel flag and the controls afterwards. The test here answers true only for an empty
// address box, which it first fills with the family's default.
bool needsSetIoWithoutAddress(FVR_Dlg &d) {
  if (!d.txtAddress->text().isEmpty()) return false;
  d.txtAddress->setText(d.module().family().boxDefault);
  return true;
}

FVR_Dlg::FVR_Dlg(AnalyzerModule &module) : QDialog(nullptr), module_(module) {
  const Family &f = module.family();
  setObjectName(f.dialogName);
  setWindowTitle(f.caption);
  SSTab1 = named(new QTabWidget(this), "SSTab1");
  auto *instrument = new QWidget;
  auto *tabLayout = new QVBoxLayout(instrument);
  // Called before the I/O tab's controls exist, so a family's builder cannot use txtAddress or the
  // address list.
  f.strategies->buildInstrumentTab(*this, instrument, tabLayout);
  tabLayout->addStretch(1);
  auto *io = new QWidget;
  auto *g = new QGridLayout(io);
  Label2 = named(new QLabel(QStringLiteral("Instrument Address:"), io), "Label2");
  txtAddress = named(new QLineEdit(f.boxDefault, io), "txtAddress");
  txtAddress->installEventFilter(this);
  Label1 = named(new QLabel(QStringLiteral("Available Addresses:"), io), "Label1");
  lstAvailableAddressList = named(new QListWidget(io), "lstAvailableAddressList");
  cmdFindPorts = named(new QPushButton(QStringLiteral("Find Ports"), io), "cmdFindPorts");
  cmdCopyAddress = named(new QPushButton(QStringLiteral("Select Address"), io), "cmdCopyAddress");
  cmdCopyAddress->setEnabled(false);
  g->addWidget(Label2, 0, 0);
  g->addWidget(txtAddress, 0, 1);
  g->addWidget(Label1, 1, 0);
  g->addWidget(lstAvailableAddressList, 2, 0, 1, 2);
  g->addWidget(cmdFindPorts, 3, 0);
  g->addWidget(cmdCopyAddress, 3, 1);
  if (!f.idCaption.isEmpty()) g->addWidget(named(new QLabel(f.idCaption, io), "Label3"), 4, 0);
  if (f.idLabel) {
    lblId = named(new QLabel(f.idInitial, io), "lblId");
    g->addWidget(lblId, 4, 1);
  }
  if (f.searchingMessage) {
    txtSearchingMsg = named(new QLabel(QStringLiteral("\r\n\tSearching for Instruments..."), io),
                            "txtSearchingMsg");
    // Same grid cells as the address list, so the message lies over the list while a search runs.
    g->addWidget(txtSearchingMsg, 2, 0, 1, 2);
    txtSearchingMsg->hide();
  }
  SSTab1->addTab(instrument, QStringLiteral("Instrument"));
  SSTab1->addTab(io, QStringLiteral("Set I/O"));
  cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
  cmdOK->setDefault(true);
  cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  addin::layOutTabsAndButtons(this, SSTab1, cmdOK, cmdCancel);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(cmdFindPorts, &QPushButton::clicked, this, [this] { cmdFindPorts_Click(); });
  connect(cmdCopyAddress, &QPushButton::clicked, this, [this] { cmdCopyAddress_Click(); });
  // itemClicked comes from the mouse only; rows selected in code leave the button as it is.
  connect(lstAvailableAddressList, &QListWidget::itemClicked, this,
          [this] { cmdCopyAddress->setEnabled(true); });
  connect(lstAvailableAddressList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem *item) { txtAddress->setText(item->text()); });
  cancel_ = false;
}

FVR_Dlg::~FVR_Dlg() = default;

bool FVR_Dlg::eventFilter(QObject *watched, QEvent *event) {
  if (watched == txtAddress && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent *>(event)->text();
    if (text.size() == 1) {
      const QChar c = text.at(0);
      // Control characters such as backspace (8) pass, and keys without text, such as the arrows,
      // never get here. An "x" is swallowed, while "g", "7" and ":" reach the box.
      if (c.unicode() > 31 && !c.isDigit() && !QStringLiteral(":GPIBgpib").contains(c))
        return true;  // discarded
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString FVR_Dlg::instrumentAddress() const { return txtAddress->text(); }

// The box is optional: without one the answer is false, as with the trace boxes and the empty
// comment below.
bool FVR_Dlg::appendChosen() const { return chkAppend && chkAppend->isChecked(); }

// The index is not checked against the array; capture::ostel asks for 0 and 1.
bool FVR_Dlg::traceChecked(int i) const { return chkTrace[i] && chkTrace[i]->isChecked(); }

QString FVR_Dlg::comment() const { return txtComment ? txtComment->text() : QString(); }

void FVR_Dlg::loadDialogSettings() {
  // The stored position; without one the dialog opens over the main window.
  const QString left = module_.setting(kLeftValue, QString());
  const QString top = module_.setting(kTopValue, QString());
  // One stored coordinate is enough to move the window, the other then counting as 800: left "120"
  // with no top gives (120, 800).
  if (!left.isEmpty() || !top.isEmpty())
    move(int(rt::val(left.isEmpty() ? QStringLiteral("800") : left)),
         int(rt::val(top.isEmpty() ? QStringLiteral("800") : top)));
  txtAddress->setText(
      module_.setting(module_.family().addressName, module_.family().storedDefault));
  if (module_.family().strategies->loadOptions) module_.family().strategies->loadOptions(*this);
}

void FVR_Dlg::saveDialogSettings() {
  // The first failure skips the remaining values but keeps those already written. It is only
  // logged, so OK still closes the dialog.
  if (!attempt([&] {
        module_.saveSetting(kLeftValue, rt::numberTextSingle(float(x())));
        module_.saveSetting(kTopValue, rt::numberTextSingle(float(y())));
        module_.saveSetting(module_.family().addressName, txtAddress->text());
        if (module_.family().strategies->saveOptions)
          module_.family().strategies->saveOptions(*this);
      }))
    qCWarning(lcAnalyzer) << "dialog settings not saved";
}

void FVR_Dlg::showSetIo() {
  SSTab1->setCurrentIndex(1);
  // Modal from its first show: the window shown while the list fills goes on into the modal loop
  // as it is. Hiding it and showing it again at once can leave it unmapped.
  setModal(true);
  show();
  setCursor(Qt::WaitCursor);
  // Paints at once, because the search below blocks before the modal loop can handle paint events.
  repaint();
  refreshAddressList();
  unsetCursor();
  ui::services().runModal(*this);
  hide();
}

// With doShow false the "Instrument" tab is not shown and the stored values are used as they are;
// the "Set I/O" tab still opens when the family asks for it.
void FVR_Dlg::showDialog(bool doShow) {
  // The dialog object can serve several captures, so an earlier Cancel must not carry over.
  cancel_ = false;
  if (txtSearchingMsg) txtSearchingMsg->hide();
  txtAddress->setText(
      module_.setting(module_.family().addressName, module_.family().storedDefault));
  loadDialogSettings();
  // Must follow the loading, since the test may look at the address box. It is called without a
  // null check, so every family has to supply it, unlike loadOptions, saveOptions and
  // checkAddress.
  if (module_.family().strategies->needsSetIo(*this)) {
    showSetIo();
    return;
  }
  SSTab1->setCurrentIndex(0);
  if (doShow) {
    setModal(true);
    ui::services().runModal(*this);
    hide();
  }
}

// Adds to the list without clearing it, and lets no standard exception out: after a failed search
// the user can still type an address.
void FVR_Dlg::fillAddressList() {
  const Family &f = module_.family();
  try {
    if (txtSearchingMsg) {
      txtSearchingMsg->show();
      txtSearchingMsg->repaint();
    }
    const QStringList found = io::Manager::instance().find(u"GPIB*");
    if (f.searchingMessage) ui::doEvents();
    // Only full addresses are listed: "GPIB0::18::INSTR" is kept, a bare "GPIB0" is not.
    for (const QString &a : found)
      if (a.contains(QLatin1String("::"))) lstAvailableAddressList->addItem(a);
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "GPIB search failed:" << e.what();
    if (f.searchErrorMessage)
      ui::msgBox(QStringLiteral("Error finding instruments: ") + errorText(e), ui::vbOKOnly,
                 QString());
  }
  // Placed after the catch so that the message goes away after a failed search too.
  if (txtSearchingMsg) txtSearchingMsg->hide();
}

void FVR_Dlg::refreshAddressList() {
  lstAvailableAddressList->clear();
  fillAddressList();
  if (lstAvailableAddressList->count() > 0) lstAvailableAddressList->setCurrentRow(0);
}

void FVR_Dlg::cmdFindPorts_Click() {
  setCursor(Qt::WaitCursor);
  // doEvents in fillAddressList can deliver waiting clicks; while disabled, the button cannot
  // start a second search inside the first.
  cmdFindPorts->setEnabled(false);
  refreshAddressList();
  // Drops the first row that refreshAddressList selected, so that only a match with the address
  // box counts below.
  lstAvailableAddressList->setCurrentRow(-1);
  // The first row containing the box's text wins, in any letter case: "gpib0::1" selects
  // "GPIB0::18::INSTR". An empty box matches the first row.
  for (int i = 0; i < lstAvailableAddressList->count(); ++i)
    if (lstAvailableAddressList->item(i)->text().contains(txtAddress->text(),
                                                          Qt::CaseInsensitive)) {
      lstAvailableAddressList->setCurrentRow(i);
      break;
    }
  if (lstAvailableAddressList->currentRow() < 0) cmdCopyAddress->setEnabled(false);
  cmdFindPorts->setEnabled(true);
  unsetCursor();
}

void FVR_Dlg::cmdCopyAddress_Click() {
  // Without a current row the box keeps its text, and the family's check then runs on that.
  if (QListWidgetItem *item = lstAvailableAddressList->currentItem())
    txtAddress->setText(item->text());
  if (module_.family().strategies->checkAddress)
    module_.family().strategies->checkAddress(*this, txtAddress->text());
}

void FVR_Dlg::cmdOK_Click() {
  cancel_ = false;
  saveDialogSettings();
  hide();
  accept();
}

// Stores nothing; the next showDialog reloads the address box from the settings, so an edit made
// before Cancel is lost.
void FVR_Dlg::cmdCancel_Click() {
  cancel_ = true;
  hide();
  QDialog::reject();
}

}  // namespace norvik::analyzer
