// The Quick Measure panel against the simulated oscilloscope: commands in order, result texts,
// enable rules by source kind, source boxes, failures, and the results file.
#include "addins/scope/panels/quick_measure.h"
#include "addins/scope/panels/tests/panels_rig.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>

using namespace norvik;
using namespace norvik::scope;
using namespace norvik::scope::test;

namespace {

const QStringList kAll = {"Amplitude", "StdDev", "Overshoot", "Preshoot", "Top",      "RMS",
                          "P2P",       "Min",    "Max",       "Base",     "Average",  "Delay",
                          "XMin",      "XMax",   "NWidth",    "PWidth",   "FallTime", "RiseTime",
                          "Period",    "Freq",   "DutyCycle", "Counter",  "Phase"};

class QuickMeasureTest : public ::testing::Test {
 protected:
  explicit QuickMeasureTest(const Family &family = fenwyFamily(),
                            const QString &sim = QStringLiteral("fenwy"))
      : rig(family, sim) {}
  void SetUp() override {
    rig.connect();
    panel = std::make_unique<QuickMeasurePanel>(*rig.module);
    panel->maskOptionsEnabled = [this](bool on) { maskCalls.push_back(on); };
  }
  QCheckBox *chk(const QString &s) {
    return panel->findChild<QCheckBox *>(QStringLiteral("chkMea") + s);
  }
  QLineEdit *txt(const QString &s) {
    return panel->findChild<QLineEdit *>(QStringLiteral("txtMea") + s);
  }
  QStringList enabledBoxes() {
    QStringList l;
    for (const QString &s : kAll)
      if (chk(s)->isEnabled()) l << s;
    return l;
  }
  QStringList tickedBoxes() {
    QStringList l;
    for (const QString &s : kAll)
      if (chk(s)->isChecked()) l << s;
    return l;
  }

