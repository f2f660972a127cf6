// End to end with faults: NorvikHost with the Fenwy build of the add-in rig (registered by regsvr,
// created by ProgID) captures into its real waveform documents from a simulated oscilloscope
// over a loopback socket or a serial line, where every source has a signal of its own and the
// instrument misbehaves: more or fewer points than its preamble declares, a display state that
// never comes or is no truth value, only a pod ticked, output that pauses or comes in pieces.
#include "host/plotter/document/frm_plotter.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/variant.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "testing/addins/addin_rig.h"
#include "testing/main/test_env.h"
#include "testing/sim/scope_families.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

const QString kMenu = QStringLiteral("Quelvar Fenwy Series");

// The source's own signal: channel n (1..4) gives n * 5000 + i % 1000; a pod gives bytes.
int16_t channelSample(int channel, size_t i) { return int16_t(channel * 5000 + int(i % 1000)); }
uint8_t podSample(size_t i) { return uint8_t(i * 37); }

int sourceNumber(const QByteArray &source) {
  const QByteArray digits = QByteArray(source).replace(QByteArray("POD"), "");
  return digits.isEmpty() ? 0 : QChar(QLatin1Char(digits.back())).digitValue();
}

// The Fenwy family with a signal per source, a point count off by "delta<SOURCE>" points, and
// the display query of channel "silentdisp" never answered. With "numbered" set, each waveform
// carries the number of the reply in its first sample ("replies" holds the last one given).
std::shared_ptr<const sim::Profile> faultyFenwy() {
  auto p = std::make_shared<sim::Profile>(*sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  p->onFirst("WAVeform:DATA?", [](sim::Instrument &in, const sim::Command &) {
    const QByteArray source = in.value("source").toUpper();
    const bool pod = source.contains("POD");
    const int n = sourceNumber(source);
    const long long points =
        in.value("points", "1000").toLongLong() + in.value("delta" + source, "0").toLongLong();
    const bool word = in.value("format") == "WORD";
    QByteArray data;
    for (long long i = 0; i < points; ++i) {
      if (word) {
        const uint16_t v = pod ? podSample(size_t(i)) : uint16_t(channelSample(n, size_t(i)));
        data += char(v >> 8);
        data += char(v & 0xff);
      } else {
        data += char(pod ? podSample(size_t(i)) : uint8_t(channelSample(n, size_t(i))));
      }
    }
    if (in.value("numbered") == "1" && word && data.size() >= 2) {
      const int number = in.value("replies", "0").toInt() + 1;
      in.setValue("replies", QByteArray::number(number));
      data[0] = char(number >> 8);
      data[1] = char(number & 0xff);
    }
    return std::optional<sim::Reply>(sim::Reply::block(data));
  });
  p->onFirst("CHANnel#:DISPlay?",
             [](sim::Instrument &in, const sim::Command &c) -> std::optional<sim::Reply> {
               const QByteArray n = QByteArray::number(c.suffixes.at(0));
               if (in.value("silentdisp") == n) return std::nullopt;
               return sim::Reply::text(in.value("chan" + n + "disp", "0"));
             });
  return p;
}

class CaptureFaults : public ::testing::Test {
 protected:
  CaptureFaults() : instrument(std::make_shared<sim::Instrument>(faultyFenwy())) {
    ui.setTickStep(1);
    settings::saveSetting(kHostKey, QStringLiteral("Settings"),
                          QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
    const uint16_t port = server.listen(instrument);
    save(kMenu, QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port));
    save(QStringLiteral("Number Points"), QStringLiteral(" 1000"));
    save(QStringLiteral("Screen"), QStringLiteral("0"));
    instrument->set("maxpoints", "1500");
  }
  void save(const QString &name, const QString &value) {
    settings::saveSetting(kHostKey + QLatin1Char('\\') + kMenu, QStringLiteral("Settings"), name,
                          value);
  }
  // Runs Get Data once; the waveform documents it made.
  std::vector<waveform::IWaveformDocument *> capture() {
    QStringList menu;
    window = openHost(documents, menu);
    std::vector<waveform::IWaveformDocument *> charts;
    for (QWidget *d : captureFrom(*window, menu, kMenu))
      if (auto *c = dynamic_cast<waveform::IWaveformDocument *>(d)) charts.push_back(c);
    return charts;
  }
  // The screen documents the last capture made.
  std::vector<plotter::frmPlotter *> screens() const {
    std::vector<plotter::frmPlotter *> out;
    for (QWidget *d : window->documents())
      if (auto *p = dynamic_cast<plotter::frmPlotter *>(d)) out.push_back(p);
    return out;
  }
  // From here the add-in reaches the instrument over a serial line (a pseudo-terminal).
  void overSerial() {
    io::serialports::setDevicePath(31, server.pty(instrument));
    save(kMenu, QStringLiteral("COM31::BAUD=115200"));
  }
  QStringList messages() const {
    QStringList l;
    for (const auto &m : ui.messageBoxes) l << m.prompt;
    return l;
  }

  ScopedScriptedUi ui;
  std::shared_ptr<sim::Instrument> instrument;
  sim::Server server;
  HostDocuments documents;
  std::unique_ptr<MainWindow> window;
};

// Each document holds exactly the samples its source sent, counted as many as there are.
void expectChannel(waveform::IWaveformDocument *chart, int channel, int points) {
  SCOPED_TRACE(channel);
  EXPECT_EQ(chart->scopePreamble()[2], double(points));
  EXPECT_EQ(chart->scopePreamble()[10], double(channel));
  const Variant data = chart->scopeData();
  ASSERT_TRUE(data.isArray());
  const SafeArray &y = data.array();
  ASSERT_EQ(y.count(), points);
  for (int i = 0; i < points; ++i)
    ASSERT_EQ(y.get(y.lbound() + i).toLong(), channelSample(channel, size_t(i))) << i;
}

TEST_F(CaptureFaults, PointCountsOtherThanDeclaredStayWithTheirSource) {
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2,CHAN3"));
  instrument->set("chan3disp", "1");
  instrument->set("deltaCHANNEL1", "7");
  instrument->set("deltaCHANNEL2", "-7");
  const auto charts = capture();
  ASSERT_EQ(charts.size(), 3u);
  expectChannel(charts[0], 1, 1007);
  expectChannel(charts[1], 2, 993);
  expectChannel(charts[2], 3, 1000);
  EXPECT_EQ(messages().filter(QStringLiteral("Returned number of points incorrect.")).size(), 2);
  EXPECT_EQ(messages().filter(QStringLiteral("Source = Channel2")).size(), 1);
}

// A source whose read fails is dropped and named with the cause; the others come whole, and so
// does everything in the next capture. An instrument that stops answering in the middle of a
// source is asked nothing more: the sources still to come are named, not read. Each row is a
// test of its own: the silent ones wait out the add-in's 40 s time-out, side by side.
struct FailedSourceRow {
  const char *name;
  sim::Fault fault;
  bool secondDelivered;  // false: the session is lost with the first source
  bool silent;           // the instrument stopped answering: channel 2 is never asked for
};

void PrintTo(const FailedSourceRow &row, std::ostream *os) { *os << row.name; }

class FailedSource : public CaptureFaults, public ::testing::WithParamInterface<FailedSourceRow> {};

TEST_P(FailedSource, IsNamedAndDroppedAndTheNextCaptureIsWhole) {
  const FailedSourceRow &r = GetParam();
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
  instrument->injectFault(r.fault);
  auto charts = capture();
  ASSERT_EQ(charts.size(), r.secondDelivered ? 1u : 0u);
  if (r.secondDelivered) expectChannel(charts[0], 2, 1000);
  const QStringList said = messages().filter(QStringLiteral("CHAN1 was not captured: "));
  EXPECT_EQ(said.size(), 1) << qPrintable(messages().join(u'|'));
  EXPECT_TRUE(messages().value(0).startsWith(QStringLiteral("Error retreiving scope data.")));
  // A source lost with the session is named too.
  EXPECT_EQ(messages().filter(QStringLiteral("CHAN2 was not captured: ")).size(),
            r.secondDelivered ? 0 : 1)
      << qPrintable(messages().join(u'|'));
  if (r.silent) {
    for (const QByteArray &command : instrument->log())
      EXPECT_FALSE(command.toUpper().contains("CHANNEL2")) << command.constData();
  }
  instrument->clearFaults();
  ui.messageBoxes.clear();
  charts = capture();
  ASSERT_EQ(charts.size(), 2u);
  expectChannel(charts[0], 1, 1000);
  expectChannel(charts[1], 2, 1000);
  EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join(u'|'));
}

