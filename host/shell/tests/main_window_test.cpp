// The main window: load and unload, settings, document counters, capture dispatch and the
// delivery of every kind of result into document doubles, driven by in-process fake add-ins.
#include "host/shell/capture_dispatch.h"
#include "host/shell/dialogs.h"
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/automation/error.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"
#include "shared/error_handler.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

// Exercises the main window through scripted add-ins that run inside the test process. A test puts
// add-ins and their capture scripts into the folder, opens the window, picks a menu entry and
// looks at the documents, settings, message boxes and recorded calls that result. Folder, scripted
// UI and document doubles belong to the fixture, so a window closed and opened again within a test
// meets the same add-ins and the settings saved before. Add-ins go in before the window opens,
// while their captures can be swapped at any later point. The closing test checks the array append
// by itself.
const QString kKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

QJsonArray numbers(std::initializer_list<double> v) {
  QJsonArray a;
  for (double x : v) a.append(x);
  return a;
}

// The type name picks the element type of the array the add-in hands over. The tests use Byte and
// Integer and check that the type survives delivery.
QJsonObject ydata(const char *type, std::initializer_list<int> values) {
  QJsonArray a;
  for (int v : values) a.append(v);
  return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("values"), a}};
}

// Preamble of one waveform with p points from source ch.
QJsonArray preamble(double p, double ch) {
  // Index 2 holds the point count, index 10 the source. When two preambles are joined, the second
  // count is at index 13 and the second source at 21.
  return numbers({0, 1, p, 1, 1e-6, 0, 0, 0.01, 0, 128, ch});
}

// a is taken by value, so the caller's array stays as it was.
QJsonArray concat(QJsonArray a, const QJsonArray &b) {
  for (const auto &v : b) a.append(v);
  return a;
}

// A window gets the address of docs through its environment and must be destroyed before the
// fixture. The tests keep their windows in locals, which go out of scope first.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : folder(makeTempDir(QStringLiteral("host"))) {
    ui.setTickStep(1);
    // A fixed clock keeps whatever the window takes from the scripted time equal from run to run.
    ui.setNow(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  }

  // One add-in "qvrNVScope.so" with these captures.
  void addScope(const QJsonArray &captures,
                QJsonObject script = addInScript(QStringLiteral("Quelvar Fenwy Series"))) {
    // Has to happen before open(), since the instrument menu is built from what the folder holds
    // then.
    folder.add(QStringLiteral("qvrNVScope.so"), withCaptures(script, captures));
  }
  // Swaps the captures of the add-in from addScope() while a window may be open. The script is
  // rebuilt from the default one, so extra fields passed to addScope() are not carried over.
  void setCaptures(const QJsonArray &captures) {
    folder.setScript(QStringLiteral("qvrNVScope.so"),
                     withCaptures(addInScript(QStringLiteral("Quelvar Fenwy Series")), captures));
  }
  std::unique_ptr<MainWindow> open() {
    auto w = std::make_unique<MainWindow>(folder.environment(&docs));
    w->show();
    return w;
  }
  QStringList calls() const { return folder.calls(QStringLiteral("qvrNVScope.so")); }
  static QStringList captions(const MainWindow &w) {
    QStringList l;
    for (QWidget *d : w.documents()) l << d->windowTitle();
    return l;
  }
  template <class T>
  static T *doc(const MainWindow &w, int i) {
    // The cast gives null when document i is of the other kind, so the caller has to know which
    // kind it expects at that index.
    return dynamic_cast<T *>(w.documents().at(i));
  }

  ScopedScriptedUi ui;
  AddInFolder folder;
  DocumentDoubles docs;
};

// ---------------------------------------------------------------------------------------------
// Load, settings, counters