  PanelsRig rig;
  std::unique_ptr<QuickMeasurePanel> panel;
  std::vector<bool> maskCalls;
};

class KestaQuickMeasureTest : public QuickMeasureTest {
 protected:
  KestaQuickMeasureTest() : QuickMeasureTest(kestaFamily(), QStringLiteral("kesta")) {}
};

TEST(MeasurementText, MantissaPrefixAndUnit) {
  struct Case {
    const char16_t *reply, *unit, *shown;
  } cases[] = {
      {u"+1.00000E+03\n", u"Hz", u"+1.00000kHz"},
      {u"-4.20E-09", u"s", u"-4.20ns"},
      {u"+2.5E+06", u"Hz", u"+2.5MHz"},
      {u"+3.3E-03\r\n", u"V", u"+3.3mV"},
      {u"+1.2E-06", u"s", u"+1.2us"},
      {u"+7E-12", u"s", u"+7ps"},
      {u"+1.5E+00", u"V", u"+1.5V"},        // exponent 0: mantissa and unit alone
      {u"+2.5E-01\n", u"V", u"+2.5E-01V"},  // other exponents stay as written
      {u"+4.0E+01", u"%", u"+4.0E+01%"},
      {u"+45.0E+00", u"\u00B0", u"+45.0\u00B0"},
      {u"+1.2E+20", u"s", u"+1.2E+20s"},
      {u"9.9E+37\n", u"s", u"No edges"},
      {u"9.9E+21", u"Hz", u"No edges"},
      {u"12.5\n", u"%", u"12.5%"},  // a reply without exponent is shown as a number
  };
  for (const Case &c : cases)
    EXPECT_EQ(measurementText(QString::fromUtf16(c.reply), QString::fromUtf16(c.unit)),
              QString::fromUtf16(c.shown))
        << QString::fromUtf16(c.reply).toStdString();
}

TEST_F(QuickMeasureTest, ARunAsksTheTickedMeasurementsInItsOrderAndShowsTheResults) {
  rig.instrument->set("meas:MEASure:FREQuency?", "+1.00000E+03");
  rig.instrument->set("meas:MEASure:PHASe?", "+9.00E+01");
  rig.instrument->set("meas:MEASure:VAMPlitude?", "+2.5E-01");
  rig.instrument->set("meas:MEASure:COUNter?", "9.9E+37");
  for (const char *s : {"Amplitude", "Phase", "Freq", "Counter"})
    chk(QString::fromLatin1(s))->setChecked(true);
  txt("Top")->setText("old");  // an unticked box is emptied by the run

  for (bool runAfter : {false, true}) {
    SCOPED_TRACE(runAfter);
    panel->chkEnableRunMeas->setChecked(runAfter);
    EXPECT_EQ(panel->runAfterMeasure(), runAfter);
    rig.instrument->clearLog();
    panel->measure();
    QStringList expected{":MEASure:SOURce?",
                         ":FUNCtion:OPERation?",
                         ":STOP",
                         ":MEASure:SOURce?",
                         ":CHAN2:DISP?",
                         ":MEASure:CLEar",
                         ":MEASure:COUNter? CHAN1",
                         ":MEASure:FREQuency? CHAN1",
                         ":MEASure:PHASe? CHAN1,CHAN2",
                         ":MEASure:VAMPlitude? CHAN1"};
    if (runAfter) expected << ":RUN";
    EXPECT_EQ(rig.syncedLog(), expected);
  }
  EXPECT_EQ(txt("Freq")->text(), QStringLiteral("+1.00000kHz"));
  EXPECT_EQ(txt("Phase")->text(), QStringLiteral("+9.00E+01\u00B0"));
  EXPECT_EQ(txt("Amplitude")->text(), QStringLiteral("+2.5E-01V"));
  EXPECT_EQ(txt("Counter")->text(), QStringLiteral("No edges"));
  EXPECT_EQ(txt("Top")->text(), QString());
  EXPECT_EQ(panel->cboSource1->currentText(), QStringLiteral("CHAN1"));
  EXPECT_EQ(panel->cboSource2->currentText(), QStringLiteral("CHAN2"));
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
  // The fenwy firmware (5.20) has the mask test.
  ASSERT_FALSE(maskCalls.empty());
  EXPECT_TRUE(maskCalls.back());
}

TEST_F(QuickMeasureTest, SourcesAsTheInstrumentReportsThem) {
  // Each source has its own signal (channel 1: 1 kHz, 8 V peak to peak; channel 2: 2 kHz, 4 V),
  // so the results show which source was measured.
  struct Case {
    const char *meassrc, *funcop, *chan2disp;
    const char *phaseQuery;  // empty: Phase is not asked (disabled)
    const char *counter;     // the Counter box after the run
    const char *amplitude;   // the Amplitude box after the run
    const char *shown1, *shown2;
  } cases[] = {
      // The second source is not displayed: both sources are the first.
      {"CHAN1,CHAN2", "FFT", "0", ":MEASure:PHASe? CHAN1,CHAN1", "+1.00000kHz", "+8.00000V",
       "CHAN1", "CHAN1"},
      // One source named: it is measured alone.
      {"CHAN2", "FFT", "1", ":MEASure:PHASe? CHAN2,CHAN2", "+2.00000kHz", "+4.00000V", "CHAN2",
       "CHAN2"},
      // Math with another operation than FFT: everything applies, Counter shows NA; the
      // amplitude is that of channel 1 plus channel 2.
      {"FUNC,CHAN1", "ADD", "1", ":MEASure:PHASe? FUNC,CHAN1", "NA", nullptr, "MATH", "CHAN1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.meassrc);
    rig.instrument->set("meassrc", c.meassrc);
    rig.instrument->set("funcop", c.funcop);
    rig.instrument->set("chan2disp", c.chan2disp);
    panel->clearAll();
    chk("Phase")->setChecked(true);
    chk("Counter")->setChecked(true);
    chk("Amplitude")->setChecked(true);
    rig.instrument->clearLog();
    panel->measure();
    const QStringList log = rig.syncedLog();
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.phaseQuery))) << log.join(" | ").toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("COUNter")).isEmpty(), QByteArray(c.counter) == "NA");
    EXPECT_EQ(txt("Counter")->text(), QString::fromLatin1(c.counter));
    if (c.amplitude) {
      EXPECT_EQ(txt("Amplitude")->text(), QString::fromLatin1(c.amplitude));
    } else {
      // 4 sin(1 kHz) + 0.5 + 2 sin(2 kHz + 90 degrees) spans 9 V.
      const QString a = txt("Amplitude")->text();
      ASSERT_TRUE(a.endsWith(QLatin1Char('V'))) << a.toStdString();
      EXPECT_NEAR(a.chopped(1).replace(QLatin1Char('E'), QLatin1Char('e')).toDouble(), 9.0, 0.01)
          << a.toStdString();
    }
    EXPECT_EQ(panel->cboSource1->currentText(), QString::fromLatin1(c.shown1));
    EXPECT_EQ(panel->cboSource2->currentText(), QString::fromLatin1(c.shown2));
  }
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
}

