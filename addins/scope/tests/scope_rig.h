#pragma once
// An add-in core for one family talking to that family's simulated oscilloscope over loopback.
#include "addins/scope/core/scope_addin.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/scope_signals.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::scope::test {

struct ScopeRig {
  ScopeRig(const Family &family, const QString &simFamily)
      : ScopeRig(family, sim::scopeFamilyProfile(simFamily)) {}
  // A family's simulated instrument with a test's own replies.
  ScopeRig(const Family &family, std::shared_ptr<const sim::Profile> profile)
      : instrument(std::make_shared<sim::Instrument>(std::move(profile))),
        module(std::make_shared<AddinModule>(
            family, ::norvik::test::makeTempDir(QStringLiteral("addin")) + QLatin1Char('/') +
                        family.deliverable + QStringLiteral(".so"))) {
    // The settings of the family's key outlive a test in the same process: each rig starts
    // from none, as the add-in does on a fresh account.
    settings::deleteSetting(module->settingsKey);
    port = server.listen(instrument);
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
    addin = makeObject<INorvik>(module);
    module->utilities.loadModelTable();
    set(family.menuName, address);
    set(QStringLiteral("Screen"), QStringLiteral("0"));
    set(QStringLiteral("Number Points"), QStringLiteral("1000"));
    instrument->set("maxpoints", "4000");
  }
  void set(const QString &name, const QString &value) { module->saveSetting(name, value); }
  // The module session opened and the instrument identified, as the dialog's connect does.
  bool connect() {
    QString model;
    bool connected = false;
    return module->utilities.isConnected(address, true, model, connected);
  }
  QStringList log() const {
    QStringList l;
    for (const QByteArray &m : instrument->log()) l << QString::fromLatin1(m);
    return l;
  }
  // The log from the first command after the connection's identification traffic.
  QStringList afterConnect() const {
    const QStringList l = log();
    const qsizetype i = l.indexOf(QStringLiteral(":STOP"));
    return i < 0 ? QStringList() : l.mid(i);
  }

  ::norvik::test::ScopedScriptedUi ui;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  uint16_t port = 0;
  QString address;
  std::shared_ptr<AddinModule> module;
  ComPtr<INorvik> addin;
};

// The sample a simulated instrument sends at index i of a source's block: its own signal in
// 16-bit counts, in unsigned bytes about 128, or a pod's pattern byte.
inline long simSample(sim::Instrument &in, QByteArrayView source, long long i, bool word) {
  const double v = sim::sourceValue(in, source, i).value();
  if (sim::canonicalSource(source).startsWith("POD")) return long(v);
  if (word) return std::lround(std::clamp(v / sim::kWordVolts, -32768.0, 32767.0));
  return std::lround(std::clamp(128 + v / sim::kByteVolts, 0.0, 255.0));
}

// The reader's commands for one source.
inline QStringList transferCommands(const QString &operand, bool word, bool pod, bool ver3,
                                    const QString &points) {
  QStringList l{QStringLiteral(":ACQuire:TYPE?"), QStringLiteral(":STOP"),
                QStringLiteral(":WAVeform:SOURce ") + operand};
  if (word) {
    l << QStringLiteral(":WAVeform:FORMat WORD") << QStringLiteral(":WAVeform:UNSigned OFF")
      << QStringLiteral(":WAVeform:BYTeorder MSBFirst");
  } else {
    l << QStringLiteral(":WAVeform:FORMat BYTE");
    if (!pod) l << QStringLiteral(":WAVeform:UNSigned ON");
  }
  if (ver3) l << QStringLiteral(":WAVeform:POINts:MODE MAX");
  l << QStringLiteral(":WAVeform:POINts ") + points << QStringLiteral(":WAVeform:POINts?")
    << QStringLiteral(":WAVeform:PREamble?") << QStringLiteral(":WAVeform:DATA?");
  return l;
}

}  // namespace norvik::scope::test