TEST_F(MainWindowTest, FirstStartUsesTheDefaults) {
  addScope({});
  auto w = open();
  EXPECT_EQ(w->objectName(), QStringLiteral("frmMain"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quelvar Norvik"));
  // Menus are localized from their string ids.
  EXPECT_EQ(w->menuAction(QStringLiteral("mnuFileOpen"))->text(), QStringLiteral("&Open..."));
  EXPECT_EQ(w->menuAction(QStringLiteral("mnuInstruments"))->text(), QStringLiteral("&Instrument"));
  EXPECT_FALSE(w->menuAction(QStringLiteral("mnuFileNew"))->isVisible());
  EXPECT_EQ(w->menuNamed(QStringLiteral("mnuPlotPopup"))->actions().size(), 6);
  EXPECT_EQ(w->toolButton(QStringLiteral("Open"))->toolTip(), QStringLiteral("Open"));
  EXPECT_EQ(w->toolButton(QStringLiteral("Get Data"))->toolTip(),
            QStringLiteral("Get Waveform Data"));
  // No entry checked; a window that holds the whole toolbar and a document, on the screen.
  for (QAction *a : w->instrumentEntries()) EXPECT_FALSE(a->isChecked());
  // The default size is bounded by the screen: at least 1000 by 700, or nine tenths of the work
  // area where that is smaller. On a desk 800 wide the lower bound is 720.
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(w->width(), std::min(1000, desk.width() * 9 / 10));
  EXPECT_GE(w->height(), std::min(700, desk.height() * 9 / 10));
  EXPECT_TRUE(desk.contains(w->frameGeometry()));
  // Qt shows this child button when the actions do not fit into the toolbar. It is found by the
  // object name Qt gives it, and a toolbar without one counts as fitting.
  auto *overflow = w->toolBar()->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
  EXPECT_TRUE(!overflow || !overflow->isVisible());
  for (const QString key : {"Open", "Save", "Print", "Duplicate", "Copy", "Get Data", "Refresh"})
    EXPECT_FALSE(w->toolButton(key)->icon().isNull()) << key.toStdString();
  ASSERT_NE(w->errorHandler(), nullptr);
  EXPECT_FALSE(w->errorHandler()->saveLogToFile());
  EXPECT_FALSE(w->serialIO());
  EXPECT_EQ(w->instrumentEntries().at(0)->text(), QStringLiteral("Quelvar Fenwy Series"));
}

TEST_F(MainWindowTest, CloseSavesHiddenEntriesCheckedEntryAndPosition) {
  folder.add(QStringLiteral("qvrNVa.so"), addInScript(QStringLiteral("Quelvar Fenwy Series")));
  folder.add(QStringLiteral("qvrNVb.so"), addInScript(QStringLiteral("Nuvra")));
  {
    // The inner scope destroys the first window, so the second one further down can know the state
    // from the saved settings alone.
    auto w = open();
    auto entries = w->instrumentEntries();
    ASSERT_EQ(entries.size(), 3);  // Fenwy, separator, Nuvra
    // The second add-in sits at index 2 because the separator between the two counts as an entry.
    entries[2]->setVisible(false);
    entries[0]->setChecked(true);
    w->move(200, 150);
    w->resize(700, 500);
    EXPECT_TRUE(w->close());
  }
  // Hidden entries are saved by their text with a comma after it, so a single hidden one gives
  // "Nuvra,".
  EXPECT_EQ(
      settings::getSetting(kKey, QStringLiteral("Menu Selection"), QStringLiteral("Menu List")),
      QStringLiteral("Nuvra,"));
  EXPECT_EQ(
      settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Instrument Menu")),
      QStringLiteral("0"));
  // Positions and sizes are stored at 15 units to the pixel: 200 becomes 3000, 150 becomes 2250,
  // and the width of 700 checked below becomes 10500.
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainLeft")),
            QStringLiteral("3000"));
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainTop")),
            QStringLiteral("2250"));

  auto w = open();
  EXPECT_TRUE(w->instrumentEntries()[0]->isChecked());
  EXPECT_TRUE(w->instrumentEntries()[0]->isVisible());
  EXPECT_FALSE(w->instrumentEntries()[2]->isVisible());
  EXPECT_EQ(w->pos(), QPoint(200, 150));
  EXPECT_EQ(w->size(), QSize(700, 500));
  EXPECT_FALSE(w->isMaximized());

  // Maximized at the close: maximized again at the next start, over the same normal size.
  w->showMaximized();
  EXPECT_TRUE(w->close());
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainMaximized")),
            QStringLiteral("True"));
  // The width saved is that of the normal window, 700 * 15, and not the maximized one, so the next
  // start still knows what size to return to.
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainWidth")),
            QStringLiteral("10500"));
  // The assignment destroys the closed window after the new one has been built, so both exist for
  // a moment.
  w = open();
  EXPECT_TRUE(w->isMaximized());
}

TEST_F(MainWindowTest, SavedValuesThatAreNoNumbersOrTooShortAreSkipped) {
  folder.add(QStringLiteral("qvrNVa.so"), addInScript(QStringLiteral("Nuvra")));
  folder.add(QStringLiteral("qvrNVb.so"), addInScript(QStringLiteral("Ostel")));
  // An index that is no number is not the same as no index: on a first start no entry is checked,
  // here entry 0 is.
  settings::saveSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Instrument Menu"),
                        QStringLiteral("abc"));
  settings::saveSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainLeft"),
                        QStringLiteral("x"));
  settings::saveSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainTop"),
                        QStringLiteral("1500"));
  settings::saveSetting(kKey, QStringLiteral("Menu Selection"), QStringLiteral("Menu List"),
                        QStringLiteral("N,"));
  auto w = open();
  // A menu index that is no number checks entry 0; a list of 2 characters hides nothing.
  EXPECT_TRUE(w->instrumentEntries()[0]->isChecked());
  EXPECT_TRUE(w->instrumentEntries()[0]->isVisible());
  EXPECT_TRUE(w->instrumentEntries()[1]->isVisible());
  // The unusable MainLeft does not take MainTop down with it. Each of the two is judged by itself,
  // and 1500 / 15 gives 100.
  EXPECT_EQ(w->pos().y(), 100);

  settings::saveSetting(kKey, QStringLiteral("Menu Selection"), QStringLiteral("Menu List"),
                        QStringLiteral("nuVRA,"));
  // The settings can be read again into an open window. "nuVRA," is long enough to be used, unlike
  // the two characters before, and matches Nuvra without regard to case.
  w->loadWindowSettings();
  EXPECT_FALSE(w->instrumentEntries()[0]->isVisible());
  EXPECT_TRUE(w->instrumentEntries()[1]->isVisible());
}

