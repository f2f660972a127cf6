// What each analyzer add-in of the discovery generation sets differently.
#include "addins/analyzer/discovery/discovery.h"

namespace norvik::analyzer::disco {

namespace {
// The Sovra family: two older models, then the five supported ones. Of those five the first
// reads its plot in chunks, the next three plot a window, the fifth (like the older models and
// any other) reads the plot in one piece.
const QString kSovraOlder = QStringLiteral("SV2601 SV2602");
const QString kSovraSupported = QStringLiteral("SV2610 SV2611 SV2612 SV2613 SV2620");
}  // namespace

const Family &sovraFamily() {
  static const Family f{Kind::Sovra,
                        QStringLiteral("qvrNVSovra"),
                        QStringLiteral("Sovrel"),
                        1,
                        1,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B11}")),
                        kSovraSupported,
                        kSovraOlder + QLatin1Char(' ') + kSovraSupported,
                        QStringLiteral("Network Analyzer"),
                        QStringLiteral("GPIB::16"),
                        {}};
  return f;
}

const Family &veskoFamily() {
  static const Family f{
      Kind::Vesko,
      QStringLiteral("qvrNVVesko"),
      QStringLiteral("Veskor"),
      1,
      1,
      QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B12}")),
      QStringLiteral("VK3301 VK3302 VK3303 VK3311 VK3312 VK3321 VK3322 VK3331 VK3332"),
      QStringLiteral("VK3301 VK3302 VK3303 VK3311 VK3312 VK3321 VK3322 VK3331 VK3332"),
      QStringLiteral("Network Analyzer"),
      QStringLiteral("GPIB::11"),
      {}};
  return f;
}

const Family &parvoFamily() {
  static const Family f{Kind::Parvo,
                        QStringLiteral("qvrNVParvo"),
                        QStringLiteral("Parvo"),
                        0x20,
                        1,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B13}")),
                        QStringLiteral("Parvo"),
                        QStringLiteral("Parvo"),
                        QStringLiteral("Spectrum Analyzer"),
                        QStringLiteral("GPIB::17"),
                        QStringLiteral("1.3")};
  return f;
}

PlotRead sovraPlotRead(const QString &model) {
  const QStringList five = kSovraSupported.split(QLatin1Char(' '));
  const QString m = model.toUpper();
  if (m == five[0]) return PlotRead::Chunked;
  if (m == five[1] || m == five[2] || m == five[3]) return PlotRead::Windowed;
  return PlotRead::Plain;
}

}  // namespace norvik::analyzer::disco
