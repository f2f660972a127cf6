// The waveform document window offscreen: setData, the charts, cursor clamping and typed positions,
// read-outs, display-mode labels, copy to the clipboard, save, load and the close prompt.
#include "host/waveform/chart_math.h"
#include "host/waveform/frm_chart.h"
#include "host/waveform/scaling.h"
#include "host/waveform/tests/test_support.h"
#include "host/waveform/text_files.h"
#include "host/shell/heap_settings.h"
#include "shared/error_handler.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include <unistd.h>
#include <numbers>

#include <gtest/gtest.h>

namespace norvik::waveform {
namespace {

using test::RegionalScope;

struct FakeHost : IWaveformHost {
  int saveAsCalls = 0;
  std::function<void()> onSaveAs;
  std::vector<QPoint> popups;
  std::vector<bool> prints;
  QStringList statusTexts, waits;
  int localized = 0;
  void saveAs() override {
    ++saveAsCalls;
    if (onSaveAs) onSaveAs();
  }
  void showChartPopup(const QPoint &p) override { popups.push_back(p); }
  void printDocument(bool showDialog) override { prints.push_back(showDialog); }
  QString loadString(int id) override {
    return id == 1116 ? QStringLiteral("Display Mode:") : QString();
  }
  void localizeForm(QWidget &) override { ++localized; }
  void setStatusText(const QString &t) override { statusTexts << t; }
  void showWait(const QString &t) override { waits << t; }
  void hideWait() override { waits << QStringLiteral("<hidden>"); }
};

Variant preambleOf(const Preamble &p) { return doubles(std::span<const double>(p)); }

class WaveformDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    CErrorHandler::setMessageLookup([](int32_t id) -> std::optional<QString> {
      if (id == 201) return QStringLiteral("Error saving file");
      return std::nullopt;
    });
    CErrorHandler::Options o;
    o.programFolder = dir;
    o.programTitle = QStringLiteral("Quelvar Norvik");
    errors = std::make_unique<CErrorHandler>(o);
    errors->saveLogToFile(false);
    doc = new FrmChart(&host);
    doc->setCaption(QStringLiteral("Waveform1"));
    doc->setErrorHandler(errors.get());
    doc->show();
  }
  void TearDown() override {
    doc->setDirty(false);
    delete doc;
  }

  // n 16-bit samples with value i % 200 - 100 on source `source`.
  void fill(std::size_t n, double source = 2, Preamble p = {}) {
    if (p == Preamble{}) p = test::samplePreamble(double(n), source);
    p[kSource] = source;
    words.resize(n);
    for (std::size_t i = 0; i < n; ++i) words[i] = int16_t(int(i % 200) - 100);
    doc->setData(preambleOf(p), integers(words), Variant());
  }
  void type(int box, const QString &text) { doc->cursorBox(box)->setText(text); }
  QLineSeries *series(int chart) const {
    return static_cast<QLineSeries *>(doc->chartView(chart)->chart()->series().front());
  }
  void key(QWidget *w, int k, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
  }

  QString dir = norvik::test::makeTempDir(QStringLiteral("doc"));
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  std::unique_ptr<CErrorHandler> errors;
  FrmChart *doc = nullptr;
  std::vector<int16_t> words;
};

