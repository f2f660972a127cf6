#pragma once
#include <QString>

namespace norvik::testing {

// Private folder made for this test process; XDG_CONFIG_HOME and XDG_STATE_HOME point below it.
QString testHome();

// A fresh, empty folder below testHome().
QString makeTempDir(const QString &name);

}  // namespace norvik::testing
