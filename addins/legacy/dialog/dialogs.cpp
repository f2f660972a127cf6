// The capture dialogs and the Find Instrument window of the older add-ins.
#include "addins/legacy/dialog/dialogs.h"

#include "addins/legacy/core/legacy.h"
#include "addins/common/setup_file.h"
#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "addins/legacy/log.h"
#include "platform/automation/collection.h"
#include "platform/automation/errors.h"
#include "platform/io/manager.h"
#include "platform/io/rs232.h"
#include "platform/io/scoped_settings.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/file_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace norvik::legacy {

namespace {

// Gives a new control its fixed object name and, for a nonzero tag, its "tag" property, then
// returns the same pointer so that creating and naming fit in one expression. A tag of 0 means no
// property is set at all.
template <class W>
W *named(W *w, const char *name, int tag = 0) {
  w->setObjectName(QString::fromLatin1(name));
  if (tag) w->setProperty("tag", tag);
  return w;
}

}  // namespace

// ---- Find Instrument ------------------------------------------------------------------------

namespace {

// Translates the family's table into the request the shared Find window takes. Both callbacks hold
// the module by reference, so the module must outlive the window that was given the request.
addin::FindRequest requestOf(LegacyModule &module) {
  addin::FindRequest r;
  r.models = module.family().findModels.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  r.instrumentClass = module.family().instrumentClass;
  r.releaseSession = [&module] { module.session.reset(); };
  // The error goes to the handler as log-only because the message box below shows the same text
  // itself, with the configuration hint added.
  r.noConnection = [&module] {
    // The message also tells where instruments that are not listed come from.
    module.errors().handleError(QStringLiteral("cmdOK_Click"), CErrorHandler::kLogOnly,
                                kMsgNoConnection,
                                ErrorInfo{E_FAIL, {}, module.string(kMsgNoConnection), {}, 0});
    ui::services().messageBox(
        module.string(kMsgNoConnection) + QStringLiteral("\r\n\r\n") + io::configurationHint(),
        ui::vbOKOnly | ui::vbCritical, module.family().deliverable);
  };
  return r;
}

}  // namespace

frmFindInstrument::frmFindInstrument(LegacyModule &module, QWidget *owner)
    : addin::frmFindInstrument(requestOf(module), owner) {}

// ---- The capture dialogs' frame --------------------------------------------------------------