using K = sim::Fault::Kind;
INSTANTIATE_TEST_SUITE_P(
    Rows, FailedSource,
    testing::Values(
        FailedSourceRow{"GarbageForTheBlock", {K::Garbage, "WAVeform:DATA?"}, true, false},
        // Text without its line end is never a whole reply: the read waits out its time-out,
        // and the instrument is then taken as no longer answering.
        FailedSourceRow{"GarbageForThePreamble", {K::Garbage, "WAVeform:PREamble?"}, false, true},
        FailedSourceRow{
            "NoBlockTheConnectionClosed", {K::DropConnection, "WAVeform:DATA?"}, false, false},
        FailedSourceRow{
            "SilentInTheMiddleOfTheBlock", {K::Stall, "WAVeform:DATA?", 1, 0, 700}, false, true},
        FailedSourceRow{"AShortBlockThenSilence", {K::ShortBlock, "WAVeform:DATA?"}, false, true},
        FailedSourceRow{"ClosedInTheMiddleOfTheBlockAfterAPause",
                        {K::CloseAfterPause, "WAVeform:DATA?", 1, 300, 700},
                        false,
                        false}),
    [](const testing::TestParamInfo<FailedSourceRow> &i) { return std::string(i.param.name); });

// A working instrument may pause a second in the middle of its output or send it in pieces: on a
// raw socket and on a serial line, every waveform block and the screen image arrive whole.
TEST_F(CaptureFaults, PausedOrPacedOutputArrivesWhole) {
  // A small screen image: the paced rows stay short.
  const QByteArray bmp = smallBmp(QColor(10, 200, 30));
  instrument->cache()["bmp"] = bmp;
  instrument->cache()["bmp8"] = bmp;
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
  save(QStringLiteral("Screen"), QStringLiteral("1"));
  for (const char *line : {"raw socket", "serial line"}) {
    if (QByteArrayView(line) == "serial line") overSerial();
    for (const OutputShape &r : kPausedOrPaced) {
      SCOPED_TRACE(std::string(line) + ", " + r.what);
      ui.messageBoxes.clear();
      instrument->injectFault({r.kind, "WAVeform:DATA?", 1, r.delayMs, r.bytes});
      instrument->injectFault({r.kind, "DISPlay:DATA?", 1, r.delayMs, r.bytes});
      const auto charts = capture();
      EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join(u'|'));
      ASSERT_EQ(charts.size(), 2u);
      expectChannel(charts[0], 1, 1000);
      expectChannel(charts[1], 2, 1000);
      const auto shots = screens();
      ASSERT_EQ(shots.size(), 1u);
      EXPECT_EQ(shots[0]->PictureBMP().size(), kSmallBmpSize);
      instrument->clearFaults();
    }
  }
}

