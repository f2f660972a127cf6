// End to end: NorvikHost with the add-ins of bin/Add_ins (registered by regsvr, created by
// ProgID) captures from the older add-ins' simulated instruments, over a loopback socket and
// over a pseudo-terminal, into the host's real waveform and screen documents.
#include "addins/legacy/tests/legacy_rig.h"
#include "host/plotter/document/frm_plotter.h"
#include "testing/addins/addin_rig.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/waveform/waveform_document.h"
#include "platform/io/manager.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace norvik;
using namespace norvik::legacy::test;
using norvik::test::kPausedOrPaced;
using norvik::test::OutputShape;
using norvik::test::ScopedScriptedUi;
using norvik::test::smallBmp;

namespace {

using Host = norvik::test::AddinHost<>;

TEST(LegacyHostE2E, KelpaOverLoopbackAndMorvuOverAPseudoTerminal) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument kelpa{QStringLiteral("kelpa")};
  sim::Server server;
  auto morvu = std::make_shared<sim::Instrument>(sim::legacyProfile(QStringLiteral("morvu")));
  io::serialports::setDevicePath(25, server.pty(morvu));
  save(kHostKey, QStringLiteral("Kelpa/Sarn-Series"), kelpa.address());
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 1 - On"));
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" 500"));
  save(kHostKey, QStringLiteral("Morvu MDA"), QStringLiteral("COM25::BAUD=9600"));

  Host h;
  const QList<QWidget *> k = h.capture(QStringLiteral("Kelpa/Sarn-Series"), false);
  ASSERT_EQ(k.size(), 2);
  // The screen image first (DataType &H20), then the waveform (8).
  auto *shot = dynamic_cast<plotter::frmPlotter *>(k[0]);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->PictureBMP().size(), QSize(320, 240));
  auto *chart = dynamic_cast<waveform::IWaveformDocument *>(k[1]);
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->xyUnits(), QStringLiteral("sec,Volt,sec,ch1"));
  const QByteArray samples = toByteArray(chart->scopeData());
  ASSERT_EQ(samples.size(), 500);
  for (int i : {0, 250, 499})
    EXPECT_EQ(uint8_t(samples[i]), sim::legacyByteSample("CHANNEL1", size_t(i)));
  EXPECT_EQ(chart->scopePreamble()[10], 1.0);
  // The menu entry names the connected model now.
  EXPECT_TRUE(h.window->instrumentEntries()
                  .at(int(h.menu.indexOf(QStringLiteral("Kelpa/Sarn-Series"))))
                  ->text() == QStringLiteral("73164K"));

  const QList<QWidget *> m = h.capture(QStringLiteral("Morvu MDA"), false);
  ASSERT_EQ(m.size(), 1);
  auto *dump = dynamic_cast<plotter::frmPlotter *>(m[0]);
  ASSERT_NE(dump, nullptr);
  const QImage picture = dump->PictureBMP();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.width(), 512);
  EXPECT_EQ(morvu->log(), (QList<QByteArray>{"*idn?", "*idn?", "Syst:PRINT?"}));
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