TEST_F(WaveformDocument, SetDataDrawsBothChartsAndResetsTheCursors) {
  EXPECT_EQ(host.localized, 1);
  EXPECT_TRUE(doc->isDirty());
  EXPECT_EQ(doc->sampleCount(), 100u);
  fill(1000, 2);
  EXPECT_EQ(doc->caption(), QStringLiteral("Waveform1 - Channel 2"));
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_EQ(doc->sampleCount(), 1000u);
  EXPECT_EQ(doc->cursorBox(0)->text(), QStringLiteral("0"));
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("999"));
  EXPECT_EQ(doc->cursorBox(2)->text(), QStringLiteral("999"));
  EXPECT_EQ(doc->upDown(1)->maximum(), 999);
  EXPECT_TRUE(doc->dataOption(1)->isChecked());
  EXPECT_EQ(doc->shownChart(), 1);
  EXPECT_EQ(doc->chartView(1)->x(), 0);
  EXPECT_LT(doc->chartView(0)->x(), -1000);
  ASSERT_EQ(series(0)->count(), 1000);
  ASSERT_EQ(series(1)->count(), 1000);
  EXPECT_EQ(series(0)->pen().color(), QColor(0, 255, 0));
  EXPECT_EQ(series(1)->pen().color(), QColor(255, 0, 0));
  EXPECT_EQ(series(0)->at(150).y(), 50);
  // The scaled chart holds the scaled value rounded to four digits.
  EXPECT_DOUBLE_EQ(series(1)->at(150).y(), chartValue((50 - 128) * 0.01 + 0.5));
  EXPECT_GT(doc->leftMargin(1), 0);
  EXPECT_GT(doc->rightMargin(1), 0);
  EXPECT_TRUE(doc->isDirty());
  // A second setData appends the suffix again.
  fill(3000, 3);
  EXPECT_EQ(doc->caption(), QStringLiteral("Waveform1 - Channel 2 - Channel 3"));
}

TEST_F(WaveformDocument, LongRecordsAreThinnedTo3000RowsByTheirLowestAndHighestSamples) {
  fill(4500, 1);
  ASSERT_EQ(series(0)->count(), 3000);
  // Runs of three samples: the first and the last of each rising run.
  const int want[] = {0, 2, 3, 5, 6, 8};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(series(0)->at(k).y(), words[std::size_t(want[k])]) << k;
  EXPECT_EQ(series(0)->at(2999).y(), words[4499]);
  // The cursors still cover every sample.
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("4499"));
}

TEST_F(WaveformDocument, AThinnedSineKeepsItsPeaks) {
  // +-3.1 V over a million points: skipping samples evenly would draw a lower beat pattern.
  constexpr std::size_t n = 1000000;
  Preamble p = test::samplePreamble(double(n), 1);
  p[kYincrement] = 1e-4;
  p[kYorigin] = 0;
  p[kYreference] = 0;
  words.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    words[i] =
        int16_t(std::lround(31000 * std::sin(2 * std::numbers::pi * 2500.37 * double(i) / n)));
  doc->setData(preambleOf(p), integers(words), Variant());
  ASSERT_EQ(series(1)->count(), 3000);
  double lo = 0, hi = 0;
  for (const QPointF &pt : series(1)->points()) {
    lo = std::min(lo, pt.y());
    hi = std::max(hi, pt.y());
  }
  EXPECT_NEAR(hi, 3.1, 0.001);
  EXPECT_NEAR(lo, -3.1, 0.001);
  // The cursors and the table still reach the real last sample.
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("999999"));
}

TEST_F(WaveformDocument, TinyRecordsDrawNoChartAndDrawingKeepsTheClipboard) {
  QGuiApplication::clipboard()->setText(QStringLiteral("user text"));
  fill(50, 1);
  EXPECT_EQ(series(1)->count(), 50);
  fill(2, 4);
  EXPECT_EQ(series(1)->count(), 50);  // the chart keeps its previous data
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("user text"));
}

TEST_F(WaveformDocument, CursorsAreClampedWithABeep) {
  fill(1000, 1);
  const int beeps = ui.beeps;
  type(1, QStringLiteral("999999"));
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("999"));
  type(0, QStringLiteral("999999"));
  EXPECT_EQ(doc->cursorBox(0)->text(), QStringLiteral("0"));
  EXPECT_EQ(ui.beeps, beeps + 2);
  // Letters are dropped with a beep; digits and backspace pass.
  doc->cursorBox(0)->setFocus();
  doc->cursorBox(0)->end(false);
  key(doc->cursorBox(0), Qt::Key_A, QStringLiteral("a"));
  key(doc->cursorBox(0), Qt::Key_7, QStringLiteral("7"));
  EXPECT_EQ(doc->cursorBox(0)->text(), QStringLiteral("07"));
  EXPECT_EQ(ui.beeps, beeps + 3);
  key(doc->cursorBox(0), Qt::Key_Backspace, QString());
  EXPECT_EQ(doc->cursorBox(0)->text(), QStringLiteral("0"));
  // Text that is no number is left alone.
  type(1, QString());
  EXPECT_EQ(doc->cursorBox(1)->text(), QString());
}

