// The host on a folder of real add-in modules: copies of the scripted fake add-in under several
// names, registered by the registration tool the host starts, created by ProgID through the
// component registry, and captured from into document doubles.
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/components/components.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMdiArea>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

// Runs the host against real shared libraries on disk, so that scanning, registration, creation
// and capture cross the actual module boundary. Each test copies the fake add-in under a chosen
// name into a temporary add-in folder, writes the JSON script that sets its answers, then opens
// the main window on that folder. Results are read back from the document doubles, the scripted
// message boxes and the record of the calls made on a module. Modules have to be in place before
// open(), since the scan fills the menu from them; scripts may change between captures.
const QString kFakeModule = QStringLiteral(NORVIK_BINARY_DIR "/tests/fake-addin/qvrNVFake.so");
// The host gets this path through its environment in open(); one test also runs the tool directly
// to set up a registration of its own.
const QString kRegsvr = QStringLiteral(NORVIK_BINARY_DIR "/bin/regsvr");

// Eleven numbers describe one waveform: the point count p sits at index 2 and the source ch at
// index 10. Preambles of several waveforms are laid end to end, which puts the second count at
// index 13.
QJsonArray preamble(double p, double ch) {
  return QJsonArray{0, 1, p, 1, 1e-6, 0, 0, 0.01, 0, 128, ch};
}

// root has to be declared before addIns, because addIns is built from it. A window receives the
// address of docs, so it must be gone before the fixture is; the tests hold theirs in locals,
// which ensures that.
class HostE2ETest : public ::testing::Test {
 protected:
  HostE2ETest()
      : root(makeTempDir(QStringLiteral("e2e"))), addIns(root + QStringLiteral("/Add_ins")) {
    ui.setTickStep(1);
    // install() copies into this folder, and QFile::copy creates no missing directories.
    QDir().mkpath(addIns);
  }