TEST(LegacyHostE2E, CaptureDialogsChooseTheSourceAndTheAddress) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument kelpa{QStringLiteral("kelpa")};
  sim::LoopbackInstrument lindo{QStringLiteral("lindo")};
  save(kHostKey, QStringLiteral("Kelpa/Sarn-Series"), kelpa.address());
  save(kHostKey, QStringLiteral("Lindo-Series"), lindo.address());
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 2 - On"));
  save(kHostKey, QStringLiteral("Screen"), QStringLiteral("0"));
  Host h;

  // Kelpa: the sources with their display state, " All" for this firmware; choose channel 2.
  QStringList sources, points;
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Norvik Kelpa-Series"));
    auto *tabs = d.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblConnected"))->text(),
              QStringLiteral("Connected"));
    auto *channel = d.findChild<QComboBox *>(QStringLiteral("lstChannel"));
    auto *count = d.findChild<QComboBox *>(QStringLiteral("lstNumberPoints"));
    for (int i = 0; i < channel->count(); ++i) sources << channel->itemText(i);
    for (int i = 0; i < count->count(); ++i) points << count->itemText(i);
    EXPECT_EQ(channel->currentText(), QStringLiteral(" 2 - On"));
    count->setCurrentIndex(1);
    // Set I/O disables OK; back on the first tab it is enabled again.
    tabs->setCurrentIndex(2);
    EXPECT_FALSE(d.findChild<QPushButton *>(QStringLiteral("cmdOK"))->isEnabled());
    tabs->setCurrentIndex(0);
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  const QList<QWidget *> k = h.capture(QStringLiteral("Kelpa/Sarn-Series"), true);
  EXPECT_EQ(sources, (QStringList{" 1 - On", " 2 - On", " 3 - Off", " 4 - Off", " Math - Off"}));
  EXPECT_EQ(points, (QStringList{" 100", " 250", " 500", " 1000", " 2000", " All"}));
  EXPECT_EQ(load(kHostKey, QStringLiteral("Number Points")), QStringLiteral(" 250"));
  ASSERT_EQ(k.size(), 1);
  auto *chart = dynamic_cast<waveform::IWaveformDocument *>(k[0]);
  ASSERT_NE(chart, nullptr);
  const QByteArray samples = toByteArray(chart->scopeData());
  ASSERT_EQ(samples.size(), 250);
  EXPECT_EQ(uint8_t(samples[10]), sim::legacyByteSample("CHANNEL2", 10));

  // Lindo: the address-only dialog; Cancel captures nothing, OK captures the dump.
  ui.onModal([&](QDialog &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Norvik Lindo-Series"));
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblAddress"))->text(), lindo.address());
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdCancel")), Qt::LeftButton);
  });
  EXPECT_TRUE(h.capture(QStringLiteral("Lindo-Series"), true).isEmpty());
  ui.onModal([&](QDialog &d) {
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  const QList<QWidget *> l = h.capture(QStringLiteral("Lindo-Series"), true);
  ASSERT_EQ(l.size(), 1);
  EXPECT_NE(dynamic_cast<plotter::frmPlotter *>(l[0]), nullptr);
  EXPECT_TRUE(load(kHostKey, QStringLiteral("Left")).size() > 0);
  EXPECT_TRUE(ui.messageBoxes.empty())
      << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
}

// A waveform read that fails delivers no document: no empty chart and no earlier capture's
// samples; the message names the source. The next capture is whole.
TEST(LegacyHostE2E, FailedWaveformReadsDeliverNothingAndTheNextCaptureIsWhole) {
  struct Row {
    const char *what;
    sim::Fault::Kind kind;
    const char *command;
  };
  const Row rows[] = {
      {"closed instead of the block", sim::Fault::Kind::DropConnection, "WAVeform:DATA?"},
      {"block cut, connection closed", sim::Fault::Kind::ShortBlockClose, "WAVeform:DATA?"},
      {"garbage for the block", sim::Fault::Kind::Garbage, "WAVeform:DATA?"},
      {"garbage for the preamble", sim::Fault::Kind::Garbage, "WAVeform:PREamble?"},
  };
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument kelpa{QStringLiteral("kelpa")};
  save(kHostKey, QStringLiteral("Kelpa/Sarn-Series"), kelpa.address());
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 2 - On"));
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" 500"));
  save(kHostKey, QStringLiteral("Screen"), QStringLiteral("0"));
  Host h;
  auto wholeCapture = [&](const char *after) {
    const QList<QWidget *> docs = h.capture(QStringLiteral("Kelpa/Sarn-Series"), false);
    ASSERT_EQ(docs.size(), 1) << after;
    auto *chart = dynamic_cast<waveform::IWaveformDocument *>(docs[0]);
    ASSERT_NE(chart, nullptr) << after;
    const QByteArray samples = toByteArray(chart->scopeData());
    ASSERT_EQ(samples.size(), 500) << after;
    for (int i : {0, 321, 499})
      EXPECT_EQ(uint8_t(samples[i]), sim::legacyByteSample("CHANNEL2", size_t(i))) << after;
  };
  wholeCapture("the first capture");
  for (const Row &r : rows) {
    ui.messageBoxes.clear();
    kelpa.instrument->injectFault({r.kind, r.command, 1});
    EXPECT_TRUE(h.capture(QStringLiteral("Kelpa/Sarn-Series"), false).isEmpty()) << r.what;
    ASSERT_EQ(ui.messageBoxes.size(), 1u) << r.what;
    EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(QStringLiteral("No waveform of Channel2")))
        << r.what << ": " << qPrintable(ui.messageBoxes[0].prompt);
    ui.messageBoxes.clear();
    wholeCapture(r.what);
    EXPECT_TRUE(ui.messageBoxes.empty()) << r.what;
  }
}