TEST_F(MainWindowTest, ClosingMinimisedKeepsThePosition) {
  addScope({});
  settings::saveSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainLeft"),
                        QStringLiteral("1234"));
  auto w = open();
  // A minimised window has no useful position to save, so the 1234 stored beforehand must still be
  // there afterwards. The checked entry and the hidden list are saved all the same.
  w->showMinimized();
  w->instrumentEntries()[0]->setChecked(true);
  w->close();
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("MainLeft")),
            QStringLiteral("1234"));
  EXPECT_EQ(
      settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Instrument Menu")),
      QStringLiteral("0"));
  // The default "?" separates a list that was saved empty from one that was not saved: the empty
  // answer proves that the close wrote it.
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Menu Selection"),
                                 QStringLiteral("Menu List"), QStringLiteral("?")),
            QString());
}

TEST_F(MainWindowTest, DocumentCountersAreSeparateAndGiveNumbersBack) {
  addScope({});
  auto w = open();
  // Waveform and screen documents count separately, so the screen document opened in between takes
  // no number from the waveforms.
  w->loadNewDoc(0);
  w->loadNewPlotter(0);
  w->loadNewDoc(0);
  EXPECT_EQ(captions(*w), (QStringList{QStringLiteral("Waveform1"), QStringLiteral("Screen1"),
                                       QStringLiteral("Waveform2")}));
  EXPECT_EQ(w->activeDocument()->windowTitle(), QStringLiteral("Waveform2"));
  w->unloadDocument(w->activeDocument());
  // Closing a document leaves its counter at 2. The argument -1 takes it back to 1, and the next
  // new document is therefore Waveform2 again.
  w->loadNewDoc(-1);
  w->loadNewDoc(0);
  EXPECT_EQ(w->activeDocument()->windowTitle(), QStringLiteral("Waveform2"));
  // A counter at the largest value fails and stays.
  w->loadNewPlotter(std::numeric_limits<int32_t>::max() - 1);
  // The screen counter stood at 1, so adding 2147483646 brought it to 2147483647, the largest
  // int32_t. One more would overflow; the call fails instead and the counter keeps its value.
  EXPECT_THROW(w->loadNewPlotter(0), ComError);
  EXPECT_EQ(w->screenCounter(), std::numeric_limits<int32_t>::max());
  // The waveform document got the error handler.
  EXPECT_EQ(doc<WaveformDouble>(*w, 0)->errorHandler, w->errorHandler());

  EXPECT_TRUE(MainWindow::containsAny(QStringLiteral("Quelvar Fenwy"),
                                      {QStringLiteral("x"), QStringLiteral("FENWY")}));
  // An empty search text must not count as a match, although formally any text contains it.
  EXPECT_FALSE(MainWindow::containsAny(QStringLiteral("Quelvar Fenwy"),
                                       {QStringLiteral("Nuvra"), QString()}));
}

// ---------------------------------------------------------------------------------------------
// Capture dispatch

TEST_F(MainWindowTest, WritesBeforeTheCaptureComeInOrder) {
  // The capture is cancelled straight away, as this test is about the calls made on the add-in and
  // not about what it delivers.
  addScope({QJsonObject{{QStringLiteral("cancel"), true}}}, [] {
    auto s = addInScript(QStringLiteral("Quelvar Fenwy Series"));
    // This makes 11. Taking out the append bit 2 leaves 9, and taking out 8 after that leaves 1:
    // the two values written back in the list below.
    s[QStringLiteral("initialActionType")] = 2 | 8 | 1;
    return s;
  }());
  auto w = open();
  // Removes the calls of the scan, so that the list starts with the capture.
  folder.clearCalls(QStringLiteral("qvrNVScope.so"));
  w->instrumentEntryChosen(0);
  // The whole list is compared, so one more property access in the host, or two in another order,
  // fails here. The three reads after GetDataFromInstrument are made even though the capture was
  // cancelled.
  EXPECT_EQ(calls(), (QStringList{
                         QStringLiteral("create"),
                         QStringLiteral("put RegistryKey=Quelvar\\Brevane\\Norvik"),
                         QStringLiteral("get ActionType"),
                         // no document open: the append bit goes
                         QStringLiteral("get ActionType"),
                         QStringLiteral("put ActionType=9"),
                         // bit 8 read in step 5: 8 and 16 go
                         QStringLiteral("get ActionType"),
                         QStringLiteral("put ActionType=1"),
                         QStringLiteral("put RegistryKey=Quelvar\\Brevane\\Norvik"),
                         QStringLiteral("put showDialog=True"),
                         QStringLiteral("call GetDataFromInstrument"),
                         QStringLiteral("get ActionType"),
                         QStringLiteral("get DataType"),
                         QStringLiteral("get cancel"),
                     }));
  // Cancelled: nothing delivered, the entry stays checked, pointer and status reset.
  EXPECT_TRUE(w->documents().isEmpty());
  EXPECT_TRUE(w->instrumentEntries()[0]->isChecked());
  EXPECT_EQ(w->mousePointer(), 0);
  EXPECT_EQ(w->statusText(), QString());
  EXPECT_EQ(w->instrumentEntries()[0]->text(), QStringLiteral("Quelvar Fenwy Series"));

  // The add-in is created once per run; with a document open the append bit stays.
  w->loadNewPlotter(0);
  folder.clearCalls(QStringLiteral("qvrNVScope.so"));
  w->getAvailableDataFromSatellite(0, false);
  const QStringList second = calls();
  ASSERT_GE(second.size(), 4);
  // No create line, as the instance from the first capture is used again, and no write of
  // ActionType, as nothing has to be taken out of it. showDialog is False because of the second
  // argument passed above.
  EXPECT_EQ(second.mid(0, 4),
            (QStringList{QStringLiteral("get ActionType"),
                         QStringLiteral("put RegistryKey=Quelvar\\Brevane\\Norvik"),
                         QStringLiteral("put showDialog=False"),
                         QStringLiteral("call GetDataFromInstrument")}));
}

