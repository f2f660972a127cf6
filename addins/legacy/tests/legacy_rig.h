#pragma once
// Test support for the older add-ins: the modules in bin/Add_ins registered and created by
// ProgID, settings under the key the test hands over, simulated instruments over loopback or a
// pseudo-terminal.
#include "platform/automation/dispatch.h"
#include "testing/addins/addin_rig.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"
#include "testing/sim/instrument.h"

#include <QString>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace norvik::legacy::test {

using norvik::test::createAddIn;
using norvik::test::kHostKey;

inline void save(const QString &key, const QString &name, const QString &value) {
  settings::saveSetting(key, QStringLiteral("Settings"), name, value);
}
inline QString load(const QString &key, const QString &name) {
  return settings::getSetting(key, QStringLiteral("Settings"), name, QString());
}

inline QByteArray bytesOf(const Variant &v) { return toByteArray(v); }

// Waits until the instrument has received `message`. A command the add-in writes without
// awaiting a reply (":Run" at the end of a capture) may still be on its way when the capture
// returns.
inline bool received(const sim::Instrument &instrument, const QByteArray &message) {
  const auto until = sim::Clock::now() + std::chrono::seconds(30);
  while (!instrument.log().contains(message)) {
    if (sim::Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace norvik::legacy::test