// Cancel on the transfer-time estimate ends the capture with the instrument running again, as
// the capture found it; one found stopped stays stopped.
TEST(LegacyHostE2E, KelpaCancelOnTheTransferEstimateRunsTheInstrumentAgain) {
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument kelpa{QStringLiteral("kelpa")};
  // 100,000 points over a socket take about 7 s: the estimate asks.
  kelpa.instrument->set("maxpoints", "100000");
  save(kHostKey, QStringLiteral("Kelpa/Sarn-Series"), kelpa.address());
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 1 - On"));
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" All"));
  Host h;
  for (const char *running : {"1", "0"}) {
    kelpa.instrument->set("running", running);
    kelpa.instrument->clearLog();
    ui.messageBoxes.clear();
    ui.answerMessageBox(ui::vbCancel);
    EXPECT_TRUE(h.capture(QStringLiteral("Kelpa/Sarn-Series"), false).isEmpty()) << running;
    ASSERT_EQ(ui.messageBoxes.size(), 1u) << running;
    EXPECT_TRUE(ui.messageBoxes[0].prompt.startsWith(
        QStringLiteral("Loading the data will take approximately")));
    // The capture has returned once the add-in sent its last command; the instrument may take
    // it a moment later.
    if (QByteArray(running) == "1") {
      EXPECT_TRUE(QTest::qWaitFor([&] { return kelpa.instrument->get("running") == "1"; }));
    }
    EXPECT_EQ(kelpa.instrument->get("running"), QByteArray(running));
    const QList<QByteArray> log = kelpa.instrument->log();
    EXPECT_EQ(log.contains(":Run"), QByteArray(running) == "1") << running;
    EXPECT_FALSE(log.contains(":Waveform:data?")) << running;
  }
}

// A PCL dump ends at the end of its raster graphics, not when the instrument pauses; one that
// stops before its end is reported and not delivered. The next capture is whole.
TEST(LegacyHostE2E, PclDumpsEndAtTheirEndOrAreReportedCut) {
  struct Row {
    const char *what;
    sim::Fault fault;
    bool whole;
    int rows = 6;  // of the dump (a small one where the fault paces it slowly)
  };
  const Row rows[] = {
      {"16 bytes every 120 ms", {sim::Fault::Kind::Trickle, "PRINt?", 1, 120}, true},
      {"16 bytes a second", {sim::Fault::Kind::Trickle, "PRINt?", 1, 1000}, true, 1},
      {"the reply 400 ms late", {sim::Fault::Kind::SlowReply, "PRINt?", 1, 400}, true},
      {"closed instead of the dump", {sim::Fault::Kind::DropConnection, "PRINt?", 1}, false},
  };
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::LoopbackInstrument lindo{QStringLiteral("lindo")};
  save(kHostKey, QStringLiteral("Lindo-Series"), lindo.address());
  Host h;
  auto picture = [&](const QList<QWidget *> &docs) {
    auto *dump = docs.size() == 1 ? dynamic_cast<plotter::frmPlotter *>(docs[0]) : nullptr;
    return dump ? dump->PictureBMP() : QImage();
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    lindo.instrument->set("pclrows", QByteArray::number(r.rows));
    ui.messageBoxes.clear();
    lindo.instrument->injectFault(r.fault);
    const QList<QWidget *> docs = h.capture(QStringLiteral("Lindo-Series"), false);
    if (r.whole) {
      EXPECT_EQ(picture(docs).size(), QSize(512, r.rows));
      EXPECT_TRUE(ui.messageBoxes.empty());
    } else {
      EXPECT_TRUE(docs.isEmpty());
      ASSERT_EQ(ui.messageBoxes.size(), 1u);
      EXPECT_TRUE(ui.messageBoxes[0].prompt.contains(lindo.address()))
          << qPrintable(ui.messageBoxes[0].prompt);
    }
    ui.messageBoxes.clear();
    EXPECT_EQ(picture(h.capture(QStringLiteral("Lindo-Series"), false)).size(), QSize(512, r.rows));
    EXPECT_TRUE(ui.messageBoxes.empty());
  }
}

