// The capture dialog: window and controls, showDialog, the settings it loads and saves, the
// number-of-points list, the OK rule, the box rules, source selection by display state, the
// OK and Cancel handling and the Find Instrument button.
#include "addins/scope/dialog/fnvdlg.h"
#include "addins/scope/log.h"
#include "shared/product.h"

#include "addins/scope/core/scope_addin.h"
#include "addins/scope/dialog/localize.h"
#include "addins/scope/panels/find_instrument.h"
#include "addins/scope/panels/quick_measure.h"
#include "addins/scope/panels/scope_settings.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QFont>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace norvik::scope {

namespace {

// Windows of the loaded dialogs of this library copy: destroyed before the application object
// (modules stay loaded until the process ends, after the application object is gone). The list
// itself is never destroyed: dialogs of module-wide state go after the function statics.
std::vector<FNVdlgFenwy *> &liveDialogs() {
  static auto *list = new std::vector<FNVdlgFenwy *>;
  return *list;
}

// A widget's own enabled flag (a disabled frame or tab page does not clear it).
bool ownEnabled(const QWidget *w) { return w && !w->testAttribute(Qt::WA_ForceDisabled); }

// A control that this family does not have is null and counts as not ticked, so callers need no
// test of their own.
bool ticked(const QCheckBox *b) { return b && b->isChecked(); }
int tickValue(const QCheckBox *b) { return ticked(b) ? 1 : 0; }
QString tickText(const QCheckBox *b) {
  return ticked(b) ? QStringLiteral("1") : QStringLiteral("0");
}

void setTagged(QObject *o, const char *tag) { o->setProperty("tag", QString::fromLatin1(tag)); }

// A control with its fixed control name.
template <class W>
W *named(W *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QCheckBox *checkBox(const char *name, const QString &caption, QWidget *parent) {
  return named(new QCheckBox(caption, parent), name);
}

// A stored text read as a whole number.
std::optional<int16_t> wholeNumber(const QString &text) {
  const auto v = rt::parseNumber(QStringView(text));
  if (!v) return std::nullopt;
  return rt::toInteger(*v);
}

// A stored tick: "0" or "1" set the box; anything else leaves it as it was.
void setTick(QCheckBox *box, const QString &stored) {
  if (!box) return;
  // A stored "2" or a text that is no number changes nothing, and a missing box is ignored.
  const auto v = wholeNumber(stored);
  if (v && (*v == 0 || *v == 1)) box->setChecked(*v == 1);
}

bool readsTrue(const QString &text) {
  return rt::parseBool(QStringView(text).trimmed()).value_or(false);
}

}  // namespace

// Deletes the windows but not the dialog objects, which remain in the list until their own
// destructors run.
void destroyDialogWindows() {
  for (FNVdlgFenwy *d : liveDialogs()) delete d->window_.data();
}

// Escape and the window's close button arrive here, so they take the same path as the Cancel
// button. cmdCancel_Click ends the dialog through done, which does not come back to reject.
void FNVdlgWindow::reject() {
  if (cancelHandling)
    cancelHandling();
  else
    QDialog::reject();
}

// Creates no widgets; load builds the window when it is first needed.
FNVdlgFenwy::FNVdlgFenwy(AddinModule &module, QWidget *) : module_(module) {
  auto &live = liveDialogs();
  // Registered by the first live dialog alone, since one run of the routine handles the whole
  // list.
  if (live.empty()) qAddPostRoutine(destroyDialogWindows);
  live.push_back(this);
}

FNVdlgFenwy::~FNVdlgFenwy() {
  auto &live = liveDialogs();
  // Taken off the list first, so the exit routine cannot reach an object that is going away.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (live.empty() && QCoreApplication::instance()) qRemovePostRoutine(destroyDialogWindows);
  // Widgets may be deleted only while the application object exists.
  if (QCoreApplication::instance()) delete window_.data();
}

// Builds the window on demand; the result is null when there is no QApplication.
FNVdlgWindow *FNVdlgFenwy::window() {
  load();
  return window_.data();
}

// Builds the window once and may be called repeatedly. After the window has been destroyed, a
// later call can build a new one.
void FNVdlgFenwy::load() {
  if (window_ || !qobject_cast<QApplication *>(QCoreApplication::instance())) return;
  build();
  // Connected after building, so the ticks set while the controls are created run no handlers.
  connectHandlers();
  // Load handling.
  localized_ = false;
  attempt([&] { module_.utilities.loadModelTable(); });
}

// The order of the tabs is fixed: 0 capture, 1 scope settings, 2 measurement, 3 Set I/O.
// tabChanged, showDialog, setCaptureTabsEnabled and cmdOK_Click use these numbers.
void FNVdlgFenwy::build() {
  FNVdlgWindow *w = buildWindow();
  auto *outer = new QVBoxLayout(w);
  c_.SSTab1 = named(new QTabWidget(w), "SSTab1");
  setTagged(c_.SSTab1, "0");
  outer->addWidget(c_.SSTab1);
  c_.SSTab1->addTab(buildCaptureTab(), QStringLiteral("Get Waveform Data"));
  addPanelTabs();
  c_.SSTab1->addTab(buildInstrumentTab(), QStringLiteral("Set I/O"));
  outer->addLayout(buildButtons(w));
}

FNVdlgWindow *FNVdlgFenwy::buildWindow() {
  auto *w = new FNVdlgWindow;
  window_ = w;
  // The controls die with the window, so their pointers are cleared together and later null tests
  // hold.
  connect(w, &QObject::destroyed, this, [this] { c_ = Controls{}; });
  w->setObjectName(module_.family().formName);
  w->setWindowTitle(QString::fromLatin1(kProgramTitle));
  // Modal from its first show: a window shown while the instrument is contacted goes on into
  // exec() as it is. Hiding it to make it modal, and showing it again at once, can leave it
  // unmapped under a window manager that is still handling the first map.
  w->setModal(true);
  setTagged(w, "1023");
  // Lets reject on the window reach this object's Cancel handling.
  w->cancelHandling = [this] { cmdCancel_Click(); };
  return w;
}

QWidget *FNVdlgFenwy::buildCaptureTab() {
  auto *tab = new QWidget;
  auto *v = new QVBoxLayout(tab);
  v->addLayout(buildScreenRow(tab));
  c_.chkWaveform = checkBox("chkWaveform", QStringLiteral("Get Waveform Data"), tab);
  setTagged(c_.chkWaveform, "1010");
  c_.chkWaveform->setChecked(true);
  v->addWidget(c_.chkWaveform);
  v->addWidget(buildWaveformSelection(tab));
  v->addWidget(buildAcquisitionFrame(tab));
  // Without the run choice the instrument stays stopped after a capture.
  if (module_.family().runChoice) {
    // Stays null for a family without the choice; later code tests for that.
    c_.chkWaveEnableRun =
        checkBox("chkWaveEnableRun", QStringLiteral("Enable run after get waveform complete"), tab);
    v->addWidget(c_.chkWaveEnableRun);
  }
  v->addStretch(1);
  return tab;
}

QHBoxLayout *FNVdlgFenwy::buildScreenRow(QWidget *tab) {
  auto *row = new QHBoxLayout;
  c_.chkBitMap = checkBox("chkBitMap", QStringLiteral("Get Screen Image"), tab);
  setTagged(c_.chkBitMap, "1009");
  c_.chkBitMap->setChecked(true);
  // Created for families with the grayscale choice only, so each later use must allow for null.
  if (module_.family().grayScale)
    c_.chkGrayScale = checkBox("chkGrayScale", QStringLiteral("Grayscale"), tab);
  c_.chkInvert = checkBox("chkInvert", QStringLiteral("Invert"), tab);
  row->addWidget(c_.chkBitMap);
  row->addSpacing(16);
  if (c_.chkGrayScale) row->addWidget(c_.chkGrayScale);
  row->addWidget(c_.chkInvert);
  row->addStretch(1);
  return row;
}

// Uses grid row 0 for the headings, 1 to 4 for the source boxes, 5 for the points row and 6 for
// its note. addMathChoices rearranges this when the family has a Math box.
QGroupBox *FNVdlgFenwy::buildWaveformSelection(QWidget *tab) {
  auto *frame = new QGroupBox(QStringLiteral("Waveform Selection"), tab);
  c_.fraWFselection = named(frame, "fraWFselection");
  setTagged(frame, "1011");
  auto *g = new QGridLayout(frame);
  addSourceBoxes(g);
  QHBoxLayout *pointsRow = buildPointsRow();
  g->addLayout(pointsRow, 5, 0, 1, 2);
  addPointsNote(g);
  if (module_.family().channelState.mathSource == MathSource::kMathBox)
    addMathChoices(g, pointsRow);
  return frame;
}

void FNVdlgFenwy::addSourceBoxes(QGridLayout *g) {
  QGroupBox *frame = c_.fraWFselection;
  c_.lblScope = named(new QLabel(QStringLiteral("Scope"), frame), "lblScope");
  c_.lblLogic = named(new QLabel(QStringLiteral("Logic"), frame), "lblLogic");
  g->addWidget(c_.lblScope, 0, 0);
  g->addWidget(c_.lblLogic, 0, 1);
  // Four boxes are made whatever the instrument has; determineChannelState hides those beyond its
  // channel count.
  for (int n = 0; n < 4; ++n) {
    c_.chkChan[size_t(n)] = checkBox("chkChan", QStringLiteral("Channel %1").arg(n + 1), frame);
    c_.chkChan[size_t(n)]->setProperty("index", n);
    g->addWidget(c_.chkChan[size_t(n)], n + 1, 0);
  }
  const QString podCaptions[] = {QStringLiteral("Pod 1 (D0-D7)"), QStringLiteral("Pod 2 (D8-D15)")};
  const QString dataCaptions[] = {QStringLiteral("D0-D7 Individually"),
                                  QStringLiteral("D8-D15 Individually")};
  for (int n = 0; n < 2; ++n) {
    c_.chkPod[size_t(n)] = checkBox("chkPod", podCaptions[n], frame);
    c_.chkPod[size_t(n)]->setProperty("index", n);
    c_.chkData[size_t(n)] = checkBox("chkData", dataCaptions[n], frame);
    c_.chkData[size_t(n)]->setProperty("index", n);
    // Each pod takes two rows: pod 1 uses rows 1 and 2, pod 2 uses rows 3 and 4.
    g->addWidget(c_.chkPod[size_t(n)], 1 + 2 * n, 1);
    g->addWidget(c_.chkData[size_t(n)], 2 + 2 * n, 1);
  }
}

// Creates either the read-only record length box or the list of point counts, never both. The one
// not created stays null, which fillNumberPoints, showRecordLength and saveDialogSettings rely on.
QHBoxLayout *FNVdlgFenwy::buildPointsRow() {
  QGroupBox *frame = c_.fraWFselection;
  auto *row = new QHBoxLayout;
  c_.lblWFnumberPoints =
      named(new QLabel(QStringLiteral("Number of Points:"), frame), "lblWFnumberPoints");
  setTagged(c_.lblWFnumberPoints, "1013");
  row->addWidget(c_.lblWFnumberPoints);
  if (module_.family().recordLength) {
    // The instrument's record length, shown; it is changed on the instrument.
    c_.txtWFNumberPoints = named(new QLineEdit(frame), "txtWFNumberPoints");
    c_.txtWFNumberPoints->setReadOnly(true);
    c_.txtWFNumberPoints->setBackgroundRole(QPalette::Button);
    c_.txtWFNumberPoints->setMaximumWidth(120);
    row->addWidget(c_.txtWFNumberPoints);
  } else {
    c_.cmbNumPts = named(new QComboBox(frame), "cmbNumPts");
    c_.cmbNumPts->setMinimumContentsLength(6);
    row->addWidget(c_.cmbNumPts);
  }
  row->addStretch(1);
  return row;
}

void FNVdlgFenwy::addPointsNote(QGridLayout *g) {
  // A record length is changed on the instrument; a chosen number of points is an upper bound.
  const bool recordLength = module_.family().recordLength;
  const QString text =
      recordLength ? QStringLiteral(
                         "Change the number of points on the scope under Menu 'Setup, Acquisition'")
                   : QStringLiteral(
                         "*Actual number of data points returned may be less than the number "
                         "of points selected");
  // The two notes have different control names and fields, so the right pointer must be set below
  // for chkWaveformClick to enable it.
  QLabel *note = named(new QLabel(text, c_.fraWFselection), recordLength ? "Label2" : "Label5");
  note->setWordWrap(true);
  g->addWidget(note, 6, 0, 1, 2);
  (recordLength ? c_.Label2 : c_.Label5) = note;
}

void FNVdlgFenwy::addMathChoices(QGridLayout *g, QHBoxLayout *pointsRow) {
  // The math function below the channels, and the point mode; the points row moves below them.
  QGroupBox *frame = c_.fraWFselection;
  c_.chkMath = checkBox("chkMath", QStringLiteral("Math"), frame);
  g->addWidget(c_.chkMath, 5, 0);
  // Takes the layout out of row 5, now used by the Math box, without deleting it, so it can be
  // added again at row 7.
  g->removeItem(pointsRow);
  g->addLayout(pointsRow, 7, 0, 1, 2);
  c_.optRawData =
      named(new QRadioButton(QStringLiteral("Raw Data (up to 20k points)"), frame), "optRawData");
  c_.optScreenData = named(
      new QRadioButton(QStringLiteral("Screen Data (up to 600 points)"), frame), "optScreenData");
  // Matches screenPoints, which also answers true when the family offers no such choice.
  c_.optScreenData->setChecked(true);
  g->addWidget(c_.optRawData, 8, 0, 1, 2);
  g->addWidget(c_.optScreenData, 9, 0, 1, 2);
  c_.Label2 = named(new QLabel(QStringLiteral("*If MATH function is enabled, ensure that the "
                                              "source channels are displayed as well."),
                               frame),
                    "Label2");
  c_.Label2->setFont(QFont(QStringLiteral("Arial")));
  c_.Label2->setWordWrap(true);
  g->addWidget(c_.Label2, 10, 0, 1, 2);
}

// The two buttons exclude each other because they share this group box as parent. The raw and
// screen buttons have another parent and form a pair of their own.
QGroupBox *FNVdlgFenwy::buildAcquisitionFrame(QWidget *tab) {
  c_.frameAcq = named(new QGroupBox(QStringLiteral("Acquistions"), tab), "frameAcq");
  auto *row = new QHBoxLayout(c_.frameAcq);
  c_.optCurAcq =
      named(new QRadioButton(QStringLiteral("Use Current Acquisition"), c_.frameAcq), "optCurAcq");
  c_.optNewAcq =
      named(new QRadioButton(QStringLiteral("Make New Acquisition"), c_.frameAcq), "optNewAcq");
  c_.optCurAcq->setChecked(true);
  row->addWidget(c_.optCurAcq);
  row->addWidget(c_.optNewAcq);
  return c_.frameAcq;
}

// Must run between the capture tab and the Set I/O tab, as these two panels have to become tabs 1
// and 2.
void FNVdlgFenwy::addPanelTabs() {
  // Scope Settings transfers, then quick measurements.
  c_.scopeSettings = new ScopeSettingsFrame(module_);
  c_.SSTab1->addTab(c_.scopeSettings, QString::fromUtf16(module_.family().settingsPanel.tab));
  c_.quickMeasure = new QuickMeasurePanel(module_);
  c_.SSTab1->addTab(c_.quickMeasure, QStringLiteral("Measurement"));
}

QWidget *FNVdlgFenwy::buildInstrumentTab() {
  auto *tab = new QWidget;
  auto *v = new QVBoxLayout(tab);
  c_.cmdFindInstrument =
      named(new QPushButton(QStringLiteral("Find Instrument"), tab), "cmdFindInstrument");
  setTagged(c_.cmdFindInstrument, "1020");
  auto *findRow = new QHBoxLayout;
  findRow->addWidget(c_.cmdFindInstrument);
  findRow->addStretch(1);
  v->addLayout(findRow);
  auto *addressRow = new QHBoxLayout;
  c_.Label1 = named(new QLabel(QStringLiteral("I/O Address:"), tab), "Label1");
  setTagged(c_.Label1, "104");
  // The label is also where the current address is kept: instrumentAddress, showDialog and
  // cmdFindInstrument_Click read it back from here.
  c_.lblAddress = named(new QLabel(tab), "lblAddress");
  c_.lblAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  addressRow->addWidget(c_.Label1);
  addressRow->addWidget(c_.lblAddress, 1);
  v->addLayout(addressRow);
  c_.lblConnected = named(new QLabel(tab), "lblConnected");
  v->addWidget(c_.lblConnected);
  c_.lblSupportedInstruments = named(new QLabel(tab), "lblSupportedInstruments");
  c_.lblSupportedInstruments->setWordWrap(true);
  v->addWidget(c_.lblSupportedInstruments);
  v->addStretch(1);
  return tab;
}

QHBoxLayout *FNVdlgFenwy::buildButtons(QWidget *w) {
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  c_.cmdOK = named(new QPushButton(QStringLiteral("OK"), w), "cmdOK");
  setTagged(c_.cmdOK, "1022");
  // Enter presses OK while the button is enabled.
  c_.cmdOK->setDefault(true);
  c_.cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), w), "cmdCancel");
  row->addWidget(c_.cmdOK);
  row->addWidget(c_.cmdCancel);
  return row;
}

