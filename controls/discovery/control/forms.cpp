/*
 * Runs the discovery control's three dialogs and turns serial settings into address text. WaitForm
 * is armed with a callback, runs it from the event loop once shown, then closes itself.
 * AdvancedForm needs Init before Close is used; both of its buttons connect to a host first and
 * record the result only when that succeeds. ComSettingsForm wraps an RS-232 settings control,
 * whose numeric codes the free functions at the end translate for buildSerialAddress.
 */
#include "controls/discovery/control/forms.h"

#include "controls/discovery/control/globals.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/automation/collection.h"
#include "controls/io/rs232_control.h"
#include "platform/ui/ui.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace norvik::discovery {

namespace {
// Scoped so that the cursor comes back on an exception too. In addHost and closeForm it lives
// inside the try block, so it is gone before the handler opens its message box.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

const int32_t kBaudRates[] = {300,   600,   1200,  2400,   4800,  9600,
                              19200, 38400, 57600, 115200, 128000};

}  // namespace

// ---- WaitForm ---------------------------------------------------------------------------------

WaitForm::WaitForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WaitForm"));
  setProperty(kTagProperty, QStringLiteral("353"));
  setWindowTitle(QStringLiteral("Searching Buses"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(
      tagged<QLabel>(this, "labelProgress", QStringLiteral("355"), QStringLiteral("Searching...")));
  resourcesAgent().setResourceValuesForObject(this);
}

// Call this before showing the window: activate finds nothing to run while callbackId_ is 0. Only
// id 1 starts a search; with another id, or when the control has been destroyed meanwhile and the
// QPointer is null, the window just closes.
void WaitForm::setCallbackId(QvrDiscoveryCtl *ctl, int16_t callbackId) {
  callback_ = ctl;
  callbackId_ = callbackId;
}

void WaitForm::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  // The zero timer defers activate to the event loop, so the search does not block inside
  // showEvent.
  QTimer::singleShot(0, this, &WaitForm::activate);
}

void WaitForm::activate() {
  if (busy_) return;
  // Draws at once; a queued update would wait until control returned to the event loop.
  repaint();
  busy_ = true;
  if (callbackId_ == 1 && callback_) callback_->searchAllBuses();
  accept();
  // Disarms the window, so showing it again does not repeat the search until setCallbackId is
  // called anew.
  callbackId_ = 0;
  callback_ = nullptr;
  busy_ = false;
}

// ---- AdvancedForm -----------------------------------------------------------------------------

AdvancedForm::AdvancedForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AdvancedForm"));
  setProperty(kTagProperty, QStringLiteral("304"));
  setWindowTitle(QStringLiteral("Advanced"));
  auto *outer = new QVBoxLayout(this);
  auto *tab = tagged<QTabWidget>(this, "SSTab1", QStringLiteral("Caption=312"));
  auto *page = new QWidget(tab);
  tab->addTab(page, QStringLiteral("Remote Host"));
  auto *grid = new QGridLayout(page);
  grid->addWidget(tagged<QLabel>(page, "Label1", QStringLiteral("313"),
                                 QStringLiteral("Enter Name of Remote Host:")),
                  0, 0, 1, 2);
  hostNameTextBox_ = tagged<QLineEdit>(page, "hostNameTextBox", QString());
  // Setting an invalid QVariant removes a dynamic property, so the entry box carries no string id.
  hostNameTextBox_->setProperty(kTagProperty, QVariant());
  grid->addWidget(hostNameTextBox_, 1, 0);
  addHostBtn_ =
      tagged<QPushButton>(page, "addHostBtn", QStringLiteral("314"), QStringLiteral("Add"));
  grid->addWidget(addHostBtn_, 1, 1);
  grid->addWidget(tagged<QLabel>(page, "Label2", QStringLiteral("315"),
                                 QStringLiteral("Select Instrument Address by Host:")),
                  2, 0, 1, 2);
  hostCombo_ = tagged<QComboBox>(page, "hostCombo", QStringLiteral("Text=320"));
  hostCombo_->setEditable(true);
  // Qt does not add typed text to the list; addHost does that. An unlisted host typed here and
  // confirmed with Close is connected to but does not join the stored hosts.
  hostCombo_->setInsertPolicy(QComboBox::NoInsert);
  grid->addWidget(hostCombo_, 3, 0, 1, 2);
  auto *note = tagged<QLabel>(page, "Label3", QStringLiteral("317"));
  note->setWordWrap(true);
  grid->addWidget(note, 4, 0, 1, 2);
  outer->addWidget(tab);
  auto *ok = tagged<QPushButton>(this, "OkButton", QStringLiteral("103"), QStringLiteral("Close"));
  outer->addWidget(ok, 0, Qt::AlignRight);
  connect(addHostBtn_, &QPushButton::clicked, this, &AdvancedForm::addHost);
  connect(ok, &QPushButton::clicked, this, &AdvancedForm::closeForm);
  resourcesAgent().setResourceValuesForObject(this);
}