// The reply number the instrument drew into a dump's second row (see sim::legacyPclDump).
int dumpNumber(const QList<QWidget *> &docs) {
  auto *dump = docs.size() == 1 ? dynamic_cast<plotter::frmPlotter *>(docs[0]) : nullptr;
  if (!dump) return -1;
  const QImage picture = dump->PictureBMP();
  if (picture.width() < 32 || picture.height() < 3) return -1;
  int n = 0;
  for (int x = 16; x < 32; ++x) n = n << 1 | (qGray(picture.pixel(x, 1)) < 128 ? 1 : 0);
  return n;
}

// The reply number in a waveform's first two samples (bytes, high byte first).
int waveformNumber(const QList<QWidget *> &docs) {
  auto *chart = docs.size() == 1 ? dynamic_cast<waveform::IWaveformDocument *>(docs[0]) : nullptr;
  if (!chart) return -1;
  const QByteArray samples = toByteArray(chart->scopeData());
  if (samples.size() < 2) return -1;
  return uint8_t(samples[0]) << 8 | uint8_t(samples[1]);
}

QString prompts(const ScopedScriptedUi &ui) {
  QStringList l;
  for (const auto &m : ui.messageBoxes) l << m.prompt;
  return l.join(u'|');
}

// On a serial line a reply that comes after its read gave up, or the rest of a dump that paused
// longer than the read waited, never becomes the next capture's data nor its identification:
// the next capture first waits until the line has been quiet as long as the failed read
// waited (at most 10 s), and gets its own reply (each reply carries its number).
struct LateOnSerial {
  const char *what;
  const char *addin;  // simulated instrument
  QString entry;      // Instrument menu entry
  sim::Fault fault;
  bool dump;  // a PCL dump, else a waveform
};

void PrintTo(const LateOnSerial &row, std::ostream *os) { *os << row.what; }

class LateSerialReplies : public ::testing::TestWithParam<LateOnSerial> {};

TEST_P(LateSerialReplies, NeverBecomeTheNextCapturesData) {
  const LateOnSerial &row = GetParam();
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::Server server;
  auto in = std::make_shared<sim::Instrument>(sim::legacyProfile(QString::fromLatin1(row.addin)));
  in->set("numbered", "1");
  in->set("pclrows", "12");
  io::serialports::setDevicePath(40, server.pty(in));
  save(kHostKey, row.entry, QStringLiteral("COM40::BAUD=57600"));
  save(kHostKey, QStringLiteral("Channel"), QStringLiteral(" 1 - On"));
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" 500"));
  save(kHostKey, QStringLiteral("Screen"), QStringLiteral("0"));
  Host h;
  const auto number = [&](const QList<QWidget *> &docs) {
    return row.dump ? dumpNumber(docs) : waveformNumber(docs);
  };
  const auto latest = [&] { return in->get("replies").toInt(); };

  EXPECT_EQ(number(h.capture(row.entry, false)), 1);
  EXPECT_TRUE(ui.messageBoxes.empty()) << qPrintable(prompts(ui));
  in->injectFault(row.fault);
  EXPECT_TRUE(h.capture(row.entry, false).isEmpty());
  EXPECT_EQ(ui.messageBoxes.size(), 1u) << qPrintable(prompts(ui));
  EXPECT_EQ(latest(), 2);
  // Two more captures, each with its own reply and without a word.
  for (const int expected : {3, 4}) {
    SCOPED_TRACE(expected);
    ui.messageBoxes.clear();
    EXPECT_EQ(number(h.capture(row.entry, false)), expected);
    EXPECT_EQ(latest(), expected);
    EXPECT_TRUE(ui.messageBoxes.empty()) << qPrintable(prompts(ui));
  }
}

// The Kelpa reads its waveform under the session's 2.5 s time-out, the Lindo its dump under
// 50 s: the late replies come 1 s and 2 s after the read gave up.
INSTANTIATE_TEST_SUITE_P(
    Rows, LateSerialReplies,
    testing::Values(LateOnSerial{"KelpaLateWaveform", "kelpa", QStringLiteral("Kelpa/Sarn-Series"),
                                 sim::Fault{sim::Fault::Kind::SlowReply, "WAVeform:DATA?", 1, 3500},
                                 false},
                    LateOnSerial{"LindoLateDump", "lindo", QStringLiteral("Lindo-Series"),
                                 sim::Fault{sim::Fault::Kind::SlowReply, "PRINt?", 1, 52000}, true},
                    LateOnSerial{"LindoStalledDump", "lindo", QStringLiteral("Lindo-Series"),
                                 sim::Fault{sim::Fault::Kind::Pause, "PRINt?", 1, 52000, 300},
                                 true}),
    [](const testing::TestParamInfo<LateOnSerial> &i) { return std::string(i.param.what); });

