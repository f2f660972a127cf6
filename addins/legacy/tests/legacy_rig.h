#pragma once
// Test support for the older add-ins: the modules in bin/Add_ins registered and created by
// ProgID, settings under the key the test hands over, simulated instruments over loopback or a
// pseudo-terminal.
#include "platform/automation/dispatch.h"
#include "testing/addins/addin_rig.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"

#include <QString>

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

}  // namespace norvik::legacy::test