  // Call this before open(), or the scan misses the module. QFile::copy refuses to overwrite, so a
  // name can be installed once per test; later answers go in through script(). A failed ASSERT
  // leaves just this helper, and the calling test runs on.
  void install(const QString &fileName, const QJsonObject &script) {
    ASSERT_TRUE(QFile::copy(kFakeModule, addIns + QLatin1Char('/') + fileName))
        << qPrintable(fileName);
    QFile s(FakeAddIn::scriptPathOf(addIns + QLatin1Char('/') + fileName));
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(QJsonDocument(script).toJson());
  }
  // Replaces the answers of a module already installed. The file is closed, and so flushed, on
  // return, before the caller can start the next capture.
  void script(const QString &fileName, const QJsonObject &script) {
    QFile s(FakeAddIn::scriptPathOf(addIns + QLatin1Char('/') + fileName));
    ASSERT_TRUE(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
    s.write(QJsonDocument(script).toJson());
  }
  // A record that does not exist gives an empty list, so an empty result also stands for a module
  // that was not run.
  QStringList calls(const QString &fileName) const {
    QFile f(FakeAddIn::recordPathOf(addIns + QLatin1Char('/') + fileName));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // A test may call this again to play a restart: the folder is scanned anew, while registrations
  // from the earlier start are still in the component registry.
  std::unique_ptr<MainWindow> open() {
    HostEnvironment env;
    env.programDir = root;
    env.regsvrPath = kRegsvr;
    env.documents = &docs;
    auto w = std::make_unique<MainWindow>(env);
    w->show();
    return w;
  }
  static QStringList captions(const MainWindow &w) {
    QStringList l;
    for (QWidget *d : w.documents()) l << d->windowTitle();
    return l;
  }

  ScopedScriptedUi ui;
  QString root, addIns;
  DocumentDoubles docs;
};

// The registry may name any file for an add-in's class; the host loads add-ins only from its
// own folder and registers the one there instead.
TEST_F(HostE2ETest, AddInsLoadOnlyFromTheAddInFolder) {
  // The file name decides the class: qvrNVAlpha.so answers to the ProgID qvrNVAlpha.INorvik. The
  // copy made below under the same base name therefore competes for the same class.
  install(QStringLiteral("qvrNVAlpha.so"),
          addInScript(QStringLiteral("Quelvar Alpha Series"), QStringLiteral("4.9.9")));
  const QString elsewhere = root + QStringLiteral("/elsewhere/qvrNVAlpha.so");
  QDir().mkpath(root + QStringLiteral("/elsewhere"));
  ASSERT_TRUE(QFile::copy(kFakeModule, elsewhere));
  {
    // The outside copy gets a different menu name, so the menu text alone tells which of the two
    // modules answered.
    QFile s(FakeAddIn::scriptPathOf(elsewhere));
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(QJsonDocument(addInScript(QStringLiteral("Planted"))).toJson());
  }
  // Registering the outside copy first makes the registry point at it before the host starts. The
  // assertions that follow confirm this, as the final check on modulePath would otherwise prove
  // nothing.
  ASSERT_TRUE(runProgram(kRegsvr, {QStringLiteral("/s"), elsewhere}));
  const auto clsid = components::clsidFromProgId(u"qvrNVAlpha.INorvik");
  ASSERT_TRUE(clsid);
  ASSERT_EQ(components::classInfo(*clsid)->modulePath, elsewhere);

  auto w = open();
  QStringList menu;
  for (QAction *a : w->instrumentEntries())
    if (!a->isSeparator()) menu << a->text();
  EXPECT_EQ(menu, QStringList{QStringLiteral("Quelvar Alpha Series")});
  QFile planted(FakeAddIn::recordPathOf(elsewhere));
  EXPECT_FALSE(planted.exists()) << "the module outside the add-in folder was run";
  // The class id is the one looked up before the start, but its path now leads into the add-in
  // folder: the host has registered its own copy over the earlier entry.
  EXPECT_EQ(components::classInfo(*clsid)->modulePath, addIns + QStringLiteral("/qvrNVAlpha.so"));
}

TEST_F(HostE2ETest, ScanRegistersAndListsExactlyTheAcceptedAddIns) {
  install(QStringLiteral("qvrNVAlpha.so"),
          addInScript(QStringLiteral("Quelvar Alpha Series"), QStringLiteral("4.9.9")));
  // This is the version that gets turned down: 5.0.1 keeps the add-in off the menu and puts its
  // name and version in the message box, while 4.9.9 above and the empty version below are
  // accepted.
  install(QStringLiteral("qvrNVBeta.so"),
          addInScript(QStringLiteral("Quelvar Beta Series"), QStringLiteral("5.0.1")));
  install(QStringLiteral("qvrNVGamma.so"),
          addInScript(QStringLiteral("Gamma Analyzer"), QString()));
  // Name and extension in capitals must still pass the scan's file name check.
  install(QStringLiteral("QVRNVDELTA.SO"),
          addInScript(QStringLiteral("Quelvar Delta Tessel-Series")));
  // A working module whose name lacks the expected prefix: it is neither registered nor created.
  install(QStringLiteral("other.so"), addInScript(QStringLiteral("Other")));
  {
    // Right name, wrong content. The file is passed over without a message box, which is why a
    // single box is expected below.
    QFile text(addIns + QStringLiteral("/qvrNVText.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is no library\n");
  }

  auto w = open();
  QStringList menu;
  for (QAction *a : w->instrumentEntries())
    menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
  // The order is not that of the file names. Three add-ins with a separator between neighbours
  // make 3 + 2 = 5 entries, the size checked again after the restart.
  EXPECT_EQ(menu, (QStringList{QStringLiteral("Quelvar Delta Tessel-Series"), QStringLiteral("-"),
                               QStringLiteral("Quelvar Alpha Series"), QStringLiteral("-"),
                               QStringLiteral("Gamma Analyzer")}));
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(
      ui.messageBoxes[0].prompt.endsWith(QStringLiteral("\r\n\r\nQuelvar Beta Series, 5.0.1")));

  // The registration tool registered every module it was given; the others stay unknown.
  EXPECT_TRUE(components::clsidFromProgId(u"qvrNVAlpha.INorvik").has_value());
  EXPECT_TRUE(components::clsidFromProgId(u"QVRNVDELTA.INorvik").has_value());
  EXPECT_FALSE(components::clsidFromProgId(u"other.INorvik").has_value());
  EXPECT_FALSE(components::clsidFromProgId(u"qvrNVText.INorvik").has_value());
  EXPECT_TRUE(calls(QStringLiteral("other.so")).isEmpty());
  // The list is compared whole: the scan creates the module once, reads the version, then the menu
  // name, and makes no other call.
  EXPECT_EQ(calls(QStringLiteral("qvrNVAlpha.so")),
            (QStringList{QStringLiteral("create"), QStringLiteral("get version"),
                         QStringLiteral("get MenuName")}));

  // A second start finds them registered and creates each once.
  w->close();
  w.reset();
  // Without this the create line of the first start would still be in the record and the count
  // below would be 2.
  QFile::remove(FakeAddIn::recordPathOf(addIns + QStringLiteral("/qvrNVAlpha.so")));
  auto again = open();
  EXPECT_EQ(again->instrumentEntries().size(), 5);
  EXPECT_EQ(calls(QStringLiteral("qvrNVAlpha.so")).filter(QStringLiteral("create")).size(), 1);
}

TEST_F(HostE2ETest, CapturesThroughTheModuleDeliverEveryKindOfResult) {
  // With the hint still on, the plotter bytes delivered further down would bring up a modal dialog
  // that this test does not script.
  settings::saveSetting(QStringLiteral("Quelvar\\Brevane\\Norvik"), QStringLiteral("Settings"),
                        QStringLiteral("Do not show msg 1147"), QStringLiteral("True"));
  const QString image = root + QStringLiteral("/picture.bmp");
  {
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM-picture");
  }
  const QString file = QStringLiteral("qvrNVAlpha.so");
  const QJsonObject base = addInScript(QStringLiteral("Quelvar Alpha Series"));
  // Puts one scripted capture in place of the last. The window stays open meanwhile, so the module
  // has to pick up the new script while it is in use.
  auto capture = [&](const QJsonObject &c) { script(file, withCaptures(base, QJsonArray{c})); };
  install(file, base);
  auto w = open();
  // Drops the calls of the scan. The capture's own record still begins with create, because it
  // makes a new instance instead of using the one from the scan.
  QFile::remove(FakeAddIn::recordPathOf(addIns + QLatin1Char('/') + file));

  // One waveform; the writes before the capture come in their order.
  capture(
      {{QStringLiteral("dataType"), 8},
       {QStringLiteral("modifiedMenuName"), QStringLiteral("MODEL 1234")},
       {QStringLiteral("preamble"), preamble(3, 2)},
       {QStringLiteral("ydata"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Integer")},
                                             {QStringLiteral("values"), QJsonArray{5, 6, 7}}}},
       {QStringLiteral("xyDescription"), QStringLiteral("sec,Volt,Time,Volt")}});
  w->instrumentEntryChosen(0);
  EXPECT_EQ(calls(file).mid(0, 7),
            (QStringList{QStringLiteral("create"),
                         QStringLiteral("put RegistryKey=Quelvar\\Brevane\\Norvik"),
                         QStringLiteral("get ActionType"), QStringLiteral("get ActionType"),
                         QStringLiteral("put ActionType=0"),
                         QStringLiteral("put RegistryKey=Quelvar\\Brevane\\Norvik"),
                         QStringLiteral("put showDialog=True")}));
  ASSERT_EQ(captions(*w), QStringList{QStringLiteral("Waveform1")});
  auto *wave = dynamic_cast<WaveformDouble *>(w->documents()[0]);
  EXPECT_EQ(wave->xyUnits(), QStringLiteral("sec,Volt,Time,Volt"));
  EXPECT_EQ(wave->ydata.array().get(2).toLong(), 7);
  EXPECT_EQ(w->instrumentEntries()[0]->text(), QStringLiteral("MODEL 1234"));

  // Several waveforms.
  capture({{QStringLiteral("dataType"), 0x40},
           {QStringLiteral("preamble"),
            [] {
              // Two points from source 1, then one from source 2: 22 numbers for three data bytes.
              // The host cuts the data by these counts, so Waveform2 gets 1 and 2, and Waveform3
              // gets 3.
              QJsonArray a = preamble(2, 1);
              for (const auto &v : preamble(1, 2)) a.append(v);
              return a;
            }()},
           {QStringLiteral("ydata"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Byte")},
                                                 {QStringLiteral("values"), QJsonArray{1, 2, 3}}}},
           {QStringLiteral("xyDescription"), QStringLiteral("s,V,A,B,s,V,C,D")}});
  w->getAvailableDataFromSatellite(0, false);
  EXPECT_EQ(captions(*w), (QStringList{QStringLiteral("Waveform1"), QStringLiteral("Waveform2"),
                                       QStringLiteral("Waveform3")}));
  EXPECT_EQ(toByteArray(dynamic_cast<WaveformDouble *>(w->documents()[2])->ydata),
            QByteArray("\x03", 1));

  // HP-GL/2 bytes into a new document, then appended to the active screen document.
  const QJsonObject hpgl{{QStringLiteral("text"), QStringLiteral("IN;PA10,10;")},
                         {QStringLiteral("zeros"), 2}};
  // dataType 1 announces plotter data; actionType 1 asks for a new document, and 2 in the next
  // capture for an append to the active one.
  capture({{QStringLiteral("dataType"), 1},
           {QStringLiteral("actionType"), 1},
           {QStringLiteral("hpgl2"), hpgl}});
  w->instrumentEntryChosen(0);
  ASSERT_EQ(w->documents().size(), 4);
  auto *plot = dynamic_cast<ScreenDouble *>(w->documents()[3]);
  EXPECT_EQ(plot->windowTitle(), QStringLiteral("Screen1"));
  capture({{QStringLiteral("dataType"), 1},
           {QStringLiteral("actionType"), 2},
           {QStringLiteral("hpgl2"), hpgl}});
  w->instrumentEntryChosen(0);
  EXPECT_EQ(w->documents().size(), 4);
  // The target's two trailing zeros are dropped before the append: 11 + 11 + 2 = 24 bytes. The
  // explicit length keeps the zeros, at which a plain C string would end.
  EXPECT_EQ(plot->plotted, QByteArray("IN;PA10,10;IN;PA10,10;\0\0", 24));

  // Command strings, PCL bytes and an image file: three more screen documents.
  capture({{QStringLiteral("dataType"), 1},
           {QStringLiteral("hpgl2"),
            QJsonObject{{QStringLiteral("strings"),
                         QJsonArray{QStringLiteral("IN"), QStringLiteral("SP2")}}}}});
  w->instrumentEntryChosen(0);
  capture({{QStringLiteral("dataType"), 2},
           {QStringLiteral("pcl"),
            QJsonObject{{QStringLiteral("base64"), QStringLiteral("G0UbKnIwQQ==")}}}});
  w->instrumentEntryChosen(0);
  capture({{QStringLiteral("dataType"), 0x20}, {QStringLiteral("image"), image}});
  w->instrumentEntryChosen(0);
  ASSERT_EQ(w->documents().size(), 7);
  EXPECT_EQ(captions(*w).mid(4), (QStringList{QStringLiteral("Screen2"), QStringLiteral("Screen3"),
                                              QStringLiteral("Screen4")}));
  // dataType 1 covers both forms of plotter data: an array of strings fills the command list,
  // where bytes are plotted.
  EXPECT_EQ(dynamic_cast<ScreenDouble *>(w->documents()[4])->commands,
            (QStringList{QStringLiteral("IN"), QStringLiteral("SP2")}));
  // The literal is split after the first escape because E is a hexadecimal digit and would be read
  // as part of it.
  EXPECT_EQ(dynamic_cast<ScreenDouble *>(w->documents()[5])->pcl, QByteArray("\x1b"
                                                                             "E\x1b*r0A"));
  auto *picture = dynamic_cast<ScreenDouble *>(w->documents()[6]);
  EXPECT_EQ(picture->loadedContents, QByteArray("BM-picture"));
  // The file handed to the document is gone after the load, so the double has to take its contents
  // while loading.
  EXPECT_FALSE(QFileInfo::exists(picture->loadedPath));

  // A cancel delivers nothing.
  capture({{QStringLiteral("dataType"), 8 | 1},
           {QStringLiteral("cancel"), true},
           {QStringLiteral("preamble"), preamble(1, 1)},
           {QStringLiteral("hpgl2"), hpgl}});
  w->instrumentEntryChosen(0);
  // The script offers a waveform as well as plotter bytes, so a count still at 7 shows that the
  // cancel held back both.
  EXPECT_EQ(w->documents().size(), 7);
  EXPECT_EQ(w->statusText(), QString());
  EXPECT_EQ(w->mousePointer(), 0);
}

}  // namespace
