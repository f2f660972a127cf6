#pragma once
// The capture dialog of one family build against that family's simulated oscilloscope over
// loopback.
#include "addins/scope/core/scope_addin.h"
#include "addins/scope/dialog/fnvdlg.h"
#include "testing/main/test_env.h"
#include "addins/scope/dialog/tests/dialog_sim.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::scope::test {

struct DialogRig {
  DialogRig(const Family &family, const QString &simFamily)
      : instrument(std::make_shared<sim::Instrument>(dialogProfile(simFamily))),
        module(std::make_shared<AddinModule>(
            family, ::norvik::test::makeTempDir(QStringLiteral("addin")) + QLatin1Char('/') +
                        family.deliverable + QStringLiteral(".so"))) {
    port = server.listen(instrument);
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
    addin = makeObject<INorvik>(module);
    // Each rig keeps its settings apart, also when the cases of a test share one process.
    static int rigs = 0;
    addin->setRegistryKey(QStringLiteral("Quelvar\\Brevane\\Norvik\\rig%1").arg(++rigs));
    module->utilities.loadModelTable();
    set(family.menuName, address);
    set(QStringLiteral("Screen"), QStringLiteral("0"));
  }
  void set(const QString &name, const QString &value) { module->saveSetting(name, value); }
  QString setting(const QString &name) const {
    return module->setting(name, QStringLiteral("<missing>"));
  }
  QStringList log() const {
    QStringList l;
    for (const QByteArray &m : instrument->log()) l << QString::fromLatin1(m);
    return l;
  }
  FNVdlgFenwy &dialog() { return module->dialog(); }

  // Shows the dialog as the capture does and lets `act` work on it while it is shown modally.
  void show(std::function<void(QDialog &)> act, bool showFlag = true) {
    ui.onModal(std::move(act));
    dialog().showDialog(showFlag, QString());
  }

  ::norvik::test::ScopedScriptedUi ui;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  uint16_t port = 0;
  QString address;
  std::shared_ptr<AddinModule> module;
  ComPtr<INorvik> addin;
};

// Controls of the shown dialog by their product names; arrays by their "index" property.
inline QCheckBox *box(QWidget &d, const char *name, int index = -1) {
  for (QCheckBox *b : d.findChildren<QCheckBox *>(QString::fromLatin1(name)))
    if (index < 0 || b->property("index").toInt() == index) return b;
  return nullptr;
}
template <class T>
T *child(QWidget &d, const char *name) {
  return d.findChild<T *>(QString::fromLatin1(name));
}
inline bool enabled(QWidget *w, QWidget &d) {
  return w && w->isEnabledTo(&d) && w->isEnabled() == w->isEnabledTo(&d);
}
inline QStringList items(QComboBox *c) {
  QStringList l;
  if (c)
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

}  // namespace norvik::scope::test