TEST_F(MainWindowTest, OneWaveformBecomesOneDocument) {
  // dataType 8 announces the arrays as one waveform, which goes into one document whole; the split
  // by point counts belongs to 0x40 in the next test.
  addScope({QJsonObject{{QStringLiteral("dataType"), 8},
                        {QStringLiteral("actionType"), 4},
                        {QStringLiteral("modifiedMenuName"), QStringLiteral("QX-S 1204")},
                        {QStringLiteral("preamble"), preamble(4, 1)},
                        {QStringLiteral("ydata"), ydata("Integer", {1, -2, 3, 4})},
                        {QStringLiteral("xyDescription"), QStringLiteral("sec,Volt,Time,Volt")}}});
  auto w = open();
  // Logging is off after a first start, so it has to be turned on before the capture for the log
  // entry checked at the end.
  w->errorHandler()->saveLogToFile(true);
  w->instrumentEntryChosen(0);

  ASSERT_EQ(captions(*w), QStringList{QStringLiteral("Waveform1")});
  auto *d = doc<WaveformDouble>(*w, 0);
  EXPECT_EQ(d->xyUnits(), QStringLiteral("sec,Volt,Time,Volt"));
  // Integer data must not be widened or turned into bytes on its way; the -2 below shows that the
  // sign survives too.
  EXPECT_EQ(typeName(d->ydata), QStringLiteral("Integer()"));
  EXPECT_EQ(d->ydata.array().get(1).toLong(), -2);
  EXPECT_EQ(d->preamble.array().get(2).toDouble(), 4.0);
  EXPECT_FALSE(d->timeCapture().isEmpty());
  EXPECT_EQ(w->instrumentEntries()[0]->text(), QStringLiteral("QX-S 1204"));
  EXPECT_EQ(w->statusText(), QString());
  EXPECT_EQ(w->mousePointer(), 0);
  // Pending events are processed once for a waveform delivered, so one waveform gives 1 and the
  // pair in the next test gives 2.
  EXPECT_EQ(ui.doEventsCalls, 1);

  // The capture log entry reached the support log.
  QFile log(w->errorHandler()->logPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("No Error\r\nTime to get data from instrument  ")) << text.constData();
  // Both figures come from the preamble: the 4 points from index 2 and channel 1 from index 10.
  EXPECT_TRUE(text.contains("sec\r\nNumber of points = 4\r\nChannel = 1\r\n")) << text.constData();
}