// A working instrument may pause a second in the middle of its output or send it in pieces: on a
// raw socket and on a serial line, waveform blocks and screen dumps (the Kelpa's BMP block, the
// Jorvo's PCL dump; on a serial line the Jorvo reads its raw waveform block itself) come whole.
TEST(LegacyHostE2E, PausedOrPacedOutputArrivesWhole) {
  // Small screens: the paced rows stay short.
  constexpr int kDumpRows = 12;
  const QByteArray bmp = smallBmp(QColor(200, 20, 90));

  struct Line {
    const char *name;
    bool serial;
  };
  struct Addin {
    const char *sim;
    QString entry;
    QByteArray screenQuery;  // the fault's pattern of the screen image
    QString channel;
    bool words;  // the samples come as words
  };
  const Addin addins[] = {
      {"kelpa", QStringLiteral("Kelpa/Sarn-Series"), "DISPlay:DATA?", QStringLiteral(" 1 - On"),
       false},
      {"jorvo", QStringLiteral("Jorvo-Series"), "PRINt?", QStringLiteral(" 1 - ON"), true},
  };
  ScopedScriptedUi ui;
  ui.setTickStep(1);
  sim::Server server;
  std::map<std::string, std::shared_ptr<sim::Instrument>> sims;
  int port = 32;
  for (const Addin &a : addins) {
    auto in = std::make_shared<sim::Instrument>(sim::legacyProfile(QString::fromLatin1(a.sim)));
    in->set("pclrows", QByteArray::number(kDumpRows));
    if (a.words) in->set("acqtype", "AVER");
    in->cache()["bmp"] = bmp;
    sims[a.sim] = in;
  }
  save(kHostKey, QStringLiteral("Number Points"), QStringLiteral(" 500"));
  save(kHostKey, QStringLiteral("Screen"), QStringLiteral("1"));
  save(kHostKey, QStringLiteral("Waveform"), QStringLiteral("1"));
  Host h;
  for (const Line line : {Line{"raw socket", false}, Line{"serial line", true}}) {
    for (const Addin &a : addins) {
      std::shared_ptr<sim::Instrument> in = sims[a.sim];
      QString address;
      if (line.serial) {
        io::serialports::setDevicePath(port, server.pty(in));
        address = QStringLiteral("COM%1::BAUD=57600").arg(port++);
      } else {
        address = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(in));
      }
      save(kHostKey, a.entry, address);
      for (const OutputShape &f : kPausedOrPaced) {
        SCOPED_TRACE(std::string(line.name) + ", " + a.sim + ", " + f.what);
        save(kHostKey, QStringLiteral("Channel"), a.channel);
        ui.messageBoxes.clear();
        in->injectFault({f.kind, "WAVeform:DATA?", 1, f.delayMs, f.bytes});
        in->injectFault({f.kind, a.screenQuery, 1, f.delayMs, f.bytes});
        const QList<QWidget *> docs = h.capture(a.entry, false);
        EXPECT_TRUE(ui.messageBoxes.empty())
            << qPrintable(ui.messageBoxes.empty() ? QString() : ui.messageBoxes[0].prompt);
        in->clearFaults();
        ASSERT_EQ(docs.size(), 2);
        plotter::frmPlotter *screen = nullptr;
        waveform::IWaveformDocument *chart = nullptr;
        for (QWidget *d : docs) {
          if (auto *p = dynamic_cast<plotter::frmPlotter *>(d)) screen = p;
          if (auto *c = dynamic_cast<waveform::IWaveformDocument *>(d)) chart = c;
        }
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->PictureBMP().size(),
                  a.words ? QSize(512, kDumpRows) : norvik::test::kSmallBmpSize);
        ASSERT_NE(chart, nullptr);
        const Variant y = chart->scopeData();
        ASSERT_TRUE(y.isArray());
        ASSERT_EQ(y.array().count(), 500);
        for (int i : {0, 255, 256, 499}) {
          const int expected = a.words ? sim::legacyWordSample("CHANNEL1", size_t(i))
                                       : sim::legacyByteSample("CHANNEL1", size_t(i));
          EXPECT_EQ(y.array().get(y.array().lbound() + i).toLong(), expected) << i;
        }
      }
    }
  }
}

}  // namespace
