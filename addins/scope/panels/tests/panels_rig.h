#pragma once
// The add-in core of the Fenwy or Kesta build connected to its simulated oscilloscope, which
// here also answers the quick-measurement commands.
#include "addins/scope/core/scope_addin.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::scope::testing {

// The headers of the 23 measurement queries, as the instrument knows them.
inline const QByteArray kMeasureQueries[] = {
    "MEASure:COUNter?",  "MEASure:DUTYcycle?",  "MEASure:FREQuency?", "MEASure:PERiod?",   "MEASure:RISetime?",
    "MEASure:FALLtime?", "MEASure:PWIDth?",     "MEASure:NWIDth?",    "MEASure:XMAX?",     "MEASure:XMIN?",
    "MEASure:PHASe?",    "MEASure:DELay?",      "MEASure:VAVerage?",  "MEASure:VAMPlitude?", "MEASure:VBASe?",
    "MEASure:VMAX?",     "MEASure:VMIN?",       "MEASure:VPP?",       "MEASure:VRMS?",     "MEASure:VTOP?",
    "MEASure:PREShoot?", "MEASure:OVERshoot?",  "MEASure:SDEViation?"};

// A family's profile that also measures: the measure sources ("meassrc", "CHAN1,CHAN2" at
// power-on), the display state of the math function ("funcdisp") and one reply per query,
// set as "meas:" and the query's header ("meas:MEASure:FREQuency?"), "+1.00000E+03" unless set.
inline std::shared_ptr<const sim::Profile> measuringProfile(const QString &family) {
  auto p = std::make_shared<sim::Profile>(*sim::scopeFamilyProfile(family));
  const auto familyReset = p->reset;
  p->reset = [familyReset](sim::Instrument &in) {
    if (familyReset) familyReset(in);
    in.setValue("meassrc", "CHAN1,CHAN2");
    in.setValue("funcdisp", "1");
  };
  p->on("MEASure:SOURce?", [](sim::Instrument &in, const sim::Command &) { return sim::Reply::text(in.value("meassrc")); });
  p->on("MEASure:SOURce", [](sim::Instrument &in, const sim::Command &c) -> std::optional<sim::Reply> {
    in.setValue("meassrc", c.params.join(','));
    return std::nullopt;
  });
  p->on("MEASure:CLEar", [](sim::Instrument &, const sim::Command &) -> std::optional<sim::Reply> { return std::nullopt; });
  p->on("FUNCtion:DISPlay?", [](sim::Instrument &in, const sim::Command &) { return sim::Reply::text(in.value("funcdisp")); });
  for (const QByteArray &q : kMeasureQueries) {
    p->on(q, [q](sim::Instrument &in, const sim::Command &) {
      return sim::Reply::text(in.value("meas:" + q, "+1.00000E+03"));
    });
  }
  return p;
}

struct PanelsRig {
  explicit PanelsRig(const Family &family = fenwyFamily(), const QString &simFamily = QStringLiteral("fenwy"))
      : instrument(std::make_shared<sim::Instrument>(measuringProfile(simFamily))),
        folder(::norvik::testing::makeTempDir(QStringLiteral("addin"))),
        module(std::make_shared<AddinModule>(family, folder + QLatin1Char('/') + family.deliverable + QStringLiteral(".so"))) {
    port = server.listen(instrument);
    address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
    module->utilities.LoadModelTable();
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

  ::norvik::testing::ScopedScriptedUi ui;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  uint16_t port = 0;
  QString address;
  QString folder;
  std::shared_ptr<AddinModule> module;
};

}  // namespace norvik::scope::testing