// A click at a point of an up-down control reaches the button drawn there.
void clickUpDown(QWidget *upDown, bool upper) {
  const QPoint at(upDown->width() / 2, upper ? upDown->height() / 4 : upDown->height() * 3 / 4);
  QWidget *button = upDown->childAt(at);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(upDown, at));
}

TEST_F(WaveformDocument, UpDownButtonsStepTheirCursorByClicks) {
  fill(1000, 1);
  const int beeps = ui.beeps;
  type(1, QStringLiteral("997"));
  clickUpDown(doc->upDown(1), true);
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("998"));
  clickUpDown(doc->upDown(1), true);
  clickUpDown(doc->upDown(1), true);
  // Within the range: the last step stays at the end.
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("999"));
  clickUpDown(doc->upDown(1), false);
  EXPECT_EQ(doc->cursorBox(1)->text(), QStringLiteral("998"));
  type(0, QStringLiteral("1"));
  clickUpDown(doc->upDown(0), false);
  clickUpDown(doc->upDown(0), false);
  EXPECT_EQ(doc->cursorBox(0)->text(), QStringLiteral("0"));
  clickUpDown(doc->upDown(0), true);
  EXPECT_EQ(doc->cursorBox(0)->text(), QStringLiteral("1"));
  EXPECT_EQ(ui.beeps, beeps);
  // The two halves are separate buttons that fill the control.
  const QRect whole = doc->upDown(0)->rect();
  QWidget *up = doc->upDown(0)->childAt(whole.center().x(), 1);
  QWidget *down = doc->upDown(0)->childAt(whole.center().x(), whole.height() - 2);
  ASSERT_NE(up, nullptr);
  EXPECT_NE(up, down);
}

TEST_F(WaveformDocument, TypedPositionsUpdateReadoutsAndInterval) {
  RegionalScope point(false);
  Preamble p = test::samplePreamble(1000, 1);
  doc->setXYunits(QStringLiteral("sec,Volt,Time,Counts"));
  fill(1000, 1, p);
  type(0, QStringLiteral("10"));
  type(1, QStringLiteral("5"));
  EXPECT_EQ(doc->cursorBox(2)->text(), QStringLiteral("-5"));
  const auto y = [&](int i) { return scaledY(p, words[std::size_t(i)]); };
  EXPECT_EQ(doc->yReadout(0)->text(), readoutText(y(10)));
  EXPECT_EQ(doc->xReadout(0)->text(), readoutText(scaledX(p, 10)));
  EXPECT_EQ(doc->yReadout(1)->text(), readoutText(y(5)));
  EXPECT_EQ(doc->yReadout(2)->text(), readoutText(y(5) - y(10)));
  EXPECT_EQ(doc->xReadout(2)->text(), readoutText(scaledX(p, 5) - scaledX(p, 10)));
  EXPECT_EQ(doc->xReadout(0)->text(), QStringLiteral("-490 u"));

  // Raw view: the samples' own texts, the x column out of sight.
  doc->dataOption(0)->click();
  EXPECT_EQ(doc->shownChart(), 0);
  EXPECT_EQ(doc->yReadout(0)->text(), QString::number(words[10]));
  EXPECT_EQ(doc->yReadout(2)->text(), QString::number(words[5] - words[10]));
  EXPECT_LT(doc->xReadout(0)->x(), 0);
  EXPECT_LT(doc->xHeading()->x(), 0);
  EXPECT_EQ(doc->xHeading()->text(), QStringLiteral("Time"));
  EXPECT_EQ(doc->yHeading()->text(), QStringLiteral("Counts"));
  doc->dataOption(1)->click();
  EXPECT_EQ(doc->xHeading()->text(), QStringLiteral("sec"));
  EXPECT_GT(doc->xReadout(0)->x(), 0);
}