LegacyDialog::LegacyDialog(LegacyModule &module) : QDialog(nullptr), module_(module) {
  // Builds what both dialogs share. The tabs come from the derived constructors, which also call
  // makeAddressTab() and lay out the window; until then the address controls are null.
  setWindowTitle(module.family().windowTitle);
  setProperty("tag", 113);
  SSTab1 = named(new QTabWidget(this), "SSTab1", 100);
  cmdOK = named(new QPushButton(module.string(105), this), "cmdOK", 105);
  cmdOK->setDefault(true);
  cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  // The lambda makes a virtual call at click time, so the derived class's cmdOK_Click() runs even
  // though the connection is made in the base constructor.
  QObject::connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  QObject::connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// The label itself is the store for the address: loading, saving and connecting all go through its
// text. Both accessors need makeAddressTab() to have run.
QString LegacyDialog::instrumentAddress() const { return lblAddress->text(); }
void LegacyDialog::setInstrumentAddress(const QString &a) { lblAddress->setText(a); }

// Returns the tab without a parent; the caller passes it to addTab(), which takes ownership. Rows
// 0 to 2 of the grid are used here, and FNVdlgTarsk puts its note in row 3.
QWidget *LegacyDialog::makeAddressTab() {
  auto *tab = new QWidget;
  auto *g = new QGridLayout(tab);
  Label1 = named(new QLabel(module_.string(104), tab), "Label1", 104);
  lblAddress = named(new QLabel(tab), "lblAddress");
  lblConnected = named(new QLabel(module_.string(121), tab), "lblConnected");
  lblConnected->setFont(QFont(QStringLiteral("Arial")));
  cmdFindInstrument = named(new QPushButton(module_.string(120), tab), "cmdFindInstrument", 120);
  QObject::connect(cmdFindInstrument, &QPushButton::clicked, this,
                   [this] { cmdFindInstrument_Click(); });
  g->addWidget(Label1, 0, 0);
  g->addWidget(lblAddress, 0, 1);
  g->addWidget(lblConnected, 1, 1);
  g->addWidget(cmdFindInstrument, 2, 1);
  return tab;
}

void LegacyDialog::setConnected(bool connected) {
  lblConnected->setText(module_.string(connected ? 122 : 121));
}

void LegacyDialog::loadPosition() {
  // The stored position; without one the dialog opens over the main window.
  bool okX = false, okY = false;
  const int x = module_.setting(QStringLiteral("Left"), QString()).toInt(&okX);
  const int y = module_.setting(QStringLiteral("top"), QString()).toInt(&okY);
  // One usable coordinate is enough to move the window, and the other then becomes 800. With
  // "Left" stored as 120 and no "top", the window goes to (120, 800).
  if (okX || okY) move(okX ? x : 800, okY ? y : 800);
}

void LegacyDialog::savePosition() {
  // A failed write ends in a log line, so the OK handling that called this carries on and still
  // closes the dialog.
  if (!attempt([&] {
        module_.saveSetting(QStringLiteral("Left"), QString::number(x()));
        module_.saveSetting(QStringLiteral("top"), QString::number(y()));
      }))
    qCWarning(lcLegacy) << "dialog position not saved";
}

void LegacyDialog::runModal() {
  setModal(true);
  ui::services().runModal(*this);
  hide();
}

// The result starts as false and stays so if the connection routine fails inside attempt(), so
// callers see a failure as "not connected" and need no handler of their own.
bool LegacyDialog::connectTo(const QString &address, bool showError) {
  bool ok = false;
  attempt([&] {
    // model_ is filled in here and later decides which lists the dialog offers. maxPoints_ is
    // passed just for families with firmwareMaxPoints; for the others it keeps its initial false.
    ok = MUtilities::isConnected(module_, address, showError, model_,
                                 module_.family().firmwareMaxPoints ? &maxPoints_ : nullptr);
  });
  return ok;
}

// The Cancel button, the title bar and QDialog's own reject(), which the Escape key triggers, all
// end here, so cancel_ is set whichever way the user backs out.
void LegacyDialog::cmdCancel_Click() {
  cancel_ = true;
  hide();
  // The call must name QDialog: the class overrides reject() to call this method, and an
  // unqualified call would recurse without end.
  QDialog::reject();
}

void LegacyDialog::closeEvent(QCloseEvent *e) {
  // Closing through the title bar acts as Cancel and keeps the window loaded.
  e->ignore();
  cmdCancel_Click();
}

void LegacyDialog::cmdFindInstrument_Click() {
  // The session is dropped before the Find window opens, which is why the code below connects
  // again even when the user cancels that window and the address is unchanged.
  module_.session.reset();
  QString address = lblAddress->text();
  {
    // The inner scope destroys the Find window before connectTo() opens the new session.
    frmFindInstrument find(module_, this);
    ui::services().runModal(find);
    if (!find.Cancel()) address = find.ioAddress();
  }
  const bool connected = connectTo(address, true);
  // The label changes after a successful connection and otherwise keeps the earlier address, so an
  // address that did not answer is not saved later by OK.
  if (connected) lblAddress->setText(address);
  setConnected(connected);
  connectedByFind(connected);
}

// ---- FNVdlgTarsk ------------------------------------------------------------------------------

FNVdlgTarsk::FNVdlgTarsk(LegacyModule &module) : LegacyDialog(module) {
  setObjectName(module.family().formName);
  // Replaces the tag 113 set by the base constructor; a family with dialogTag 0 keeps that one.
  if (module.family().dialogTag != 0) setProperty("tag", module.family().dialogTag);
  // Tab 0: what to capture.
  auto *wave = new QWidget;
  auto *wl = new QVBoxLayout(wave);
  chkWaveform = named(new QCheckBox(QStringLiteral("Get waveform data"), wave), "chkWaveform");
  chkBitMap = named(new QCheckBox(QStringLiteral("Get Screen Image"), wave), "chkBitMap");
  fraWFselection =
      named(new QGroupBox(QStringLiteral("Waveform selection"), wave), "fraWFselection");
  auto *fl = new QGridLayout(fraWFselection);
  lblWFChannel = named(new QLabel(module.string(107), fraWFselection), "lblWFChannel", 107);
  lstChannel = named(new QComboBox(fraWFselection), "lstChannel", 107);
  lblWFnumberPoints =
      named(new QLabel(QStringLiteral("Number of points"), fraWFselection), "lblWFnumberPoints");
  lstNumberPoints = named(new QComboBox(fraWFselection), "lstNumberPoints");
  fl->addWidget(lblWFChannel, 0, 0);
  fl->addWidget(lstChannel, 1, 0);
  fl->addWidget(lblWFnumberPoints, 0, 1);
  fl->addWidget(lstNumberPoints, 1, 1);
  wl->addWidget(chkWaveform);
  wl->addWidget(chkBitMap);
  wl->addWidget(fraWFselection);
  // Tab 1: setup files.
  auto *setup = new QWidget;
  auto *sl = new QVBoxLayout(setup);
  Frame1 = named(new QGroupBox(QStringLiteral("Scope Settings"), setup), "Frame1");
  auto *f1 = new QVBoxLayout(Frame1);
  optSendToScope = named(new QRadioButton(module.string(124), Frame1), "optSendToScope", 124);
  optSaveToFile = named(new QRadioButton(module.string(123), Frame1), "optSaveToFile", 123);
  // Saving is preselected, so pressing OK on this tab changes nothing in the instrument unless the
  // user first picks the other button.
  optSaveToFile->setChecked(true);
  f1->addWidget(optSendToScope);
  f1->addWidget(optSaveToFile);
  sl->addWidget(Frame1);
  // Tab 2: the address.
  QWidget *io = makeAddressTab();
  if (!module.family().addressNote.isEmpty()) {
    Label2 = named(new QLabel(module.family().addressNote, io), "Label2");
    Label2->setWordWrap(true);
    // The cast relies on makeAddressTab() using a QGridLayout. The note spans both columns below
    // the Find button; for a family without a note, Label2 stays null.
    static_cast<QGridLayout *>(io->layout())->addWidget(Label2, 3, 0, 1, 2);
  }
  // The order of these calls fixes the tab numbers used elsewhere: 1 is tested in cmdOK_Click(), 2
  // in ssTab1Click(), and showDialog() selects 0 or 2. Moving a tab means changing all of them and
  // ioTab().
  SSTab1->addTab(wave, module.string(100));
  SSTab1->addTab(setup, module.string(101));
  SSTab1->addTab(io, module.string(102));
  addin::layOutTabsAndButtons(this, SSTab1, cmdOK, cmdCancel);
  QObject::connect(chkWaveform, &QCheckBox::clicked, this, [this] { chkWaveform_Click(); });
  QObject::connect(SSTab1, &QTabWidget::currentChanged, this, [this](int t) { ssTab1Click(t); });
}

bool FNVdlgTarsk::run(LegacyModule &module) {
  FNVdlgTarsk &d = of(module);
  d.showDialog(true, QString());
  return d.Cancel();
}

// A missing dialog and one of another class both fail the cast, and a new dialog is then handed to
// the module. The reference is taken before the move and stays valid, because the move passes on
// the pointer and leaves the object where it is.
FNVdlgTarsk &FNVdlgTarsk::of(LegacyModule &module) {
  if (auto *d = dynamic_cast<FNVdlgTarsk *>(module.dialog())) return *d;
  auto d = std::make_unique<FNVdlgTarsk>(module);
  FNVdlgTarsk &ref = *d;
  module.setDialog(std::move(d));
  return ref;
}

// The text is the list entry as displayed, so for a queried source it includes the state that
// determineChannelState() appended, as in "1 - On".
QString FNVdlgTarsk::channel() const { return lstChannel->currentText(); }
QString FNVdlgTarsk::numberPoints() const { return lstNumberPoints->currentText(); }

void FNVdlgTarsk::loadDialogState() {
  loadPosition();
  // Reads the address again, this time with the family's default as fallback, and so overwrites
  // what showDialog() has just put in the label.
  lblAddress->setText(module_.setting(module_.family().menuName, module_.family().defaultAddress));
  // A setting that is absent or can't be read as a boolean counts as true, so both captures are
  // selected on first use.
  auto check = [&](const QString &name) {
    const auto b = rt::parseBool(module_.setting(name, QStringLiteral("1")).trimmed());
    return b.value_or(true);
  };
  chkBitMap->setChecked(check(QStringLiteral("Screen")));
  chkWaveform->setChecked(check(QStringLiteral("Waveform")));
  // setChecked() does not emit clicked(), so the handler is called directly to bring the waveform
  // controls in line with the loaded state.
  chkWaveform_Click();
}

void FNVdlgTarsk::saveDialogState() {
  savePosition();
  if (!attempt([&] {
        module_.saveSetting(QStringLiteral("Channel"), lstChannel->currentText());
        module_.saveSetting(QStringLiteral("Number Points"), lstNumberPoints->currentText());
        module_.saveSetting(QStringLiteral("Screen"), chkBitMap->isChecked() ? "1" : "0");
        module_.saveSetting(QStringLiteral("Waveform"), chkWaveform->isChecked() ? "1" : "0");
        module_.saveSetting(module_.family().menuName, lblAddress->text());
      }))
    qCWarning(lcLegacy) << "dialog state not saved";
}

void FNVdlgTarsk::chkWaveform_Click() {
  const bool on = chkWaveform->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{fraWFselection, lstChannel, lstNumberPoints,
                                                     lblWFChannel, lblWFnumberPoints})
    w->setEnabled(on);
}

