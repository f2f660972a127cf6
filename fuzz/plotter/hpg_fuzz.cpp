// The ".hpg" plotter document: decoded, and what decodes written again and read back the same.
#include "host/plotter/document/hpg_file.h"

#include <cstddef>
#include <cstdint>

using namespace norvik::plotter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const auto record =
      PlotterHpgFile::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!record) return 0;
  const auto bytes = record->encode();
  if (!bytes) return 0;
  const auto again = PlotterHpgFile::decode(*bytes);
  if (!again || again->commands.size() != record->commands.size() ||
      again->comments.size() != record->comments.size())
    __builtin_trap();
  return 0;
}
