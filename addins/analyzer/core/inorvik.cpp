// The module state and the contract class of the analyzer add-ins, with the frame of the
// capture: the dialog, the open-and-retry loop, the identification and the error box.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/log.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

#include <QCoreApplication>

#include <algorithm>

namespace norvik::analyzer {

// The Nuvra's four-digit model number, which its identification must contain.
const QString kNuvraModel = QStringLiteral("4817");

namespace {
// The modules with a dialog: their windows go before the application object does.
std::vector<AnalyzerModule *> &withDialogs() {
  static std::vector<AnalyzerModule *> list;
  return list;
}
void destroyDialogs() {
  for (AnalyzerModule *m : withDialogs()) m->dropDialog();
  withDialogs().clear();
}
}  // namespace

AnalyzerModule::AnalyzerModule(const Family &family) : family_(family) {}

AnalyzerModule::~AnalyzerModule() {
  auto &list = withDialogs();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Without the application object a window cannot be destroyed any more.
  if (!QCoreApplication::instance()) (void)dialog_.release();
}

void AnalyzerModule::dropDialog() { dialog_.reset(); }

QString AnalyzerModule::dialogKey() const {
  return family_.kind == Kind::Tulvo || family_.kind == Kind::Ostel ? family_.dialogKey
                                                                    : settingsKey;
}

QString AnalyzerModule::setting(const QString &name, const QString &fallback) const {
  return settings::GetSetting(dialogKey(), family_.section, name, fallback);
}

void AnalyzerModule::saveSetting(const QString &name, const QString &value) const {
  settings::SaveSetting(dialogKey(), family_.section, name, value);
}

FVR_Dlg &AnalyzerModule::dialog() {
  if (!dialog_) {
    // The Nuvra and Quessa dialogs set the module's key when they are created.
    if (family_.kind == Kind::Nuvra || family_.kind == Kind::Quessa)
      settingsKey = family_.dialogKey;
    dialog_ = std::make_unique<FVR_Dlg>(*this);
    if (withDialogs().empty()) qAddPostRoutine(destroyDialogs);
    withDialogs().push_back(this);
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
           {.dispid = 0x60030012})
      .method(QStringLiteral("Execute"),
              [](INorvik &o, Variant &action, Variant &) {
                int32_t a = 0;
                attempt([&] { a = action.toLong(); });
                return o.Execute(a);
              },
              {.dispid = 0x60030013, .defaults = {Variant()}});
  if (!f.supported.isEmpty()) {
    const QString list = f.supported;
    t.get(QStringLiteral("SupportedInstruments"), [list](INorvik &) { return list; },
          {.dispid = 0x68030014});
  }
  return t;
}

}  // namespace

INorvik::INorvik(std::shared_ptr<AnalyzerModule> module) : module_(std::move(module)) {
  const Family &f = module_->family();
  MenuName = f.menuName;
  DataType = f.dataType;
  ActionType = f.actionType;
}

const DispatchTable<INorvik> &INorvik::dispatchTable() {
  static const DispatchTable<INorvik> table = makeTable(buildFamily());
  return table;
}

QString INorvik::Execute(int32_t action) const {
  if (module_->family().kind == Kind::Tulvo && action == 1) return QStringLiteral("System");
  return {};
}

QString INorvik::InstrumentAddress() const {
  const Family &f = module_->family();
  QString v;
  attempt([&] {
    v = settings::GetSetting(module_->settingsKey, f.section, f.addressName, f.storedDefault);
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
  const Kind kind = m.family().kind;
  int n = 0;
  bool failed = false;
  do {
    // The dialog (created on first use), and its cancel flag.
    FVR_Dlg &dialog = m.dialog();
    dialog.showDialog(showDialog);
    Cancel = dialog.cancel();
    if (kind == Kind::Rindal) comment_ = dialog.comment();
    // The address; a session on another address than the dialog's is replaced.
    const QString address = dialog.InstrumentAddress();
    failed = false;
    QString reply;
    bool identified = false;
    // The Ostel opens a new session for every attempt.
    if (!Cancel && kind == Kind::Ostel) m.session.reset();
    if (!Cancel && m.session && m.session->address() != address) {
      qCInfo(lcAnalyzer) << "address changed from" << m.session->address() << "to" << address;
      m.session.reset();
    }
    if (!Cancel && !m.session) {
      try {
        m.open(address);
        if (kind == Kind::Nuvra) {
          reply = m.session->query(u"ID?");
          identified = true;
        }
      } catch (const std::exception &e) {
        qCInfo(lcAnalyzer) << "connect to" << address << "failed:" << e.what();
        failed = true;
      }
    }
    // No instrument at the address: the Rindal build asks to retry or cancel.
    if (failed) {
      if (kind == Kind::Nuvra) m.session.reset();
      if (kind == Kind::Rindal) {
        if (ui::msgBox(QStringLiteral("Not a valid address, Set a valid I/O address or Cancel"),
                       ui::vbCritical | ui::vbRetryCancel, QString()) == ui::vbCancel)
          Cancel = true;
      } else {
        ui::msgBox(QStringLiteral("Not a valid address, Set a valid I/O address or Cancel"),
                   ui::vbOKOnly, QString());
      }
      if (n >= 3) Cancel = true;
    }
    // The Nuvra checks who answered.
    if (identified && !reply.contains(kNuvraModel)) {
      ui::msgBox(QStringLiteral("Incorrect instrument: \r\n") + reply, ui::vbOKOnly, QString());
      Cancel = true;
      m.session.reset();
    }
    ++n;
  } while (failed && !Cancel && n <= 4);

  ui::doEvents();
  if (kind == Kind::Ostel) {
    // One dialog and one session per capture.
    if (!Cancel) {
      FVR_Dlg &dialog = m.dialog();
      capture::ostel(m, *this, {dialog.traceChecked(0), dialog.traceChecked(1)}, dialog.Append());
    }
    m.dropDialog();
    m.session.reset();
    return;
  }
  if (Cancel) return;
  switch (kind) {
    case Kind::Nuvra:
      capture::nuvra(m, *this);
      break;
    case Kind::Quessa:
      capture::quessa(m, *this);
      break;
    case Kind::Rindal:
      capture::rindal(m, *this, comment_);
      break;
    case Kind::Tulvo:
      capture::tulvo(m, *this);
      break;
    case Kind::Ostel:
      break;
  }
  // A capture that failed may have failed on a session whose instrument went away (power cycle,
  // restarted server): the next capture opens a new one instead of failing on it again.
  if (Cancel && m.session) {
    qCInfo(lcAnalyzer) << "capture failed; the session to" << m.session->address() << "is dropped";
    m.session.reset();
  }
}

}  // namespace norvik::analyzer