TEST_F(MainWindowTest, SeveralWaveformsAreSplitIntoDocuments) {
  // The point counts 3 and 2 cut the five bytes into 10, 11, 12 and 20, 21. The description is cut
  // as well, four of its eight parts to a waveform.
  addScope(
      {QJsonObject{{QStringLiteral("dataType"), 0x40},
                   {QStringLiteral("preamble"), concat(preamble(3, 1), preamble(2, 2))},
                   {QStringLiteral("ydata"), ydata("Byte", {10, 11, 12, 20, 21})},
                   {QStringLiteral("xyDescription"), QStringLiteral("s,V,T1,V1,ms,mV,T2,V2")}}});
  auto w = open();
  w->instrumentEntryChosen(0);
  ASSERT_EQ(captions(*w), (QStringList{QStringLiteral("Waveform1"), QStringLiteral("Waveform2")}));
  auto *a = doc<WaveformDouble>(*w, 0);
  auto *b = doc<WaveformDouble>(*w, 1);
  EXPECT_EQ(a->xyUnits(), QStringLiteral("s,V,T1,V1"));
  EXPECT_EQ(b->xyUnits(), QStringLiteral("ms,mV,T2,V2"));
  EXPECT_EQ(typeName(a->ydata), QStringLiteral("Byte()"));
  EXPECT_EQ(toByteArray(a->ydata), QByteArray("\x0a\x0b\x0c", 3));
  EXPECT_EQ(toByteArray(b->ydata), QByteArray("\x14\x15", 2));
  // The second document holds its own eleven numbers, not the joined array: index 10 there is
  // index 21 of what the add-in sent.
  EXPECT_EQ(b->preamble.array().get(10).toDouble(), 2.0);
  // Both waveforms come from one capture and have to carry the same time.
  EXPECT_EQ(a->timeCapture(), b->timeCapture());
  EXPECT_EQ(ui.doEventsCalls, 2);

  // Words stay words; a missing quadruple keeps the first one's parts; short data pads zeros.
  setCaptures({QJsonObject{{QStringLiteral("dataType"), 0x40},
                           {QStringLiteral("preamble"), concat(preamble(2, 1), preamble(3, 3))},
                           {QStringLiteral("ydata"), ydata("Integer", {1000, -1000, 7})},
                           {QStringLiteral("xyDescription"), QStringLiteral("s,V,T,V")}}});
  // The counts ask for 2 + 3 = 5 points, but three values exist. The first document takes 1000 and
  // -1000; the second takes 7 and is filled up with two zeros to its 3 points.
  w->instrumentEntryChosen(0);
  ASSERT_EQ(w->documents().size(), 4);
  auto *c = doc<WaveformDouble>(*w, 2);
  auto *d = doc<WaveformDouble>(*w, 3);
  EXPECT_EQ(typeName(c->ydata), QStringLiteral("Integer()"));
  EXPECT_EQ(c->ydata.array().get(1).toLong(), -1000);
  EXPECT_EQ(d->xyUnits(), QStringLiteral("s,V,T,V"));
  ASSERT_EQ(d->ydata.array().size(), 3u);
  EXPECT_EQ(d->ydata.array().get(0).toLong(), 7);
  EXPECT_EQ(d->ydata.array().get(2).toLong(), 0);
}

TEST_F(MainWindowTest, CancelAfterTheCaptureClosesTheNewDocumentAndGivesItsNumberBack) {
  // Successive reads of cancel get successive elements of the array: false lets the capture and
  // the first waveform through, and true arrives while the second document is being filled.
  addScope({QJsonObject{{QStringLiteral("dataType"), 0x40},
                        {QStringLiteral("cancel"), QJsonArray{false, false, true}},
                        {QStringLiteral("preamble"), concat(preamble(1, 1), preamble(1, 2))},
                        {QStringLiteral("ydata"), ydata("Byte", {1, 2})}}});
  auto w = open();
  QStringList statusSeen;
  // The hook runs in the middle of the delivery, the one moment at which the status text can be
  // seen before it is reset.
  ui.onDoEvents([&] { statusSeen << w->statusText(); });
  w->instrumentEntryChosen(0);
  // The first waveform stays; the second document is closed again.
  EXPECT_EQ(captions(*w), QStringList{QStringLiteral("Waveform1")});
  // The counter went to 2 for the second document and back to 1 when that was closed, so the
  // numbering below goes on without a gap.
  EXPECT_EQ(w->waveformCounter(), 1);
  EXPECT_EQ(statusSeen, (QStringList{QStringLiteral("Getting Instrument Data"),
                                     QStringLiteral("Getting Instrument Data")}));
  EXPECT_EQ(w->statusText(), QString());
  w->loadNewDoc(0);
  EXPECT_EQ(w->activeDocument()->windowTitle(), QStringLiteral("Waveform2"));
}

TEST_F(MainWindowTest, HpglBytesMakeANewDocumentWithTheHintAndTheFont) {
  // The script's execute answer serves as the font name for the new screen document, which
  // docs.fonts shows below.
  addScope({QJsonObject{
      {QStringLiteral("dataType"), 1},
      {QStringLiteral("actionType"), 1},
      {QStringLiteral("execute"), QStringLiteral("MS Sans Serif")},
      {QStringLiteral("hpgl2"), QJsonObject{{QStringLiteral("text"), QStringLiteral("IN;PD;")},
                                            {QStringLiteral("zeros"), 2}}}}});
  auto w = open();
  bool hintShown = false;
  // This runs while the hint is open. The box is ticked before OK is clicked, since the choice has
  // to be in place when the dialog closes.
  ui.onModal([&](QDialog &d) {
    // Should another dialog turn up, the cast gives null and the assertion leaves the lambda
    // before hint is used.
    auto *hint = qobject_cast<frmFirstMsg *>(&d);
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->message().startsWith(QStringLiteral("For best readablitiy")));
    hint->doNotShow()->setChecked(true);
    hintShown = true;
    hint->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
  });
  w->instrumentEntryChosen(0);
  EXPECT_TRUE(hintShown);
  ASSERT_EQ(captions(*w), QStringList{QStringLiteral("Screen1")});
  EXPECT_EQ(doc<ScreenDouble>(*w, 0)->plotted, QByteArray("IN;PD;\0\0", 8));
  EXPECT_EQ(docs.fonts, QStringList{QStringLiteral("MS Sans Serif")});
  // The tick is stored as 1 under a name that ends in the row id of the text. The name without the
  // id must remain unset, which the "?" default shows below.
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"),
                                 QStringLiteral("Do not show msg 1147")),
            QStringLiteral("1"));
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"),
                                 QStringLiteral("Do not show msg"), QStringLiteral("?")),
            QStringLiteral("?"));

  // Turned off: no hint the next time; a short font answer leaves the font alone.
  setCaptures({QJsonObject{
      {QStringLiteral("dataType"), 1},
      {QStringLiteral("actionType"), 1},
      {QStringLiteral("execute"), QStringLiteral("0")},
      {QStringLiteral("hpgl2"), QJsonObject{{QStringLiteral("text"), QStringLiteral("IN;")}}}}});
  w->instrumentEntryChosen(0);
  // Both counts run from the start of the test, so a 1 here means that the second capture brought
  // no further dialog, and the 1 for the fonts that "0" was not used as a font name.
  EXPECT_EQ(ui.modals.size(), 1u);
  EXPECT_EQ(w->documents().size(), 2);
  EXPECT_EQ(docs.fonts.size(), 1);
}