TEST_F(WaveformDocument, ReadoutsOfValuesInUnits) {
  RegionalScope point(false);
  const std::vector<float> values = {0.0f, 0.00123f, 1500.0f, 2.5e9f, 5.0f};
  Preamble p = test::samplePreamble(5, 0);
  doc->setScopeBIN(true);
  doc->setData(preambleOf(p), singles(values), Variant());
  const char *want[] = {"0 n", "1.23 m", "1.5 k", "2500000000 ", "5 "};
  for (int i = 0; i < 5; ++i) {
    type(0, QString::number(i));
    EXPECT_EQ(doc->yReadout(0)->text(), QString::fromLatin1(want[i])) << i;
  }
  // Values in units: the raw option is disabled and only the scaled chart is drawn.
  EXPECT_FALSE(doc->dataOption(0)->isEnabled());
  EXPECT_EQ(series(0)->count(), 0);
  EXPECT_EQ(series(1)->count(), 5);
}

TEST_F(WaveformDocument, DisplayModeLabels) {
  Preamble p = test::samplePreamble(100, 1);
  p[kDisplayMode] = 2;
  p[kCount] = 16;
  doc->setXYunits(QStringLiteral("sec,Volt,Time,Counts"));
  fill(100, 1, p);
  EXPECT_TRUE(doc->displayModeLabel(0)->isHidden());  // fewer than 6 fields hide both
  doc->setXYunits(QStringLiteral("sec,Volt,Time,Counts,Acquire,Averaged"));
  fill(100, 1, p);
  EXPECT_FALSE(doc->displayModeLabel(0)->isHidden());
  EXPECT_EQ(doc->displayModeLabel(0)->text(), QStringLiteral("Averaged"));
  EXPECT_EQ(doc->displayModeLabel(1)->text(), QStringLiteral("Acquire"));
  // With the default units the raw view cannot take its captions: the headings keep theirs.
  doc->setXYunits(QStringLiteral("sec,Volt"));
  fill(100, 1, p);
  EXPECT_EQ(doc->xHeading()->text(), QStringLiteral("sec"));
  doc->dataOption(0)->click();
  EXPECT_EQ(doc->xHeading()->text(), QStringLiteral("sec"));
  EXPECT_EQ(doc->yHeading()->text(), QStringLiteral("Volt"));
}

TEST_F(WaveformDocument, DigitalSourcesAreHeldAsBytes) {
  std::vector<int16_t> levels(300);
  for (int i = 0; i < 300; ++i) levels[std::size_t(i)] = int16_t(i % 256);
  doc->setData(preambleOf(test::samplePreamble(300, 8)), integers(levels), Variant());
  const std::vector<uint8_t> held(levels.begin(), levels.end());
  ASSERT_EQ(doc->scopeData(), bytes(std::span<const uint8_t>(held)));
  EXPECT_EQ(doc->scopeData().elementType(), VarType::Byte);
  EXPECT_TRUE(doc->dataOption(0)->isChecked());
  EXPECT_EQ(doc->shownChart(), 0);
  EXPECT_TRUE(doc->caption().endsWith(QStringLiteral(" - POD 1")));
  // Samples outside 0..255 stop setData silently: nothing changes.
  const QString caption = doc->caption();
  const int beeps = ui.beeps;
  Preamble p = test::samplePreamble(10, 8);
  std::vector<int16_t> bad(10, 300);
  doc->setData(preambleOf(p), integers(bad), Variant());
  EXPECT_EQ(doc->sampleCount(), 300u);
  EXPECT_EQ(doc->caption(), caption);
  EXPECT_EQ(ui.beeps, beeps);
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(WaveformDocument, CopyPutsPictureAndTextInOneEntry) {
  RegionalScope point(false);
  Preamble p = test::samplePreamble(1000, 3);
  fill(1000, 3, p);
  type(0, QStringLiteral("19"));
  type(1, QStringLiteral("10"));
  doc->includeXBox()->setChecked(true);
  doc->copyToClipboard();
  const QMimeData *m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->hasImage());
  EXPECT_FALSE(qvariant_cast<QImage>(m->imageData()).isNull());
  Preamble range = p;
  int32_t first = 19, last = 10;
  rangePreamble(range, false, true, first, last);
  const QString want =
      makeDataString(range, test::view(words), false, first, last, true, QLatin1Char('\t'), false);
  EXPECT_EQ(m->text(), want);
  EXPECT_TRUE(m->text().startsWith(QStringLiteral("x-axis-Sec\tch3\r\n-4.90000000E-04\t")));
  EXPECT_EQ(m->text().count(QStringLiteral("\r\n")), 10);
}