// OK is disabled on the address tab. connectedByFind() can enable it there again after a
// successful search.
void FNVdlgTarsk::ssTab1Click(int tab) { cmdOK->setEnabled(tab != 2); }

// Without a model there is nothing to choose the entries by, so both lists stay as they are. This
// makes the call harmless after a failed first connection.
void FNVdlgTarsk::fillLists() {
  if (model_.isEmpty()) return;
  // The order affects the result: fillChannelList() recounts sourcesOn_, and fillNumberPoints()
  // passes that count to the strategy. Filling channels first gives the points list the current
  // count; the other order gives it the count from the previous fill, or 0 the first time.
  if (module_.family().channelsBeforePoints) {
    fillChannelList();
    fillNumberPoints();
  } else {
    fillNumberPoints();
    fillChannelList();
  }
}

// The address argument is ignored; the stored setting supplies the address. Settings are loaded
// first, then the connection is tried, and its outcome picks the tab on which the modal window
// opens.
void FNVdlgTarsk::showDialog(bool show, const QString &) {
  cancel_ = false;
  lblAddress->setText(module_.setting(module_.family().menuName));
  loadDialogState();
  setCursor(Qt::WaitCursor);
  if (!lblAddress->text().isEmpty()) {
    // With an address present and show false, the call just loads the stored state: no connection
    // is tried and no window appears.
    if (!show) {
      unsetCursor();
      return;
    }
    localized_ = true;
    // Shown without waiting at first, so that the window and its wait cursor are visible while the
    // connection is attempted.
    this->show();
    // Errors are not displayed for this automatic attempt; the user sees the address tab and the
    // "not connected" text instead.
    const bool connected = connectTo(lblAddress->text(), false);
    SSTab1->setCurrentIndex(connected ? 0 : 2);
    setConnected(connected);
    fillLists();
  } else {
    lblAddress->setText(module_.family().defaultAddress);
    const bool connected = connectTo(lblAddress->text(), show);
    SSTab1->setCurrentIndex(connected ? 0 : 2);
    setConnected(connected);
    if (connected) fillLists();
    localized_ = true;
  }
  unsetCursor();
  // Modality does not take effect on a window that is already visible, so it is hidden before
  // runModal() sets it and shows the window again.
  hide();
  runModal();
}