TEST_F(MainWindowTest, HpglBytesAppendAfterTrailingZeros) {
  // Keeps the hint dialog out of this test, which delivers plotter bytes several times over.
  settings::saveSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg 1147"),
                        QStringLiteral("1"));
  const QJsonObject hpgl{{QStringLiteral("text"), QStringLiteral("PU1,1;")},
                         {QStringLiteral("zeros"), 1}};
  addScope({QJsonObject{{QStringLiteral("dataType"), 1},
                        {QStringLiteral("actionType"), 2},
                        {QStringLiteral("hpgl2"), hpgl}}});
  auto w = open();
  // No document open: the append bit is cleared before the capture, the add-in sets it again.
  w->instrumentEntryChosen(0);
  ASSERT_EQ(captions(*w), QStringList{QStringLiteral("Screen1")});
  auto *screen = doc<ScreenDouble>(*w, 0);
  EXPECT_EQ(screen->plotted, QByteArray("PU1,1;\0", 7));
  w->instrumentEntryChosen(0);
  EXPECT_EQ(w->documents().size(), 1);
  // The zero at the end of the target goes before the new bytes are added: 6 + 6 + 1 = 13. Left in
  // place, it would sit between the two sets of commands.
  EXPECT_EQ(screen->plotted, QByteArray("PU1,1;PU1,1;\0", 13));
  EXPECT_EQ(screen->plots, 2);

  // Both bits: append first, then a new document.
  setCaptures({QJsonObject{{QStringLiteral("dataType"), 1},
                           {QStringLiteral("actionType"), 3},
                           {QStringLiteral("hpgl2"), hpgl}}});
  w->instrumentEntryChosen(0);
  EXPECT_EQ(captions(*w), (QStringList{QStringLiteral("Screen1"), QStringLiteral("Screen2")}));
  // The third plot on the first document is the append; the new document opened by the same
  // capture received the bytes separately.
  EXPECT_EQ(screen->plots, 3);

  // A screen document without plotter bytes refuses the append.
  setCaptures({QJsonObject{{QStringLiteral("dataType"), 1},
                           {QStringLiteral("actionType"), 2},
                           {QStringLiteral("hpgl2"), hpgl}}});
  // Emptying the bytes turns Screen2 into a screen document that has nothing to append to.
  doc<ScreenDouble>(*w, 1)->bytes.clear();
  // An append goes to the active document, so the one just emptied is made active explicitly.
  w->mdiArea()->setActiveSubWindow(w->mdiArea()->subWindowList().at(1));
  w->instrumentEntryChosen(0);
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("Unable to append data to existing form."));
  EXPECT_EQ(ui.messageBoxes[0].style, 16);
  EXPECT_EQ(w->mousePointer(), 0);

  // A waveform document cannot take plotter bytes: nothing happens, nothing is said.
  w->loadNewDoc(0);
  w->instrumentEntryChosen(0);
  // The total is still the one box from the refusal above. Here the new waveform document was
  // active, and the capture ended without a second message.
  EXPECT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(w->documents().size(), 3);
}

