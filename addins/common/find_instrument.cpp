/*
 * Wraps the discovery control in a dialog and turns the user's choice there into a session
 * address. The constructor builds the widgets, lets the caller free its own session and then gives
 * the control its settings, so this work is done before the window is shown. OK asks the control
 * for a session: with one, the cancel flag is cleared and the dialog accepts; without one, the
 * window stays open. Callers read Cancel() and ioAddress() once the window has closed.
 */
#include "addins/common/find_instrument.h"
#include "addins/common/log.h"

#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/automation/collection.h"
#include "platform/io/rs232.h"
#include "platform/ui/ui.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace norvik::addin {

ComPtr<discovery::ICIOSettings> discoverySettings(const QStringList &models,
                                                  const QString &instrumentClass, bool withRs232) {
  auto supported = Collection::create();
  QSet<QString> seen;
  for (const QString &m : models) {
    // The set holds lower-case forms while the collection gets the spelling met first: {"AB1",
    // "ab1", ""} yields the single item "AB1".
    if (m.isEmpty() || seen.contains(m.toLower())) continue;
    seen.insert(m.toLower());
    supported->add(Variant(m), m);
  }
  ComPtr<discovery::ICIOSettings> settings = discovery::CIOSettings::create();
  settings->setInstrumentClass(instrumentClass);
  settings->setSupportedModels(ComPtr<IDispatch>(supported));
  if (withRs232) {
    auto config = Collection::create();
    settings->setIOConfigurationObjects(ComPtr<IDispatch>(config));
    ComPtr<io::IRS232Settings> rs232 = io::createRs232Settings();
    rs232->setBaudRate(9600);
    rs232->setDataBits(8);
    rs232->setHandshake(4);
    rs232->setParity(1);
    config->add(Variant(ComPtr<IDispatch>(rs232)), QStringLiteral("RS232"));
  }
  return settings;
}

frmFindInstrument::frmFindInstrument(FindRequest request, QWidget *owner)
    : QDialog(owner), request_(std::move(request)) {
  setObjectName(QStringLiteral("frmFindInstrument"));
  setWindowTitle(QStringLiteral("Find Instrument"));
  auto *layout = new QVBoxLayout(this);
  QvrDiscoveryCtl1 = new discovery::QvrDiscoveryCtl(this);
  QvrDiscoveryCtl1->setObjectName(QStringLiteral("QvrDiscoveryCtl1"));
  layout->addWidget(QvrDiscoveryCtl1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cmdOK = new QPushButton(request_.okCaption, this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(request_.okIsDefault);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  resize(760, 520);
  connect(cmdOK, &QPushButton::clicked, this, &frmFindInstrument::okClicked);
  connect(cmdCancel, &QPushButton::clicked, this, &frmFindInstrument::cancelClicked);

  // Must come after the widgets are created, as the set-up calls straight into the control.
  cancel_ = true;
  setupDiscoveryControl();
}

frmFindInstrument::~frmFindInstrument() = default;

// Runs inside the constructor, so creating the window blocks through the sleep and the handover of
// the settings. A failure within the try is logged and goes no further; an exception from
// releaseSession is outside it and leaves the constructor.
void frmFindInstrument::setupDiscoveryControl() {
  // The add-in holds no session of its own while the control searches and identifies.
  if (request_.releaseSession) request_.releaseSession();
  try {
    ComPtr<discovery::ICIOSettings> settings =
        discoverySettings(request_.models, request_.instrumentClass, true);
    QvrDiscoveryCtl1->setConnectButtonsVisible(request_.connectButtons);
    QvrDiscoveryCtl1->setSupportInstrumentsLabelVisible(true);
    setCursor(Qt::WaitCursor);
    ui::services().sleep(500);
    QvrDiscoveryCtl1->setIOSettingInfo(settings);
    unsetCursor();
  } catch (...) {
    logFailure("discovery control set-up");
    // The control stays without settings; OK then finds no instrument.
    unsetCursor();
  }
}

void frmFindInstrument::okClicked() {
  ComPtr<io::IIO> session;
  // With the connect buttons hidden, reading the settings opens a session on the selected
  // supported instrument (none for another row or no selection).
  attempt("read the connected session", [&] {
    if (ComPtr<discovery::ICIOSettings> s = QvrDiscoveryCtl1->IOSettingInfo())
      session = s->IOObject();
  });
  // Null settings, a null session and a failed read all end up here. The dialog is not closed and
  // cancel_ is left alone, so the user can select another row and press OK again.
  if (!session) {
    if (request_.noConnection) request_.noConnection();
    return;
  }
  // A failure to read the address does not undo the choice: the window still accepts, and
  // ioAddress_ keeps its earlier value.
  attempt("read the session's address", [&] { ioAddress_ = session->address(); });
  cancel_ = false;
  accept();
}

void frmFindInstrument::cancelClicked() {
  cancel_ = true;
  reject();
}

// The base handler rejects a visible dialog, so the flag is set first and is already right when
// the modal loop ends.
void frmFindInstrument::closeEvent(QCloseEvent *e) {
  cancel_ = true;
  QDialog::closeEvent(e);
}

}  // namespace norvik::addin
