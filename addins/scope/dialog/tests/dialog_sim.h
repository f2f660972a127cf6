#pragma once
// A simulated oscilloscope family that also answers the display-state query ":STAT? CHANn" /
// ":STAT? FUNC" (values "chanNdisp", "funcdisp"; "none" gives no reply) and the measure-source
// query (value "meassource").
#include "testing/sim/scope_families.h"

namespace norvik::scope::testing {

inline std::shared_ptr<const sim::Profile> dialogProfile(const QString &family) {
  auto p = std::make_shared<sim::Profile>(*sim::scopeFamilyProfile(family));
  p->on("STATus?", [](sim::Instrument &in, const sim::Command &c) -> std::optional<sim::Reply> {
    const QByteArray what = c.params.value(0).trimmed().toLower();
    const QByteArray v = in.value(what + "disp", "0");
    if (v == "none") return std::nullopt;
    return sim::Reply::text(v);
  });
  p->on("MEASure:SOURce?", [](sim::Instrument &in, const sim::Command &) {
    return sim::Reply::text(in.value("meassource", "CHAN1,CHAN2"));
  });
  return p;
}

}  // namespace norvik::scope::testing