void FNVdlgTarsk::connectedByFind(bool connected) {
  cmdOK->setEnabled(connected);
  if (connected) fillLists();
}

void FNVdlgTarsk::cmdOK_Click() {
  module_.errors().addToStack(QStringLiteral("cmdOK_click"));
  // On the setup tab OK transfers a file and returns without accept(), leaving cancel_ and the
  // saved settings untouched.
  if (SSTab1->currentIndex() == 1) {
    // The setup transfer keeps the window open.
    if (optSaveToFile->isChecked()) {
      const QString path = modSettings::saveSettingsToFile(module_, this);
      if (!path.isEmpty()) {
        setCursor(Qt::WaitCursor);
        // attempt() keeps a failed transfer inside this handler, so the wait cursor is removed and
        // the window stays usable. The same holds for sending below.
        attempt([&] { modSettings::getSettingsFromScope(module_, path); });
        unsetCursor();
      }
    } else if (optSendToScope->isChecked()) {
      const QString path = modSettings::openSettingsFile(module_, this);
      if (!path.isEmpty()) {
        setCursor(Qt::WaitCursor);
        attempt([&] { modSettings::sendSettingsToScope(module_, path); });
        unsetCursor();
      }
    }
    return;
  }
  QString points = lstNumberPoints->currentText();
  // The substitute value serves the numeric test below and is not put in the list: an empty choice
  // becomes " 100", parses as 100 and leaves the selection alone.
  if (points.trimmed().isEmpty()) points = QStringLiteral(" 100");
  bool numeric = false;
  points.trimmed().toDouble(&numeric);
  // A points choice that is text rather than a number is not kept for a Math source; the selection
  // moves to the entry for 2000 points. For other channels the text choice stands.
  if (!numeric && lstChannel->currentText().contains(QLatin1String("Math"), Qt::CaseInsensitive))
    lstNumberPoints->setCurrentIndex(MUtilities::numberPointsIndex(QStringLiteral(" 2000")));
  // Leaving the address tab also fires ssTab1Click(), which enables OK again for the next time the
  // dialog is shown.
  SSTab1->setCurrentIndex(0);
  cancel_ = false;
  saveDialogState();
  hide();
  accept();
}