TEST_F(WaveformDocument, CopyOfMoreThan50001PointsAsksFirst) {
  fill(60000, 1);
  type(0, QStringLiteral("0"));
  type(1, QStringLiteral("50000"));
  doc->copyToClipboard();  // exactly 50,001 points: copied as text
  EXPECT_TRUE(ui.messageBoxes.empty());
  // The name line and 50,001 rows.
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 50001);

  type(1, QStringLiteral("50001"));
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  ui.answerMessageBox(ui::vbCancel);
  doc->copyToClipboard();
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(
      ui.messageBoxes[0].prompt,
      QStringLiteral(
          "The copy command copies the chart and up\r\nto 50 thousand points between the cursors "
          "under the graph.\r\n\r\nThere are 50.002 thousand points for this waveform.\r\nPlease "
          "change the cursor to copy fewer points or\r\nclick OK to save only the chart as a "
          "picture.\r\n"));
  EXPECT_EQ(ui.messageBoxes[0].style, ui::vbOKCancel | ui::vbQuestion);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

  ui.answerMessageBox(ui::vbOK);
  doc->copyToClipboard();
  const QMimeData *m = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(m->hasImage());
  EXPECT_FALSE(m->hasText());
}

TEST_F(WaveformDocument, SaveChangesCaptionAndFlagOnlyOnSuccess) {
  fill(100, 1);
  doc->dataOption(0)->click();  // raw layout: readable again
  const QString good = dir + QStringLiteral("/w.txt");
  ASSERT_TRUE(doc->save(good));
  EXPECT_EQ(doc->caption(), good);
  EXPECT_FALSE(doc->isDirty());
  EXPECT_EQ(host.statusTexts, (QStringList{QStringLiteral("Saving data as text"), QString()}));
  EXPECT_TRUE(host.waits.isEmpty());

  doc->setDirty(true);
  const QString bad = dir + QStringLiteral("/missing/folder/w.csv");
  EXPECT_FALSE(doc->save(bad));
  EXPECT_EQ(doc->caption(), good);
  EXPECT_TRUE(doc->isDirty());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("Error saving file\r\n\r\n"));
  EXPECT_EQ(host.statusTexts.back(), QString());

  // The file written reads back into another document.
  FrmChart other(nullptr);
  bool cancel = true;
  other.loadFileRawText(good, cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(other.sampleCount(), 100u);
  EXPECT_EQ(other.scopeData(), integers(words));
  other.setDirty(false);
}

