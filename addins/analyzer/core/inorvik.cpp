// The module state and the contract class of the analyzer add-ins, with the frame of the
// capture: the dialog, the open-and-retry loop, the identification and the error box.
#include "addins/analyzer/core/analyzer.h"
#include "addins/common/utilities.h"
#include "addins/analyzer/log.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

namespace norvik::analyzer {

AnalyzerModule::AnalyzerModule(const Family &family) : family_(family) {}

AnalyzerModule::~AnalyzerModule() = default;

void AnalyzerModule::dropDialog() { dialog_.reset(); }

QString AnalyzerModule::dialogKey() const {
  return family_.ownDialogKey ? family_.dialogKey : settingsKey;
}

QString AnalyzerModule::setting(const QString &name, const QString &fallback) const {
  return settings::getSetting(dialogKey(), family_.section, name, fallback);
}

void AnalyzerModule::saveSetting(const QString &name, const QString &value) const {
  settings::saveSetting(dialogKey(), family_.section, name, value);
}

FVR_Dlg &AnalyzerModule::dialog() {
  if (!dialog_) {
    if (family_.dialogSetsModuleKey) settingsKey = family_.dialogKey;
    dialog_.reset(std::make_unique<FVR_Dlg>(*this));
  }
  return *dialog_;
}

void AnalyzerModule::open(const QString &address) {
  session.reset();
  session = io::Manager::instance().open(address);
}

namespace {

DispatchTable<INorvik> makeTable(const Family &f) {
  DispatchTable<INorvik> t(QStringLiteral("INorvik"));
  addin::addAccessors(
      t, {0x68030010, 0x6803000f, 0x6803000e, 0x6803000d, 0x6803000c, 0x6803000b, 0x6803000a,
          0x68030009, 0x68030008, 0x68030007, 0x68030006, 0x68030005, 0x68030004, 0x68030003,
          0x68030002, 0x68030001, QStringLiteral("cancel")});
  t.method(QStringLiteral("GetDataFromInstrument"), [](INorvik &o) { o.GetDataFromInstrument(); },
           {.dispid = 0x60030012});
  addin::addExecute(t, 0x60030013);
  if (!f.supported.isEmpty()) {
    const QString list = f.supported;
    t.get(QStringLiteral("SupportedInstruments"), [list](INorvik &) { return list; },
          {.dispid = 0x68030014});
  }
  return t;
}

}  // namespace

const DispatchTable<INorvik> &INorvik::dispatchTable() {
  static const DispatchTable<INorvik> table = makeTable(buildFamily());
  return table;
}

QString INorvik::instrumentAddress() const {
  const Family &f = module_->family();
  QString v;
  attempt([&] {
    v = settings::getSetting(module_->settingsKey, f.section, f.addressName, f.storedDefault);
  });
  return v;
}

void INorvik::GetDataFromInstrument() {
  try {
    capture();
  } catch (const std::exception &e) {
    QString description = QString::fromLocal8Bit(e.what());
    if (auto *ce = dynamic_cast<const ComError *>(&e)) description = ce->info().description;
    module_->session.reset();  // the next capture connects anew
    ui::msgBox(QStringLiteral("GetDataFromInstrument Error: ") + description, ui::vbOKOnly,
               QString());
  }
}

void INorvik::capture() {
  AnalyzerModule &m = *module_;
  const Family &f = m.family();
  int n = 0;
  bool failed = false;
  do {
    // The dialog (created on first use), and its cancel flag.
    FVR_Dlg &dialog = m.dialog();
    dialog.showDialog(showDialog);
    Cancel = dialog.cancel();
    comment_ = dialog.comment();
    // The address; a session on another address than the dialog's is replaced.
    const QString address = dialog.instrumentAddress();
    failed = false;
    QString reply, why;
    bool identified = false;
    if (!Cancel && f.sessionPerCapture) m.session.reset();
    if (!Cancel && m.session && m.session->address() != address) {
      qCInfo(lcAnalyzer) << "address changed from" << m.session->address() << "to" << address;
      m.session.reset();
    }
    if (!Cancel && !m.session) {
      try {
        m.open(address);
        if (!f.identifyQuery.isEmpty()) {
          reply = m.session->query(f.identifyQuery);
          identified = true;
        }
      } catch (const std::exception &e) {
        qCInfo(lcAnalyzer) << "connect to" << address << "failed:" << e.what();
        why = addin::reasonOf(e);
        failed = true;
      }
    }
    if (failed) {
      // A session that gave no identification is dropped: the next attempt opens the address
      // the user sets.
      m.session.reset();
      const QString text = addin::withReason(
          QStringLiteral("Not a valid address, Set a valid I/O address or Cancel"), why);
      if (f.retryOnFailedConnect) {
        if (ui::msgBox(text, ui::vbCritical | ui::vbRetryCancel, QString()) == ui::vbCancel)
          Cancel = true;
      } else {
        ui::msgBox(text, ui::vbOKOnly, QString());
      }
      if (n >= 3) Cancel = true;
    }
    // Who answered.
    if (identified && !reply.contains(f.identifyModel)) {
      ui::msgBox(QStringLiteral("Incorrect instrument: \r\n") + reply, ui::vbOKOnly, QString());
      Cancel = true;
      m.session.reset();
    }
    ++n;
  } while (failed && !Cancel && n <= 4);

  ui::doEvents();
  if (f.sessionPerCapture) {
    if (!Cancel) f.strategies->capture(m, *this);
    m.dropDialog();
    m.session.reset();
    return;
  }
  if (Cancel) return;
  f.strategies->capture(m, *this);
  // A capture that failed may have failed on a session whose instrument went away (power cycle,
  // restarted server): the next capture opens a new one instead of failing on it again.
  if (Cancel && m.session) {
    qCInfo(lcAnalyzer) << "capture failed; the session to" << m.session->address() << "is dropped";
    m.session.reset();
  }
}

}  // namespace norvik::analyzer