TEST_F(QuickMeasureTest, EnableRulesFollowTheFirstSource) {
  const QStringList fft{"Min", "Max", "Average", "XMin", "XMax", "P2P"};
  const QStringList digital{"NWidth", "PWidth", "Period", "Freq", "DutyCycle", "Counter"};
  struct Case {
    const char *meassrc, *funcop;
    QStringList enabled;
  } cases[] = {
      {"DIG3", "FFT", digital},
      {"FUNC,CHAN1", "fft (magnitude)", fft},
      {"FUNC,CHAN1", "SUBTract", kAll},
      {"CHAN2,CHAN1", "FFT", kAll},
  };
  auto ordered = [](QStringList l) {
    QStringList out;
    for (const QString &s : kAll)
      if (l.contains(s)) out << s;
    return out;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.meassrc);
    rig.instrument->set("meassrc", c.meassrc);
    rig.instrument->set("funcop", c.funcop);
    for (const QString &s : kAll) chk(s)->setChecked(true);
    EXPECT_TRUE(panel->enableApplicableMeasurements());
    EXPECT_EQ(enabledBoxes(), ordered(c.enabled));
    // Boxes that do not apply are unticked; the rest keep their ticks.
    EXPECT_EQ(tickedBoxes(), ordered(c.enabled));
    // Select All ticks the boxes that apply; Clear All unticks all and empties the results.
    panel->clearAll();
    txt("Amplitude")->setText("x");
    panel->selectAll();
    EXPECT_EQ(tickedBoxes(), ordered(c.enabled));
    for (const QString &s : kAll) chk(s)->setEnabled(true);
    panel->clearAll();
    EXPECT_TRUE(tickedBoxes().isEmpty());
    EXPECT_TRUE(txt("Amplitude")->text().isEmpty());
  }
}

TEST_F(KestaQuickMeasureTest, AnInstrumentWithoutTheFeatureFlagNeverMeasuresStdDevOrMasks) {
  rig.instrument->set("meassrc", "CHAN1,CHAN2");
  EXPECT_TRUE(panel->enableApplicableMeasurements());
  EXPECT_FALSE(chk("StdDev")->isEnabled());
  EXPECT_EQ(enabledBoxes().size(), 22);
  ASSERT_EQ(maskCalls.size(), 1u);
  EXPECT_FALSE(maskCalls[0]);  // firmware 4.10
}

