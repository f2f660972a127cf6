#pragma once
// A simulated oscilloscope family whose display-state query ":STAT? <source>" stays silent for
// a source whose state value is "none" (a reply that never comes).
#include "testing/sim/scope_families.h"

namespace norvik::scope::test {

inline std::shared_ptr<const sim::Profile> dialogProfile(const QString &family) {
  auto p = std::make_shared<sim::Profile>(*sim::scopeFamilyProfile(family));
  sim::Command status;
  status.header = "STATus?";
  const sim::Profile::Handler *found = p->find(status);
  const sim::Profile::Handler answer = found ? *found : sim::Profile::Handler();
  p->onFirst("STATus?",
             [answer](sim::Instrument &in, const sim::Command &c) -> std::optional<sim::Reply> {
               if (!answer || in.value(c.params.value(0).trimmed().toLower() + "disp") == "none")
                 return std::nullopt;
               return answer(in, c);
             });
  return p;
}

}  // namespace norvik::scope::test