TEST_F(WaveformDocument, LongSavesShowTheWaitWindow) {
  fill(35002, 1);
  ASSERT_TRUE(doc->save(dir + QStringLiteral("/long.bin")));
  EXPECT_EQ(host.waits,
            (QStringList{QStringLiteral("Saving data to file."), QStringLiteral("<hidden>")}));

  // The document closed by a command that ran while the wait window showed: the save stops cleanly.
  auto *gone = new FrmChart(&host);
  gone->setData(preambleOf(test::samplePreamble(40000, 1)),
                integers(std::vector<int16_t>(40000, 5)), Variant());
  ui.onDoEvents([&] {
    gone->setDirty(false);
    delete gone;
  });
  EXPECT_FALSE(gone->save(dir + QStringLiteral("/gone.txt")));
  EXPECT_EQ(host.waits.back(), QStringLiteral("<hidden>"));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/gone.txt")));
}

TEST_F(WaveformDocument, LoadingRefusedFilesAndInstrumentFiles) {
  const QString junk = dir + QStringLiteral("/junk.txt");
  test::writeAll(junk, "not a waveform\r\n");
  bool cancel = false;
  doc->loadFileText(junk, cancel);
  EXPECT_TRUE(cancel);
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt,
            QStringLiteral("This is not a valid file.\r\n\r\nTo retrieve a file, save it as a raw "
                           "scope data \r\ntext "
                           "file, or save it as a .bin file"));
  EXPECT_EQ(ui.messageBoxes[0].style, ui::vbCritical);
  EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
  // No file: nothing happens and cancel stays as given.
  cancel = false;
  doc->loadFileRawText(dir + QStringLiteral("/none.txt"), cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(ui.messageBoxes.size(), 1u);

  std::vector<test::ScopeBlock> blocks(3);
  for (int k = 0; k < 3; ++k) blocks[k].samples.assign(1000, float(k) * 0.5f);
  const QString scope = dir + QStringLiteral("/scope.bin");
  test::writeAll(scope, test::scopeFile(blocks));
  int32_t count = 0, position = 0;
  for (int k = 0; k < 3; ++k) {
    FrmChart d(nullptr);
    d.setCaption(QStringLiteral("W"));
    cancel = false;
    d.loadFileBinary(scope, cancel, count, position);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(d.isScopeBIN());
    EXPECT_EQ(d.xyUnits(), QStringLiteral("sec,Volt, , "));
    EXPECT_EQ(d.scopeData().elementType(), VarType::Single);
    EXPECT_EQ(d.caption(), QStringLiteral("W"));  // source 0: no suffix
    EXPECT_FALSE(d.dataOption(0)->isEnabled());
    d.setDirty(false);
  }
  EXPECT_EQ(position, 3 * 4152);
  // Saved as the program's binary file, it comes back as values in units.
  FrmChart d(nullptr);
  cancel = false;
  position = 0;
  d.loadFileBinary(scope, cancel, count, position);
  ASSERT_TRUE(d.save(dir + QStringLiteral("/own.bin")));
  FrmChart e(nullptr);
  d.loadFileBinary(dir + QStringLiteral("/own.bin"), cancel, count, position);
  e.loadFileBinary(dir + QStringLiteral("/own.bin"), cancel, count, position);
  EXPECT_TRUE(e.isScopeBIN());
  EXPECT_EQ(e.scopeData(), d.scopeData());
  d.setDirty(false);
  e.setDirty(false);
}

// Resident memory of the process, from the kernel's count of its pages.
std::size_t residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? std::size_t(fields[1].toULongLong()) * std::size_t(getpagesize()) : 0;
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer resident memory is the sanitizer's (its shadow, its quarantine of freed
// blocks): there the heap itself is watched. The most it holds at once while a file opens is what
// the program's heap keeps resident afterwards, since it keeps freed large blocks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void *));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void *p);

struct HeapWatch {
  static inline std::atomic<bool> counting{false};
  static inline std::atomic<int64_t> live{0}, peak{0};
  static void onMalloc(const volatile void *, std::size_t n) {
    if (!counting.load(std::memory_order_relaxed)) return;
    const int64_t now = live.fetch_add(int64_t(n)) + int64_t(n);
    for (int64_t p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {}
  }
  static void onFree(const volatile void *block) {
    if (counting.load(std::memory_order_relaxed) && block)
      live.fetch_sub(int64_t(__sanitizer_get_allocated_size(block)));
  }
  // The most the heap held at once during f, above what it held before.
  template <class F>
  static std::size_t peakDuring(F &&f) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    EXPECT_TRUE(installed);
    live = 0;
    peak = 0;
    counting = true;
    f();
    counting = false;
    return std::size_t(peak.load());
  }
};
#endif