TEST_F(QuickMeasureTest, SourceBoxesSetTheMeasureSources) {
  panel->setSourceNames({"CHAN1", "CHAN2", "MATH", "DIG0", "DIG1"});
  ASSERT_EQ(panel->cboSource1->count(), 5);
  ASSERT_EQ(panel->cboSource2->count(), 3);  // single digital lines only in the first box
  EXPECT_EQ(panel->cboSource2->itemText(2), QStringLiteral("MATH"));

  panel->cboSource1->setCurrentIndex(2);
  emit panel->cboSource1->activated(2);
  panel->cboSource2->setCurrentIndex(1);
  emit panel->cboSource2->activated(1);
  EXPECT_EQ(rig.syncedLog(), (QStringList{":MEASure:SOURce FUNC", ":MEASure:SOURce?",
                                          ":FUNCtion:OPERation?", ":MEASure:SOURce FUNC,CHAN2",
                                          ":MEASure:SOURce?", ":FUNCtion:OPERation?"}));
  // The simulated math function runs an FFT: its measurements only.
  EXPECT_FALSE(chk("Freq")->isEnabled());
  EXPECT_TRUE(chk("P2P")->isEnabled());

  // A typed text that is no source name never reaches the instrument.
  rig.instrument->clearLog();
  panel->cboSource1->setEditText(QStringLiteral("CHAN1;*RST"));
  emit panel->cboSource1->activated(0);
  EXPECT_TRUE(rig.syncedLog().isEmpty());
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(
      rig.ui.messageBoxes[0].prompt.contains(QStringLiteral("is not a measurement source")));
}

TEST_F(QuickMeasureTest, NewAcquisitionTakesASingleAcquisitionFirst) {
  chk("Freq")->setChecked(true);
  panel->measureNew();
  const QStringList log = rig.syncedLog();
  ASSERT_GE(log.size(), 4);
  EXPECT_EQ(log.mid(0, 4),
            (QStringList{":SINGle", ":MEASure:SOURce?", ":FUNCtion:OPERation?", ":STOP"}));
  EXPECT_EQ(rig.ui.sleeps, std::vector<uint32_t>{500});
  EXPECT_EQ(txt("Freq")->text(), QStringLiteral("+1.00000kHz"));
}

