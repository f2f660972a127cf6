#pragma once
// What the control's tests share: a simulated bench instrument (identification, status byte,
// self test, error queue, and a trace that takes and gives IEEE 488.2 blocks), the control as a
// component called by name, and a recorder of its events.
#include "controls/wendra/control/wendra_object.h"
#include "platform/automation/dispatch.h"
#include "platform/io/block.h"
#include "testing/sim/instrument.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::wendra::test {

inline const QByteArray kIdentity = "VELDANE,BM-1207,VD004711,2.04";

// The bench instrument: "*IDN?", "*STB?" (value "stb"), "*TST?", "SYST:ERR?", "*RST",
// "MEASure?", "TRACe:DATA <block>" (kept as value "trace") and "TRACe:DATA?" (the kept block, or
// the value "reply" when set).
inline std::shared_ptr<const sim::Profile> benchProfile() {
  using sim::Command;
  using sim::Instrument;
  using sim::Reply;
  auto p = std::make_shared<sim::Profile>(QStringLiteral("bench"));
  p->on("*IDN?", [](Instrument &, const Command &) { return Reply::text(kIdentity); });
  p->on("*STB?", [](Instrument &in, const Command &) { return Reply::text(in.value("stb", "0")); });
  p->on("*TST?", [](Instrument &, const Command &) { return Reply::text("0"); });
  p->on("SYSTem:ERRor?",
        [](Instrument &, const Command &) { return Reply::text("+0,\"No error\""); });
  p->on("*RST", [](Instrument &, const Command &) -> std::optional<Reply> { return {}; });
  p->on("MEASure?", [](Instrument &, const Command &) { return Reply::text("+1.250E+00"); });
  p->on("TRACe:DATA", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    if (!c.params.isEmpty()) in.setValue("trace", c.params.front());
    return {};
  });
  p->on("TRACe:DATA?", [](Instrument &in, const Command &) {
    const QByteArray reply = in.value("reply");
    if (!reply.isEmpty()) {
      Reply r;
      r.parts.push_back(reply + '\n');
      return r;
    }
    return Reply{{in.value("trace") + '\n'}};
  });
  return p;
}

inline std::shared_ptr<sim::Instrument> benchInstrument() {
  return std::make_shared<sim::Instrument>(benchProfile());
}

// The control as a container gets it: the component, its widget and its events by name.
struct ControlUnderTest {
  ControlUnderTest() {
    object = createWendra();
    control = query<IDispatch>(object);
    site = query<IWendraSite>(object);
    site->initNew();
    cookie = site->advise([this](QStringView name, std::span<Variant> args) {
      events.push_back({name.toString(), args.empty() ? Variant() : args[0]});
    });
  }
  ~ControlUnderTest() {
    if (site->widget()) site->unadvise(cookie);
  }
  QvrWendra &widget() const { return *site->widget(); }
  // The events of one name, their first arguments in order.
  std::vector<Variant> eventsNamed(const QString &name) const {
    std::vector<Variant> out;
    for (const auto &[n, a] : events)
      if (n == name) out.push_back(a);
    return out;
  }

  ComPtr<IUnknown> object;
  ComPtr<IDispatch> control;
  ComPtr<IWendraSite> site;
  int cookie = 0;
  std::vector<std::pair<QString, Variant>> events;
};

// Calls a member with by-reference arguments and gives them back.
inline std::vector<Variant> callWith(const ComPtr<IDispatch> &obj, QStringView name,
                                     std::vector<Variant> args) {
  callRef(obj, name, std::span<Variant>(args));
  return args;
}

}  // namespace norvik::wendra::test