// A document opened from a large file holds its samples once: the reader's array becomes the
// document's, and no freed copy stays resident in the heap (the program keeps freed large blocks
// there), for the first document as for later ones. A digital source holds its samples as bytes,
// and the reader's 16-bit array is given back.
TEST_F(WaveformDocument, AnOpenedFileHoldsItsSamplesOnce) {
  if (residentBytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  norvik::host::keepLargeBlocksInHeap();
  constexpr std::size_t kPoints = 8 << 20;
  // Rows of samples 0 to 199 on source `source`, 5 bytes each at most.
  const auto write = [&](const QString &file, int source) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(
        "sec,Volt\r\nDataType\tDisplayMode\tPoints\tCount\tXincrement\tXorigin\t"
        "Xreference\tYincrement\tYorigin\tYreference\tChannel\t\r\n1\t0\t" +
        QByteArray::number(qulonglong(kPoints)) + "\t1\t1\t0\t0\t1\t0\t0\t" +
        QByteArray::number(source) + "\r\nch1\r\n");
    QByteArray rows;
    for (std::size_t i = 0; i < kPoints; ++i) {
      rows += QByteArray::number(int(i % 200)) + "\r\n";
      if (rows.size() > (1 << 20) && f.write(std::exchange(rows, {})) <= 0) return false;
    }
    return f.write(rows) >= 0 && f.flush();
  };
  const QString analog = dir + QStringLiteral("/analog.txt"),
                digital = dir + QStringLiteral("/digital.txt");
  ASSERT_TRUE(write(analog, 1));
  ASSERT_TRUE(write(digital, 8));
  // What a document costs besides its samples: the charts, the read block, the heap's own.
  constexpr std::size_t kFixed = 6 << 20;
  const struct {
    const char *what;
    const QString &file;
    std::size_t sampleBytes;
  } cases[] = {{"first document", analog, kPoints * 2},
               {"second document", analog, kPoints * 2},
               {"digital source", digital, kPoints}};
  std::vector<std::unique_ptr<FrmChart>> docs;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto open = [&] {
      docs.push_back(std::make_unique<FrmChart>(nullptr));
      bool cancel = true;
      docs.back()->loadFileRawText(c.file, cancel);
      EXPECT_FALSE(cancel);
      EXPECT_EQ(docs.back()->sampleCount(), kPoints);
      QCoreApplication::processEvents();  // a trim asked for runs here
      docs.back()->setDirty(false);
    };
#if defined(__SANITIZE_ADDRESS__)
    // The 16-bit array that a digital source's bytes are made from is given back by a trim,
    // which the sanitizer's heap does not see.
    if (c.sampleBytes == kPoints) continue;
    const std::size_t cost = HeapWatch::peakDuring(open);
#else
    const std::size_t before = residentBytes();
    open();
    const std::size_t after = residentBytes();
    const std::size_t cost = after - std::min(after, before);
#endif
    EXPECT_LE(cost, c.sampleBytes + c.sampleBytes / 20 + kFixed)
        << "a document of " << c.sampleBytes << " sample bytes costs " << cost;
  }
}

