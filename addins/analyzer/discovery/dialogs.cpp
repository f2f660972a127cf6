// The dialogs of the discovery generation: the template with the discovery control on its
// "Set I/O" tab (frmVR_SovraA, frmVR_Vesko) and the Parvo's dialog with Find Instrument.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "addins/analyzer/discovery/discovery.h"
#include "addins/common/find_instrument.h"
#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/automation/attempt.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace norvik::analyzer::disco {

// ---- The frame both dialogs share ------------------------------------------------------------

Dialog::Dialog(const Family &family) : QDialog(nullptr), family_(family) {
  setWindowTitle(QStringLiteral("Quelvar Vantry"));
  SSTab1 = named(new QTabWidget(this), "SSTab1");
  cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
  cmdOK->setDefault(true);
  cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  // The lambda looks up cmdOK_Click() at click time. It is pure virtual in this class, so it must
  // not be called from this constructor; by the time a click arrives the derived dialog supplies
  // it.
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Derived constructors call this last, once both pages are in SSTab1.
void Dialog::addButtons() { addin::layOutTabsAndButtons(this, SSTab1, cmdOK, cmdCancel, 1); }

// The label itself holds the address; there is no separate field. Each derived constructor creates
// lblAddress, so it is still null while the base constructor runs.
QString Dialog::instrumentAddress() const { return lblAddress->text(); }

// A failed read gives the caller the fallback: `v` starts with it and is overwritten only when
// getSetting() returns. Callers therefore cannot tell a failure from a missing value, except
// through the log.
QString Dialog::setting(const QString &name, const QString &fallback) const {
  QString v = fallback;
  if (!attempt([&] { v = settings::getSetting(kDialogKey, family_.menuName, name, fallback); }))
    qCWarning(lcAnalyzer) << "setting" << name << "not read";
  return v;
}

// Unlike setting(), this lets exceptions out; the callers wrap it in attempt().
void Dialog::saveSetting(const QString &name, const QString &value) const {
  settings::saveSetting(kDialogKey, family_.menuName, name, value);
}

void Dialog::loadDialogSettings() {
  // The stored position; without one the dialog opens over the main window.
  const QString left = setting(kLeftValue, QString()), top = setting(kTopValue, QString());
  // One stored coordinate is enough to move the dialog, and the missing one becomes 800: Left
  // "120" with no top gives move(120, 800).
  if (!left.isEmpty() || !top.isEmpty())
    move(int(rt::val(left.isEmpty() ? QStringLiteral("800") : left)),
         int(rt::val(top.isEmpty() ? QStringLiteral("800") : top)));
  lblAddress->setText(setting(kAddressValue, family_.defaultAddress));
}

void Dialog::saveDialogSettings() {
  // One attempt covers all three values, so a failure at the first one skips the rest and leaves
  // the stored address as it was.
  if (!attempt([&] {
        saveSetting(kLeftValue, rt::numberTextSingle(float(x())));
        saveSetting(kTopValue, rt::numberTextSingle(float(y())));
        saveSetting(kAddressValue, lblAddress->text());
      }))
    qCWarning(lcAnalyzer) << "dialog settings not saved";
}

void Dialog::showStoredAddress() {
  // Read without a fallback so that a missing address stays empty. loadDialogSettings() fills in
  // the family's default, after which the two cases could no longer be told apart.
  const QString stored = setting(kAddressValue);
  loadDialogSettings();
  // Without a stored address the dialog opens where the instrument is found.
  lblAddress->setText(stored.isEmpty() ? family_.defaultAddress : stored);
  // Index 1 is the "Set I/O" tab. Both pages must already be added, as QTabWidget ignores an index
  // it does not have.
  SSTab1->setCurrentIndex(stored.isEmpty() ? 1 : 0);
}

// Blocks until the dialog is closed. The outcome is not returned here; it is left in cancel_,
// which the OK and Cancel handlers set.
void Dialog::runModal() {
  setModal(true);
  ui::services().runModal(*this);
  hide();
}

// The Cancel button, Escape (through the reject() override) and closing the window all end here,
// so each of them sets cancel_ and stores the position.
void Dialog::cmdCancel_Click() {
  cancel_ = true;
  // Unloading stores the window position and the address shown.
  saveDialogSettings();
  hide();
  // The qualified call is needed: a plain reject() is the override that calls this method, and
  // would recurse without end.
  QDialog::reject();
}

void Dialog::closeEvent(QCloseEvent *e) {
  cmdCancel_Click();
  e->accept();
}

// ---- frmVR_SovraA ----------------------------------------------------------------------------

frmVR_SovraA::frmVR_SovraA(const Family &family) : Dialog(family) {
  setObjectName(family.dialogName);
  auto *instrument = new QWidget;
  auto *g = new QGridLayout(instrument);
  Label3 = named(new QLabel(QStringLiteral("Click on OK to get the screen image."), instrument),
                 "Label3");
  Label1 = named(new QLabel(QStringLiteral("I/O address:"), instrument), "Label1");
  lblAddress = named(new QLabel(instrument), "lblAddress");
  Label2 = named(new QLabel(instrument), "Label2");
  g->addWidget(Label3, 0, 0, 1, 2);
  g->addWidget(Label1, 1, 0);
  g->addWidget(lblAddress, 1, 1);
  g->addWidget(Label2, 2, 0, 1, 2);
  g->setRowStretch(3, 1);
  auto *io = new QWidget;
  auto *l = new QVBoxLayout(io);
  QvrDiscoveryCtl1 = named(new discovery::QvrDiscoveryCtl(io), "QvrDiscoveryCtl1");
  l->addWidget(QvrDiscoveryCtl1);
  SSTab1->addTab(instrument, QStringLiteral("Instrument"));
  SSTab1->addTab(io, QStringLiteral("Set I/O"));
  addButtons();
  resize(780, 560);

  // Form_Initialize.
  setupDone_ = false;
  // Runs before currentChanged is connected, so choosing the opening tab starts no search inside
  // the constructor. showDialog() does the search when the dialog opens on tab 1.
  showStoredAddress();
  currentTab_ = SSTab1->currentIndex();
  // The signal carries only the new index, so currentTab_ remembers the one being left: going from
  // tab 0 to tab 1 calls ssTab1Click(0).
  connect(SSTab1, &QTabWidget::currentChanged, this, [this](int index) {
    const int previous = currentTab_;
    currentTab_ = index;
    ssTab1Click(previous);
  });
  // A double-click on the tab strip while the discovery tab shows searches again.
  connect(SSTab1->tabBar(), &QTabBar::tabBarDoubleClicked, this, [this](int) {
    if (SSTab1->currentIndex() == 1) setupDiscoveryControl();
  });
}

frmVR_SovraA::~frmVR_SovraA() = default;

// The handed key affects only what RegistryKey() answers; setting() and saveSetting() use
// kDialogKey in either case.
void frmVR_SovraA::setRegistryKey(const QString &key) {
  if (family_.keepsHandedKey) handedKey_ = key;
}

QString frmVR_SovraA::RegistryKey() const {
  return family_.keepsHandedKey ? handedKey_ : kDialogKey;
}

void frmVR_SovraA::showDialog(bool doShow) {
  if (!doShow) {
    hide();
    return;
  }
  // Opening on this tab raises no tab change, so the search is started here. The dialog is shown
  // and repainted first so that it is visible while the search runs.
  if (SSTab1->currentIndex() == 1) {
    show();
    setCursor(Qt::WaitCursor);
    repaint();
    setupDiscoveryControl();
    unsetCursor();
    // Qt applies a changed modality only when a window is shown again, so the dialog must be
    // hidden before runModal() calls setModal(true).
    hide();
  }
  runModal();
}

void frmVR_SovraA::setupDiscoveryControl() {
  // Stays false if anything below throws, so the next switch to the tab tries again; after a
  // success, ssTab1Click() does not repeat the search.
  setupDone_ = false;
  try {
    ComPtr<discovery::ICIOSettings> s = addin::discoverySettings(
        family_.discoveryModels.split(QLatin1Char(' '), Qt::SkipEmptyParts),
        family_.instrumentClass, family_.withRs232);
    QvrDiscoveryCtl1->setConnectButtonsVisible(true);
    QvrDiscoveryCtl1->setSupportInstrumentsLabelVisible(true);
    setCursor(Qt::WaitCursor);
    QvrDiscoveryCtl1->setIOSettingInfo(s);
    unsetCursor();
    setupDone_ = true;
  } catch (const std::exception &e) {
    unsetCursor();
    qCWarning(lcAnalyzer) << "discovery control set-up failed:" << e.what();
  }
}

// No settings object, no session or an exception all leave `address` empty, and the label then
// keeps the address it had.
void frmVR_SovraA::getAddressFromDiscovery() {
  QString address;
  try {
    if (ComPtr<discovery::ICIOSettings> s = QvrDiscoveryCtl1->IOSettingInfo())
      if (ComPtr<io::IIO> session = s->IOObject()) address = session->address();
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "no connected instrument in the discovery control:" << e.what();
  }
  if (!address.isEmpty()) lblAddress->setText(address);
}

void frmVR_SovraA::ssTab1Click(int previousTab) {
  if (previousTab == 1)
    getAddressFromDiscovery();
  else if (!setupDone_)
    setupDiscoveryControl();
}

void frmVR_SovraA::cmdOK_Click() {
  cancel_ = false;
  // Must come before saving: OK may be pressed while the discovery tab is still showing, when no
  // tab change has fetched the new address yet.
  getAddressFromDiscovery();
  saveDialogSettings();
  hide();
  accept();
}

// ---- frmVR_Parvo -----------------------------------------------------------------------------

frmVR_Parvo::frmVR_Parvo(DiscoveryModule &module) : Dialog(module.family()), module_(module) {
  setObjectName(family_.dialogName);
  auto *instrument = new QWidget;
  auto *l = new QVBoxLayout(instrument);
  Label3 = named(new QLabel(QStringLiteral("Click on OK to get the screen image."), instrument),
                 "Label3");
  Label2 = named(new QLabel(instrument), "Label2");
  lblInstrMsg = named(new QLabel(instrument), "lblInstrMsg");
  l->addWidget(Label3);
  l->addWidget(Label2);
  l->addWidget(lblInstrMsg);
  l->addStretch(1);
  auto *io = new QWidget;
  auto *g = new QGridLayout(io);
  Label5 = named(new QLabel(QStringLiteral("I/O address:"), io), "Label5");
  lblAddress = named(new QLabel(io), "lblAddress");
  lblConnected = named(new QLabel(io), "lblConnected");
  cmdFindInstrument =
      named(new QPushButton(QStringLiteral("Find Instrument"), io), "cmdFindInstrument");
  g->addWidget(Label5, 0, 0);
  g->addWidget(lblAddress, 0, 1);
  g->addWidget(lblConnected, 1, 1);
  g->addWidget(cmdFindInstrument, 2, 1);
  g->setRowStretch(3, 1);
  SSTab1->addTab(instrument, QStringLiteral("Instrument"));
  SSTab1->addTab(io, QStringLiteral("Set I/O"));
  addButtons();
  connect(cmdFindInstrument, &QPushButton::clicked, this, [this] { cmdFindInstrument_Click(); });

  // Form_Initialize: a connection check of the stored (or default) address.
  showStoredAddress();
  QString model;
  // Constructing the dialog already talks to the instrument, and on success leaves the module's
  // session open. `model` is required by Connect() but not used here.
  const bool connected = module_.Connect(lblAddress->text(), model);
  setConnected(connected);
  // Overrides the tab chosen by showStoredAddress(): a stored address that does not answer also
  // opens "Set I/O".
  if (!connected) SSTab1->setCurrentIndex(1);
  lblInstrMsg->setText(
      QStringLiteral("This Add-In supports the Parvo for capturing a screen image."));
}

void frmVR_Parvo::setConnected(bool connected) {
  lblConnected->setText(connected ? QStringLiteral("Connected") : QStringLiteral("Not Connected"));
  // Ties OK to the connection check, so the dialog can be accepted only after Connect() succeeded.
  cmdOK->setEnabled(connected);
}

void frmVR_Parvo::showDialog(bool doShow) {
  if (!doShow) {
    hide();
    return;
  }
  if (SSTab1->currentIndex() == 1) {
    show();
    repaint();
    hide();
  }
  runModal();
}

void frmVR_Parvo::cmdFindInstrument_Click() {
  // The discovery control opens the analyzer itself: the add-in lets go of its session first.
  module_.session.reset();
  QString address;
  {
    // The inner block destroys the search dialog before Connect() below opens the module's session
    // again.
    addin::frmFindInstrument find(
        {.models = family_.discoveryModels.split(QLatin1Char(' '), Qt::SkipEmptyParts),
         .instrumentClass = family_.instrumentClass,
         .releaseSession = {},
         .noConnection =
             [] {
               ui::msgBox(QStringLiteral(
                              "No connection established, click on Cancel, Connect or set the I/O"),
                          ui::vbCritical, kTitle);
             }},
        this);
    ui::services().runModal(find);
    // After Cancel the shown address is tried again, because the session to it was given up above.
    address = find.Cancel() ? lblAddress->text() : find.ioAddress();
  }
  QString model;
  if (module_.Connect(address, model)) {
    // The label and the stored value change only once the new address has answered; after a
    // failure the label keeps the earlier address and OK is disabled.
    lblAddress->setText(address);
    setConnected(true);
    if (!attempt([&] { saveSetting(kAddressValue, address); }))
      qCWarning(lcAnalyzer) << "address not stored";
  } else {
    setConnected(false);
  }
}

// No address is fetched here, unlike in the template dialog: lblAddress already holds the one
// Connect() accepted.
void frmVR_Parvo::cmdOK_Click() {
  cancel_ = false;
  saveDialogSettings();
  hide();
  accept();
}

}  // namespace norvik::analyzer::disco