TEST_F(MainWindowTest, HpglCommandStringsMakeOrExtendTheCommandList) {
  addScope({QJsonObject{{QStringLiteral("dataType"), 1},
                        {QStringLiteral("hpgl2"),
                         QJsonObject{{QStringLiteral("strings"),
                                      QJsonArray{QStringLiteral("IN"), QStringLiteral("SP1")}}}}}});
  auto w = open();
  w->instrumentEntryChosen(0);
  ASSERT_EQ(captions(*w), QStringList{QStringLiteral("Screen1")});
  auto *screen = doc<ScreenDouble>(*w, 0);
  EXPECT_EQ(screen->commands, (QStringList{QStringLiteral("IN"), QStringLiteral("SP1")}));
  EXPECT_EQ(screen->refreshes, 1);
  // The hint goes with plotter bytes. It has not been turned off in this test, so its absence
  // shows that command strings do not call for it.
  EXPECT_TRUE(ui.modals.empty());

  // Bit 4 in dataType has the strings added to the list of the active document, where the capture
  // before it opened a new one.
  setCaptures({QJsonObject{
      {QStringLiteral("dataType"), 1 | 4},
      {QStringLiteral("hpgl2"),
       QJsonObject{{QStringLiteral("strings"), QJsonArray{QStringLiteral("PU0,0")}}}}}});
  w->instrumentEntryChosen(0);
  EXPECT_EQ(screen->commands,
            (QStringList{QStringLiteral("IN"), QStringLiteral("SP1"), QStringLiteral("PU0,0")}));
  EXPECT_EQ(screen->refreshes, 2);

  // Append with no document open: nothing, and the status is reset.
  w->unloadDocument(screen);
  // The script still has bit 4 set, but there is no document left to extend. screen must not be
  // used from here on, as its document has been unloaded.
  w->instrumentEntryChosen(0);
  EXPECT_TRUE(w->documents().isEmpty());
  EXPECT_EQ(w->statusText(), QString());
  EXPECT_EQ(w->mousePointer(), 0);
}

TEST_F(MainWindowTest, PclBytesAndImageFilesBecomeScreenDocuments) {
  const QString image = makeTempDir(QStringLiteral("img")) + QStringLiteral("/screen.bmp");
  {
    // The inner block closes the file, so its bytes are on disk before the capture asks for it.
    QFile f(image);
    f.open(QIODevice::WriteOnly);
    f.write("BMpicture");
  }
  // 2 | 0x20 | 8 asks for three results from a single capture. The order of the documents is the
  // host's own and does not follow the order of the script's fields.
  addScope({QJsonObject{
      {QStringLiteral("dataType"), 2 | 0x20 | 8},
      {QStringLiteral("pcl"), QJsonObject{{QStringLiteral("text"), QStringLiteral("\x1b*r0A")}}},
      {QStringLiteral("image"), image},
      {QStringLiteral("preamble"), preamble(1, 1)},
      {QStringLiteral("ydata"), ydata("Byte", {5})}}});
  auto w = open();
  w->instrumentEntryChosen(0);
  // PCL first, then the image file, then the waveform.
  ASSERT_EQ(captions(*w), (QStringList{QStringLiteral("Screen1"), QStringLiteral("Screen2"),
                                       QStringLiteral("Waveform1")}));
  EXPECT_EQ(doc<ScreenDouble>(*w, 0)->pcl, QByteArray("\x1b*r0A"));
  auto *picture = doc<ScreenDouble>(*w, 1);
  EXPECT_EQ(picture->loadedContents, QByteArray("BMpicture"));
  EXPECT_FALSE(QFileInfo::exists(picture->loadedPath));  // deleted after loading
  EXPECT_TRUE(QFileInfo::exists(image));                 // the add-in's source is a copy

  // PCL that is no byte array makes no document.
  setCaptures({QJsonObject{{QStringLiteral("dataType"), 2}}});
  // The script gives no pcl value this time, so the announced type alone must not lead to a
  // document.
  w->instrumentEntryChosen(0);
  EXPECT_EQ(w->documents().size(), 3);

  // An image file the document cannot show leaves no empty document behind.
  const QString empty = makeTempDir(QStringLiteral("img")) + QStringLiteral("/empty.bmp");
  {
    // Opening for writing is enough to create a file of zero bytes.
    QFile f(empty);
    f.open(QIODevice::WriteOnly);
  }
  setCaptures({QJsonObject{{QStringLiteral("dataType"), 0x20}, {QStringLiteral("image"), empty}}});
  w->instrumentEntryChosen(0);
  EXPECT_EQ(w->documents().size(), 3);
}

TEST_F(MainWindowTest, EntriesWithoutAnAddInStartNoCapture) {
  auto w = open();  // no add-ins
  // The notice takes a place in the menu like an add-in and can be chosen and checked, so the
  // window has to know that nothing stands behind it.
  ASSERT_EQ(w->instrumentEntries().size(), 1);
  EXPECT_EQ(w->instrumentEntries()[0]->text(), QStringLiteral("No Add-ins found"));
  w->instrumentEntryChosen(0);
  EXPECT_TRUE(w->instrumentEntries()[0]->isChecked());
  EXPECT_TRUE(w->documents().isEmpty());
  EXPECT_EQ(w->mousePointer(), 0);
  EXPECT_TRUE(ui.messageBoxes.empty());
  // A menu index the menu does not have unchecks the entries and starts nothing.
  w->getAvailableDataFromSatellite(7, false);
  // The menu has one entry, at index 0, so 7 matches nothing and the check set by the earlier
  // choice is removed.
  EXPECT_FALSE(w->instrumentEntries()[0]->isChecked());
  EXPECT_TRUE(w->documents().isEmpty());
  EXPECT_EQ(w->mousePointer(), 0);
}