void FNVdlgTarsk::fillNumberPoints() {
  lstNumberPoints->clear();
  const QStringList entries =
      module_.family().strategies->pointsList(module_, model_, sourcesOn_, maxPoints_);
  lstNumberPoints->addItems(entries);
  if (!module_.family().pointsFromSetting) {
    lstNumberPoints->setCurrentIndex(0);
    return;
  }
  const int index =
      MUtilities::numberPointsIndex(module_.setting(QStringLiteral("Number Points"), "0"));
  // The saved choice may come from a model with a longer list. With five entries, index 4 is kept
  // while 7 falls back to the first entry.
  lstNumberPoints->setCurrentIndex(index < entries.size() ? index : 0);
}

void FNVdlgTarsk::fillChannelList() {
  const QString model = model_.trimmed();
  QStringList entries = module_.family().otherSources;
  for (const SourceGroup &group : module_.family().sourceGroups)
    if (group.models.contains(model)) {
      entries = group.sources;
      break;
    }
  // The states are queried before the list is filled, so the entries already carry their suffix
  // when the saved channel is looked up. The first entry containing the saved text is selected, or
  // entry 0 if there is none.
  entries = determineChannelState(entries);
  const QString saved = module_.setting(QStringLiteral("Channel")).trimmed();
  lstChannel->clear();
  lstChannel->addItems(entries);
  int index = 0;
  if (!saved.isEmpty())
    for (int i = 0; i < entries.size(); ++i)
      if (entries[i].contains(saved)) {
        index = i;
        break;
      }
  lstChannel->setCurrentIndex(index);
}

// Works on its own copy of the entries and asks the instrument about each one it recognises,
// appending " - On" or " - Off" and counting those that are on. An entry that fits no branch is
// skipped without a query and keeps its plain text.
QStringList FNVdlgTarsk::determineChannelState(QStringList entries) {
  const Family &family = module_.family();
  sourcesOn_ = 0;
  // Declared outside the try block so that the handler can log which query failed.
  QString cmd;
  try {
    for (QString &entry : entries) {
      // An empty entry is treated as channel 1, and because the suffix is added to this text, the
      // list then shows " 1 - On" or " 1 - Off" in its place.
      const QString e = entry.isEmpty() ? QStringLiteral(" 1") : entry;
      const QString up = e.toUpper();
      bool num = false;
      const double n = e.trimmed().toDouble(&num);
      // Numbers from 1 to 4 name the channel directly, so " 3" asks "Status? Channel3". A number
      // outside that range asks about channel 1, though the entry keeps its own number.
      if (num)
        cmd = QStringLiteral("Status? Channel%1").arg(n < 1 || n > 4 ? 1 : int(n));
      else if (up.contains(QLatin1String("POD1")))
        cmd = QStringLiteral("Pod1:Display?");
      else if (up.contains(QLatin1String("POD2")))
        cmd = QStringLiteral("Pod2:Display?");
      else if (family.mathDisplayQuery &&
               (up.contains(QLatin1String("MATH")) || up.contains(QLatin1String("FUNC"))))
        cmd = QStringLiteral("Status? Function");
      else
        continue;
      // Thrown into the handler below, like a failed query. The loop ends there: entries already
      // handled keep their suffix, the rest stay plain, and the list is still returned and usable.
      if (!module_.session) throw ComError::runtime(rterr::kObjectNotSet);
      const QString reply = module_.session->query(cmd).trimmed();
      const bool on = family.strategies->displayOn(reply);
      if (on) ++sourcesOn_;
      entry = e + (on ? QStringLiteral(" - On") : QStringLiteral(" - Off"));
    }
  } catch (const std::exception &) {
    module_.errors().handleError(QStringLiteral("DetermineChannelState, cmd = ") + cmd,
                                 CErrorHandler::kLogOnly, -1);
  }
  return entries;
}

