// What each analyzer add-in of the discovery generation sets differently: its values, its
// dialog, its capture and the dispatch ids of its contract class.
#include "addins/analyzer/discovery/discovery.h"

namespace norvik::analyzer::disco {

namespace {

// The Sovra family: two older models, then the five supported ones. Of those five the first
// reads its plot in chunks, the next three plot a window, the fifth (like the older models and
// any other) reads the plot in one piece.
const QString kSovraOlder = QStringLiteral("SV2601 SV2602");
const QString kSovraSupported = QStringLiteral("SV2610 SV2611 SV2612 SV2613 SV2620");
const QString kVeskoModels =
    QStringLiteral("VK3301 VK3302 VK3303 VK3311 VK3312 VK3321 VK3322 VK3331 VK3332");

std::unique_ptr<Dialog> templateDialog(DiscoveryModule &m) {
  return std::make_unique<frmVR_SovraA>(m.family());
}

std::unique_ptr<Dialog> parvoDialog(DiscoveryModule &m) { return std::make_unique<frmVR_Parvo>(m); }

// The model (compared in capitals) chooses how the plot is read.
void sovraCapture(INorvik &o, DiscoveryModule &, io::Session &s) {
  const QStringList five = kSovraSupported.split(QLatin1Char(' '));
  const QString model = o.ConnectedModel.toUpper();
  if (model == five[0])
    capture::getPlotChunked(o.HPGL2Data, s, o.Cancel);
  else if (model == five[1] || model == five[2] || model == five[3])
    capture::getPlotWindowed(o.HPGL2Data, s, o.Cancel);
  else
    capture::getPlotPlain(o.HPGL2Data, s, o.Cancel);
}

void veskoCapture(INorvik &o, DiscoveryModule &, io::Session &s) {
  capture::getPlotFile(o.HPGL2Data, s, o.Cancel);
}

// The image is read through the session the dialog's connection check keeps.
void parvoCapture(INorvik &o, DiscoveryModule &m, io::Session &) {
  bool imageFailed = false;
  capture::getScreenImage(m.session.get(), o.BMPfilePath, imageFailed);
  if (imageFailed) o.Cancel = true;
  if (!o.Cancel) {
    o.DataType = 0x20;
    o.ActionType = 1;
  }
}

const DiscoveryStrategies kSovra{.makeDialog = templateDialog, .capture = sovraCapture};
const DiscoveryStrategies kVesko{.makeDialog = templateDialog, .capture = veskoCapture};
const DiscoveryStrategies kParvo{.makeDialog = parvoDialog, .capture = parvoCapture};

}  // namespace

const Family &sovraFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVSovra"),
      .menuName = QStringLiteral("Sovrel"),
      .dataType = 1,
      .actionType = 1,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B11}")),
      .supported = kSovraSupported,
      .discoveryModels = kSovraOlder + QLatin1Char(' ') + kSovraSupported,
      .instrumentClass = QStringLiteral("Network Analyzer"),
      .defaultAddress = QStringLiteral("GPIB::16"),
      .ids = {.accessors = {0x68030010, 0x6803000f, 0x6803000e, 0x6803000d, 0x6803000c, 0x6803000b,
                            0x6803000a, 0x68030009, 0x68030008, 0, 0x68030007, 0x68030006,
                            0x68030004, 0x68030003, 0x68030002, 0x68030001,
                            QStringLiteral("cancel")},
              .GetDataFromInstrument = 0x60030012,
              .InstrumentModelNumber = 0x68030005,
              .Execute = 0x60030013,
              .SupportedInstruments = 0x68030000},
      .executeAnswer = QStringLiteral("MS Sans Serif"),
      .strategies = &kSovra,
  };
  return f;
}

const Family &veskoFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVVesko"),
      .menuName = QStringLiteral("Veskor"),
      .dataType = 1,
      .actionType = 1,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B12}")),
      .supported = kVeskoModels,
      .discoveryModels = kVeskoModels,
      .instrumentClass = QStringLiteral("Network Analyzer"),
      .defaultAddress = QStringLiteral("GPIB::11"),
      // The Sovra's ids one lower, SupportedInstruments last.
      .ids = {.accessors = {0x6803000f, 0x6803000e, 0x6803000d, 0x6803000c, 0x6803000b, 0x6803000a,
                            0x68030009, 0x68030008, 0x68030007, 0, 0x68030006, 0x68030005,
                            0x68030003, 0x68030002, 0x68030001, 0x68030000,
                            QStringLiteral("cancel")},
              .GetDataFromInstrument = 0x60030011,
              .InstrumentModelNumber = 0x68030004,
              .Execute = 0x60030012,
              .SupportedInstruments = 0x68030013},
      .dialogName = QStringLiteral("frmVR_Vesko"),
      .withRs232 = false,
      .keepsHandedKey = true,
      .modelMenuName = true,
      .strategies = &kVesko,
  };
  return f;
}

const Family &parvoFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVParvo"),
      .menuName = QStringLiteral("Parvo"),
      .dataType = 0x20,
      .actionType = 1,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B13}")),
      .supported = QStringLiteral("Parvo"),
      .discoveryModels = QStringLiteral("Parvo"),
      .instrumentClass = QStringLiteral("Spectrum Analyzer"),
      .defaultAddress = QStringLiteral("GPIB::17"),
      // The Sovra's ids two higher, with BMPfilePath and Version.
      .ids = {.accessors = {0x68030012, 0x68030011, 0x68030010, 0x6803000f, 0x6803000e, 0x6803000d,
                            0x6803000c, 0x6803000b, 0x6803000a, 0x68030008, 0x68030009, 0x68030007,
                            0x68030005, 0x68030004, 0x68030003, 0x68030002,
                            QStringLiteral("cancel")},
              .GetDataFromInstrument = 0x60030014,
              .InstrumentModelNumber = 0x68030006,
              .Execute = 0x60030015,
              .SupportedInstruments = 0x68030000,
              .Version = 0x68030001},
      .dialogName = QStringLiteral("frmVR_Parvo"),
      .retryOnFailedConnect = true,
      .executeAnswer = QStringLiteral("MS Sans Serif"),
      .strategies = &kParvo,
  };
  return f;
}

}  // namespace norvik::analyzer::disco