TEST_F(WaveformDocument, ClosePromptKeepsTheWindowUnlessSaved) {
  fill(100, 1);
  ASSERT_TRUE(doc->isDirty());
  ui.answerMessageBox(ui::vbCancel);
  EXPECT_FALSE(doc->close());
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt,
            QStringLiteral("Do you want to save the changes you made to Waveform1 - Channel 1"));
  EXPECT_EQ(ui.messageBoxes[0].style, ui::vbYesNoCancel | ui::vbExclamation);
  EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));

  // Yes, but Save As was cancelled (the document is still unsaved): the window stays.
  ui.answerMessageBox(ui::vbYes);
  EXPECT_FALSE(doc->close());
  EXPECT_EQ(host.saveAsCalls, 1);

  // Yes and Save As saved: it closes.
  host.onSaveAs = [&] { doc->save(dir + QStringLiteral("/closing.csv")); };
  ui.answerMessageBox(ui::vbYes);
  EXPECT_TRUE(doc->close());
  EXPECT_EQ(host.saveAsCalls, 2);

  doc->show();
  doc->setDirty(true);
  ui.answerMessageBox(ui::vbNo);
  EXPECT_TRUE(doc->close());
  doc->show();
  doc->setDirty(false);
  const std::size_t boxes = ui.messageBoxes.size();
  EXPECT_TRUE(doc->close());
  EXPECT_EQ(ui.messageBoxes.size(), boxes);
}

TEST_F(WaveformDocument, PointersFollowTheCursorsAndDragsMoveThem) {
  fill(1000, 1);
  type(0, QStringLiteral("0"));
  type(1, QStringLiteral("999"));
  const int width = doc->chartView(1)->width();
  const double expect0 = pointerLeft(width, doc->leftMargin(1), doc->rightMargin(1), 1000, 0,
                                     doc->pointer(0)->width());
  EXPECT_NEAR(doc->pointer(0)->x(), expect0, 1);
  EXPECT_GT(doc->pointer(1)->x(), doc->pointer(0)->x() + width / 2);

  // Dragging pointer 0 to the middle of the plot area moves cursor 0 there.
  QLabel *ptr = doc->pointer(0);
  const double plotMid =
      doc->leftMargin(1) + (width - doc->leftMargin(1) - doc->rightMargin(1)) / 2;
  const QPointF local(plotMid - ptr->x() + ptr->width() / 2.0 - ptr->width() / 2.0, 5);
  QMouseEvent move(QEvent::MouseMove, local, ptr->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(ptr, &move);
  const int p = doc->cursorBox(0)->text().toInt();
  EXPECT_NEAR(p, 500, 3);
}

TEST_F(WaveformDocument, RightClickOpensTheChartPopup) {
  fill(100, 1);
  QWidget *viewport = doc->chartView(1)->viewport();
  const QPointF at(20, 20);
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  ASSERT_EQ(host.popups.size(), 1u);
  EXPECT_EQ(host.popups[0], viewport->mapToGlobal(at).toPoint());
  doc->printFrm(false);
  EXPECT_EQ(host.prints, std::vector<bool>{false});
}

TEST_F(WaveformDocument, FormPictureShowsTheWholeWindow) {
  fill(100, 1);
  const QImage pic = doc->formPicture();
  EXPECT_EQ(pic.size(), doc->size() * pic.devicePixelRatio());
}

TEST_F(WaveformDocument, QvbExportOfDocumentsReportsFailures) {
  fill(100, 1);
  const QString path = dir + QStringLiteral("/e.qvb");
  const std::vector<Variant> preambles = {Variant(), preambleOf(doc->scopePreamble())};
  const std::vector<Variant> data = {Variant(), doc->scopeData()};
  ASSERT_TRUE(saveDataQvb(path, preambles, data, errors.get()));
  EXPECT_TRUE(test::readAll(path).contains("COLUMN \"1\" VALUE NBYTES=2 INTEGER WIDTH_BITS=16"));
  EXPECT_TRUE(ui.messageBoxes.empty());
  // Nothing chosen: the export fails, says so, and leaves the file alone.
  const QByteArray before = test::readAll(path);
  const std::vector<Variant> none = {Variant()};
  EXPECT_FALSE(saveDataQvb(path, none, none, errors.get()));
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("Error saving file\r\n\r\n"));
  EXPECT_EQ(test::readAll(path), before);
}

}  // namespace
}  // namespace norvik::waveform
