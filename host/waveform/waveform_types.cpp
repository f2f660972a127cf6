/*
 * Supplies the memory behind sample arrays and the display texts of unit codes and source numbers;
 * among the sources, 8 and 16 are whole pods and the ranges from 100 and 200 their single lines.
 */
#include "host/waveform/waveform_types.h"

#include "platform/runtime/runtime.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>

namespace norvik::waveform {

void *allocateBulkMemory(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  void *p = nullptr;
  if (bytes >= kHugePage) {
    // Rounds up to whole huge pages, so 3 MiB becomes 4 MiB and the advice below covers nothing
    // outside the block.
    const std::size_t span = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&p, kHugePage, span) == 0) {
      // Without huge pages (switched off, or none to be had) the block works all the same.
      madvise(p, span, MADV_HUGEPAGE);
      return p;
    }
  }
  // Also reached when the aligned request fails. At least 8 bytes are asked for, since malloc(0)
  // may return null and would then count as out of memory.
  p = std::malloc(std::max<std::size_t>(bytes, 8));
  if (!p) throw std::bad_alloc();
  return p;
}

QString channelName(int32_t n) {
  if (n <= 4) return QStringLiteral("ch") + QString::number(n);
  if (n == 8) return QStringLiteral("Pod1");
  if (n == 16) return QStringLiteral("Pod2");
  if (n == 5) return QStringLiteral("Math");
  if (n >= 100 && n <= 198) return QStringLiteral("Pod1[D%1]").arg(n - 100);
  // Lines of the second pod count on from D8: 200 gives D8, 203 gives D11.
  if (n >= 200 && n <= 298) return QStringLiteral("Pod2[D%1]").arg(n - 192);
  return QStringLiteral("ydata");
}

QString unitName(int32_t code) {
  switch (code) {
    case 2:
      return QStringLiteral("sec");
    case 3:
      return QStringLiteral("const");
    case 4:
      return QStringLiteral("Amps");
    case 5:
      return QStringLiteral("dB");
    case 6:
      return QStringLiteral("Hz");
    default:
      return QStringLiteral("Volt");
  }
}

bool isDigitalSource(double source) { return source == 8.0 || source == 16.0 || source >= 100.0; }

QString captionSuffix(double s) {
  // The tests below use the unrounded s; only the printed number is rounded, so 2.5 shows Channel
  // 2 and 4.2 gets no suffix.
  const double r = rt::roundHalfEven(s);
  const auto whole = [r] { return QString::number(static_cast<qint64>(r)); };
  if (s == 8.0) return QStringLiteral(" - POD 1");
  if (s == 16.0) return QStringLiteral(" - POD 2");
  if (s >= 1.0 && s <= 4.0) return QStringLiteral(" - Channel ") + whole();
  if (s >= 100.0 && s <= 198.0)
    return QStringLiteral(" - POD 1 [D%1]").arg(static_cast<qint64>(r) - 100);
  if (s >= 200.0 && s <= 298.0)
    return QStringLiteral(" - POD 2 [D%1]").arg(static_cast<qint64>(r) - 200 + 8);
  return {};
}

}  // namespace norvik::waveform