// ---- FNVdlgDurnel -----------------------------------------------------------------------------

FNVdlgDurnel::FNVdlgDurnel(LegacyModule &module) : LegacyDialog(module) {
  setObjectName(module.family().formName);
  auto *bitmap = new QWidget;
  auto *bl = new QVBoxLayout(bitmap);
  Label2 = named(
      new QLabel(QStringLiteral("Click OK to get the Screen image or Cancel to end."), bitmap),
      "Label2");
  bl->addWidget(Label2);
  SSTab1->addTab(bitmap, module.string(100));
  SSTab1->addTab(makeAddressTab(), module.string(101));
  addin::layOutTabsAndButtons(this, SSTab1, cmdOK, cmdCancel);
  // Tab 0 is the capture tab and tab 1 the address tab, so OK is available just on the first.
  QObject::connect(SSTab1, &QTabWidget::currentChanged, this,
                   [this](int t) { cmdOK->setEnabled(t == 0); });
}

bool FNVdlgDurnel::run(LegacyModule &module) {
  FNVdlgDurnel &d = of(module);
  d.showDialog(true, QString());
  return d.Cancel();
}

FNVdlgDurnel &FNVdlgDurnel::of(LegacyModule &module) {
  // Same scheme as FNVdlgTarsk::of(): the module's dialog is reused if it has this class,
  // otherwise a new one is created and handed over.
  if (auto *d = dynamic_cast<FNVdlgDurnel *>(module.dialog())) return *d;
  auto d = std::make_unique<FNVdlgDurnel>(module);
  FNVdlgDurnel &ref = *d;
  module.setDialog(std::move(d));
  return ref;
}

void FNVdlgDurnel::loadDialogState() {
  loadPosition();
  // The address that showDialog() read from the settings is kept; the fallback applies when that
  // came back empty.
  if (lblAddress->text().isEmpty())
    lblAddress->setText(
        module_.setting(module_.family().menuName, module_.family().defaultAddress));
}

void FNVdlgDurnel::showDialog(bool show, const QString &) {
  cancel_ = false;
  lblAddress->setText(module_.setting(module_.family().menuName));
  loadDialogState();
  setCursor(Qt::WaitCursor);
  if (lblAddress->text().isEmpty()) lblAddress->setText(module_.family().defaultAddress);
  // With show false the dialog ends up with its position and address loaded, and no connection is
  // tried.
  if (!show) {
    unsetCursor();
    return;
  }
  localized_ = true;
  this->show();
  const bool connected = connectTo(lblAddress->text(), false);
  SSTab1->setCurrentIndex(connected ? 0 : 1);
  // Set directly because currentChanged is not emitted when the tab was already the selected one,
  // and OK could then keep its state from the previous showing.
  cmdOK->setEnabled(SSTab1->currentIndex() == 0);
  setConnected(connected);
  unsetCursor();
  hide();
  runModal();
}

// Enables OK whatever the result of the search, even while the address tab is in front;
// cmdOK_Click() then switches to the capture tab itself.
void FNVdlgDurnel::connectedByFind(bool) { cmdOK->setEnabled(true); }

void FNVdlgDurnel::cmdOK_Click() {
  module_.errors().addToStack(QStringLiteral("cmdOK_click"));
  SSTab1->setCurrentIndex(0);
  cancel_ = false;
  savePosition();
  hide();
  accept();
}

// ---- Setup files ------------------------------------------------------------------------------