// ioSetting must not be null; it is read here and written by closeForm. Nothing is connected yet
// and m_selectedHost stays as it was, so the first Close normally connects even when the user
// changed nothing.
void AdvancedForm::Init(const ComPtr<ICIOSettings> &ioSetting) {
  ioSetting_ = ioSetting;
  bool listed = false;
  if (ComPtr<IDispatch> hosts = ioSetting->Hosts()) {
    const int32_t n = collectionCount(hosts);
    for (int32_t i = 1; i <= n; ++i) {
      const QString h = collectionItem(hosts, i).toString();
      hostCombo_->addItem(h);
      if (h == myComputer()) listed = true;
    }
  }
  // Keeps the local computer selectable even when the stored collection is null or empty.
  if (!listed) hostCombo_->addItem(myComputer());
  hostCombo_->setEditText(ioSetting->SelectedHost());
}

// m_mgr is assigned only after managerForHost returns. If that throws, the previous manager stays
// and still matches m_selectedHost, which both callers update afterwards.
void AdvancedForm::connectManager(const QString &host) { m_mgr = managerForHost(host); }

void AdvancedForm::addHost() {
  const QString name = hostNameTextBox_->text().trimmed();
  if (name.isEmpty()) {
    showError(resText(330));
    addHostBtn_->setFocus();
    return;
  }
  // Taken before inserting or selecting an entry changes the box, because the error path puts this
  // text back.
  const QString shownBefore = hostCombo_->currentText();
  int index = -1;
  // Case is ignored here: with "LabPc" listed, adding "labpc" selects the existing entry instead
  // of inserting a second one.
  for (int i = 0; i < hostCombo_->count(); ++i)
    if (hostCombo_->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  const bool inserted = index < 0;
  if (inserted) {
    hostCombo_->insertItem(0, name);
    index = 0;
  }
  hostCombo_->setCurrentIndex(index);
  if (name != m_selectedHost) {
    try {
      BusyCursor busy;
      connectManager(name);
    } catch (const std::exception &e) {
      // A refused name is not kept: the list and the host box show what they showed before,
      // so that Close does not trip over it.
      if (inserted) hostCombo_->removeItem(0);
      hostCombo_->setEditText(shownBefore);
      showError(resText(331) + hostNameTextBox_->text() + reasonLine(e));
      hostNameTextBox_->setFocus();
      return;
    }
    hostCombo_->setCurrentIndex(index);
    m_selectedHost = name;
    hostNameTextBox_->clear();
  }
}

void AdvancedForm::closeForm() {
  try {
    BusyCursor busy;
    const QString text = hostCombo_->currentText();
    // An unchanged host keeps its manager. Otherwise the connection must succeed before the host
    // list is stored; a failure leaves the window open for another try.
    if (text != m_selectedHost) {
      connectManager(text);
      m_selectedHost = text;
    }
    auto hosts = Collection::create();
    // Each name is both value and key, so the stored collection can be searched by host name.
    for (int i = 0; i < hostCombo_->count(); ++i)
      hosts->add(Variant(hostCombo_->itemText(i)), hostCombo_->itemText(i));
    ioSetting_->setHosts(ComPtr<IDispatch>(hosts));
  } catch (const std::exception &e) {
    showError(resText(331) + hostCombo_->currentText() + reasonLine(e));
    hostNameTextBox_->setFocus();
    return;
  }
  accept();
}

// ---- ComSettingsForm --------------------------------------------------------------------------

ComSettingsForm::ComSettingsForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ComSettingsForm"));
  setProperty(kTagProperty, QStringLiteral("305"));
  setWindowTitle(QStringLiteral("Settings"));
  control_ = io::createRs232Control();
  auto *layout = new QVBoxLayout(this);
  // The control supplies its widget through the site interface; without one the dialog holds only
  // its buttons.
  if (auto site = query<io::IRs232ControlSite>(control_); site && site->widget()) {
    site->widget()->setObjectName(QStringLiteral("QvrRS232Ctl1"));
    layout->addWidget(site->widget());
  }
  auto *buttons = new QHBoxLayout;
  auto *cancel =
      tagged<QPushButton>(this, "CancelBtn", QStringLiteral("101"), QStringLiteral("&Cancel"));
  auto *ok = tagged<QPushButton>(this, "closeBtn", QStringLiteral("105"), QStringLiteral("&OK"));
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // The flag is set before the dialog ends, so code resuming after exec already sees the outcome.
  connect(cancel, &QPushButton::clicked, this, [this] {
    Cancelled = true;
    reject();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    Cancelled = false;
    accept();
  });
  resourcesAgent().setResourceValuesForObject(this);
  Cancelled = false;
}

