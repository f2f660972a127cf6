// The capture dialog against simulated two-channel, four-channel and mixed-signal instruments:
// which source boxes are shown, enabled and ticked, the OK rule, the box rules, what OK and
// Cancel leave in the settings, the paths of showDialog, Find Instrument cancelled, the
// number-of-points list, and the window's lifetime.
#include "addins/scope/dialog/tests/dialog_rig.h"

#include "addins/scope/panels/quick_measure.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"
#include "testing/sim/test_gpib_bus.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "addins/scope/panels/find_instrument.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"

using namespace norvik;
using namespace norvik::scope;
using namespace norvik::scope::test;

namespace {

// Looks at Qt's mark for a widget that was disabled itself, not at isEnabled(), which also turns
// false when an ancestor such as a tab page or group box is disabled. The result therefore shows
// what the dialog decided for this very widget. A null pointer counts as not enabled.
bool ownEnabled(QWidget *w) { return w && !w->testAttribute(Qt::WA_ForceDisabled); }

// Bit n set for each box n of an array that passes the test.
template <class Test>
int mask(QWidget &d, const char *name, int count, Test test) {
  // Box 0 lands in the lowest bit, so 0b0101 means boxes 0 and 2, which are channels 1 and 3. A
  // box the form does not have reaches the test as a null pointer, so each test passed in here has
  // to check for that first.
  int m = 0;
  for (int n = 0; n < count; ++n)
    if (test(box(d, name, n))) m |= 1 << n;
  return m;
}
int enabledMask(QWidget &d, const char *name, int count) {
  return mask(d, name, count, ownEnabled);
}
// Reads the tick whether or not the box is enabled, so a box that is disabled but still ticked
// shows up here and not in enabledMask.
int tickedMask(QWidget &d, const char *name, int count) {
  return mask(d, name, count, [](QCheckBox *b) { return b && b->isChecked(); });
}
// isHidden() is true only for a box that was hidden itself. isVisible() would also be false for
// boxes on a tab page that is not the current one, and the masks would then depend on the selected
// tab.
int visibleMask(QWidget &d, const char *name, int count) {
  return mask(d, name, count, [](QCheckBox *b) { return b && !b->isHidden(); });
}

// QPushButton::click() does nothing on a disabled button, so the enabled state is asserted first;
// otherwise a test could go on as if the button had worked. A failed ASSERT only leaves this
// helper, and the calling test continues.
void click(QWidget &d, const char *name) {
  auto *b = child<QPushButton>(d, name);
  ASSERT_TRUE(b) << name;
  ASSERT_TRUE(b->isEnabled()) << name;
  b->click();
}

// One row holds the instrument's state, the stored choice and the expected form. The int members
// are masks as built by mask(), with bit n for box n, and enabledPods is compared with both the
// pod boxes and the bit-wise boxes.
struct SourceCase {
  const char *name;
  const char *idn;  // nullptr: the family's four-channel model
  // Written to the instrument in every case, unlike idn. In this table the pod boxes are expected
  // exactly in the rows whose option text contains MSO.
  const char *opt;
  // Simulator keys and values, applied after idn and opt and before the dialog opens, because the
  // form is filled from the instrument while it is being shown.
  std::vector<std::pair<const char *, const char *>> values;
  // Texts stored as settings before the dialog opens. They say what the user chose last time,
  // which need not be possible on the instrument now connected.
  const char *active, *d0d7, *d8d15;
  int visibleChans, enabledChans, tickedChans;
  // Decides the visibility of both pod boxes, both bit-wise boxes and the logic label together.
  bool pods;
  int enabledPods, tickedPods, tickedData;
  // Compared entry by entry, so the order counts: digital lines follow the channels here, and MATH
  // comes last.
  QStringList source1, source2;
  // Commands that must not appear in the instrument's log, which shows that the dialog does not
  // ask about sources the model lacks.
  QStringList notSent;
};

// A box ends up ticked only if it is both stored and displayed. In the first case CHAN1, CHAN2 and
// POD1 are stored while channels 1 and 3 are displayed: boxes 0b0101 are enabled, and of these
// only CHAN1 was stored, so the ticks are 0b0001. The stored D0D7 of 1 ticks nothing because the
// pods are not offered.
TEST(CaptureDialogSources, BoxesFollowTheModelAndWhatTheInstrumentDisplays) {
  // The lines of pod 2, expected in the first source list only; the second list holds no digital
  // lines even when a pod is displayed.
  const QStringList dig8to15 = {"DIG8",  "DIG9",  "DIG10", "DIG11",
                                "DIG12", "DIG13", "DIG14", "DIG15"};
  // In the third case both pods and both bit-wise settings are stored but only pod 2 is displayed,
  // so every pod mask is 0b10. In the last case even the reply ON for pod 2 is expected to count
  // as not displayed, just like a missing or empty one.
  const SourceCase cases[] = {
      {"four channels, 1 and 3 displayed; pods not on this model",
       nullptr,
       "0,0,0",
       {{"chan1disp", "1"}, {"chan2disp", "0"}, {"chan3disp", "1"}, {"chan4disp", "0"}},
       "CHAN1,CHAN2,POD1",
       "1",
       "0",
       0b1111,
       0b0101,
       0b0001,
       false,
       0,
       0,
       0,
       {"CHAN1", "CHAN3"},
       {"CHAN1", "CHAN3"},
       {":POD1:DISP?"}},
      {"two channels: 3 and 4 hidden and never asked",
       "QUELVAR,FW5012,SIM0F002,5.20.0001",
       "0,0,0",
       {{"chan1disp", "1"}, {"chan2disp", "1"}, {"chan3disp", "1"}},
       "CHAN1,CHAN2,CHAN3",
       "0",
       "0",
       0b0011,
       0b0011,
       0b0011,
       false,
       0,
       0,
       0,
       {"CHAN1", "CHAN2"},
       {"CHAN1", "CHAN2"},
       {":STAT? CHAN3", ":STAT? CHAN4"}},
      {"mixed-signal with only pod 2 displayed",
       nullptr,
       "0,0,MSO",
       {{"chan1disp", "1"}, {"chan2disp", "0"}, {"pod1disp", "0"}, {"pod2disp", "1"}},
       "CHAN1,POD1,POD2",
       "1",
       "1",
       0b1111,
       0b0001,
       0b0001,
       true,
       0b10,
       0b10,
       0b10,
       QStringList{"CHAN1"} + dig8to15,
       {"CHAN1"},
       {}},
      {"math displayed follows the channels",
       nullptr,
       "0,0,0",
       {{"chan1disp", "1"}, {"chan2disp", "1"}, {"funcdisp", "1"}},
       "CHAN2",
       "0",
       "0",
       0b1111,
       0b0011,
       0b0010,
       false,
       0,
       0,
       0,
       {"CHAN1", "CHAN2", "MATH"},
       {"CHAN1", "CHAN2", "MATH"},
       {}},
      {"unreadable or missing display replies count as not displayed",
       nullptr,
       "0,0,MSO",
       {{"chan1disp", "1"},
        {"chan2disp", "none"},
        {"chan3disp", "maybe"},
        {"chan4disp", ""},
        {"pod1disp", "maybe"},
        {"pod2disp", "ON"}},
       "CHAN1,CHAN2,CHAN3,CHAN4,POD1,POD2",
       "1",
       "1",
       0b1111,
       0b0001,
       0b0001,
       true,
       0,
       0,
       0,
       {"CHAN1"},
       {"CHAN1"},
       {}},
  };
  for (const SourceCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each row keeps the instrument values and settings of one case out of the next.
    DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
    if (c.idn) rig.instrument->set("idn", c.idn);
    rig.instrument->set("opt", c.opt);
    for (const auto &[k, v] : c.values) rig.instrument->set(k, v);
    rig.set(QStringLiteral("ActiveChannels"), QString::fromLatin1(c.active));
    rig.set(QStringLiteral("D0D7"), QString::fromLatin1(c.d0d7));
    rig.set(QStringLiteral("D8D15"), QString::fromLatin1(c.d8d15));
    // The expectations on the form live in the callback. If the dialog never opened they would not
    // run and the case would pass without checking anything, so the flag is tested afterwards.
    bool shown = false;
    rig.show([&](QDialog &d) {
      shown = true;
      EXPECT_EQ(child<QTabWidget>(d, "SSTab1")->currentIndex(), 0);
      EXPECT_EQ(visibleMask(d, "chkChan", 4), c.visibleChans);
      EXPECT_EQ(enabledMask(d, "chkChan", 4), c.enabledChans);
      EXPECT_EQ(tickedMask(d, "chkChan", 4), c.tickedChans);
      EXPECT_EQ(visibleMask(d, "chkPod", 2), c.pods ? 0b11 : 0);
      EXPECT_EQ(visibleMask(d, "chkData", 2), c.pods ? 0b11 : 0);
      // The label above the logic boxes has to come and go with them, or a model without pods
      // would show a heading with nothing below it.
      EXPECT_EQ(!child<QLabel>(d, "lblLogic")->isHidden(), c.pods);
      EXPECT_EQ(enabledMask(d, "chkPod", 2), c.enabledPods);
      EXPECT_EQ(enabledMask(d, "chkData", 2), c.enabledPods);
      EXPECT_EQ(tickedMask(d, "chkPod", 2), c.tickedPods);
      EXPECT_EQ(tickedMask(d, "chkData", 2), c.tickedData);
      EXPECT_EQ(items(child<QComboBox>(d, "cboSource1")), c.source1);
      EXPECT_EQ(items(child<QComboBox>(d, "cboSource2")), c.source2);
    });
    EXPECT_TRUE(shown);
    const QStringList log = rig.log();
    // Checked after the dialog is gone, so the log covers the whole time it was open and not just
    // the first fill.
    for (const QString &cmd : c.notSent) EXPECT_FALSE(log.contains(cmd)) << qPrintable(cmd);
    // The stored choice is not touched until the next OK on a capture tab.
    EXPECT_EQ(rig.setting(QStringLiteral("ActiveChannels")), QString::fromLatin1(c.active));
  }
}

// Unticking the waveform box both disables and unticks the sources. Ticking it again brings back
// only the enabled state, which follows the instrument's display, so a source has to be chosen
// anew.
TEST(CaptureDialogSources, WaveformBoxGatesEverySourceBox) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.instrument->set("pod1disp", "1");
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN2,POD1"));
  rig.set(QStringLiteral("D0D7"), QStringLiteral("1"));
  rig.show([&](QDialog &d) {
    QCheckBox *wave = box(d, "chkWaveform");
    // Only pod 1 is switched on by this test, so channels 1 and 2 are displayed by the simulated
    // family's own defaults.
    EXPECT_EQ(tickedMask(d, "chkChan", 4), 0b0011);
    EXPECT_EQ(tickedMask(d, "chkPod", 2), 0b01);
    EXPECT_EQ(tickedMask(d, "chkData", 2), 0b01);
    wave->setChecked(false);
    // The three masks are joined with OR, so a single box left enabled in any of the arrays makes
    // the result non-zero.
    EXPECT_EQ(
        enabledMask(d, "chkChan", 4) | enabledMask(d, "chkPod", 2) | enabledMask(d, "chkData", 2),
        0);
    EXPECT_EQ(
        tickedMask(d, "chkChan", 4) | tickedMask(d, "chkPod", 2) | tickedMask(d, "chkData", 2), 0);
    // The group box is checked by its own state: its child boxes are disabled one by one as well,
    // as the masks above show.
    EXPECT_FALSE(ownEnabled(child<QGroupBox>(d, "fraWFselection")));
    EXPECT_FALSE(ownEnabled(child<QComboBox>(d, "cmbNumPts")));
    // The measure sources are still read from the instrument.
    EXPECT_EQ(items(child<QComboBox>(d, "cboSource1")).mid(0, 2), (QStringList{"CHAN1", "CHAN2"}));
    wave->setChecked(true);
    // The same channels and pod as before the box was unticked, since the instrument still
    // displays them.
    EXPECT_EQ(enabledMask(d, "chkChan", 4), 0b0011);
    EXPECT_EQ(enabledMask(d, "chkPod", 2), 0b01);
    // Ticking again restores nothing: pods and bit-wise boxes stay unticked.
    EXPECT_EQ(
        tickedMask(d, "chkPod", 2) | tickedMask(d, "chkData", 2) | tickedMask(d, "chkChan", 4), 0);
    click(d, "cmdCancel");
  });
}

