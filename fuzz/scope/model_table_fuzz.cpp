// The add-in's model table (".ini"): every section and key the add-in asks for.
#include "addins/scope/core/scope_addin.h"
#include "fuzz/fuzz_file.h"

using namespace norvik::scope;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const QString path = fuzzFile(QStringLiteral("m.ini"), data, size);
  for (const char *section : {"Quelvar Fenwy Series", "Quelvar Lumar Series", "x"})
    for (const char *key : {"Model", "Channels", ""}) {
      const auto v = readIniValue(path, QString::fromLatin1(section), QString::fromLatin1(key));
      if (v && v->size() > 499) __builtin_trap();
    }
  return 0;
}