namespace modSettings {

namespace {
QString filterOf(const LegacyModule &m) { return m.family().setupFilter; }
}  // namespace

QString openSettingsFile(LegacyModule &m, QWidget *owner) {
  bool cancelled = false;
  const QString path = modComDlg32::showOpen(owner, filterOf(m), QDir::currentPath(), cancelled);
  if (cancelled || path.isEmpty()) return {};
  // The dialog's filter doesn't stop a user from typing another name, so the extension is checked
  // here, in either case: "a.scp" and "A.SCP" both pass. A refusal returns an empty path, which
  // the caller treats like a cancel.
  if (!path.endsWith(QLatin1String(".SCP"), Qt::CaseInsensitive)) {
    ui::msgBox(QStringLiteral("Incorrect file type"), ui::vbOKOnly, kTitle);
    return {};
  }
  return path;
}

QString saveSettingsToFile(LegacyModule &m, QWidget *owner) {
  bool cancelled = false;
  const QString path = modComDlg32::showSave(owner, filterOf(m), QStringLiteral("Norvik"),
                                             QStringLiteral("scp"), cancelled);
  // Cancelling gives an empty path, the caller's signal to transfer nothing.
  return cancelled ? QString() : path;
}

void getSettingsFromScope(LegacyModule &m, const QString &path) {
  if (!m.session) throw ComError::runtime(rterr::kObjectNotSet);
  io::Session &s = *m.session;
  // The identification reply has four comma-separated fields: manufacturer, model, serial number
  // and version. The serial number is not stored. value() yields an empty string for a missing
  // field, so a short reply is not an error here.
  const QStringList id = s.query(u"*IDN?").trimmed().split(QLatin1Char(','));
  addin::CSetupFile file;
  file.Model = id.value(1).trimmed();
  file.Manufacturer = id.value(0).trimmed();
  file.version = id.value(3).trimmed();
  std::vector<uint8_t> buffer(size_t(kSetupBytes) + 1, 0);
  // Goes in as the most bytes to read and comes back as the number received; the checks below
  // depend on the second meaning.
  int32_t count = kSetupBytes;
  try {
    // This object is destroyed at the end of the try block, before the session is cleared or the
    // file is written.
    io::ScopedSettings kept(s);
    kept.setReadTerminator(-1);
    s.output(QStringView(u":SYSTem:SETup?"));
    s.readBytes(buffer, count);
  } catch (...) {
    logFailure();
    throw;
  }
  // A count of 4999 is the largest accepted; 5000 is refused because there is no telling whether
  // more was waiting. The clear is wrapped in attempt() so that its failure can't keep the message
  // from appearing.
  if (count >= kSetupBytes) {
    // A setup that fills the buffer is cut: it is refused rather than saved short.
    attempt([&] { s.clear(); });
    ui::msgBox(QStringLiteral("The instrument's setup is longer than %1 bytes; no file was "
                              "written.")
                   .arg(kSetupBytes),
               ui::vbCritical, kTitle);
    return;
  }
  // The reported count includes the zero after the data; the reply's last byte is dropped too.
  const int32_t n = count - 2;
  // A count of 102 stores 100 bytes, and a count of 2 stores none. A count of 0 or 1 must stop
  // here, because QByteArray takes a negative length as a request to measure the data up to its
  // first zero byte.
  if (n < 0)
    throw ComError::runtime(rterr::kInvalidCall, QStringLiteral("the instrument sent no setup"));
  file.LearnString = QByteArray(reinterpret_cast<const char *>(buffer.data()), n);
  file.writeTo(path);
}

// Both the file format and the model are checked before a byte is sent, so a refused file leaves
// the instrument's setup as it was.
void sendSettingsToScope(LegacyModule &m, const QString &path) {
  if (!addin::CSetupFile::isACompatibleFile(path)) {
    ui::msgBox(QStringLiteral("Not a compatible file"), ui::vbOKOnly, kTitle);
    return;
  }
  addin::CSetupFile file;
  file.readFrom(path);
  // The family's prefix may stand anywhere in the stored model name, in upper or lower case.
  if (!file.Model.contains(m.family().modelPrefix, Qt::CaseInsensitive)) {
    ui::msgBox(QStringLiteral("Not a compatible instrument"), ui::vbOKOnly, kTitle);
    return;
  }
  if (!m.session) throw ComError::runtime(rterr::kObjectNotSet);
  // The trailing space separates the command from the setup data that follows it in the same
  // message.
  QByteArray message("Syst:Set ");
  if (file.LearnString) message += *file.LearnString;
  // Sent as bytes with an explicit length, so zeros and other binary values inside the setup go
  // out unchanged.
  m.session->writeBytes(std::span<const uint8_t>(
                            reinterpret_cast<const uint8_t *>(message.constData()), message.size()),
                        int32_t(message.size()));
}

}  // namespace modSettings

}  // namespace norvik::legacy