// The chans member uses bits 0 and 1 for channels 1 and 2. In data only bit 0 is looked at, for
// the first bit-wise box.
struct OkCase {
  const char *name;
  bool screen, wave;
  int chans, data;
  bool ok;
};

// On the capture tab OK needs the screen image, or the waveform box together with at least one
// source. A bit-wise box counts as a source on its own, without its pod box.
TEST(CaptureDialogOk, EnabledByScreenImageOrATickedSource) {
  const OkCase cases[] = {
      {"screen image alone", true, false, 0, 0, true},
      {"screen image whatever the sources", true, true, 0, 0, true},
      {"waveform without a source", false, true, 0, 0, false},
      {"waveform with a channel", false, true, 0b01, 0, true},
      {"waveform with only a bit-wise box", false, true, 0, 0b01, true},
      {"neither", false, false, 0, 0, false},
  };
  // One dialog serves all cases, so each case sets every box the rule depends on and leaves
  // nothing over from the case before.
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  // Without pod 1 displayed the first bit-wise box would not be enabled, and the bit-wise case
  // would rest on a box the user could not tick.
  rig.instrument->set("pod1disp", "1");
  // An empty stored choice lets the dialog open without any channel ticked.
  rig.set(QStringLiteral("ActiveChannels"), QString());
  rig.show([&](QDialog &d) {
    auto *ok = child<QPushButton>(d, "cmdOK");
    auto *tabs = child<QTabWidget>(d, "SSTab1");
    for (const OkCase &c : cases) {
      SCOPED_TRACE(c.name);
      box(d, "chkBitMap")->setChecked(c.screen);
      // The waveform box has to be set before the sources. Changing it to unticked clears them, so
      // the opposite order would lose the ticks the case is about.
      box(d, "chkWaveform")->setChecked(c.wave);
      for (int n = 0; n < 2; ++n) box(d, "chkChan", n)->setChecked(c.chans & (1 << n));
      box(d, "chkData", 0)->setChecked(c.data & 1);
      EXPECT_EQ(ok->isEnabled(), c.ok);
      // Save/Recall always allows OK, Measurement and Set I/O never; back on tab 0 the rule applies.
      tabs->setCurrentIndex(1);
      EXPECT_TRUE(ok->isEnabled());
      tabs->setCurrentIndex(2);
      EXPECT_FALSE(ok->isEnabled());
      tabs->setCurrentIndex(3);
      EXPECT_FALSE(ok->isEnabled());
      tabs->setCurrentIndex(0);
      // Coming back to tab 0 must compute the state again from the boxes; neither the enabled
      // state of tab 1 nor the disabled state of tabs 2 and 3 may stick.
      EXPECT_EQ(ok->isEnabled(), c.ok);
    }
    click(d, "cmdCancel");
  });
}

// The two options behave differently when the screen image is switched off: gray scale loses its
// tick, while invert keeps it and is merely disabled.
TEST(CaptureDialogOk, ScreenImageBoxGatesItsOptions) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.show([&](QDialog &d) {
    QCheckBox *gray = box(d, "chkGrayScale"), *invert = box(d, "chkInvert");
    box(d, "chkBitMap")->setChecked(true);
    gray->setChecked(true);
    invert->setChecked(true);
    box(d, "chkBitMap")->setChecked(false);
    EXPECT_FALSE(gray->isChecked());
    EXPECT_TRUE(invert->isChecked());
    EXPECT_FALSE(ownEnabled(gray));
    EXPECT_FALSE(ownEnabled(invert));
    box(d, "chkBitMap")->setChecked(true);
    // Only the enabled state is checked here. Gray scale lost its tick above, so enabled does not
    // mean that the earlier choice is back.
    EXPECT_TRUE(ownEnabled(gray) && ownEnabled(invert));
    click(d, "cmdCancel");
  });
}

