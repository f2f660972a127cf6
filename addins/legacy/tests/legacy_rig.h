#pragma once
// Test support for the older add-ins: the modules in bin/Add_ins registered and created by
// ProgID, settings under the key the test hands over, simulated instruments over loopback or a
// pseudo-terminal.
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"

#include <QString>

#include <gtest/gtest.h>

namespace norvik::legacy::test {

inline const QString kAddIns = QStringLiteral(NORVIK_BINARY_DIR "/bin/Add_ins/");
inline const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

inline ComPtr<IDispatch> createAddIn(const QString &deliverable) {
  const auto &module = components::loadModule(kAddIns + deliverable + QStringLiteral(".so"));
  EXPECT_EQ(module.registerServer(), S_OK);
  return components::createObject<IDispatch>(deliverable + QStringLiteral(".INorvik"));
}

inline void save(const QString &key, const QString &name, const QString &value) {
  settings::SaveSetting(key, QStringLiteral("Settings"), name, value);
}
inline QString load(const QString &key, const QString &name) {
  return settings::GetSetting(key, QStringLiteral("Settings"), name, QString());
}

inline QByteArray bytesOf(const Variant &v) { return toByteArray(v); }

}  // namespace norvik::legacy::test