ComPtr<IDispatch> ComSettingsForm::resourceClient() const { return query<IDispatch>(control_); }

ComPtr<io::IRS232Settings> ComSettingsForm::RS232Settings() const {
  return query<io::IRS232Settings>(control_);
}

// A rate of 14400 is not in kBaudRates, so baudRateText gives an empty text and 9600 is set. The
// other three values are copied unchecked.
void ComSettingsForm::setRS232Settings(const ComPtr<io::IRS232Settings> &from) {
  auto to = RS232Settings();
  int32_t baud = from->baudRate();
  if (baudRateText(baud).isEmpty()) baud = 9600;
  to->setBaudRate(baud);
  to->setDataBits(from->dataBits());
  to->setHandshake(from->handshake());
  to->setParity(from->parity());
}

// ---- Serial address ---------------------------------------------------------------------------

QString baudRateText(int32_t code) {
  for (int32_t b : kBaudRates)
    if (b == code) return QString::number(code);
  return {};
}

QString parityCodeText(int32_t code) {
  switch (code) {
    case 1:
      return QStringLiteral("NONE");
    case 2:
      return QStringLiteral("ODD");
    case 3:
      return QStringLiteral("EVEN");
    default:
      return {};
  }
}

QString dataBitsText(int32_t code) {
  return code >= 5 && code <= 8 ? QString::number(code) : QString();
}

// Unlike parity, where 1 means NONE, code 1 has no word here and gives an empty text.
QString handshakeCodeText(int32_t code) {
  switch (code) {
    case 2:
      return QStringLiteral("XON_XOFF");
    case 3:
      return QStringLiteral("RTS_CTS");
    case 4:
      return QStringLiteral("DTR_DSR");
    default:
      return {};
  }
}

// A code without a text leaves its field empty but keeps the field's name: COM1 with 9600 baud,
// parity 2, 7 bits and handshake 1 gives "COM1::BAUD=9600,PARITY=ODD,SIZE=7,HANDSHAKE=".
QString buildSerialAddress(const QString &port, const ComPtr<io::IRS232Settings> &s) {
  const QString baud = baudRateText(s->baudRate());
  const QString parity = parityCodeText(s->parity());
  const QString bits = dataBitsText(s->dataBits());
  const QString handshake = handshakeCodeText(s->handshake());
  return port + QStringLiteral("::BAUD=") + baud + QStringLiteral(",PARITY=") + parity +
         QStringLiteral(",SIZE=") + bits + QStringLiteral(",HANDSHAKE=") + handshake;
}

}  // namespace norvik::discovery