// On a serial line a waveform that comes after the add-in gave up on it (its 40 s time-out)
// is dropped before the next capture's first command, which waits until the line has been quiet
// (up to 10 s): the next captures get their own waveforms, numbered by the instrument.
TEST_F(CaptureFaults, ALateWaveformOnASerialLineNeverBecomesTheNextCapture) {
  overSerial();
  instrument->set("numbered", "1");
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
  const auto first = [](const std::vector<waveform::IWaveformDocument *> &charts) {
    if (charts.size() != 1) return -1L;
    const Variant data = charts[0]->scopeData();
    return data.isArray() ? data.array().get(data.array().lbound()).toLong() : -1L;
  };
  EXPECT_EQ(first(capture()), 1);
  instrument->injectFault({sim::Fault::Kind::SlowReply, "WAVeform:DATA?", 1, 41000});
  EXPECT_TRUE(capture().empty());
  EXPECT_EQ(messages().filter(QStringLiteral("CHAN1 was not captured: ")).size(), 1)
      << qPrintable(messages().join(u'|'));
  for (const long expected : {3L, 4L}) {
    SCOPED_TRACE(expected);
    ui.messageBoxes.clear();
    EXPECT_EQ(first(capture()), expected);
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join(u'|'));
  }
}

TEST_F(CaptureFaults, ADisplayStateThatNeverComesDropsThatSourceAndSaysSo) {
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
  instrument->set("silentdisp", "2");
  const auto charts = capture();
  ASSERT_EQ(charts.size(), 1u);
  expectChannel(charts[0], 1, 1000);
  const QStringList said = messages().filter(QStringLiteral("CHAN2 was not captured"));
  EXPECT_EQ(said.size(), 1) << qPrintable(messages().join(u'|'));
}

TEST_F(CaptureFaults, ADisplayStateThatIsNoTruthValueDropsThatSourceAndSaysSo) {
  save(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2"));
  instrument->set("chan1disp", "maybe");
  const auto charts = capture();
  ASSERT_EQ(charts.size(), 1u);
  expectChannel(charts[0], 2, 1000);
  EXPECT_EQ(messages().filter(QStringLiteral("CHAN1 was not captured")).size(), 1)
      << qPrintable(messages().join(u'|'));
}

TEST_F(CaptureFaults, OnlyAPodTickedDeliversItsLines) {
  save(QStringLiteral("ActiveChannels"), QString());
  save(QStringLiteral("D0D7"), QStringLiteral("1"));
  instrument->set("pod1disp", "1");
  const auto charts = capture();
  ASSERT_EQ(charts.size(), 8u);
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(charts[size_t(b)]->scopePreamble()[10], double(100 + b));
    const Variant data = charts[size_t(b)]->scopeData();
    ASSERT_TRUE(data.isArray());
    const SafeArray &y = data.array();
    ASSERT_EQ(y.count(), 1000);
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(y.get(y.lbound() + i).toLong(), (podSample(size_t(i)) >> b) & 1) << i;
  }
  EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join(u'|'));
}

}  // namespace