TEST_F(MainWindowTest, PendingEventsDuringDeliveryStartNoCaptureAndSpareClosedDocuments) {
  // 8 | 0x40 delivers the data once as a whole and once split in two. That makes three documents,
  // and three rounds of pending events for the hook below.
  addScope({QJsonObject{{QStringLiteral("dataType"), 8 | 0x40},
                        {QStringLiteral("preamble"), concat(preamble(1, 1), preamble(1, 2))},
                        {QStringLiteral("ydata"), ydata("Byte", {1, 2})}}});
  auto w = open();
  int nested = 0;
  bool boxesOff = false;
  ui.onDoEvents([&] {
    // Both window buttons have to be off during the delivery and back afterwards. The variable
    // keeps the state of the last round.
    boxesOff = !(w->windowFlags() & Qt::WindowMinimizeButtonHint) &&
               !(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The user picks the add-in again and closes the document being filled.
    ++nested;
    // Choosing the entry from inside a delivery must be ignored; the single GetDataFromInstrument
    // call counted below proves it.
    w->instrumentEntryChosen(0);
    // The active document is the one being filled, so on return the host has to notice that it is
    // gone before it writes to it.
    w->unloadDocument(w->activeDocument());
  });
  folder.clearCalls(QStringLiteral("qvrNVScope.so"));
  w->instrumentEntryChosen(0);
  EXPECT_EQ(nested, 3);
  EXPECT_TRUE(boxesOff);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(calls().filter(QStringLiteral("GetDataFromInstrument")).size(), 1);
  EXPECT_TRUE(w->documents().isEmpty());
  // A document closed by the user does not give its number back, unlike a cancelled one: no
  // document is left, yet the counter stands at 3.
  EXPECT_EQ(w->waveformCounter(), 3);
}

TEST_F(MainWindowTest, AboutBoxSupportButtonSwitchesLogging) {
  addScope({});
  auto w = open();
  // The dialog switches the window's own error handler, so the setting outlasts the dialog.
  frmAbout about(w->errorHandler(), w.get());
  about.show();
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quelvar Norvik"));
  EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
            QStringLiteral("Version: 4.3.0"));
  EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lblTitle"))->text(),
            QStringLiteral("Quelvar Norvik"));
  // While logging is off the button is parked left of the visible area, hence the negative x.
  // click() works without the mouse and reaches it there; a second click turns logging off and
  // parks it again.
  EXPECT_LT(about.supportButton()->x(), 0);
  about.supportButton()->click();
  EXPECT_TRUE(w->errorHandler()->saveLogToFile());
  EXPECT_GT(about.supportButton()->x(), 0);
  about.supportButton()->click();
  EXPECT_FALSE(w->errorHandler()->saveLogToFile());
  EXPECT_LT(about.supportButton()->x(), 0);
}

// ---------------------------------------------------------------------------------------------
// appendArray

TEST(appendArray, DropsTrailingZerosOfTheTarget) {
  struct Case {
    QByteArray target, source, result;
  };
  // Zeros are dropped from the end of the target alone. In the third case A 0 B 0 loses its last
  // byte and keeps the inner zero, then C 0 is added whole: 3 + 2 = 5 bytes. A target of nothing
  // but zeros disappears.
  const Case cases[] = {
      {QByteArray("AB\0\0", 4), QByteArray("CD"), QByteArray("ABCD")},
      {QByteArray("\0\0\0", 3), QByteArray("XY"), QByteArray("XY")},
      {QByteArray("A\0B\0", 4), QByteArray("C\0", 2), QByteArray("A\0BC\0", 5)},
      {QByteArray(), QByteArray("Z"), QByteArray("Z")},
      {QByteArray("Q"), QByteArray(), QByteArray("Q")},
  };
  for (const Case &c : cases) {
    // appendArray changes its first argument in place, so a new target is built for the case at
    // hand.
    Variant target = bytes(QByteArrayView(c.target));
    CaptureDispatch::appendArray(target, bytes(QByteArrayView(c.source)));
    EXPECT_EQ(typeName(target), QStringLiteral("Byte()"));
    EXPECT_EQ(toByteArray(target), c.result);
    EXPECT_EQ(target.array().lbound(), 0);
  }
  // Text elements never equal 0.
  Variant commands = strings({QStringLiteral("IN"), QStringLiteral("0"), QString()});
  // The text "0" and the empty string at the end both stay, so there are 3 + 1 = 4 elements and
  // the new one has index 3.
  CaptureDispatch::appendArray(commands, strings({QStringLiteral("PU")}));
  EXPECT_EQ(commands.array().size(), 4u);
  EXPECT_EQ(commands.array().get(3).toString(), QStringLiteral("PU"));
  // Numbers: zeros at the end go.
  Variant values = doubles(std::vector<double>{1.5, 0, 0});
  // The target 1.5, 0, 0 shrinks to one element before the 2 is added, which puts the new value at
  // index 1.
  CaptureDispatch::appendArray(values, doubles(std::vector<double>{2}));
  EXPECT_EQ(values.array().size(), 2u);
  EXPECT_EQ(values.array().get(1).toDouble(), 2.0);
}

}  // namespace