void FNVdlgFenwy::connectHandlers() {
  // A failure inside a handler is reported and the dialog stays usable.
  auto guarded = [this](const char *name, auto fn) {
    // Accepts and ignores whatever arguments the signal sends. The name is kept as a pointer, so
    // it has to be a string literal or live as long as the connection.
    return [this, name, fn](auto &&...) {
      try {
        fn();
      } catch (const ComError &e) {
        module_.errors().handleError(QString::fromLatin1(name), CErrorHandler::kShowDetails, 0,
                                     e.info());
      } catch (const std::exception &e) {
        module_.errors().handleError(
            QString::fromLatin1(name), CErrorHandler::kShowDetails, 0,
            ErrorInfo{E_FAIL, {}, QString::fromLocal8Bit(e.what()), {}, 0});
      }
    };
  };
  connect(c_.SSTab1, &QTabWidget::currentChanged, this, [this](int i) { tabChanged(i); });
  // toggled also fires when code changes the box, so loading stored ticks runs these handlers too.
  // Setting a box to the state it already has runs nothing.
  connect(c_.chkBitMap, &QCheckBox::toggled, this,
          guarded("chkBitMap_Click", [this] { chkBitMapClick(); }));
  if (c_.chkGrayScale)
    connect(c_.chkGrayScale, &QCheckBox::toggled, this,
            guarded("chkGrayScale_Click", [this] { checkCmdOk(); }));
  // The raw and screen buttons are created together with the Math box, so one test covers the
  // three.
  if (c_.chkMath) {
    connect(c_.chkMath, &QCheckBox::toggled, this,
            guarded("chkMath_Click", [this] { checkCmdOk(); }));
    // clicked answers to the user alone; a change made by code does not run the raw and screen
    // handlers.
    connect(c_.optRawData, &QRadioButton::clicked, this,
            guarded("optRawData_Click", [this] { optRawDataClick(); }));
    connect(c_.optScreenData, &QRadioButton::clicked, this,
            guarded("optScreenData_Click", [this] { optScreenDataClick(); }));
  }
  connect(c_.chkWaveform, &QCheckBox::toggled, this,
          guarded("chkWaveform_Click", [this] { chkWaveformClick(); }));
  for (auto *b : c_.chkChan)
    connect(b, &QCheckBox::toggled, this, guarded("chkChan_Click", [this] { checkCmdOk(); }));
  for (auto *b : c_.chkPod)
    connect(b, &QCheckBox::toggled, this, guarded("chkPod_Click", [this] { checkCmdOk(); }));
  for (auto *b : c_.chkData)
    connect(b, &QCheckBox::toggled, this, guarded("chkData_Click", [this] { checkCmdOk(); }));
  if (c_.chkWaveEnableRun)
    connect(c_.chkWaveEnableRun, &QCheckBox::toggled, this,
            [this](bool on) { module_.runAfterCapture = on; });
  // Wrapped by guarded, so an exception is reported and the dialog stays open.
  connect(c_.cmdOK, &QPushButton::clicked, this, guarded("cmdOK_click", [this] { cmdOK_Click(); }));
  connect(c_.cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(c_.cmdFindInstrument, &QPushButton::clicked, this,
          guarded("cmdFindInstrument_Click", [this] { cmdFindInstrument_Click(); }));
  if (c_.quickMeasure && c_.scopeSettings) {
    ScopeSettingsFrame *frame = c_.scopeSettings;
    // The frame pointer is copied into the callback, so the measurement panel can reach the
    // settings panel without knowing this dialog.
    c_.quickMeasure->maskOptionsEnabled = [frame](bool on) { frame->setMaskOptionsEnabled(on); };
  }
}

// ----- members ------------------------------------------------------------------------------

QString FNVdlgFenwy::instrumentAddress() const {
  // Empty while no window has been built; unlike setInstrumentAddress, asking does not build one.
  return c_.lblAddress ? c_.lblAddress->text() : QString();
}

void FNVdlgFenwy::setInstrumentAddress(const QString &address) {
  load();
  if (c_.lblAddress) c_.lblAddress->setText(address);
}

// OK needs something to capture: the screen image, or the waveform box with at least one source.
// With the image off, the waveform box on and channel 2 and pod 1 ticked, count is 2 and OK is
// enabled.
void FNVdlgFenwy::checkCmdOk() {
  if (!c_.cmdOK) return;
  int count = 0;
  for (auto *b : c_.chkChan) count += tickValue(b);
  for (size_t n = 0; n < 2; ++n) count += tickValue(c_.chkPod[n]) + tickValue(c_.chkData[n]);
  count += tickValue(c_.chkMath);
  const bool on = ticked(c_.chkBitMap) || (ticked(c_.chkWaveform) && count > 0);
  c_.cmdOK->setEnabled(on);
}

// On tab 1 OK starts a settings transfer, so it needs no source. The Measurement and Set I/O tabs
// have no use for OK, and coming back to tab 0 applies the capture rule again.
void FNVdlgFenwy::tabChanged(int index) {
  if (!c_.cmdOK) return;
  switch (index) {
    case 0:
      checkCmdOk();
      break;
    case 1:
      c_.cmdOK->setEnabled(true);
      break;
    default:
      c_.cmdOK->setEnabled(false);
      break;
  }
}

void FNVdlgFenwy::chkBitMapClick() {
  const bool on = ticked(c_.chkBitMap);
  if (c_.chkGrayScale) c_.chkGrayScale->setEnabled(on);
  c_.chkInvert->setEnabled(on);
  // Grayscale loses its tick with the screen image, while Invert is merely disabled and keeps its
  // tick.
  if (!on && c_.chkGrayScale) c_.chkGrayScale->setChecked(false);
  checkCmdOk();
}

// Enables or disables the whole selection with the waveform box, then lets the instrument's
// display state narrow it.
void FNVdlgFenwy::chkWaveformClick() {
  const bool on = ticked(c_.chkWaveform);
  // Controls that the family lacks are null in this list and are skipped.
  for (QWidget *x : std::initializer_list<QWidget *>{
           c_.fraWFselection, c_.lblWFnumberPoints, c_.optScreenData, c_.optRawData, c_.cmbNumPts,
           c_.txtWFNumberPoints, c_.lblLogic, c_.lblScope, c_.Label5, c_.Label2, c_.chkMath})
    if (x) x->setEnabled(on);
  for (auto *b : c_.chkChan) b->setEnabled(on);
  // Pod by pod; the second pod's boxes keep their state where the instrument has no second pod.
  for (size_t n = 0; n < size_t(podsOffered()); ++n) {
    c_.chkPod[n]->setEnabled(on);
    c_.chkData[n]->setEnabled(on);
  }
  // Has to follow the enabling above, because it disables the sources the instrument does not
  // display. It also clears the ticks of the pods and their individual lines.
  determineChannelState(false);
  checkCmdOk();
}

void FNVdlgFenwy::busy(bool on) {
  if (!window_) return;
  if (on)
    window_->setCursor(Qt::WaitCursor);
  else
    window_->unsetCursor();
}

void FNVdlgFenwy::setConnectedText(int32_t id) {
  c_.lblConnected->setText(MLocalize::getResString(module_, id, {}));
}

// Covers tabs 0 to 2. Set I/O stays reachable, so the user can look for an instrument while none
// is connected.
void FNVdlgFenwy::setCaptureTabsEnabled(bool on) {
  for (int i = 0; i < 3; ++i) c_.SSTab1->setTabEnabled(i, on);
}

void FNVdlgFenwy::enableMeasurements() {
  if (c_.quickMeasure) attempt([&] { c_.quickMeasure->enableApplicableMeasurements(); });
}

// Ends the modal loop started by showDialog with this result; without a window there is nothing to
// end.
void FNVdlgFenwy::endModal(int result) {
  if (window_) window_->done(result);
}

// ----- showDialog ---------------------------------------------------------------------------

void FNVdlgFenwy::showDialog(bool show, const QString &) {
  load();
  // Without a QApplication no window could be built, and nothing is shown.
  if (!window_) return;
  FNVdlgWindow &w = *window_;
  // Runs before the settings are loaded because it has to see whether an address is stored at all;
  // loadDialogSettings fills in a default when none is.
  attempt([&] { initDialogState(); });
  cancel_ = false;
  attempt([&] { loadDialogSettings(); });
  busy(true);
  bool connected = false;
  if (c_.lblAddress->text().isEmpty()) {
    // A stored empty address: try the default one, with the failure reported.
    c_.lblAddress->setText(QStringLiteral("GPIB::7"));
    attempt([&] {
      connected =
          module_.utilities.isConnected(c_.lblAddress->text(), show, connectedModel_, connected);
    });
    if (connected) {
      setCaptureTabsEnabled(true);
      c_.SSTab1->setCurrentIndex(0);
      busy(false);
      setConnectedText(122);
      // Without a model name there is no basis for the number list and the displayed sources, so
      // they are left as they are.
      if (!connectedModel_.isEmpty()) {
        c_.chkBitMap->setEnabled(true);
        c_.chkWaveform->setEnabled(true);
        attempt([&] { fillNumberPoints(c_.cmbNumPts); });
        attempt([&] { determineChannelState(true); });
        enableMeasurements();
      }
    } else {
      // Set I/O is selected before the other tabs are disabled, so the tab widget need not choose
      // a new current tab itself.
      c_.SSTab1->setCurrentIndex(3);
      setCaptureTabsEnabled(false);
      setConnectedText(121);
      if (!localized_) MLocalize::localizeDialog(module_, &w);
      localized_ = true;
      busy(false);
    }
    // With a stored empty address the dialog opens even when show is false, so the user can supply
    // an address.
    ui::services().runModal(w);
  } else if (show) {
    if (!localized_) MLocalize::localizeDialog(module_, &w);
    // Visible, with the busy pointer, while the instrument is contacted.
    w.show();
    attempt([&] {
      connected =
          module_.utilities.isConnected(c_.lblAddress->text(), false, connectedModel_, connected);
    });
    if (connected) {
      // Tabs enabled before tab 0 is selected: a tab bar may refuse a disabled tab.
      c_.SSTab1->setEnabled(true);
      setCaptureTabsEnabled(true);
      c_.SSTab1->setCurrentIndex(0);
      setConnectedText(122);
    } else {
      // The user lands where an instrument can be found, and the capture tabs stay disabled until
      // a connection succeeds.
      c_.SSTab1->setCurrentIndex(3);
      setConnectedText(121);
      setCaptureTabsEnabled(false);
    }
    localized_ = true;
    // Tests the model name and not connected, so a name held from an earlier connection is enough
    // to fill the lists.
    if (!connectedModel_.isEmpty()) {
      attempt([&] { fillNumberPoints(c_.cmbNumPts); });
      attempt([&] { determineChannelState(true); });
      enableMeasurements();
    }
    busy(false);
    ui::services().runModal(w);
  }
  // Also covers a call with show false and a stored address, which loads the settings and returns
  // without opening the window.
  busy(false);
}

// ----- settings -----------------------------------------------------------------------------

void FNVdlgFenwy::initDialogState() {
  cancel_ = false;
  QString address;
  // The empty fallback keeps "nothing stored" apart from a real address for the test below.
  attempt([&] { address = module_.setting(module_.family().menuName, QString()); });
  c_.lblAddress->setText(address);
  c_.lblSupportedInstruments->setText(module_.utilities.supportedText());
  attempt([&] {
    activeSources_ = module_.setting(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1"));
  });
  // With no known instrument there is nothing to capture from, so both choices are off. showDialog
  // enables them again when the default address answers with a model.
  if (address.isEmpty()) {
    c_.chkBitMap->setChecked(false);
    c_.chkBitMap->setEnabled(false);
    c_.chkWaveform->setChecked(false);
    c_.chkWaveform->setEnabled(false);
  } else {
    c_.chkBitMap->setEnabled(true);
    c_.chkWaveform->setEnabled(true);
  }
  if (module_.scope().IsVer3() && c_.quickMeasure) {
    // Looked up by object name, and skipped when the panel has no such control.
    if (auto *stdDev = c_.quickMeasure->findChild<QWidget *>(QStringLiteral("chkMeaStdDev")))
      stdDev->setEnabled(true);
  }
  // Raw points and the Math box exclude each other. The Math box exists whenever the raw button
  // does, so it needs no test here.
  if (c_.optRawData && c_.optRawData->isChecked()) c_.chkMath->setEnabled(false);
  // The measurements of the Pellin series follow the instrument last connected.
  if (c_.quickMeasure) c_.quickMeasure->enableSeriesRows(module_.scope().IsPellinSerie());
}

void FNVdlgFenwy::optRawDataClick() {
  // Raw points have no math function.
  c_.chkMath->setEnabled(false);
  // Clearing the tick runs checkCmdOk through the box's signal, so OK goes off if Math was the
  // last source.
  c_.chkMath->setChecked(false);
}

void FNVdlgFenwy::optScreenDataClick() {
  // Makes Math available again when the instrument displays it; a tick removed by the raw choice
  // does not come back.
  if (module_.scope().IsMathDisp()) c_.chkMath->setEnabled(true);
}

bool FNVdlgFenwy::mathTicked() {
  load();
  return ticked(c_.chkMath);
}

// True when the family has no raw or screen choice, or when no window can be built.
bool FNVdlgFenwy::screenPoints() {
  load();
  return !c_.optScreenData || c_.optScreenData->isChecked();
}

int FNVdlgFenwy::podsOffered() const {
  // A build with a Pellin-series marker offers the second pod on such instruments only.
  return module_.family().pellinMarker.isEmpty() || module_.scope().IsPellinSerie() ? 2 : 1;
}

void FNVdlgFenwy::loadDialogSettings() {
  // Each value is read under its own attempt, so one that cannot be read falls back without
  // stopping the others.
  auto get = [this](const char *name, const char *fallback) {
    QString v = QString::fromLatin1(fallback);
    attempt([&] { v = module_.setting(QString::fromLatin1(name), QString::fromLatin1(fallback)); });
    return v;
  };
  // Window position, stored in twips; without one the dialog opens over the main window.
  QPoint pos(int(std::lround(ui::twipsToPixelsX(800))), int(std::lround(ui::twipsToPixelsY(800))));
  bool stored = false;
  // The bound of 1e7 keeps the rounded pixel value within an int. If just one coordinate is
  // stored, the other stays at 800 twips, about 53 pixels at 96 dpi.
  if (const auto left = rt::parseNumber(QStringView(get("Left", "")));
      left && std::isfinite(*left) && std::abs(*left) < 1e7) {
    pos.setX(int(std::lround(ui::twipsToPixelsX(*left))));
    stored = true;
  }
  if (const auto top = rt::parseNumber(QStringView(get("top", "")));
      top && std::isfinite(*top) && std::abs(*top) < 1e7) {
    pos.setY(int(std::lround(ui::twipsToPixelsY(*top))));
    stored = true;
  }
  if (stored) window_->move(pos);

  attempt([&] {
    c_.lblAddress->setText(module_.setting(module_.family().menuName, QStringLiteral("GPIB::7")));
  });
  // Ticking runs the box's handler, and chkBitMapClick clears Grayscale when the image is switched
  // off. Reading the Grayscale setting afterwards gives the stored value the last word.
  setTick(c_.chkBitMap, get("Screen", "1"));
  if (c_.chkGrayScale) setTick(c_.chkGrayScale, get("GrayScale", "1"));
  setTick(c_.chkInvert, get("InvertColor", "1"));
  // If this changes the box, chkWaveformClick runs and queries the display state, where a missing
  // session counts as nothing displayed.
  setTick(c_.chkWaveform, get("Waveform", "1"));
  setTick(c_.chkWaveEnableRun, get("WaveformEnableRun", "1"));
  if (c_.quickMeasure) setTick(c_.quickMeasure->chkEnableRunMeas, get("MeasureEnableRun", "1"));
  // A value that reads as neither true nor false leaves the two buttons as they were.
  if (const auto newAcq = rt::parseBool(QStringView(get("MakeNewAcquisition", "0")).trimmed())) {
    if (*newAcq)
      c_.optNewAcq->setChecked(true);
    else
      c_.optCurAcq->setChecked(true);
  }
  // Set explicitly because a tick that did not change has run no handler that would do it.
  c_.fraWFselection->setEnabled(ticked(c_.chkWaveform));
}

void FNVdlgFenwy::saveDialogSettings() {
  // Each value is saved under its own attempt, so the rest are still written if one fails.
  auto save = [this](const char *name, const QString &value) {
    attempt([&] { module_.saveSetting(QString::fromLatin1(name), value); });
  };
  // Converted back to twips, the unit loadDialogSettings expects.
  save("Left", QString::number(std::lround(ui::pixelsToTwipsX(window_->pos().x()))));
  save("top", QString::number(std::lround(ui::pixelsToTwipsY(window_->pos().y()))));
  // A form that shows the instrument's record length stores no number of points.
  if (c_.cmbNumPts)
    save("Number Points",
         c_.cmbNumPts->currentIndex() >= 0 ? c_.cmbNumPts->currentText() : QString());
  // Holds what cmdOK_Click has just gathered, so that assignment has to come before the saving.
  save("ActiveChannels", activeSources_);
  save("Screen", tickText(c_.chkBitMap));
  if (c_.chkGrayScale) save("GrayScale", tickText(c_.chkGrayScale));
  save("InvertColor", tickText(c_.chkInvert));
  save("Waveform", tickText(c_.chkWaveform));
  if (c_.chkWaveEnableRun) save("WaveformEnableRun", tickText(c_.chkWaveEnableRun));
  if (c_.quickMeasure && c_.quickMeasure->chkEnableRunMeas)
    save("MeasureEnableRun", tickText(c_.quickMeasure->chkEnableRunMeas));
  save("MakeNewAcquisition", rt::boolText(c_.optNewAcq->isChecked()));
  // The individual digital lines are stored as two separate flags because the ActiveChannels text
  // lists channels and pods alone.
  save("D0D7", tickText(c_.chkData[0]));
  save("D8D15", tickText(c_.chkData[1]));
}

// Fills the list for the connected instrument and selects the stored choice. Families that show a
// record length have no list, and the call returns at once.
void FNVdlgFenwy::fillNumberPoints(QComboBox *list) {
  if (!list) return;
  QString wanted = QStringLiteral("0");
  attempt([&] { wanted = module_.setting(QStringLiteral("Number Points"), QStringLiteral("0")); });
  QStringList entries{QStringLiteral("100"), QStringLiteral("250"), QStringLiteral("500"),
                      QStringLiteral("1000")};
  // A fixed list from the family replaces the general one entirely, including the "All" entry.
  const QStringList &fixed = module_.family().fixedPoints;
  if (!fixed.isEmpty()) {
    entries = fixed;
  } else if (module_.scope().IsVer3()) {
    entries << QStringLiteral("2000") << QStringLiteral("5000") << QStringLiteral("10k")
            << QStringLiteral("20k") << QStringLiteral("50k") << QStringLiteral("100k")
            << QStringLiteral("200k") << QStringLiteral("500k") << QStringLiteral("1M");
    if (module_.family().longPointList)
      entries << QStringLiteral("2M") << QStringLiteral("5M") << QStringLiteral("8M");
  }
  // pointsText knows the entries with k and M from its table and sends "All" as MAX.
  if (fixed.isEmpty()) entries << QStringLiteral("All");
  // "0" means that nothing has been stored yet, so the first entry is taken.
  if (wanted == QLatin1String("0")) wanted = entries.first();
  list->clear();
  list->addItems(entries);
  // A stored choice that this list lacks, such as "2M" on a shorter list, gives index -1: nothing
  // is selected, and saving then stores an empty text.
  list->setCurrentIndex(int(entries.indexOf(wanted)));
}

// ----- source selection ---------------------------------------------------------------------

bool FNVdlgFenwy::displayed(const QString &command) {
  // A reply that cannot be read, or that is no truth value, counts as not displayed; each
  // query starts from an empty reply.
  io::Session *s = module_.utilities.session();
  // With no session, the instrument counts as displaying nothing.
  if (!s) return false;
  try {
    return readsTrue(s->query(command));
  } catch (...) {
    logFailure();
    return false;
  }
}

// Brings the source boxes into line with what the instrument displays: hide or disable them, query
// each source, then enable the displayed ones. With restore the stored selection is ticked
// afterwards. Without it, ticks on displayed channels survive while the waveform box is on; pod
// ticks are cleared either way.
void FNVdlgFenwy::determineChannelState(bool restore) {
  if (!c_.chkWaveform) return;
  CScope &scope = module_.scope();
  const int count = scope.ChannelCount();
  const bool wave = ticked(c_.chkWaveform);
  // On a two-channel instrument boxes 3 and 4 are disabled and hidden, while 1 and 2 follow the
  // waveform box.
  for (int n = 0; n < 4; ++n) {
    QCheckBox *b = c_.chkChan[size_t(n)];
    if (n < count) {
      b->show();
      b->setEnabled(wave);
    } else {
      b->setEnabled(false);
      b->hide();
    }
    if (restore) b->setChecked(false);
  }
  if (c_.chkMath) c_.chkMath->setEnabled(false);
  c_.lblLogic->hide();
  // Pods start hidden, disabled and unticked; podSources brings back those that apply.
  for (auto *b : c_.chkPod) {
    b->setEnabled(false);
    b->hide();
    b->setChecked(false);
  }
  for (auto *b : c_.chkData) {
    b->setEnabled(false);
    b->hide();
    b->setChecked(false);
  }

  QStringList sources;
  const ChannelStateQueries &queries = module_.family().channelState;
  const bool recordLength = module_.family().recordLength;
  // The pods' lines come first or last; between them the channels and the math sources.
  if (queries.podsFirst) podSources(sources);
  // At most the four channels the dialog has boxes for; a count below 4 queries two.
  const int queried = std::min(count, count < 4 ? 2 : 4);
  for (int n = 0; n < queried; ++n) {
    QCheckBox *b = c_.chkChan[size_t(n)];
    if (displayed(QString::fromUtf16(queries.channel).arg(n + 1)))
      sources << QStringLiteral("CHAN%1").arg(n + 1);
    else
      b->setEnabled(false);
    // Clears a channel that is not displayed, or all those queried when the waveform box is off.
    // The box's own flag is used because isEnabled would also be false for a disabled frame.
    if (!ownEnabled(b)) b->setChecked(false);
  }
  switch (queries.mathSource) {
    case MathSource::kFftFunctions:
      fftSources(sources);
      break;
    case MathSource::kMeasureSource:
      if (displayed(QString::fromUtf16(queries.math))) sources << QStringLiteral("MATH");
      break;
    case MathSource::kMathBox:
      if (!c_.chkMath) break;
      // The Math box instead: offered while the waveform box is ticked, never restored.
      if (displayed(QString::fromUtf16(queries.math))) {
        c_.chkMath->setEnabled(wave);
        c_.chkMath->setChecked(false);
      }
      // Raw points rule out Math even when the instrument displays it.
      if (c_.optRawData->isChecked()) c_.chkMath->setEnabled(false);
      break;
  }
  if (!queries.podsFirst) podSources(sources);
  // Called once the list is complete, so the measurement panel offers the displayed sources in the
  // order built above.
  if (c_.quickMeasure) c_.quickMeasure->setSourceNames(sources);

  if (!restore) {
    if (recordLength) showRecordLength();
    return;
  }
  QString stored = QStringLiteral("CHAN1");
  attempt(
      [&] { stored = module_.setting(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1")); });
  // For a stored "CHAN1,POD2" the loop ticks channel 1 and pod 2. Entries of another form are
  // ignored.
  for (const QString &entry : stored.split(QLatin1Char(','))) {
    if (entry.contains(QLatin1String("POD"), Qt::CaseInsensitive) && scope.IsMSO()) {
      const auto n = wholeNumber(entry.mid(3));
      // The range test protects the two-element array, and a pod the instrument does not display
      // now stays unticked although it was stored.
      if (n && *n >= 1 && *n <= 2 && ownEnabled(c_.chkPod[size_t(*n - 1)]))
        c_.chkPod[size_t(*n - 1)]->setChecked(true);
    } else if (entry.contains(QLatin1String("CHAN"), Qt::CaseInsensitive)) {
      const auto n = wholeNumber(entry.mid(4));
      // The number must fit both the four boxes and the instrument's channel count, and the
      // channel must be displayed.
      if (n && *n >= 1 && *n <= 4 && *n <= count && ownEnabled(c_.chkChan[size_t(*n - 1)]))
        c_.chkChan[size_t(*n - 1)]->setChecked(true);
    }
  }
  auto storedTrue = [this](const char *name) {
    bool on = false;
    attempt(
        [&] { on = readsTrue(module_.setting(QString::fromLatin1(name), QStringLiteral("0"))); });
    return on;
  };
  // Ticked only if the pod is displayed and the waveform box is on, since podSources enabled the
  // box under those conditions.
  if (ownEnabled(c_.chkData[0]) && storedTrue("D0D7")) c_.chkData[0]->setChecked(true);
  if (ownEnabled(c_.chkData[1]) && storedTrue("D8D15")) c_.chkData[1]->setChecked(true);
  if (recordLength) showRecordLength();
}

// Shows the logic boxes on a mixed-signal instrument and adds the digital lines of each displayed
// pod to sources. On other instruments everything stays hidden.
void FNVdlgFenwy::podSources(QStringList &sources) {
  if (!module_.scope().IsMSO()) return;
  const bool wave = ticked(c_.chkWaveform);
  c_.lblLogic->show();
  // The second pod stays hidden, disabled and unasked where the build does not offer it.
  for (int n = 0; n < podsOffered(); ++n) {
    if (displayed(QStringLiteral(":POD%1:DISP?").arg(n + 1))) {
      c_.chkPod[size_t(n)]->setEnabled(wave);
      c_.chkData[size_t(n)]->setEnabled(wave);
      // Pod 1 gives DIG0 to DIG7, and pod 2 gives DIG8 to DIG15.
      for (int line = 0; line < 8; ++line) sources << QStringLiteral("DIG%1").arg(line + 8 * n);
    }
    // Shown even when the pod is not displayed; the box then remains disabled, as
    // determineChannelState left it.
    c_.chkPod[size_t(n)]->show();
    c_.chkData[size_t(n)]->show();
  }
}

// Asks functions 1 to 4 in turn and adds MATH for a reply that mentions FFT. The try block sits
// inside the loop, so one function that cannot be read does not stop the others.
void FNVdlgFenwy::fftSources(QStringList &sources) {
  io::Session *s = module_.utilities.session();
  for (int n = 1; n <= 4 && s; ++n) {
    try {
      if (s->query(QStringLiteral(":FUNCtion%1?").arg(n))
              .contains(QLatin1String("FFT"), Qt::CaseInsensitive))
        sources << QStringLiteral("MATH");
    } catch (const std::exception &e) {
      qCInfo(lcScope) << "function" << n << "not known:" << e.what();
    }
  }
}

// Shows the points the instrument reports for channel 1. This leaves channel 1 selected as
// waveform source on the instrument; a capture selects its own source first.
void FNVdlgFenwy::showRecordLength() {
  io::Session *s = module_.utilities.session();
  if (!s || !c_.txtWFNumberPoints) return;
  try {
    s->output(QStringView(u":Waveform:Source CHAN1"));
    const auto points = rt::parseNumber(QStringView(s->query(u":Waveform:Points?")).trimmed());
    // A reply that is no number leaves the box as it was.
    if (points && std::isfinite(*points) && std::abs(*points) < 1e15)
      c_.txtWFNumberPoints->setText(QString::number(qint64(std::llround(*points))));
    // Painted at once, without waiting for control to return to the event loop.
    c_.txtWFNumberPoints->repaint();
  } catch (const std::exception &e) {
    qCInfo(lcScope) << "record length not known:" << e.what();
  }
}

// ----- OK, Cancel, Find Instrument ----------------------------------------------------------

void FNVdlgFenwy::cmdOK_Click() {
  if (!c_.SSTab1) return;
  attempt([&] { module_.errors().addToStack(QStringLiteral("cmdOK_click")); });
  // Tab 1 uses the OK button for a transfer, so nothing is saved and the modal loop goes on.
  if (c_.SSTab1->currentIndex() == 1) {
    // Scope Settings: one transfer; the dialog stays open.
    // A failing transfer is passed over here; the pointer returns to the default.
    if (c_.scopeSettings) attempt([&] { c_.scopeSettings->runSelected(window_); });
    busy(false);
    return;
  }
  // Channels come first, then pods, as in "CHAN1,CHAN3,POD2". determineChannelState reads the same
  // form back.
  QStringList active;
  for (int n = 0; n < 4; ++n)
    if (ticked(c_.chkChan[size_t(n)])) active << QStringLiteral("CHAN%1").arg(n + 1);
  for (int n = 0; n < 2; ++n)
    if (ticked(c_.chkPod[size_t(n)])) active << QStringLiteral("POD%1").arg(n + 1);
  activeSources_ = active.join(QLatin1Char(','));
  c_.SSTab1->setCurrentIndex(0);
  cancel_ = false;
  // Saved while the window still exists and stands where the user left it, since its position is
  // stored too.
  saveDialogSettings();
  endModal(QDialog::Accepted);
}

void FNVdlgFenwy::cmdCancel_Click() {
  // Set before the modal loop ends, so the caller finds it when showDialog returns. Nothing is
  // saved on this path.
  cancel_ = true;
  endModal(QDialog::Rejected);
}

void FNVdlgFenwy::cmdFindInstrument_Click() {
  if (!window_) return;
  // The current session is given up before the search and is not reopened on Cancel. That is why
  // the cancelled path shows the text for no connection and disables OK.
  module_.utilities.releaseSession();
  bool cancelled = true;
  QString address;
  {
    // The inner block destroys the find dialog before the new address is tried, so its results are
    // copied out first.
    frmFindInstrument find(module_, window_);
    ui::services().runModal(find);
    cancelled = find.Cancel();
    address = cancelled ? c_.lblAddress->text() : find.ioAddress();
  }
  if (cancelled) {
    setConnectedText(121);
    c_.cmdOK->setEnabled(false);
    return;
  }
  bool connected = false;
  connected = module_.utilities.isConnected(address, true, connectedModel_, connected);
  // If the connection fails, the label keeps the old address and the controls stay as they were.
  if (!connected) return;
  c_.lblAddress->setText(address);
  setCaptureTabsEnabled(true);
  setConnectedText(122);
  // Needed because tabChanged switched OK off when the Set I/O tab was opened. Ticks restored
  // below run checkCmdOk, which then applies the capture rule.
  c_.cmdOK->setEnabled(true);
  c_.chkBitMap->setEnabled(true);
  c_.chkWaveform->setEnabled(true);
  // The new instrument may offer other point counts and display other sources, so both are read
  // afresh with the stored choices.
  fillNumberPoints(c_.cmbNumPts);
  determineChannelState(true);
  if (module_.family().measurementsOnFind) enableMeasurements();
}

}  // namespace norvik::scope
