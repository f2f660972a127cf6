// The module state and the contract class of the discovery generation, with the frame of the
// capture: the dialog, the open-and-retry loop, the identification and the error box.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/discovery/discovery.h"
#include "addins/common/module.h"
#include "addins/common/utilities.h"
#include "platform/automation/attempt.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/scoped_settings.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

namespace norvik::analyzer::disco {

DiscoveryModule::DiscoveryModule(const Family &family) : family_(family) {}

DiscoveryModule::~DiscoveryModule() = default;

// Builds the dialog on first use through the family's strategy. The reference holds until
// dropDialog(); the next call after that builds a new dialog.
Dialog &DiscoveryModule::dialog() {
  if (!dialog_) {
    dialog_.reset(family_.strategies->makeDialog(*this));
  }
  return *dialog_;
}

void DiscoveryModule::dropDialog() { dialog_.reset(); }

// Returns true when a Parvo answers at the address. An open session is reused if its address
// matches, so repeated checks do not reopen it.
bool DiscoveryModule::Connect(const QString &address, QString &model) {
  if (!session || session->address() != address) {
    // The old session goes first, so a failed open leaves none behind rather than one for another
    // address.
    session.reset();
    try {
      session = io::Manager::instance().open(address);
    } catch (const std::exception &e) {
      qCInfo(lcAnalyzer) << "open" << address << "failed:" << e.what();
      return false;
    }
  }
  QString reply;
  try {
    io::ScopedSettings kept(*session);
    kept.setTimeout(500);
    reply = session->query(u"*idn?");
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "no identification at" << address << ":" << e.what();
    return false;
  }
  if (!reply.contains(kParvoModelFragment, Qt::CaseInsensitive)) {
    qCInfo(lcAnalyzer) << "not the Parvo at" << address << ":" << reply.trimmed();
    // A wrong instrument loses its session, while one that merely failed to answer above keeps it
    // for the next check.
    session.reset();
    return false;
  }
  // The name is a bonus: if this second query fails, model stays as the caller passed it and the
  // check still succeeds.
  attempt([&] {
    session->output(QStringView(u"*idn?"));
    model = session->enterFields().value(1).trimmed();
  });
  return true;
}

namespace {

DispatchTable<INorvik> makeTable(const Family &f) {
  const DispatchIds &ids = f.ids;
  DispatchTable<INorvik> t(QStringLiteral("INorvik"));
  addin::addAccessors(t, ids.accessors);
  t.method(QStringLiteral("GetDataFromInstrument"), [](INorvik &o) { o.GetDataFromInstrument(); },
           {.dispid = ids.GetDataFromInstrument})
      .get(QStringLiteral("InstrumentModelNumber"), [](INorvik &) { return QString(); },
           {.dispid = ids.InstrumentModelNumber});
  addin::addExecute(t, ids.Execute);
  // A copy, since the lambda lives on in the table after this function returns.
  const QString list = f.supported;
  t.get(QStringLiteral("SupportedInstruments"), [list](INorvik &) { return list; },
        {.dispid = ids.SupportedInstruments});
  // An id of 0 means the class has no Version member. Version 3.2.1 would read "3.2".
  if (ids.Version != 0) {
    // The major and minor version of the add-in's own file.
    const QVersionNumber &v = addin::moduleVersion();
    const QString version = QStringLiteral("%1.%2").arg(v.majorVersion()).arg(v.minorVersion());
    t.get(QStringLiteral("Version"), [version](INorvik &) { return version; },
          {.dispid = ids.Version});
  }
  return t;
}

}  // namespace

const DispatchTable<INorvik> &INorvik::dispatchTable() {
  // Built once, on the first call, from the one family buildFamily() names.
  static const DispatchTable<INorvik> table = makeTable(buildFamily());
  return table;
}

QString INorvik::ModifiedMenuName() const {
  if (module_->family().modelMenuName) return ConnectedModel;
  return ContractFields::ModifiedMenuName();
}

// Exceptions that capture() does not handle itself end here as a message box, so the caller sees a
// normal return.
void INorvik::GetDataFromInstrument() {
  try {
    capture();
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "capture failed:" << e.what();
    ui::msgBox(QStringLiteral("GetDataFromInstrument Error: ") + errorText(e), ui::vbOKOnly,
               QString());
  }
}

void INorvik::capture() {
  DiscoveryModule &m = *module_;
  const Family &f = m.family();
  // A key of three characters or fewer counts as not set, and the dialog keeps its own.
  if (m.settingsKey.size() > 3) m.dialog().setRegistryKey(m.settingsKey);
  std::unique_ptr<io::Session> session;
  int n = 0;
  bool failed = false;
  do {
    Dialog &dialog = m.dialog();
    dialog.showDialog(showDialog);
    Cancel = dialog.cancel();
    const QString address = dialog.instrumentAddress();
    // Cleared each round; otherwise a good open after a failed one would show the dialog again.
    failed = false;
    if (!Cancel) {
      try {
        session = io::Manager::instance().open(address);
      } catch (const std::exception &e) {
        qCInfo(lcAnalyzer) << "connect to" << address << "failed:" << e.what();
        failed = true;
        const QString text = addin::withReason(kBadAddress, addin::reasonOf(e));
        if (f.retryOnFailedConnect) {
          if (ui::msgBox(text, ui::vbCritical | ui::vbRetryCancel, QString()) == ui::vbCancel)
            Cancel = true;
        } else {
          ui::msgBox(text, ui::vbOKOnly, QString());
        }
        // n counts the earlier rounds, 0 on the first, so the fourth failure sets Cancel even if
        // the user chose Retry.
        if (n >= 3) Cancel = true;
        // The next dialog opens on the discovery tab with the default address.
        if (!attempt([&] {
              settings::saveSetting(dialog.RegistryKey(), f.menuName, kAddressValue, QString());
            }))
          qCWarning(lcAnalyzer) << "stored address not cleared";
      }
    }
    ++n;
  } while (failed && !Cancel && n <= 4);

  ui::doEvents();
  if (Cancel) {
    m.dropDialog();
    return;
  }
  // The identification: its second field is the model.
  QString lastError;
  // Cleared first, so a failed query cannot leave the previous capture's model in place.
  ConnectedModel.clear();
  try {
    session->output(QStringView(u"*idn?"));
    ConnectedModel = session->enterFields().value(1).trimmed();
  } catch (const std::exception &e) {
    lastError = errorText(e);
  }
  if (ConnectedModel.isEmpty()) {
    Cancel = true;
    // Reached when a reply came but had no second field, for which value(1) gives an empty string.
    if (lastError.isEmpty()) lastError = QStringLiteral("The instrument did not name its model.");
    ui::msgBox(QStringLiteral("GetDataFromInstrument Error: ") + lastError, ui::vbOKOnly,
               QString());
    return;
  }

  // The strategy may set Cancel itself, as the Parvo's does on a failed image. The local session
  // ends with this call; the module's own stays open.
  f.strategies->capture(*this, m, *session);
  m.dropDialog();
}

}  // namespace norvik::analyzer::disco
