// The module state and the contract class of the discovery generation, with the frame of the
// capture: the dialog, the open-and-retry loop, the identification and the error box.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/discovery/discovery.h"
#include "platform/automation/attempt.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

#include <QCoreApplication>

#include <algorithm>

namespace norvik::analyzer::disco {

namespace {

// The modules with a dialog: their windows go before the application object does.
std::vector<DiscoveryModule *> &withDialogs() {
  static std::vector<DiscoveryModule *> list;
  return list;
}
void destroyDialogs() {
  for (DiscoveryModule *m : withDialogs()) m->dropDialog();
  withDialogs().clear();
}

}  // namespace

DiscoveryModule::DiscoveryModule(const Family &family) : family_(family) {}

DiscoveryModule::~DiscoveryModule() {
  auto &list = withDialogs();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Without the application object a window cannot be destroyed any more.
  if (!QCoreApplication::instance()) (void)dialog_.release();
}

Dialog &DiscoveryModule::dialog() {
  if (!dialog_) {
    if (family_.kind == Kind::Parvo)
      dialog_ = std::make_unique<frmVR_Parvo>(*this);
    else
      dialog_ = std::make_unique<frmVR_SovraA>(family_);
    if (withDialogs().empty()) qAddPostRoutine(destroyDialogs);
    withDialogs().push_back(this);
  }
  return *dialog_;
}

void DiscoveryModule::dropDialog() { dialog_.reset(); }

bool DiscoveryModule::Connect(const QString &address, QString &model) {
  if (!session || session->address() != address) {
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
    const int32_t kept = session->timeout();
    session->setTimeout(500);
    try {
      reply = session->query(u"*idn?");
    } catch (...) {
      session->setTimeout(kept);
      throw;
    }
    session->setTimeout(kept);
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "no identification at" << address << ":" << e.what();
    return false;
  }
  if (!reply.contains(kParvoModelFragment, Qt::CaseInsensitive)) {
    qCInfo(lcAnalyzer) << "not the Parvo at" << address << ":" << reply.trimmed();
    session.reset();
    return false;
  }
  attempt([&] {
    session->output(QStringView(u"*idn?"));
    model = session->enterFields().value(1).trimmed();
  });
  return true;
}

namespace {

DispatchTable<INorvik> makeTable(const Family &f) {
  // Dispatch ids: the Sovra's; the Vesko's one lower; the Parvo's two higher with BMPfilePath.
  const int32_t shift = f.kind == Kind::Vesko ? -1 : f.kind == Kind::Parvo ? 2 : 0;
  const bool parvo = f.kind == Kind::Parvo;
  auto id = [&](int32_t sovra) { return sovra + shift; };
  DispatchTable<INorvik> t(QStringLiteral("INorvik"));
  addin::addAccessors(
      t, {id(0x68030010), id(0x6803000f), id(0x6803000e), id(0x6803000d), id(0x6803000c),
          id(0x6803000b), id(0x6803000a), id(0x68030009), id(0x68030008), parvo ? 0x68030008 : 0,
          id(0x68030007), parvo ? 0x68030007 : id(0x68030006), parvo ? 0x68030005 : id(0x68030004),
          parvo ? 0x68030004 : id(0x68030003), parvo ? 0x68030003 : id(0x68030002),
          parvo ? 0x68030002 : id(0x68030001), QStringLiteral("cancel")});
  t.method(QStringLiteral("GetDataFromInstrument"), [](INorvik &o) { o.GetDataFromInstrument(); },
           {.dispid = id(0x60030012)})
      .get(QStringLiteral("InstrumentModelNumber"), [](INorvik &) { return QString(); },
           {.dispid = parvo ? 0x68030006 : id(0x68030005)})
      .method(QStringLiteral("Execute"),
              [](INorvik &o, Variant &action, Variant &) {
                int32_t a = 0;
                attempt([&] { a = action.toLong(); });
                return o.Execute(a);
              },
              {.dispid = id(0x60030013), .defaults = {Variant()}});
  const QString list = f.supported;
  t.get(QStringLiteral("SupportedInstruments"), [list](INorvik &) { return list; },
        {.dispid = f.kind == Kind::Vesko ? 0x68030013 : 0x68030000});
  if (!f.version.isEmpty()) {
    const QString version = f.version;
    t.get(QStringLiteral("Version"), [version](INorvik &) { return version; },
          {.dispid = 0x68030001});
  }
  return t;
}

}  // namespace

INorvik::INorvik(std::shared_ptr<DiscoveryModule> module) : module_(std::move(module)) {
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
  if (module_->family().kind != Kind::Vesko && action == 1) return QStringLiteral("MS Sans Serif");
  return {};
}

QString INorvik::ModifiedMenuName() const {
  if (module_->family().kind == Kind::Vesko) return ConnectedModel;
  return ContractFields::ModifiedMenuName();
}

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
  if (m.settingsKey.size() > 3) m.dialog().setRegistryKey(m.settingsKey);
  std::unique_ptr<io::Session> session;
  int n = 0;
  bool failed = false;
  do {
    Dialog &dialog = m.dialog();
    dialog.showDialog(showDialog);
    Cancel = dialog.cancel();
    const QString address = dialog.InstrumentAddress();
    failed = false;
    if (!Cancel) {
      try {
        session = io::Manager::instance().open(address);
      } catch (const std::exception &e) {
        qCInfo(lcAnalyzer) << "connect to" << address << "failed:" << e.what();
        failed = true;
        const int32_t answer =
            f.kind == Kind::Parvo
                ? ui::msgBox(kBadAddress, ui::vbCritical | ui::vbRetryCancel, QString())
                : ui::msgBox(kBadAddress, ui::vbOKOnly, QString());
        if (f.kind == Kind::Parvo && answer == ui::vbCancel) Cancel = true;
        if (n >= 3) Cancel = true;
        // The next dialog opens on the discovery tab with the default address.
        if (!attempt([&] {
              settings::SaveSetting(dialog.RegistryKey(), f.menuName, kAddressValue, QString());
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
  ConnectedModel.clear();
  try {
    session->output(QStringView(u"*idn?"));
    ConnectedModel = session->enterFields().value(1).trimmed();
  } catch (const std::exception &e) {
    lastError = errorText(e);
  }
  if (ConnectedModel.isEmpty()) {
    Cancel = true;
    if (lastError.isEmpty()) lastError = QStringLiteral("The instrument did not name its model.");
    ui::msgBox(QStringLiteral("GetDataFromInstrument Error: ") + lastError, ui::vbOKOnly,
               QString());
    return;
  }

  switch (f.kind) {
    case Kind::Sovra:
      switch (sovraPlotRead(ConnectedModel)) {
        case PlotRead::Chunked:
          capture::GetPlotChunked(HPGL2Data, *session, Cancel);
          break;
        case PlotRead::Windowed:
          capture::GetPlotWindowed(HPGL2Data, *session, Cancel);
          break;
        case PlotRead::Plain:
          capture::GetPlotPlain(HPGL2Data, *session, Cancel);
          break;
      }
      break;
    case Kind::Vesko:
      capture::GetPlotFile(HPGL2Data, *session, Cancel);
      break;
    case Kind::Parvo: {
      bool imageFailed = false;
      capture::GetScreenImage(m.session.get(), BMPfilePath, imageFailed);
      if (imageFailed) Cancel = true;
      if (!Cancel) {
        DataType = 0x20;
        ActionType = 1;
      }
      break;
    }
  }
  m.dropDialog();
}

}  // namespace norvik::analyzer::disco
