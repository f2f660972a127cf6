// Capture delivery into the real waveform and screen documents of the host.
#include "host/plotter/document/frm_plotter.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "host/waveform/waveform_document.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

TEST(RealDocuments, CapturedWaveformsFillTheChartDocuments) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  AddInFolder folder(makeTempDir(QStringLiteral("real")));
  QJsonArray preamble{0, 1, 4, 1, 1e-3, 0, 0, 0.5, 0, 128, 1};
  QJsonArray two = preamble;
  for (const auto &v : QJsonArray{0, 1, 2, 1, 1e-3, 0, 0, 0.5, 0, 128, 2}) two.append(v);
  folder.add(
      QStringLiteral("qvrNVScope.so"),
      withCaptures(
          addInScript(QStringLiteral("Quelvar Fenwy Series")),
          {QJsonObject{{QStringLiteral("dataType"), 8 | 0x40},
                       {QStringLiteral("preamble"), preamble},
                       {QStringLiteral("ydata"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("Byte")},
                                    {QStringLiteral("values"), QJsonArray{128, 130, 132, 134}}}},
                       {QStringLiteral("xyDescription"), QStringLiteral("sec,Volt,Time,Volt")}}}));
  HostDocuments documents;
  MainWindow w(folder.environment(&documents));
  w.show();
  w.instrumentEntryChosen(0);
  // One waveform from bit 8, and the same Preamble read as one block for bit 0x40.
  ASSERT_EQ(w.documents().size(), 2);
  auto *chart = dynamic_cast<waveform::IWaveformDocument *>(w.documents()[0]);
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->caption().startsWith(QStringLiteral("Waveform1")));
  EXPECT_EQ(chart->scopePreamble()[2], 4.0);
  EXPECT_EQ(chart->xyUnits(), QStringLiteral("sec,Volt,Time,Volt"));
  EXPECT_FALSE(chart->timeCapture().isEmpty());
  EXPECT_EQ(typeName(chart->scopeData()), QStringLiteral("Byte()"));
  EXPECT_TRUE(w.documents()[1]->windowTitle().startsWith(QStringLiteral("Waveform2")));
}

// A PCL dump: raster graphics with `rows` rows of two bytes (one black, one white byte), then
// `tail`.
QByteArray pclDump(int rows, const QByteArray &tail) {
  QByteArray pcl("\x1b*r1A");
  for (int i = 0; i < rows; ++i) pcl += QByteArray("\x1b*b2W\xff\x00", 8);
  return pcl + tail + "\x1b*rB";
}

TEST(RealDocuments, ARefusedPclDumpLeavesNoDocumentAndAPartOneIsKept) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  AddInFolder folder(makeTempDir(QStringLiteral("pcl")));
  const auto capture = [](const QByteArray &pcl) {
    return QJsonObject{{QStringLiteral("dataType"), 2},
                       {QStringLiteral("pcl"), QJsonObject{{QStringLiteral("base64"),
                                                            QString::fromLatin1(pcl.toBase64())}}}};
  };
  // Delta-row compression (method 3) from the start; then rows before it; then a dump whose
  // rows each fail in the same way.
  QByteArray overlong;
  for (int i = 0; i < 3; ++i)
    overlong += "\x1b*b2m40000W" + QByteArray(40000, char(128));  // rows longer than 32,767 bytes
  folder.add(QStringLiteral("qvrNVPrinter.so"),
             withCaptures(addInScript(QStringLiteral("Printer dump")),
                          {capture(pclDump(0, "\x1b*b3M\x1b*b2W\x01\x02")),
                           capture(pclDump(10, "\x1b*b3M\x1b*b2W\x01\x02")),
                           capture(pclDump(5, overlong))}));
  HostDocuments documents;
  MainWindow w(folder.environment(&documents));
  w.show();

  w.instrumentEntryChosen(0);
  EXPECT_TRUE(w.documents().isEmpty());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(QStringLiteral("compression method")))
      << qPrintable(ui.messageBoxes[0].prompt);

  ui.messageBoxes.clear();
  w.instrumentEntryChosen(0);
  ASSERT_EQ(w.documents().size(), 1);
  auto *screen = dynamic_cast<plotter::frmPlotter *>(w.documents()[0]);
  ASSERT_NE(screen, nullptr);
  // The number of the refused dump was given back.
  EXPECT_TRUE(screen->windowTitle().startsWith(QStringLiteral("Screen1")))
      << qPrintable(screen->windowTitle());
  EXPECT_EQ(screen->PictureBMP().size(), QSize(16, 10));
  EXPECT_EQ(screen->PictureBMP().pixel(0, 9), qRgb(0, 0, 0));
  EXPECT_EQ(ui.messageBoxes.size(), 1u);

  ui.messageBoxes.clear();
  w.instrumentEntryChosen(0);
  ASSERT_EQ(w.documents().size(), 2);
  EXPECT_EQ(ui.messageBoxes.size(), 1u) << "one message for three failing rows";
}

TEST(RealDocuments, ACaptureCancelledAfterItsChartWasMadeClosesItWithoutAQuestion) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  AddInFolder folder(makeTempDir(QStringLiteral("real")));
  const QJsonObject wave{
      {QStringLiteral("dataType"), 8},
      {QStringLiteral("preamble"), QJsonArray{0, 1, 2, 1, 1e-3, 0, 0, 0.5, 0, 128, 1}},
      {QStringLiteral("ydata"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Byte")},
                                            {QStringLiteral("values"), QJsonArray{1, 2}}}}};
  QJsonObject cancelled = wave;
  // The dispatch reads Cancel as false; the add-in reports it once the chart exists.
  cancelled.insert(QStringLiteral("cancel"), QJsonArray{false, true});
  folder.add(QStringLiteral("qvrNVScope.so"),
             withCaptures(addInScript(QStringLiteral("Quelvar Fenwy Series")), {cancelled, wave}));
  HostDocuments documents;
  MainWindow w(folder.environment(&documents));
  w.show();
  w.instrumentEntryChosen(0);
  // The empty chart closed without asking to save, and its number is free again.
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_TRUE(w.documents().isEmpty());
  EXPECT_EQ(w.waveformCounter(), 0);
  w.instrumentEntryChosen(0);
  ASSERT_EQ(w.documents().size(), 1);
  auto *chart = dynamic_cast<waveform::IWaveformDocument *>(w.documents()[0]);
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->caption().startsWith(QStringLiteral("Waveform1")))
      << chart->caption().toStdString();
  // Data arrived: now closing it has something to save.
  EXPECT_TRUE(chart->isDirty());
  chart->setDirty(false);
}

}  // namespace