// Follows the choices from the boxes into the settings, then opens the same dialog again to see
// how an empty source choice is stored.
TEST(CaptureDialogOk, CaptureTabSavesTheChoicesAndCloses) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  // Every channel and pod is displayed, so each box used below is enabled and could be ticked by a
  // user.
  for (const char *k : {"chan1disp", "chan2disp", "chan3disp", "chan4disp", "pod1disp", "pod2disp"})
    rig.instrument->set(k, "1");
  // The stored position is in units of a fifteenth of a pixel here: 1500 / 15 = 100 and 3000 / 15
  // = 200, the window position expected below. OK has to convert back, since the settings must
  // hold 1500 and 3000 again afterwards.
  rig.set(QStringLiteral("Left"), QStringLiteral("1500"));
  rig.set(QStringLiteral("top"), QStringLiteral("3000"));
  rig.show([&](QDialog &d) {
    EXPECT_EQ(d.pos(), QPoint(100, 200));
    // Boxes count from 0 and names from 1, so n of 1 and 3 gives CHAN2 and CHAN4 in the stored
    // list.
    for (int n = 0; n < 4; ++n) box(d, "chkChan", n)->setChecked(n == 1 || n == 3);
    // The pod box and the bit-wise box are deliberately taken from different pods: POD2 goes into
    // ActiveChannels while D0D7 becomes 1, which shows that the two kinds of box are stored
    // independently.
    box(d, "chkPod", 1)->setChecked(true);
    box(d, "chkData", 0)->setChecked(true);
    box(d, "chkBitMap")->setChecked(true);
    box(d, "chkGrayScale")->setChecked(false);
    child<QRadioButton>(d, "optNewAcq")->setChecked(true);
    child<QComboBox>(d, "cmbNumPts")->setCurrentText(QStringLiteral("1M"));
    box(d, "chkWaveEnableRun")->setChecked(false);
    // OK on the Set I/O tab saves as well.
    child<QTabWidget>(d, "SSTab1")->setCurrentIndex(1);
    child<QTabWidget>(d, "SSTab1")->setCurrentIndex(0);
    click(d, "cmdOK");
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_FALSE(rig.dialog().Cancel());
  // Most choices are stored as 1 or 0, but MakeNewAcquisition is stored as the word True.
  // InvertColor is 1 although the test never touches its box, so it comes from the form's default.
  const std::pair<const char *, const char *> expected[] = {{"ActiveChannels", "CHAN2,CHAN4,POD2"},
                                                            {"D0D7", "1"},
                                                            {"D8D15", "0"},
                                                            {"Screen", "1"},
                                                            {"GrayScale", "0"},
                                                            {"InvertColor", "1"},
                                                            {"Waveform", "1"},
                                                            {"WaveformEnableRun", "0"},
                                                            {"MakeNewAcquisition", "True"},
                                                            {"Number Points", "1M"},
                                                            {"Left", "1500"},
                                                            {"top", "3000"}};
  for (const auto &[name, value] : expected)
    EXPECT_EQ(rig.setting(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
  // The run-after choice also reaches the module, where it is available to the capture without
  // reading the settings again.
  EXPECT_FALSE(rig.module->runAfterCapture);

  // Nothing ticked but the screen image: the active sources are stored empty.
  rig.show([&](QDialog &d) {
    for (int n = 0; n < 4; ++n) box(d, "chkChan", n)->setChecked(false);
    box(d, "chkPod", 1)->setChecked(false);
    child<QTabWidget>(d, "SSTab1")->setCurrentIndex(3);
    EXPECT_FALSE(child<QPushButton>(d, "cmdOK")->isEnabled());
    child<QTabWidget>(d, "SSTab1")->setCurrentIndex(0);
    click(d, "cmdOK");
  });
  // A setting that does not exist reads as <missing>, as the next test shows. An empty string here
  // therefore means that the entry was written and is empty.
  EXPECT_EQ(rig.setting(QStringLiteral("ActiveChannels")), QString());
}

// On the Scope Settings tab OK starts a file transfer instead of saving and closing. The dialog
// must stay open, and its other choices must not reach the settings.
TEST(CaptureDialogOk, ScopeSettingsTabKeepsTheDialogOpenAndTheSettings) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
  // Arranged before the dialog opens, because the click on OK asks for a file and the request has
  // to find its answer ready.
  rig.ui.cancelFileDialog();
  rig.show([&](QDialog &d) {
    // Changes the form so that it differs from the stored CHAN1. Had OK saved the form, the
    // setting would read CHAN1,CHAN2 below.
    box(d, "chkChan", 1)->setChecked(true);
    child<QTabWidget>(d, "SSTab1")->setCurrentIndex(1);
    click(d, "cmdOK");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(rig.setting(QStringLiteral("ActiveChannels")), QStringLiteral("CHAN1"));
    // This setting did not exist before, so its absence is a second sign that OK stored nothing.
    EXPECT_EQ(rig.setting(QStringLiteral("Number Points")), QStringLiteral("<missing>"));
    click(d, "cmdCancel");
  });
  EXPECT_TRUE(rig.dialog().Cancel());
}

TEST(CaptureDialogOk, CloseBoxActsAsCancelAndKeepsTheDialog) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  // QPointer turns null when the dialog is deleted, so it can tell a window that was only hidden
  // from one that was destroyed. A plain pointer could not be tested after the close.
  QPointer<QDialog> first;
  rig.show([&](QDialog &d) {
    first = &d;
    d.close();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_TRUE(rig.dialog().Cancel());
  ASSERT_TRUE(first);
  rig.show([&](QDialog &d) {
    // The second call has to reuse the same window object, not build a new one.
    EXPECT_EQ(&d, first.data());
    // The close box left Cancel() true. It has to be reset by the time the dialog is open again,
    // otherwise the OK below could still look like a cancel.
    EXPECT_FALSE(rig.dialog().Cancel());
    click(d, "cmdOK");
  });
  EXPECT_FALSE(rig.dialog().Cancel());
  EXPECT_EQ(rig.ui.modals.size(), 2u);
}

// The panels on tabs 1 and 2 follow the connected instrument and the stored run-after box.
TEST(CaptureDialogPanels, MaskOptionsStdDevAndRunAfterMeasure) {
  // The measureRun text is the stored setting and runAfter the tick it must lead to. The sim name
  // selects the simulated instrument that goes with the family.
  struct Case {
    const char *name;
    const Family &(*family)();
    const char *sim;
    const char *measureRun;
    bool masks, stdDev, runAfter;
  };
  const Case cases[] = {
      {"firmware 5.2 with the waveform feature", fenwyFamily, "fenwy", "1", true, true, true},
      {"older firmware without it", kestaFamily, "kesta", "0", false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig(c.family(), QString::fromLatin1(c.sim));
    rig.set(QStringLiteral("MeasureEnableRun"), QString::fromLatin1(c.measureRun));
    rig.show([&](QDialog &d) {
      EXPECT_EQ(ownEnabled(child<QRadioButton>(d, "optSaveMask")), c.masks);
      EXPECT_EQ(ownEnabled(child<QRadioButton>(d, "optLoadMask")), c.masks);
      EXPECT_EQ(ownEnabled(box(d, "chkMeaStdDev")), c.stdDev);
      EXPECT_EQ(box(d, "chkEnableRunMeas")->isChecked(), c.runAfter);
      // The panel's own answer is compared with the box, since it is the panel that is asked
      // whether to run after measuring.
      EXPECT_EQ(d.findChild<QuickMeasurePanel *>()->runAfterMeasure(), c.runAfter);
      // The box is flipped before OK so that the saved value cannot be the old one left in place:
      // a stored 1 must become 0, and a stored 0 must become 1.
      box(d, "chkEnableRunMeas")->setChecked(!c.runAfter);
      click(d, "cmdOK");
    });
    EXPECT_EQ(rig.setting(QStringLiteral("MeasureEnableRun")),
              QString::fromLatin1(c.runAfter ? "0" : "1"));
  }
}

// The entries count includes the closing All. A null selected stands for a list without a current
// entry, which OK then stores as an empty string.
struct PointsCase {
  const char *name;
  const Family &(*family)();
  const char *sim;
  const char *wavfeat;
  const char *stored;  // nullptr: none stored
  int entries;
  const char *selected;  // nullptr: nothing selected
};

// The stored text must match a list entry exactly. The short list has no 2000, and a leading blank
// is not trimmed, so both cases end with nothing selected. Only when no value is stored at all
// does the list fall back to 100.
TEST(CaptureDialogPoints, ListByFeatureFlagAndBuild) {
  const PointsCase cases[] = {
      {"waveform feature: long list, nothing stored selects 100", fenwyFamily, "fenwy", "1",
       nullptr, 14, "100"},
      {"stored choice selected", fenwyFamily, "fenwy", "1", "50k", 14, "50k"},
      {"Lumar's longer list", lumarFamily, "lumar", "1", "5M", 17, "5M"},
      {"short list has no 2000", kestaFamily, "kesta", "0", "2000", 5, nullptr},
      {"stored with a leading blank matches nothing", fenwyFamily, "fenwy", "1", " 1000", 14,
       nullptr},
  };
  for (const PointsCase &c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig(c.family(), QString::fromLatin1(c.sim));
    // The flag is set before the dialog opens, since the choice between the long and the short
    // list is made while the form is filled.
    rig.instrument->set("wavfeat", c.wavfeat);
    if (c.stored) rig.set(QStringLiteral("Number Points"), QString::fromLatin1(c.stored));
    rig.show([&](QDialog &d) {
      auto *list = child<QComboBox>(d, "cmbNumPts");
      EXPECT_EQ(list->count(), c.entries);
      EXPECT_EQ(list->itemText(list->count() - 1), QStringLiteral("All"));
      if (c.selected)
        EXPECT_EQ(list->currentText(), QString::fromLatin1(c.selected));
      else
        EXPECT_EQ(list->currentIndex(), -1);
      // Ticking the screen image enables OK whatever sources the instrument displays, so the case
      // depends on the points list alone.
      box(d, "chkBitMap")->setChecked(true);
      click(d, "cmdOK");
    });
    // With nothing selected, the stored 2000 or blank-prefixed 1000 is replaced by an empty
    // string; a value that is not in the list does not survive OK.
    EXPECT_EQ(rig.setting(QStringLiteral("Number Points")),
              QString::fromLatin1(c.selected ? c.selected : ""));
  }
}

// Both cases fall back to the default address and fail to connect, and the form looks the same in
// both. The difference is whether a message appears: an empty stored address is reported, a
// missing one is not.
TEST(CaptureDialogShow, ConnectionFailureOpensSetIoWithOkDisabled) {
  struct Case {
    const char *name;
    bool storeEmpty;  // a stored empty address; otherwise none stored at all
    bool message;     // the failure is reported
  };
  for (const Case c : {Case{"no stored address: the default one, silently", false, false},
                       Case{"stored empty address: the default one, reported", true, true}}) {
    SCOPED_TRACE(c.name);
    DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
    // The address is stored under the family's menu name. An entry with an empty value and no
    // entry at all are two different states, so the second has to be made by deleting.
    if (c.storeEmpty)
      rig.set(fenwyFamily().menuName, QString());
    else
      settings::deleteSetting(rig.module->settingsKey, QStringLiteral("Settings"),
                              fenwyFamily().menuName);
    bool shown = false;
    rig.show([&](QDialog &d) {
      shown = true;
      auto *tabs = child<QTabWidget>(d, "SSTab1");
      EXPECT_EQ(tabs->currentIndex(), 3);
      // Only Set I/O stays reachable without a connection, as the other three tabs need an
      // instrument.
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(tabs->isTabEnabled(i)) << i;
      EXPECT_FALSE(child<QPushButton>(d, "cmdOK")->isEnabled());
      EXPECT_EQ(child<QLabel>(d, "lblConnected")->text(),
                QStringLiteral("The instrument is not connected."));
      EXPECT_EQ(child<QLabel>(d, "lblAddress")->text(), QStringLiteral("GPIB::7"));
      EXPECT_EQ(child<QLabel>(d, "lblSupportedInstruments")->text(),
                QStringLiteral("This Add-In supports the Quelvar Fenwy Series."));
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Fenwy Series Add-In"));
      EXPECT_EQ(child<QPushButton>(d, "cmdFindInstrument")->text(),
                QStringLiteral("Find Instrument"));
      // Without a stored address the two main boxes stay disabled (ticked by their defaults).
      EXPECT_FALSE(ownEnabled(box(d, "chkBitMap")));
      EXPECT_FALSE(ownEnabled(box(d, "chkWaveform")));
      EXPECT_TRUE(box(d, "chkWaveform")->isChecked());
      click(d, "cmdCancel");
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(rig.dialog().Cancel());
    // All message boxes are searched by the start of their prompt, so the check does not depend on
    // how many were shown or on the text that follows.
    bool reported = false;
    for (const auto &m : rig.ui.messageBoxes)
      reported |= m.prompt.startsWith(QStringLiteral("No connection."));
    EXPECT_EQ(reported, c.message);
  }
}

// Uses one rig for both attempts, so the dialog that was set up for the failure has to be put
// right by the next successful connection: tabs enabled again, label cleared, capture tab in
// front.
TEST(CaptureDialogShow, ConnectionAfterAFailedOneOpensTheCaptureTab) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  // An address at which the connection attempt fails. The rig's own server keeps running and is
  // used for the second attempt.
  rig.set(fenwyFamily().menuName, QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET"));
  rig.show([&](QDialog &d) {
    EXPECT_EQ(child<QTabWidget>(d, "SSTab1")->currentIndex(), 3);
    click(d, "cmdCancel");
  });
  rig.set(fenwyFamily().menuName, rig.address);
  rig.show([&](QDialog &d) {
    auto *tabs = child<QTabWidget>(d, "SSTab1");
    EXPECT_EQ(tabs->currentIndex(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tabs->isTabEnabled(i)) << i;
    EXPECT_EQ(child<QLabel>(d, "lblConnected")->text(), QString());
    // This test stores no source choice, and the dialog comes up with channel 1 as the only ticked
    // one.
    EXPECT_EQ(tickedMask(d, "chkChan", 4), 0b0001);
    click(d, "cmdOK");
  });
  EXPECT_FALSE(rig.dialog().Cancel());
}

// Without the flag the call opens no window and does not even identify the instrument. Cancel()
// must be false afterwards, so that a caller asking it carries on.
TEST(CaptureDialogShow, NotShownWithoutTheFlag) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.dialog().showDialog(false, QString());
  EXPECT_TRUE(rig.ui.modals.empty());
  EXPECT_FALSE(rig.dialog().Cancel());
  EXPECT_FALSE(rig.log().contains(QStringLiteral("*IDN?")));
}

// The capture with showDialog True: what the dialog's answer leaves for the capture.
TEST(CaptureDialogCapture, DialogAnswerDecidesTheCapture) {
  // The act member answers the dialog. The cancel and dataType members are what the add-in must
  // report once the whole call has returned.
  struct Case {
    const char *name;
    std::function<void(QDialog &)> act;
    bool cancel;
    int dataType;
  };
  const Case cases[] = {
      {"OK with channels 1 and 2",
       [](QDialog &d) {
         box(d, "chkChan", 1)->setChecked(true);
         click(d, "cmdOK");
       },
       false, 0x40},
      {"Cancel", [](QDialog &d) { click(d, "cmdCancel"); }, true, 0},
      {"close box", [](QDialog &d) { d.close(); }, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
    // Only channel 1 is stored; the OK case ticks channel 2 on top, so the result shows that the
    // capture uses the form's choice and not just the older setting.
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
    rig.set(QStringLiteral("Number Points"), QStringLiteral("1000"));
    rig.instrument->set("maxpoints", "4000");
    rig.ui.onModal([&](QDialog &d) {
      c.act(d);
      // Clears what the dialog itself asked, so the log examined below begins with the capture.
      // This comes after the answer, because the click can still talk to the instrument.
      rig.instrument->clearLog();
    });
    rig.addin->showDialog = true;
    rig.addin->GetDataFromInstrument();
    EXPECT_EQ(rig.addin->Cancel, c.cancel);
    EXPECT_EQ(rig.addin->DataType, c.dataType);
    // The session outlives a cancelled dialog too, and the next query needs it.
    ASSERT_TRUE(rig.module->scope().session());
    // The run command has no reply to wait for. Sending a query on the same session and waiting
    // for its answer makes sure the command is in the log before the log is read.
    rig.module->scope().session()->query(
        u"*OPC?");  // the run command has arrived once this is answered
    QStringList log = rig.log();
    // Takes out the query used for waiting, so that the cancel cases can compare the rest of the
    // log exactly.
    log.removeAll(QStringLiteral("*OPC?"));
    if (c.cancel) {
      // Nothing but the run command ("Enable run after get waveform complete" ticked by default).
      EXPECT_EQ(log, QStringList{QStringLiteral(":RUN")});
    } else {
      const SafeArray &p = rig.addin->Preamble.array();
      // Two channels give 22 entries, 11 for each. Indexes 10 and 21 are the last of each group
      // and hold 1 and 2, matching the two channels. The count is asserted first so that both
      // indexes exist.
      ASSERT_EQ(p.count(), 22);
      EXPECT_EQ(p.get(10).toDouble(), 1);
      EXPECT_EQ(p.get(21).toDouble(), 2);
      EXPECT_TRUE(log.contains(QStringLiteral(":RUN")));
    }
  }
}

// Starting a search gives up the current session, and cancelling does not bring it back. The rest
// of the test uses the form in that state, where reads count as not displayed and transfers are
// refused.
TEST(CaptureDialogFind, CancelledFindLeavesNoSessionAndOkDisabled) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  rig.show([&](QDialog &d) {
    ASSERT_TRUE(rig.module->utilities.session());
    auto *tabs = child<QTabWidget>(d, "SSTab1");
    tabs->setCurrentIndex(3);
    // The click on Find Instrument opens two modal windows, so two answers are prepared before it.
    // An unexpected window would be listed in unanswered, which is checked below.
    rig.ui.onModal([](QDialog &) {});  // the control's search window
    rig.ui.onModal([](QDialog &find) { find.reject(); });
    click(d, "cmdFindInstrument");
    ASSERT_FALSE(rig.ui.modals.empty());
    EXPECT_EQ(rig.ui.modals.back().className, QStringLiteral("norvik::scope::frmFindInstrument"));
    EXPECT_TRUE(rig.ui.unanswered.isEmpty())
        << qPrintable(rig.ui.unanswered.join(QLatin1Char('|')));
    EXPECT_EQ(child<QLabel>(d, "lblConnected")->text(),
              QStringLiteral("The instrument is not connected."));
    EXPECT_FALSE(child<QPushButton>(d, "cmdOK")->isEnabled());
    // The label keeps the old address although the connection is gone, so it tells what is stored
    // and not what is connected.
    EXPECT_EQ(child<QLabel>(d, "lblAddress")->text(), rig.address);
    EXPECT_FALSE(rig.module->utilities.session());
    // Without a session the sources read as not displayed; nothing fails.
    tabs->setCurrentIndex(0);
    // Changing the waveform box makes the dialog work out the source boxes again, now with no
    // session to read from.
    box(d, "chkWaveform")->setChecked(false);
    box(d, "chkWaveform")->setChecked(true);
    EXPECT_EQ(enabledMask(d, "chkChan", 4), 0);
    // A Scope Settings transfer without a session shows "No connection." and writes nothing.
    const QString setup =
        ::norvik::test::makeTempDir(QStringLiteral("s")) + QStringLiteral("/setup.scp");
    // A file is offered in advance, so the missing connection, not a cancelled file choice, is
    // what keeps the file from being written.
    rig.ui.chooseFile(setup);
    tabs->setCurrentIndex(1);
    click(d, "cmdOK");
    EXPECT_TRUE(d.isVisible());
    ASSERT_FALSE(rig.ui.messageBoxes.empty());
    EXPECT_TRUE(rig.ui.messageBoxes.back().prompt.startsWith(QStringLiteral("No connection.")))
        << qPrintable(rig.ui.messageBoxes.back().prompt);
    EXPECT_FALSE(QFile::exists(setup));
    // The busy cursor must not remain after a transfer that ended early.
    EXPECT_TRUE(d.cursor().shape() == Qt::ArrowCursor);
    click(d, "cmdCancel");
  });
  EXPECT_TRUE(rig.dialog().Cancel());
}

// The two instruments differ on purpose: the first has four channels and no pods, the found one
// two channels and pods. Every visibility mask therefore changes if the form really follows the
// new connection.
TEST(CaptureDialogFind, FoundInstrumentReplacesTheConnection) {
  DialogRig rig(fenwyFamily(), QStringLiteral("fenwy"));
  // The instrument found on the bus: a two-channel mixed-signal model with pod 1 displayed.
  auto found = std::make_shared<sim::Instrument>(sim::scopeFamilyProfile(QStringLiteral("fenwy")));
  found->set("idn", "QUELVAR,FW5012,SIM0F002,5.20.0001");
  found->set("pod1disp", "1");
  const QString gpib = QStringLiteral("GPIB0::7::INSTR");
  // Routes the bus address to the second simulated instrument for as long as this object lives, so
  // it has to be declared outside the callback and before the dialog is shown.
  sim::ScopedTestGpibBus bus;
  bus->add(gpib, rig.server.listen(found));
  rig.instrument->set("opt", "0,0,0");
  // POD1 cannot be ticked on the first instrument. It must still be in the stored choice when the
  // second one, which has the pod, is connected.
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN2,POD1"));
  rig.show([&](QDialog &d) {
    EXPECT_EQ(visibleMask(d, "chkChan", 4), 0b1111);
    EXPECT_EQ(visibleMask(d, "chkPod", 2), 0);
    auto *tabs = child<QTabWidget>(d, "SSTab1");
    tabs->setCurrentIndex(3);
    rig.ui.onModal([](QDialog &) {});  // the control's search window
    // Does what a user would do in the find window: select the one address, have it identified,
    // pick the row that results and press OK. The casts below rely on this answer going to the
    // second window, which is the find form.
    rig.ui.onModal([&](QDialog &f) {
      auto *list = f.findChild<QListWidget *>(QStringLiteral("availableAddressList"));
      ASSERT_TRUE(list);
      for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(list->item(i)->text() == gpib);
      static_cast<frmFindInstrument &>(f).QvrDiscoveryCtl1->identifySelected();
      // Identifying fills this list, so it can only be searched after identifySelected().
      auto *tree = f.findChild<QTreeWidget *>(QStringLiteral("instrListView"));
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(discovery::kColAddress) == gpib)
          tree->setCurrentItem(tree->topLevelItem(i));
      static_cast<frmFindInstrument &>(f).cmdOK->click();
    });
    click(d, "cmdFindInstrument");
    EXPECT_EQ(child<QLabel>(d, "lblAddress")->text(), gpib);
    EXPECT_EQ(child<QLabel>(d, "lblConnected")->text(), QString());
    EXPECT_EQ(tabs->currentIndex(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tabs->isTabEnabled(i)) << i;
    // OK is enabled although Set I/O is still the current tab, which lets the click below go
    // through. Merely switching to that tab leaves OK disabled.
    EXPECT_TRUE(child<QPushButton>(d, "cmdOK")->isEnabled());
    // The boxes now follow the found instrument, with the stored choice restored.
    EXPECT_EQ(visibleMask(d, "chkChan", 4), 0b0011);
    // CHAN2 from the stored choice is box 1, hence 0b0010. The first instrument's form did not
    // overwrite that choice.
    EXPECT_EQ(tickedMask(d, "chkChan", 4), 0b0010);
    EXPECT_EQ(visibleMask(d, "chkPod", 2), 0b11);
    EXPECT_EQ(tickedMask(d, "chkPod", 2), 0b01);
    // The new address is stored as soon as the instrument has been found, before OK is pressed on
    // the dialog.
    EXPECT_EQ(rig.setting(fenwyFamily().menuName), gpib);
    click(d, "cmdOK");
  });
  EXPECT_FALSE(rig.dialog().Cancel());
  EXPECT_EQ(rig.setting(QStringLiteral("ActiveChannels")), QStringLiteral("CHAN2,POD1"));
  EXPECT_TRUE(rig.ui.messageBoxes.empty())
      << qPrintable(rig.ui.messageBoxes.empty() ? QString() : rig.ui.messageBoxes[0].prompt);
}

// The dialog's window goes with the add-in, or before the application object at the latest.
TEST(CaptureDialogLifetime, WindowGoesWithTheAddin) {
  // Declared outside the block so that it is still there to be read after the module has been
  // destroyed at the end of it.
  QPointer<QDialog> window;
  {
    auto module = std::make_shared<AddinModule>(
        fenwyFamily(),
        ::norvik::test::makeTempDir(QStringLiteral("a")) + QStringLiteral("/qvrNVFenwy.so"));
    // Asking for the window is enough to create it; this test never shows it.
    window = module->dialog().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("FNVdlgFenwy"));
  }
  EXPECT_TRUE(window.isNull());
}

TEST(CaptureDialogLifetime, AddinKeptUntilTheProcessEnds) {
  // Like a loaded module's state: destroyed after the application object. The window must be
  // gone by then (a crash at exit fails this test).
  static std::shared_ptr<AddinModule> kept = std::make_shared<AddinModule>(
      kestaFamily(),
      ::norvik::test::makeTempDir(QStringLiteral("k")) + QStringLiteral("/qvrNVKesta.so"));
  QDialog *w = kept->dialog().window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->objectName(), QStringLiteral("FNVdlgKesta"));
  // The window is left open on purpose, so that the program ends with a visible window whose owner
  // is still alive.
  w->show();
}

// The Tessel-Series dialogs: the second pod and three measurements on the Pellin series only
// (Pellin build), both pods on every mixed-signal instrument (Dravo build), and a Scope
// Settings tab with setups and masks but no trace files.
TEST(CaptureDialogTessel, SecondPodAndSeriesMeasurementsFollowThePellinMarker) {
  const QStringList dig0to7{"DIG0", "DIG1", "DIG2", "DIG3", "DIG4", "DIG5", "DIG6", "DIG7"};
  const QStringList dig8to15{"DIG8", "DIG9", "DIG10", "DIG11", "DIG12", "DIG13", "DIG14", "DIG15"};
  // The family is held by reference, so that its address can be compared further down.
  struct Case {
    const Family &f;
    const char *sim, *form;
    bool secondPod;
  } cases[] = {{pellinFamily(), "marsk", "FNVdlgPellin", false},
               {pellinFamily(), "pellin", "FNVdlgPellin", true},
               {dravoFamily(), "dravo", "FNVdlgDravo", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sim);
    DialogRig rig(c.f, QString::fromLatin1(c.sim));
    for (const char *k : {"pod1disp", "pod2disp"}) rig.instrument->set(k, "1");
    // POD2 and its bit-wise box are stored for every case. On the marsk simulator, which is not
    // offered that pod, neither may be ticked nor survive OK.
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,POD2"));
    rig.set(QStringLiteral("D8D15"), QStringLiteral("1"));
    // Compares addresses, not contents. This needs pellinFamily() to return the same object on
    // every call.
    const bool pellinBuild = &c.f == &pellinFamily();
    // On the Pellin build the three extra measurements depend on the connected instrument, on the
    // Dravo build they are offered regardless. So marsk gives false, pellin and dravo give true.
    const bool seriesRows = !pellinBuild || c.secondPod;
    rig.show([&](QDialog &d) {
      EXPECT_EQ(d.objectName(), QLatin1String(c.form));
      const int pods = c.secondPod ? 0b11 : 0b01;
      EXPECT_EQ(visibleMask(d, "chkPod", 2), pods);
      EXPECT_EQ(visibleMask(d, "chkData", 2), pods);
      EXPECT_EQ(enabledMask(d, "chkPod", 2), pods);
      EXPECT_EQ(tickedMask(d, "chkPod", 2), c.secondPod ? 0b10 : 0);
      EXPECT_EQ(tickedMask(d, "chkData", 2), c.secondPod ? 0b10 : 0);
      // Digital lines of every displayed pod that is offered, after the two channels displayed by
      // default.
      const QStringList sources =
          QStringList{"CHAN1", "CHAN2"} + dig0to7 + (c.secondPod ? dig8to15 : QStringList());
      EXPECT_EQ(items(child<QComboBox>(d, "cboSource1")), sources);
      // Counter, X @ Max and X @ Min on the Pellin series (and on every Dravo instrument).
      for (const char *m : {"chkMeaCounter", "chkMeaXMax", "chkMeaXMin"})
        EXPECT_EQ(ownEnabled(box(d, m)), seriesRows) << m;
      EXPECT_TRUE(ownEnabled(box(d, "chkMeaStdDev")));
      // The waveform box handles the pods pod by pod: a second pod not offered stays as it is.
      box(d, "chkWaveform")->setChecked(false);
      box(d, "chkWaveform")->setChecked(true);
      EXPECT_EQ(visibleMask(d, "chkPod", 2), pods);
      EXPECT_EQ(enabledMask(d, "chkPod", 2), pods);
      // Setups and masks; no trace files and no notes on them.
      QStringList options;
      for (QRadioButton *o : child<QGroupBox>(d, "Frame1")->findChildren<QRadioButton *>())
        options << o->objectName() + QLatin1Char('=') + o->text();
      EXPECT_EQ(options,
                (QStringList{"optSaveToFile=Save setup to file", "optSaveMask=Save mask to file",
                             "optLoadMask=Recall mask to scope",
                             "optSendToScope=Recall setup to scope   "}));
      EXPECT_FALSE(child<QLabel>(d, "Label3"));
      // The waveform box was switched off and on above, which cleared CHAN1 and POD2. Only POD1 is
      // ticked now, so it alone is expected in the stored list for all three cases.
      box(d, "chkPod", 0)->setChecked(true);
      if (c.secondPod) box(d, "chkData", 1)->setChecked(true);
      click(d, "cmdOK");
    });
    EXPECT_EQ(rig.setting(QStringLiteral("ActiveChannels")), QStringLiteral("POD1"));
    // Where the second pod is offered, its bit-wise box has just been ticked again and gives 1. On
    // marsk the 1 stored at the start has to become 0.
    EXPECT_EQ(rig.setting(QStringLiteral("D8D15")), QLatin1String(c.secondPod ? "1" : "0"));
    // A pod that is not offered must not be queried either.
    EXPECT_EQ(rig.log().contains(QStringLiteral(":POD2:DISP?")), c.secondPod);
  }
}

// The Pellin build's measurement rules on a Marsk instrument and on the Pellin series.
TEST(CaptureDialogTessel, MeasurementRulesOfThePellinBuild) {
  // The two counts are for the same sources on the two kinds of instrument. With channels as
  // sources they differ by 3, as many as the extra measurements of the test above; with an FFT by
  // 2 and with a digital line by 1.
  struct Case {
    const char *meassrc, *funcop;
    int marsk, pellin;  // enabled boxes
  } cases[] = {{"CHAN1,CHAN2", "FFT", 20, 23}, {"FUNC", "FFT", 4, 6}, {"DIG2", "FFT", 5, 6}};
  for (const char *sim : {"marsk", "pellin"}) {
    // One rig is kept for all cases of an instrument and the dialog is opened once per case, so
    // the rows must be worked out again from the instrument each time it is shown.
    DialogRig rig(pellinFamily(), QString::fromLatin1(sim));
    const bool series = QByteArrayView(sim) == "pellin";
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(sim) + c.meassrc);
      rig.instrument->set("meassrc", c.meassrc);
      rig.instrument->set("funcop", c.funcop);
      rig.show([&](QDialog &d) {
        int on = 0;
        // Picks the measurement boxes by their common name prefix, so boxes on the other tabs do
        // not count.
        for (QCheckBox *b : d.findChildren<QCheckBox *>())
          if (b->objectName().startsWith(QLatin1String("chkMea")) && ownEnabled(b)) ++on;
        EXPECT_EQ(on, series ? c.pellin : c.marsk);
        if (!series) {
          // Select All never ticks what the Marsk instrument is not offered.
          click(d, "cmdSelectAll");
          for (const char *m : {"chkMeaCounter", "chkMeaXMax", "chkMeaXMin"})
            EXPECT_FALSE(box(d, m)->isChecked()) << m;
        }
        click(d, "cmdCancel");
      });
    }
  }
}

// The Velix form: the Math box and the point mode, no gray scale, its own points list and one
// measurement source.
TEST(CaptureDialogVelix, MathBoxPointModeAndOkRule) {
  DialogRig rig(velixFamily(), QStringLiteral("velix"));
  rig.instrument->set("funcdisp", "1");
  rig.show([&](QDialog &d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("FNVdlgKesta"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Velix Series Add-In"));
    // A control that the form does not have is looked up as null, so a false result here means
    // absent and not merely hidden.
    EXPECT_FALSE(box(d, "chkGrayScale"));
    EXPECT_FALSE(child<QComboBox>(d, "cboSource2"));
    QCheckBox *math = box(d, "chkMath");
    auto *raw = child<QRadioButton>(d, "optRawData");
    auto *screen = child<QRadioButton>(d, "optScreenData");
    ASSERT_TRUE(math && raw && screen);
    EXPECT_TRUE(screen->isChecked());
    EXPECT_TRUE(ownEnabled(math));
    EXPECT_FALSE(math->isChecked());
    EXPECT_EQ(items(child<QComboBox>(d, "cmbNumPts")),
              (QStringList{"100", "300", "600", "1000", "2000", "5000", "10k", "20k"}));
    EXPECT_EQ(child<QComboBox>(d, "cmbNumPts")->currentText(), QStringLiteral("100"));
    // The measurement source list never offers the math function.
    EXPECT_EQ(items(child<QComboBox>(d, "cboSource1")), (QStringList{"CHAN1", "CHAN2"}));
    QStringList options;
    for (QRadioButton *o : child<QGroupBox>(d, "Frame1")->findChildren<QRadioButton *>())
      options << o->objectName() + QLatin1Char('=') + o->text();
    EXPECT_EQ(options, (QStringList{"optSaveToFile=Save setup to file",
                                    "optSendToScope=Recall setup to scope   "}));

    // Math alone allows OK; Raw Data takes it away; Screen Data offers it again, unticked.
    auto *ok = child<QPushButton>(d, "cmdOK");
    // The screen image and all channels are switched off, which leaves the math box as the only
    // thing that could enable OK.
    box(d, "chkBitMap")->setChecked(false);
    for (int n = 0; n < 4; ++n) box(d, "chkChan", n)->setChecked(false);
    EXPECT_FALSE(ok->isEnabled());
    math->setChecked(true);
    EXPECT_TRUE(ok->isEnabled());
    // click() is used instead of setChecked() because it acts like the user and also emits
    // clicked(), whichever of the signals the dialog listens to.
    raw->click();
    EXPECT_FALSE(ownEnabled(math));
    EXPECT_FALSE(math->isChecked());
    EXPECT_FALSE(ok->isEnabled());
    screen->click();
    EXPECT_TRUE(ownEnabled(math));
    EXPECT_FALSE(math->isChecked());
    // The waveform box gates the point mode and the Math box with the sources.
    box(d, "chkWaveform")->setChecked(false);
    EXPECT_FALSE(ownEnabled(math));
    EXPECT_FALSE(ownEnabled(raw));
    box(d, "chkWaveform")->setChecked(true);
    EXPECT_TRUE(ownEnabled(math));
    math->setChecked(true);
    box(d, "chkChan", 1)->setChecked(true);
    click(d, "cmdOK");
  });
  // The stored sources hold no math; there is no gray scale to store.
  EXPECT_EQ(rig.setting(QStringLiteral("ActiveChannels")), QStringLiteral("CHAN2"));
  EXPECT_EQ(rig.setting(QStringLiteral("GrayScale")), QStringLiteral("<missing>"));
  // The math choice is not in ActiveChannels, so after the dialog has closed it has to be asked
  // from the dialog itself.
  EXPECT_TRUE(rig.dialog().mathTicked());
  const QStringList log = rig.log();
  EXPECT_TRUE(log.contains(QStringLiteral(":CHANnel1:DISPlay?")));
  EXPECT_TRUE(log.contains(QStringLiteral(":MATH:DISPlay?")));
  EXPECT_FALSE(log.contains(QStringLiteral(":STAT? FUNC")));

  // Math not displayed: the box stays disabled, also after Screen Data.
  rig.instrument->set("funcdisp", "0");
  // Screen Data alone must not enable the math box; the instrument has to display the function as
  // well.
  rig.show([&](QDialog &d) {
    EXPECT_FALSE(ownEnabled(box(d, "chkMath")));
    child<QRadioButton>(d, "optScreenData")->click();
    EXPECT_FALSE(ownEnabled(box(d, "chkMath")));
    click(d, "cmdCancel");
  });
}

// The reply is split into number and exponent. An exponent of -1 moves the point, so 2.5e-01
// becomes 0.25V; +3 and -3 turn into the prefixes k and m; +4, +9 and +20 stay as sent. Somewhere
// between 4.0e+20 and 2.0e+21 the text changes to No edges. An unreadable number or exponent
// leaves just the unit, and a reply with no exponent throws.
TEST(VelixMeasurementText, PlainDecimalsPrefixesAndNoEdges) {
  const std::pair<const char *, const char *> cases[] = {
      {"2.5e-01", "0.25V"},           {"-1.23e+01", "-12.30V"}, {"5.0e+00", "5.0V"},
      {"1.5e+03", "1.5kV"},           {"1.5e+04", "1.5e+04V"},  {"9.9e+37", "No edges"},
      {"4.0e+20", "4.0e+20V"},        {"2.0e+21", "No edges"},  {"7.0e+09", "7.0e+09V"},
      {"3.3e-003", "3.3mV"},          {"1.0e+xx", "V"},         {"abc e+01", "V"},
      {"+8.00000E+00\n", "+8.00000V"}};
  for (const auto &[reply, shown] : cases)
    EXPECT_EQ(velixMeasurementText(QString::fromLatin1(reply), QStringLiteral("V")),
              QLatin1String(shown))
        << reply;
  EXPECT_THROW(velixMeasurementText(QStringLiteral("12.5"), QStringLiteral("%")), ComError);
}

TEST(CaptureDialogVelix, MeasurementsOfOneSource) {
  DialogRig rig(velixFamily(), QStringLiteral("velix"));
  // The instrument answers with the long spelling, while the queries and the source list below
  // must use CHAN2, so the name has to be shortened on the way.
  rig.instrument->set("meassrc", "CHANnel2");
  // Returns the measurement names without the chkMea prefix, which is six characters long. Sorting
  // makes the result independent of the order in which Qt finds the boxes.
  auto enabledRows = [](QDialog &d) {
    QStringList l;
    for (QCheckBox *b : d.findChildren<QCheckBox *>())
      if (b->objectName().startsWith(QLatin1String("chkMea")) && ownEnabled(b))
        l << b->objectName().mid(6);
    l.sort();
    return l;
  };
  rig.show([&](QDialog &d) {
    EXPECT_EQ(child<QLabel>(d, "lblSource1")->text(), QStringLiteral("Source:"));
    EXPECT_EQ(enabledRows(d).size(), 19);
    for (const char *m : {"chkMeaCounter", "chkMeaPDutyCycle", "chkMeaFreq", "chkMeaAmplitude"})
      box(d, m)->setChecked(true);
    // Opening the form also sends queries, so the log is cleared to leave only those of the
    // Measure button.
    rig.instrument->clearLog();
    click(d, "cmdMeasure");
    // Run after measure is ticked by default: ":RUN" ends the run.
    rig.module->utilities.session()->query(u"*OPC?");
    QStringList log = rig.log();
    // The order matters: the sources are read, the instrument is stopped, old measurements are
    // cleared, and only then are the ticked values queried, followed by the run command. The
    // counter query carries no source, unlike the others.
    EXPECT_EQ(log, (QStringList{":MEASure:SOURce?", ":FUNCtion:OPERation?", ":STOP",
                                ":MEASure:SOURce?", ":MEASure:CLEar", ":COUNter:VALue?",
                                ":MEASure:PDutyCycle? CHAN2", ":MEASure:FREQuency? CHAN2",
                                ":MEASure:VAMPlitude? CHAN2", ":RUN", "*OPC?"}));
    EXPECT_EQ(child<QComboBox>(d, "cboSource1")->currentText(), QStringLiteral("CHAN2"));
    // Channel 2: 2 kHz, 4 V peak to peak; the counter counts it too.
    EXPECT_EQ(child<QLineEdit>(d, "txtMeaCounter")->text(), QStringLiteral("+2.00000kHz"));
    EXPECT_EQ(child<QLineEdit>(d, "txtMeaFreq")->text(), QStringLiteral("+2.00000kHz"));
    EXPECT_EQ(child<QLineEdit>(d, "txtMeaPDutyCycle")->text(), QStringLiteral("50.00%"));
    EXPECT_EQ(child<QLineEdit>(d, "txtMeaAmplitude")->text(), QStringLiteral("+4.00000V"));

    // The math function: the counter shows NA without a query; a digital line and an FFT
    // keep their own rows.
    rig.instrument->set("meassrc", "FUNC");
    rig.instrument->set("funcop", "ADD");
    rig.instrument->clearLog();
    click(d, "cmdMeasure");
    EXPECT_EQ(child<QLineEdit>(d, "txtMeaCounter")->text(), QStringLiteral("NA"));
    EXPECT_TRUE(rig.log().filter(QStringLiteral("COUNter")).isEmpty());
    EXPECT_TRUE(rig.log().contains(QStringLiteral(":MEASure:FREQuency? FUNC")));
    EXPECT_EQ(child<QComboBox>(d, "cboSource1")->currentText(), QStringLiteral("MATH"));
    rig.instrument->set("meassrc", "DIG3");
    click(d, "cmdMeasure");
    EXPECT_EQ(enabledRows(d),
              (QStringList{"Counter", "Freq", "NDutyCycle", "NWidth", "PWidth", "Period"}));
    // This box was ticked while channel 2 was measured. Its row is not offered for a digital line,
    // so the tick has to go along with the enabled state.
    EXPECT_FALSE(box(d, "chkMeaPDutyCycle")->isChecked());
    rig.instrument->set("meassrc", "FUNC");
    rig.instrument->set("funcop", "FFT");
    click(d, "cmdMeasure");
    EXPECT_EQ(enabledRows(d), (QStringList{"Average", "Max", "Min", "P2P"}));
    click(d, "cmdCancel");
  });
  EXPECT_TRUE(rig.ui.messageBoxes.empty())
      << qPrintable(rig.ui.messageBoxes.empty() ? QString() : rig.ui.messageBoxes[0].prompt);
}

// The Halvo form: the record length in place of a points list, no gray scale and no run
// choices, setups only, and measurement sources from the pods, the channels and the FFTs.
QStringList enabledMeasurements(QDialog &d) {
  // Works like enabledRows in the test above, for all Halvo tests: names without their six-letter
  // prefix, in sorted order, so lists can be compared directly.
  QStringList l;
  for (QCheckBox *b : d.findChildren<QCheckBox *>())
    if (b->objectName().startsWith(QLatin1String("chkMea")) && ownEnabled(b))
      l << b->objectName().mid(6);
  l.sort();
  return l;
}
QStringList tickedMeasurements(QDialog &d) {
  // Does not look at the enabled state, so it would reveal a row that was disabled but kept its
  // tick.
  QStringList l;
  for (QCheckBox *b : d.findChildren<QCheckBox *>())
    if (b->objectName().startsWith(QLatin1String("chkMea")) && b->isChecked())
      l << b->objectName().mid(6);
  l.sort();
  return l;
}
QString resultText(QDialog &d, const char *suffix) {
  // The joined name is a temporary that lives until the end of the whole expression, so its
  // c_str() stays valid during the lookup. The suffix must belong to an existing field, as the
  // result is used without a null check.
  return child<QLineEdit>(d, (std::string("txtMea") + suffix).c_str())->text();
}

TEST(CaptureDialogHalvo, FormSourcesAndRecordLength) {
  DialogRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.instrument->set("pod1disp", "1");
  rig.instrument->set("chan3disp", "1");
  // The two function texts differ in case, and both must be recognised as FFTs.
  rig.instrument->set("func3", "FFT CHAN2");
  rig.instrument->set("func4", "fft CHAN1");
  rig.instrument->set("points", "2500");
  rig.instrument->set("source", "CHAN3");
  // CHAN4 and POD2 are stored but not displayed, so they must stay unticked although the form
  // shows their boxes.
  rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN4,POD1,POD2"));
  rig.set(QStringLiteral("D0D7"), QStringLiteral("1"));
  rig.show([&](QDialog &d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("FNVdlgHalv"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quelvar Halvo Series Add-In"));
    for (const char *absent : {"chkGrayScale", "chkWaveEnableRun", "chkEnableRunMeas"})
      EXPECT_FALSE(box(d, absent)) << absent;
    EXPECT_FALSE(child<QComboBox>(d, "cmbNumPts"));
    auto *tabs = child<QTabWidget>(d, "SSTab1");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
    EXPECT_EQ(captions,
              (QStringList{"Get Waveform Data", "Scope Settings", "Measurement", "Set I/O"}));
    QStringList options;
    for (QRadioButton *o : child<QGroupBox>(d, "Frame1")->findChildren<QRadioButton *>())
      options << o->text();
    EXPECT_EQ(options, (QStringList{"Get setting from scope and save to file",
                                    "Open file and send settings to scope"}));
    // The record length of channel 1, which stays the waveform source.
    EXPECT_EQ(child<QLineEdit>(d, "txtWFNumberPoints")->text(), QStringLiteral("2500"));
    // The instrument started with CHAN3 as its waveform source. Reading the record length selects
    // channel 1 and does not switch back.
    EXPECT_EQ(rig.instrument->get("source"), "CHAN1");
    EXPECT_EQ(child<QLabel>(d, "Label2")->text(),
              QStringLiteral("Change the number of points on the scope under Menu 'Setup, "
                             "Acquisition'"));

    // Pod 1's lines, the displayed channels, and "MATH" for each of the two FFTs.
    QStringList first{"DIG0", "DIG1", "DIG2", "DIG3", "DIG4", "DIG5", "DIG6", "DIG7"};
    first << "CHAN1"
          << "CHAN2"
          << "CHAN3"
          << "MATH"
          << "MATH";
    EXPECT_EQ(items(child<QComboBox>(d, "cboSource1")), first);
    EXPECT_EQ(items(child<QComboBox>(d, "cboSource2")),
              (QStringList{"CHAN1", "CHAN2", "CHAN3", "MATH", "MATH"}));
    // Both pods shown, the second one not displayed; channel 4 not displayed either.
    EXPECT_EQ(visibleMask(d, "chkPod", 2), 0b11);
    EXPECT_EQ(enabledMask(d, "chkPod", 2), 0b01);
    EXPECT_EQ(enabledMask(d, "chkData", 2), 0b01);
    // Channels 1 and 2 are displayed by default and 3 by this test, giving 0b0111. Of the stored
    // CHAN1 and CHAN4 only the first is among them, hence the single tick.
    EXPECT_EQ(enabledMask(d, "chkChan", 4), 0b0111);
    EXPECT_EQ(tickedMask(d, "chkChan", 4), 0b0001);
    EXPECT_EQ(tickedMask(d, "chkPod", 2), 0b01);
    EXPECT_EQ(tickedMask(d, "chkData", 2), 0b01);
    // An FFT defined: the FFT rows whatever the measure sources are.
    EXPECT_EQ(enabledMeasurements(d),
              (QStringList{"Average", "Max", "Min", "P2P", "TMax", "TMin"}));
    click(d, "cmdCancel");
  });
  QStringList log = rig.log();
  // Cuts the log after the last identification, leaving exactly what filling the form sent.
  log = log.mid(log.lastIndexOf(QStringLiteral("*IDN?")) + 1);
  // The four functions are queried twice: first for the source lists, then, after the measure
  // source has been read, for deciding which measurement rows are enabled.
  EXPECT_EQ(log, (QStringList{":POD1:DISP?", ":POD2:DISP?", ":STAT? CHAN1", ":STAT? CHAN2",
                              ":STAT? CHAN3", ":STAT? CHAN4", ":FUNCtion1?", ":FUNCtion2?",
                              ":FUNCtion3?", ":FUNCtion4?", ":Waveform:Source CHAN1",
                              ":Waveform:Points?", ":MEASure:SOURce?", ":FUNCtion1?", ":FUNCtion2?",
                              ":FUNCtion3?", ":FUNCtion4?"}));
}

TEST(CaptureDialogHalvo, MeasurementEnableRules) {
  DialogRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.instrument->set("pod1disp", "1");
  rig.show([&](QDialog &d) {
    // The complete set of row names, taken from the form regardless of state, serves as the
    // reference for the cases in which everything must be enabled.
    const QStringList all = [&] {
      QStringList l;
      for (QCheckBox *b : d.findChildren<QCheckBox *>())
        if (b->objectName().startsWith(QLatin1String("chkMea"))) l << b->objectName().mid(6);
      l.sort();
      return l;
    }();
    ASSERT_EQ(all.size(), 24);
    EXPECT_EQ(enabledMeasurements(d), all);
    click(d, "cmdSelectAll");
    // A digital line as the first source keeps its five timing rows ticked.
    auto *first = child<QComboBox>(d, "cboSource1");
    first->setCurrentIndex(first->findText(QStringLiteral("DIG3")));
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex().
    // It is emitted by hand so that the dialog reacts and passes the source on to the instrument.
    emit first->activated(first->currentIndex());
    EXPECT_EQ(rig.instrument->get("meassrc"), "DIG3");
    const QStringList digital{"DutyCycle", "Freq", "NWidth", "PWidth", "Period"};
    EXPECT_EQ(enabledMeasurements(d), digital);
    EXPECT_EQ(tickedMeasurements(d), digital);
    // An FFT defined later: the FFT rows, none of them ticked any more but Select All's.
    rig.instrument->set("func2", "FFT CHAN1");
    // Choosing a source is what makes the dialog look at the functions again; setting func2 on the
    // simulator changes nothing in the form by itself.
    first->setCurrentIndex(first->findText(QStringLiteral("CHAN1")));
    emit first->activated(first->currentIndex());
    const QStringList fft{"Average", "Max", "Min", "P2P", "TMax", "TMin"};
    EXPECT_EQ(enabledMeasurements(d), fft);
    EXPECT_TRUE(tickedMeasurements(d).isEmpty());
    // No FFT: all 24 again, ticks as they were.
    rig.instrument->set("func2", "ADD CHAN1,CHAN2");
    auto *second = child<QComboBox>(d, "cboSource2");
    second->setCurrentIndex(second->findText(QStringLiteral("CHAN2")));
    emit second->activated(second->currentIndex());
    // The two sources reach the instrument as one value, the first followed by the second.
    EXPECT_EQ(rig.instrument->get("meassrc"), "CHAN1,CHAN2");
    EXPECT_EQ(enabledMeasurements(d), all);
    click(d, "cmdCancel");
  });
  EXPECT_TRUE(rig.ui.messageBoxes.empty());
}

TEST(CaptureDialogHalvo, MeasurementCommandsAndResults) {
  DialogRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.show([&](QDialog &d) {
    for (const char *m : {"chkMeaDutyCycle", "chkMeaFreq", "chkMeaPhase", "chkMeaVUpper",
                          "chkMeaAverage", "chkMeaRMS", "chkMeaDeltaTime"})
      box(d, m)->setChecked(true);
    // A result left over from earlier in a row that is not ticked. Measuring has to empty it, so
    // that no old value stands next to the new ones.
    child<QLineEdit>(d, "txtMeaTop")->setText(QStringLiteral("old"));
    rig.instrument->clearLog();
    click(d, "cmdMeasure");
    // The display state of channel 2 is queried before measuring, because it decides whether the
    // two-source rows may use it. The blanks after the commas differ between commands and are part
    // of the exact text compared.
    EXPECT_EQ(rig.log(), (QStringList{":MEASure:SOURce?", ":FUNCtion1?", ":FUNCtion2?",
                                      ":FUNCtion3?", ":FUNCtion4?", ":STOP", ":MEASure:SOURce?",
                                      ":CHAN2:DISP?", ":MEASure:CLEar", ":MEASure:DUTYcycle? CHAN1",
                                      ":MEASure:FREQuency? CHAN1", ":MEASure:PHASe? CHAN1,CHAN2",
                                      ":MEASure:VUPPer? CHAN1", ":MEASure:VAVerage? DISPlay, CHAN1",
                                      ":MEASure:VRMS? DISPlay, DC, CHAN1",
                                      ":MEASure:DELTatime? CHAN1, CHAN2"}));
    // Channel 1: 1 kHz, 4 V peak, no offset; channel 2: 2 kHz a quarter period on.
    const std::pair<const char *, const char *> results[] = {{"DutyCycle", "50%"},
                                                             {"Freq", "+1.00000kHz"},
                                                             {"Phase", "135\u00B0"},
                                                             {"VUpper", "+3.20000V"},
                                                             {"Average", "+0.00000V"},
                                                             {"RMS", "+2.82843V"},
                                                             {"DeltaTime", "0.375ms"},
                                                             {"Top", ""},
                                                             {"Max", ""}};
    for (const auto &[suffix, text] : results)
      EXPECT_EQ(resultText(d, suffix), QString::fromUtf8(text)) << suffix;
    EXPECT_EQ(child<QComboBox>(d, "cboSource1")->currentText(), QStringLiteral("CHAN1"));
    EXPECT_EQ(child<QComboBox>(d, "cboSource2")->currentText(), QStringLiteral("CHAN2"));
    // The instrument is left stopped.
    EXPECT_EQ(rig.instrument->get("running"), "0");

    // The second source not displayed: the two-source rows measure the first against itself;
    // the math function shows as MATH; a reply without edges.
    rig.instrument->set("chan2disp", "0");
    rig.instrument->set("meassrc", "FUNC,CHAN2");
    // Fixes the simulator's reply to this one query to a value far above what a measurement could
    // give, which the form must show as No edges.
    rig.instrument->set("meas:MEASure:FREQuency?", "9.99E+37");
    rig.instrument->clearLog();
    click(d, "cmdMeasure");
    const QStringList log = rig.log();
    EXPECT_TRUE(log.contains(QStringLiteral(":MEASure:PHASe? FUNC,FUNC")));
    EXPECT_TRUE(log.contains(QStringLiteral(":MEASure:DELTatime? FUNC, FUNC")));
    EXPECT_EQ(child<QComboBox>(d, "cboSource1")->currentText(), QStringLiteral("MATH"));
    // The second list follows the source really used, so it shows MATH although the instrument
    // still names CHAN2 as second source.
    EXPECT_EQ(child<QComboBox>(d, "cboSource2")->currentText(), QStringLiteral("MATH"));
    EXPECT_EQ(resultText(d, "Freq"), QStringLiteral("No edges"));
    click(d, "cmdCancel");
  });
  EXPECT_TRUE(rig.ui.messageBoxes.empty())
      << qPrintable(rig.ui.messageBoxes.empty() ? QString() : rig.ui.messageBoxes[0].prompt);
}

// The session is taken away while the form is open. Each of four actions, namely Measure, New, a
// changed source and a settings transfer, must show its own message and leave the dialog usable.
TEST(CaptureDialogHalvo, ControlsThatNeedASessionSaySoWithoutOne) {
  DialogRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.show([&](QDialog &d) {
    // Done after the dialog has opened with a connection, so the form's controls are already
    // enabled and can be clicked.
    rig.module->utilities.releaseSession();
    box(d, "chkMeaFreq")->setChecked(true);
    click(d, "cmdMeasure");
    click(d, "cmdMeasureNew");
    auto *first = child<QComboBox>(d, "cboSource1");
    emit first->activated(0);
    child<QTabWidget>(d, "SSTab1")->setCurrentIndex(1);
    click(d, "cmdOK");
    EXPECT_TRUE(d.isVisible());
    click(d, "cmdCancel");
  });
  // One message for each of the four actions: a missing one would mean that an action failed
  // silently, an extra one that it reported twice.
  ASSERT_EQ(rig.ui.messageBoxes.size(), 4u);
  for (const auto &b : rig.ui.messageBoxes)
    EXPECT_TRUE(b.prompt.startsWith(QStringLiteral("No connection."))) << qPrintable(b.prompt);
  // The connection is checked before a file is asked for, so the user does not choose a file in
  // vain.
  EXPECT_TRUE(rig.ui.fileDialogs.empty());
}

// Checks that OK writes a setting only for controls this form has. The last four names belong to
// controls that are absent here, and their entries must not be created, not even with a default.
TEST(CaptureDialogHalvo, OkSavesTheChoicesOfTheForm) {
  DialogRig rig(halvoFamily(), QStringLiteral("halvo"));
  rig.instrument->set("pod1disp", "1");
  rig.show([&](QDialog &d) {
    // Swaps the tick from channel 1 to channel 2, so that the stored list cannot match by keeping
    // the default choice.
    box(d, "chkChan", 0)->setChecked(false);
    box(d, "chkChan", 1)->setChecked(true);
    box(d, "chkPod", 0)->setChecked(true);
    box(d, "chkData", 0)->setChecked(true);
    child<QRadioButton>(d, "optNewAcq")->setChecked(true);
    click(d, "cmdOK");
  });
  const std::pair<const char *, const char *> expected[] = {{"ActiveChannels", "CHAN2,POD1"},
                                                            {"D0D7", "1"},
                                                            {"D8D15", "0"},
                                                            {"MakeNewAcquisition", "True"},
                                                            {"Waveform", "1"},
                                                            {"InvertColor", "1"},
                                                            {"Number Points", "<missing>"},
                                                            {"GrayScale", "<missing>"},
                                                            {"WaveformEnableRun", "<missing>"},
                                                            {"MeasureEnableRun", "<missing>"}};
  for (const auto &[name, value] : expected)
    EXPECT_EQ(rig.setting(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
}

}  // namespace
