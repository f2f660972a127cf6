#pragma once
// The add-in core of the Fenwy or Kesta build connected to its simulated oscilloscope.
#include "addins/scope/core/scope_addin.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::scope::test {

struct PanelsRig {
  explicit PanelsRig(const Family &family = fenwyFamily(),
                     const QString &simFamily = QStringLiteral("fenwy"))
      : instrument(std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(simFamily))),
        folder(::norvik::test::makeTempDir(QStringLiteral("addin"))),
        module(std::make_shared<AddinModule>(
            family, folder + QLatin1Char('/') + family.deliverable + QStringLiteral(".so"))) {
    port = server.listen(instrument);
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
    module->utilities.loadModelTable();
  }
  // Both sessions open, as after the dialog connected.
  void connect() {
    QString model;
    bool connected = false;
    ASSERT_TRUE(module->utilities.isConnected(address, true, model, connected));
    instrument->clearLog();
  }
  QStringList log() const {
    QStringList l;
    for (const QByteArray &m : instrument->log()) l << QString::fromLatin1(m);
    return l;
  }
  // The log once the instrument has handled everything sent so far on the module session (a
  // command without reply may still be on its way otherwise).
  QStringList syncedLog() {
    if (io::Session *s = module->utilities.session()) {
      s->query(u"*OPC?");
      QStringList l = log();
      if (!l.isEmpty() && l.last() == QLatin1String("*OPC?")) l.removeLast();
      return l;
    }
    return log();
  }
  QStringList prompts() const {
    QStringList l;
    for (const auto &b : ui.messageBoxes) l << b.prompt.trimmed();
    return l;
  }

  ::norvik::test::ScopedScriptedUi ui;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  uint16_t port = 0;
  QString address;
  QString folder;
  std::shared_ptr<AddinModule> module;
};

}  // namespace norvik::scope::test
