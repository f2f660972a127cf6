// The Tessel-Series builds (Dravo; Marsk and Pellin): identification without firmware or
// waveform-feature tests, the Pellin-series marker, and the screen image by the save-image
// commands whatever the firmware.
#include "addins/scope/core/strategies.h"

namespace norvik::scope {

namespace {

// Gives two families one shared strategy table, kTessel, with its own identification and screen
// capture and the standard functions for waveforms and setups. Identification fills the scope's
// Identity from the model name and the reply, and fixes the feature flags instead of deriving them
// from the firmware. The families differ in their data, and pellinMarker is the value through
// which that data steers the shared identification.
void tesselIdentify(CScope &scope, io::Session &s, const QStringList &fields, QString reply) {
  CScope::Identity &id = scope.identity();
  const QString &marker = scope.module().family().pellinMarker;
  // The empty test is needed because contains() finds an empty string in any text, which would
  // flag every model of a family without a marker. With the marker PX9, PX9504 sets the flag and
  // MK4504 does not.
  id.pellin = !marker.isEmpty() && scope.model().contains(marker, Qt::CaseInsensitive);
  standard::firmwareMajor(id, fields);
  // Every instrument of the series has the features of firmware 5.2 and the waveform features.
  id.ver52 = true;
  standard::askOptions(id, s, reply);
  // Assigned after both helper calls, so the flag ends up true whatever they did with id.
  id.ver3 = true;
}

QByteArray tesselScreenImage(CScope &, io::Session &s, bool gray, bool invert) {
  const QString format = s.query(u":SAVE:IMAGE:FORMat?");
  // The image is binary and may hold the terminator's byte value, which would cut the read short.
  // The format query has to come before this, as its reply is ordinary text.
  s.setReadTerminator(-1);
  if (!format.contains(QLatin1String("BMP"), Qt::CaseInsensitive))
    s.output(QStringView(u":SAVE:IMAGE:FORMat BMP"));
  s.output(QString(QStringLiteral(":HARDcopy:INKSaver") +
                   (invert ? QStringLiteral(" 1") : QStringLiteral(" 0"))));
  // Uses the format read before any change above. A reply of BMP8 also passes the BMP test, so the
  // setting stays and BMP8 is requested; a reply of PNG switches the setting to BMP and requests
  // BMP.
  const QString kind =
      format.contains(QLatin1String("BMP8")) ? QStringLiteral("BMP8") : QStringLiteral("BMP");
  s.output(QString(QStringLiteral(":DISPlay:DATA? ") + kind + QStringLiteral(", ") +
                   (gray ? QStringLiteral("GRAY") : QStringLiteral("COLor"))));
  return s.enterBlock();
}

// Filled by position, so the order must match the members of ScopeStrategies; the members after
// sendSettings keep their defaults.
const ScopeStrategies kTessel{tesselIdentify, tesselScreenImage, standard::readWaveform,
                              standard::getSettings, standard::sendSettings};

}  // namespace

const Family &dravoFamily() {
  // Six two-channel models come first, then ten with four: DV6052 is sixth, DV6504 seventh.
  static const Family f{
      .deliverable = QStringLiteral("qvrNVDravo"),
      .menuName = QStringLiteral("Quelvar Dravo Tessel-Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Dravo Series"),
      .major = 1,
      .minor = 2,
      .revision = 49,
      .typeLib = QUuid(QStringLiteral("{6EB9CDAA-CE3D-4DD3-B385-280F7FF86EB2}")),
      .clsid = QUuid(QStringLiteral("{8C240207-45A7-49CB-ABE3-194F34B058CC}")),
      .iid = QUuid(QStringLiteral("{5A527153-0F61-4BF3-BCAD-0F9A16B6DC02}")),
      .typeLibDescription = QStringLiteral("Norvik 4.2 Add-in for Quelvar Dravo Tessel-Series"),
      .models = QStringLiteral("DV6002,DV6012,DV6022,DV6032,DV6042,DV6052,DV6504,DV6514,DV6524,"
                               "DV6534,DV6544,DV6554,DV6564,DV6574,DV6584,DV6594"),
      .channels = QStringLiteral("2,2,2,2,2,2,4,4,4,4,4,4,4,4,4,4"),
      .setupBufferBytes = 500000,
      .scopeClsid = QUuid(QStringLiteral("{D66C0F8B-3BF1-4F39-9B4E-93A033C1B0B7}")),
      .formName = QStringLiteral("FNVdlgDravo"),
      .traceFiles = false,
      .strategies = &kTessel,
  };
  return f;
}

const Family &pellinFamily() {
  // Channel counts follow the joined model list, so the pattern runs 6 twos, 6 fours, 10 twos, 10
  // fours. PX9002 is entry 13 with 2 channels; adding a Marsk model without its count would shift
  // the pairing of the Pellin entries behind it.
  static const Family f{
      .deliverable = QStringLiteral("qvrNVPellin"),
      .menuName = QStringLiteral("Quelvar Marsk/Pellin Tessel-Series"),
      .defaultKey = QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Pellin Series"),
      .major = 1,
      .minor = 2,
      .revision = 49,
      .typeLib = QUuid(QStringLiteral("{94C077FD-9C9F-4A6F-89E6-1DED3672B661}")),
      .clsid = QUuid(QStringLiteral("{8CE3D9A4-4602-46BE-B2A7-EC3B99DBE10E}")),
      .iid = QUuid(QStringLiteral("{41B0F121-2BBC-46E5-89FB-69F904A423A2}")),
      .typeLibDescription =
          QStringLiteral("Norvik 4.2 Add-in for Quelvar Marsk/Pellin Tessel-Series"),
      // 12 Marsk models, then 20 of the Pellin series; each list has its two-channel models first.
      .models = QStringLiteral(
          "MK4002,MK4012,MK4022,MK4032,MK4042,MK4052,MK4504,MK4514,MK4524,MK4534,MK4544,MK4554,"
          "PX9002,PX9012,PX9022,PX9032,PX9042,PX9052,PX9062,PX9072,PX9082,PX9092,"
          "PX9504,PX9514,PX9524,PX9534,PX9544,PX9554,PX9564,PX9574,PX9584,PX9594"),
      .channels = QStringLiteral("2,2,2,2,2,2,4,4,4,4,4,4,2,2,2,2,2,2,2,2,2,2,4,4,4,4,4,4,4,4,4,4"),
      .setupBufferBytes = 500000,
      .scopeClsid = QUuid(QStringLiteral("{2D3ACDA8-F196-4211-B81B-41795932EB2B}")),
      .formName = QStringLiteral("FNVdlgPellin"),
      .pellinMarker = QStringLiteral("PX9"),
      .traceFiles = false,
      .strategies = &kTessel,
      .measurements = &pellinMeasurements(),
  };
  return f;
}

}  // namespace norvik::scope
