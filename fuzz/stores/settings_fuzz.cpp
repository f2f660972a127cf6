// The settings file ("settings.json") as another program may have left it: every lookup, and a
// save that must keep what it cannot read aside.
#include "fuzz/fuzz_file.h"
#include "platform/settings/settings.h"

#include <cstdlib>

using namespace norvik::settings;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("XDG_CONFIG_HOME", QFile::encodeName(fuzzFolder()).constData(), 1);
  QDir().mkpath(fuzzFolder() + QStringLiteral("/Quelvar"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  fuzzFile(QStringLiteral("Quelvar/settings.json"), data, size);
  const QString key = QStringLiteral("Quelvar\\Brevane\\Norvik");
  getSetting(key, QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("0"));
  getAllSettings(key, QStringLiteral("Settings"));
  getAllSettings(QStringLiteral("Quelvar\\QvrIOUtils"), QStringLiteral("LAN Resources"));
  if (size && (data[0] & 1))
    saveSetting(key, QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("1"));
  return 0;
}
