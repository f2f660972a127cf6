#include "addins/scope/panels/find_instrument.h"
#include "addins/scope/log.h"

#include "addins/scope/core/scope_addin.h"
#include "platform/automation/collection.h"
#include "platform/io/manager.h"
#include "platform/ui/ui.h"

#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/io/rs232.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace norvik::scope {

frmFindInstrument::frmFindInstrument(AddinModule &module, QWidget *owner)
    : QDialog(owner), module_(module) {
  setObjectName(QStringLiteral("frmFindInstrument"));
  setWindowTitle(QStringLiteral("Find Instrument"));
  auto *layout = new QVBoxLayout(this);
  QvrDiscoveryCtl1 = new discovery::QvrDiscoveryCtl(this);
  QvrDiscoveryCtl1->setObjectName(QStringLiteral("QvrDiscoveryCtl1"));
  layout->addWidget(QvrDiscoveryCtl1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  resize(760, 520);
  connect(cmdOK, &QPushButton::clicked, this, &frmFindInstrument::okClicked);
  connect(cmdCancel, &QPushButton::clicked, this, &frmFindInstrument::cancelClicked);

  cancel_ = true;
  SetupDiscoveryControl();
}

frmFindInstrument::~frmFindInstrument() = default;

void frmFindInstrument::SetupDiscoveryControl() {
  // The add-in holds no session of its own while the control searches and identifies.
  module_.utilities.releaseSession();
  try {
    auto models = Collection::create();
    // A model named twice (or an empty entry) in an override file is listed once, so that
    // the other models stay findable.
    QSet<QString> seen;
    for (const QString &m : module_.utilities.modelList().split(QLatin1Char(','))) {
      if (m.isEmpty() || seen.contains(m.toLower())) continue;
      seen.insert(m.toLower());
      models->add(Variant(m), m);
    }
    ComPtr<discovery::ICIOSettings> settings = discovery::CIOSettings::create();
    settings->setInstrumentClass(QStringLiteral("Oscilloscope"));
    settings->setSupportedModels(ComPtr<IDispatch>(models));
    QvrDiscoveryCtl1->setConnectButtonsVisible(false);
    QvrDiscoveryCtl1->setSupportInstrumentsLabelVisible(true);
    auto config = Collection::create();
    settings->setIOConfigurationObjects(ComPtr<IDispatch>(config));
    ComPtr<io::IRS232Settings> rs232 = io::createRs232Settings();
    rs232->setBaudRate(9600);
    rs232->setDataBits(8);
    rs232->setHandshake(4);
    rs232->setParity(1);
    config->add(Variant(ComPtr<IDispatch>(rs232)), QStringLiteral("RS232"));
    setCursor(Qt::WaitCursor);
    ui::services().sleep(500);
    QvrDiscoveryCtl1->setIOSettingInfo(settings);
    unsetCursor();
  } catch (...) {
    logFailure();
    // The control stays without settings; OK then finds no instrument.
    unsetCursor();
  }
}

void frmFindInstrument::okClicked() {
  ComPtr<io::IIO> session;
  try {
    // With the connect buttons hidden, reading the settings opens a session on the selected
    // supported instrument (none for another row or no selection).
    if (ComPtr<discovery::ICIOSettings> settings = QvrDiscoveryCtl1->IOSettingInfo())
      session = settings->IOObject();
  } catch (...) {
    logFailure();
    session = {};
  }
  if (!session) {
    // The message also tells where instruments that are not listed come from.
    module_.errors().HandleError(QStringLiteral("Inside GetWaveformData, Error "),
                                 CErrorHandler::kLogOnly, 115,
                                 ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    ui::services().messageBox(
        module_.string(115) + QStringLiteral("\r\n\r\n") + io::configurationHint(),
        ui::vbOKOnly | ui::vbCritical, module_.family().deliverable);
    return;
  }
  try {
    ioAddress_ = session->address();
  } catch (...) {
    logFailure();
  }
  cancel_ = false;
  accept();
}

void frmFindInstrument::cancelClicked() {
  cancel_ = true;
  reject();
}

void frmFindInstrument::closeEvent(QCloseEvent *e) {
  cancel_ = true;
  QDialog::closeEvent(e);
}

}  // namespace norvik::scope