TEST_F(QuickMeasureTest, FailuresStopTheRunAndAreReported) {
  chk("Freq")->setChecked(true);
  chk("Amplitude")->setChecked(true);
  panel->chkEnableRunMeas->setChecked(true);

  // A silent instrument in the middle of the run: the results so far stay, no ":RUN".
  rig.module->utilities.session()->setTimeout(300);
  rig.instrument->injectFault(
      {.kind = sim::Fault::Kind::Silence, .command = "MEASure:VAMPlitude?"});
  panel->measure();
  EXPECT_EQ(txt("Freq")->text(), QStringLiteral("+1.00000kHz"));
  EXPECT_FALSE(rig.syncedLog().contains(QStringLiteral(":RUN")));
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(
      rig.ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Error retreiving scope data.")));

  // A display state that is no number, or a source reply that names no source.
  for (auto [key, value] :
       {std::pair{"chan2disp", "ON?"}, std::pair{"meassrc", "CHAN1;*RST,CHAN2"}}) {
    SCOPED_TRACE(key);
    rig.instrument->set("chan2disp", "1");
    rig.instrument->set("meassrc", "CHAN1,CHAN2");
    rig.instrument->set(key, value);
    rig.instrument->clearLog();
    rig.ui.messageBoxes.clear();
    panel->measure();
    EXPECT_TRUE(rig.syncedLog().filter(QStringLiteral("MEASure:FREQ")).isEmpty());
    EXPECT_EQ(rig.ui.messageBoxes.size(), 1u);
  }

  // No session (Find Instrument was cancelled): "No connection.", nothing sent.
  rig.module->utilities.releaseSession();
  rig.instrument->clearLog();
  rig.ui.messageBoxes.clear();
  EXPECT_FALSE(panel->enableApplicableMeasurements());
  EXPECT_TRUE(rig.ui.messageBoxes.empty());  // the dialog's own call shows nothing
  panel->measure();
  panel->measureNew();
  emit panel->cboSource1->activated(0);
  EXPECT_EQ(rig.prompts(), QStringList(3, QStringLiteral("No connection.")));
  EXPECT_TRUE(rig.syncedLog().isEmpty());
}

class SaveDataTest : public QuickMeasureTest {
 protected:
  QString dir = ::norvik::test::makeTempDir(QStringLiteral("csv"));
  void tickWith(const QString &s, const QString &result) {
    chk(s)->setChecked(true);
    txt(s)->setText(result);
  }
};

TEST_F(SaveDataTest, WritesOneLinePerTickedBoxInPanelOrder) {
  tickWith("Phase", QStringLiteral("+9.00E+01\u00B0"));
  tickWith("Freq", QStringLiteral("+1.00000kHz"));
  tickWith("Amplitude", QStringLiteral("+2.5E-01V"));
  tickWith("Delay", QString());
  txt("Top")->setText("not ticked");
  const QString path = dir + "/results.csv";
  rig.ui.chooseFile(path);
  panel->saveMeaData();

  ASSERT_EQ(rig.ui.fileDialogs.size(), 1u);
  const ui::FileDialogRequest &r = rig.ui.fileDialogs[0];
  EXPECT_EQ(r.kind, ui::FileDialogKind::Save);
  EXPECT_EQ(r.defaultExt, QStringLiteral(".csv"));
  EXPECT_EQ(r.fileName, QDir::currentPath() + QStringLiteral("/Norvik"));
  const auto filters = ui::parseFilter(r.filter);
  ASSERT_EQ(filters.size(), 2);
  EXPECT_EQ(filters[0].description, QStringLiteral("Scope measurement (*.csv)"));
  EXPECT_NE(r.flags & ui::OFN_OVERWRITEPROMPT, 0u);

  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(
      f.readAll(),
      QByteArray(
          "Amplitude,+2.5E-01V,\r\nDelay,,\r\nFreq,+1.00000kHz,\r\nPhase,+9.00E+01\xB0,\r\n"));
  f.close();

  // The file as Python's csv module reads it (Windows-1252, the degree sign as one byte).
  const QString script = QStringLiteral(
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
      "    print(json.dumps(list(csv.reader(f))))\n");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  ASSERT_TRUE(py.waitForFinished(30000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QJsonArray rows = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].toArray(), (QJsonArray{"Amplitude", "+2.5E-01V", ""}));
  EXPECT_EQ(rows[1].toArray(), (QJsonArray{"Delay", "", ""}));
  EXPECT_EQ(rows[3].toArray(), (QJsonArray{"Phase", QStringLiteral("+9.00E+01\u00B0"), ""}));
}

TEST_F(SaveDataTest, EmptyCancelledAndFailedSaves) {
  // Nothing ticked: an empty file (replacing what was there).
  const QString path = dir + "/empty.csv";
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old contents");
  old.close();
  rig.ui.chooseFile(path);
  panel->saveMeaData();
  EXPECT_EQ(QFileInfo(path).size(), 0);

  // Cancelled: nothing written, nothing said.
  tickWith("Top", QStringLiteral("+1V"));
  rig.ui.cancelFileDialog();
  panel->saveMeaData();
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"empty.csv"});
  EXPECT_TRUE(rig.ui.messageBoxes.empty());

  // A file that cannot be written is reported, and the old file is kept.
  const QString missing = dir + "/no such folder/results.csv";
  rig.ui.chooseFile(missing);
  panel->saveMeaData();
  ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("The measurement data could not be saved to ")));
  EXPECT_EQ(rig.ui.messageBoxes[0].style & ui::kIconMask, ui::vbCritical);
  EXPECT_FALSE(QFile::exists(missing));
}

// Measurement results saved onto a full or read-only disk: reported, and the old file stays.
TEST_F(SaveDataTest, SavesOntoAFullOrReadOnlyDiskKeepTheOldFile) {
  tickWith("Freq", QStringLiteral("+1.00000kHz"));
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    ::norvik::test::SmallFileSystem fs;
    if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
    const QString path = fs.path() + "/results.csv";
    ::norvik::test::writeFile(path, "old contents");
    if (readOnly)
      fs.setReadOnly(true);
    else
      fs.fill();
    rig.ui.messageBoxes.clear();
    rig.ui.chooseFile(path);
    panel->saveMeaData();
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_TRUE(rig.ui.messageBoxes[0].prompt.startsWith(
        QStringLiteral("The measurement data could not be saved to ")));
    EXPECT_EQ(::norvik::test::readFile(path), "old contents");
  }
}

}  // namespace
