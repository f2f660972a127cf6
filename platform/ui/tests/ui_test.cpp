// The production services over Qt, driven through their real windows by timers.
#include "platform/ui/ui.h"
#include "platform/ui/progress.h"

#include "testing/main/test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace norvik::ui;

namespace {

// Runs `act` on the first modal window of type W that appears (checked on every timer tick).
template <class W>
void whenShown(std::function<void(W *)> act) {
  auto *timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *t = qobject_cast<W *>(w); t && t->isVisible()) {
        timer->stop();
        timer->deleteLater();
        act(t);
        return;
      }
    }
  });
  timer->start();
}

}  // namespace

TEST(UiMessageBoxStyle, ButtonsAndDefaultButtonFollowTheStyleFlags) {
  struct Case {
    int32_t style;
    QList<int32_t> answers;
    int32_t defaultAnswer;
  };
  const std::vector<Case> table = {
      {vbOKOnly, {vbOK}, vbOK},
      {vbOKCancel | vbDefaultButton2, {vbOK, vbCancel}, vbCancel},
      {vbAbortRetryIgnore | vbDefaultButton3, {vbAbort, vbRetry, vbIgnore}, vbIgnore},
      {vbYesNoCancel | vbQuestion, {vbYes, vbNo, vbCancel}, vbYes},
      {vbYesNo | vbDefaultButton2 | vbCritical, {vbYes, vbNo}, vbNo},
      {vbRetryCancel | vbDefaultButton3, {vbRetry, vbCancel}, vbRetry},  // no third button
      {vbCritical | vbMsgBoxHelpButton, {vbOK}, vbOK},
  };
  for (const auto &c : table) {
    EXPECT_EQ(answersOf(c.style), c.answers) << c.style;
    EXPECT_EQ(defaultAnswerOf(c.style), c.defaultAnswer) << c.style;
  }
}

TEST(UiFilter, FilterTextSplitsIntoEntries) {
  auto f = parseFilter("Text (*.txt)|*.txt|Pictures|*.bmp;*.png|All|*.*|");
  ASSERT_EQ(f.size(), 3);
  EXPECT_EQ(f[0].description, "Text (*.txt)");
  EXPECT_EQ(f[1].patterns, QStringList({"*.bmp", "*.png"}));
  EXPECT_EQ(f[2].patterns, QStringList({"*.*"}));
  const QString nulForm = QStringLiteral("A") + QChar(0) + "*.a" + QChar(0) + QChar(0);
  auto g = parseFilter(nulForm);
  ASSERT_EQ(g.size(), 1);
  EXPECT_EQ(g[0].description, "A");
  EXPECT_EQ(g[0].patterns, QStringList({"*.a"}));
  EXPECT_TRUE(parseFilter("").isEmpty());
}

TEST(UiLauncher, OnlyExistingLocalFilesAreDocuments) {
  const QString dir = norvik::test::makeTempDir("launch");
  const QString file = dir + "/readme.txt";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_TRUE(isLocalFile(file));
  EXPECT_FALSE(isLocalFile(dir));
  EXPECT_FALSE(isLocalFile(dir + "/missing.txt"));
  EXPECT_FALSE(isLocalFile("file://" + file));
  EXPECT_FALSE(isLocalFile("https://example.invalid/readme.txt"));
  EXPECT_FALSE(isLocalFile("mailto:someone@example.invalid"));
  EXPECT_FALSE(isLocalFile(""));
  QtUiServices qt;
  EXPECT_FALSE(qt.openDocument("http://example.invalid/x.txt"));
  EXPECT_FALSE(qt.openHelp("notepad readme.txt", 0));
}

TEST(UiLauncher, ProgramsGetTheirArgumentsWithoutAShell) {
  const QString dir = norvik::test::makeTempDir("start");
  const QString odd = dir + "/a b;$(touch injected)|x 'q\"";
  QtUiServices qt;
  ASSERT_TRUE(qt.startProgram("touch", {odd}));
  for (int i = 0; i < 500 && !QFile::exists(odd); ++i) QThread::msleep(10);
  EXPECT_TRUE(QFile::exists(odd));
  EXPECT_FALSE(qt.startProgram("", {}));
}

TEST(UiQtServices, MessageBoxShowsTheButtonsIconAndTitleAndAnswers) {
  QtUiServices qt;
  QList<QMessageBox::StandardButton> texts;
  QMessageBox::Icon icon{};
  QString title;
  QAbstractButton *defaultButton = nullptr;
  whenShown<QMessageBox>([&](QMessageBox *box) {
    for (QAbstractButton *b : box->buttons()) texts << box->standardButton(b);
    icon = box->icon();
    title = box->windowTitle();
    defaultButton = box->defaultButton();
    EXPECT_EQ(box->standardButton(defaultButton), QMessageBox::No);
    box->button(QMessageBox::No)->click();
  });
  const int32_t answer = qt.messageBox(
      "Save changes?", vbYesNoCancel | vbExclamation | vbDefaultButton2, "Quelvar Norvik", {}, 0);
  EXPECT_EQ(answer, vbNo);
  EXPECT_EQ(texts.size(), 3);
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(title, "Quelvar Norvik");
}

TEST(UiQtServices, HelpButtonKeepsTheQuestionOpen) {
  QtUiServices qt;
  int shown = 0;
  std::function<void(QMessageBox *)> act = [&](QMessageBox *box) {
    ++shown;
    ASSERT_NE(box->button(QMessageBox::Help), nullptr);
    if (shown == 1) {
      box->button(QMessageBox::Help)->click();
      QTimer::singleShot(0, [&] { whenShown<QMessageBox>(act); });
    } else {
      box->button(QMessageBox::Ok)->click();
    }
  };
  whenShown<QMessageBox>(act);
  EXPECT_EQ(qt.messageBox("Failed", vbCritical | vbMsgBoxHelpButton, {}, "/nonexistent/x.hlp", 0),
            vbOK);
  EXPECT_EQ(shown, 2);
}

TEST(UiQtServices, SaveDialogGetsFiltersNameAndExtensionAndReportsTheChosenEntry) {
  const QString dir = norvik::test::makeTempDir("save");
  QtUiServices qt;
  QStringList filters;
  QString selected, suffix;
  bool confirmOverwrite = false;
  whenShown<QFileDialog>([&](QFileDialog *d) {
    filters = d->nameFilters();
    selected = d->selectedNameFilter();
    suffix = d->defaultSuffix();
    confirmOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
    d->selectNameFilter(filters.value(2));
    d->selectFile(dir + "/out.csv");
    QMetaObject::invokeMethod(d, "accept");
  });
  FileDialogRequest req;
  req.kind = FileDialogKind::Save;
  req.filter = "Text (*.txt)|*.txt|CSV|*.csv|All files (*.*)|*.*|";
  req.initialDir = dir;
  req.fileName = "Waveform1";
  req.defaultExt = ".txt";
  req.filterIndex = 2;
  req.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  const FileDialogResult r = qt.fileDialog(req);
  EXPECT_EQ(filters, QStringList({"Text (*.txt)", "CSV (*.csv)", "All files (*)"}));
  EXPECT_EQ(selected, "CSV (*.csv)");
  // The preselected type's extension, not the default one.
  EXPECT_EQ(suffix, "csv");
  EXPECT_TRUE(confirmOverwrite);
  ASSERT_TRUE(r.accepted);
  EXPECT_EQ(r.path, dir + "/out.csv");
  EXPECT_EQ(r.filterIndex, 3);
}

// A name typed without extension, and a file type chosen in the dialog's list with the keys.
TEST(UiQtServices, SaveDialogGivesATypedNameTheExtensionOfTheChosenType) {
  const QString dir = norvik::test::makeTempDir("save-type");
  const struct {
    const char *filter;
    int preselected;
    Qt::Key move;  // on the file type list; Qt::Key_unknown leaves it
    int steps;
    const char *defaultExt;
    const char *expected;
  } cases[] = {
      {"Text (Tab delimited) (*.txt)|*.txt|Text (space delimited) (*.prn)|*.prn|CSV (*.csv)|*.csv|"
       "Binary (*.bin)|*.bin|All (*.*)|*.*",
       1, Qt::Key_Down, 2, ".txt", "run1.csv"},
      {"PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*", 2, Qt::Key_Up, 1, "bmp",
       "run1.png"},
      {"PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*", 1, Qt::Key_unknown, 0,
       "bmp", "run1.png"},
      {"PNG (*.png) | *.png |Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*", 2, Qt::Key_Down, 1, "bmp",
       "run1.bmp"},
  };
  QtUiServices qt;
  for (const auto &c : cases) {
    whenShown<QFileDialog>([&](QFileDialog *d) {
      auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
      auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
      ASSERT_TRUE(types && name);
      for (int i = 0; i < c.steps; ++i) QTest::keyClick(types, c.move);
      name->clear();
      QTest::keyClicks(name, QStringLiteral("run1"));
      QTest::keyClick(name, Qt::Key_Return);
    });
    FileDialogRequest req;
    req.kind = FileDialogKind::Save;
    req.filter = QString::fromLatin1(c.filter);
    req.initialDir = dir;
    req.defaultExt = QString::fromLatin1(c.defaultExt);
    req.filterIndex = c.preselected;
    req.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    const FileDialogResult r = qt.fileDialog(req);
    ASSERT_TRUE(r.accepted) << c.expected;
    EXPECT_EQ(r.path, dir + "/" + c.expected);
  }
}

TEST(UiQtServices, CancelledOpenDialogReturnsNoPath) {
  QtUiServices qt;
  QFileDialog::FileMode mode{};
  whenShown<QFileDialog>([&](QFileDialog *d) {
    mode = d->fileMode();
    d->reject();
  });
  FileDialogRequest req;
  req.filter = "A|*.a|";
  req.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  const FileDialogResult r = qt.fileDialog(req);
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_FALSE(r.accepted);
  EXPECT_TRUE(r.path.isEmpty());
  EXPECT_EQ(r.filterIndex, 1);
}

TEST(UiQtServices, PrintDialogCancelLeavesThePrinter) {
  QtUiServices qt;
  QPrinter printer;
  printer.setPageOrientation(QPageLayout::Portrait);
  whenShown<QPrintDialog>([](QPrintDialog *d) { d->reject(); });
  EXPECT_FALSE(qt.printDialog(printer, {}, nullptr));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}

TEST(UiQtServices, ClockAndTwips) {
  QtUiServices qt;
  // The tick count is in milliseconds of the monotonic clock: the ticks between two readings
  // lie between the time measured inside them and the time measured around them.
  using std::chrono::steady_clock;
  const auto ms = [](steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  const auto outer = steady_clock::now();
  const uint32_t a = qt.tickCount();
  const auto inner = steady_clock::now();
  while (steady_clock::now() - inner < std::chrono::milliseconds(20)) {}
  const long long innerMs = ms(steady_clock::now() - inner);
  const uint32_t ticks = qt.tickCount() - a;
  const long long outerMs = ms(steady_clock::now() - outer);
  EXPECT_GE(ticks + 1, innerMs);
  EXPECT_LE(ticks, outerMs + 1);
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  EXPECT_DOUBLE_EQ(qt.twipsPerPixelX(), 1440.0 / dpi);
}

// A dialog without owner (an add-in's capture dialog) opens centred over the active window, and
// in front of it; one its code placed keeps its place; one with an owner is Qt's as ever.
TEST(UiDialogPlacement, OwnerlessDialogsOpenOverTheActiveWindow) {
  placeOwnerlessDialogs();
  placeOwnerlessDialogs();  // once is enough; twice changes nothing
  QWidget main;
  main.setGeometry(120, 90, 520, 380);
  main.show();
  QApplication::setActiveWindow(&main);
  ASSERT_EQ(QApplication::activeWindow(), &main);

  QDialog capture;
  capture.resize(220, 120);
  capture.show();
  const QPoint offset = capture.frameGeometry().center() - main.frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
  ASSERT_NE(capture.windowHandle(), nullptr);
  EXPECT_EQ(capture.windowHandle()->transientParent(), main.windowHandle());

  QDialog placed;
  placed.resize(220, 120);
  placed.move(10, 20);
  placed.show();
  EXPECT_EQ(placed.pos(), QPoint(10, 20));

  // Shown again, it opens on the same spot as the first time; over the main window where that
  // went meanwhile.
  const QPoint first = capture.pos();
  capture.hide();
  capture.show();
  EXPECT_EQ(capture.pos(), first);
  capture.hide();
  main.move(160, 120);
  capture.show();
  const QPoint moved = capture.frameGeometry().center() - main.frameGeometry().center();
  EXPECT_LE(moved.manhattanLength(), 4) << moved.x() << "," << moved.y();

  // Moved by its code (a stored position) or by the user, it opens where it was left.
  capture.hide();
  capture.move(30, 40);
  capture.show();
  EXPECT_EQ(capture.pos(), QPoint(30, 40));
}

// A window is centred with its frame over its owner's frame; before its first showing its
// frame is taken to be like the owner's, so the first showing lands where later ones do.
TEST(UiDialogPlacement, CentreOverKeepsTheWindowOnTheOwnersScreen) {
  QWidget owner;
  owner.setGeometry(100, 80, 400, 300);
  owner.show();
  QWidget window(nullptr, Qt::Dialog);
  window.resize(200, 100);
  centreOver(window, owner);
  window.show();
  const QPoint offset = window.frameGeometry().center() - owner.frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
  window.hide();
  // Near the screen's edge it stays on the screen.
  const QRect room = owner.screen()->availableGeometry();
  owner.move(room.right() - 150, room.bottom() - 100);
  window.resize(300, 250);
  centreOver(window, owner);
  EXPECT_TRUE(room.contains(QRect(window.pos(), window.size())))
      << window.pos().x() << "," << window.pos().y();
}

namespace norvik::ui {
namespace {

// Steps of one piece of work fill their parts of the whole; once the sink says stop, every later
// report says so too, in this step and in the steps after it.
TEST(UiProgress, PhasesFillTheirPartAndACancelStopsEveryLaterReport) {
  EXPECT_TRUE(reportProgress(1, 2));  // no scope: nothing to stop
  EXPECT_FALSE(progressCancelled());
  std::vector<int64_t> seen;
  ProgressScope whole([&](int64_t done, int64_t total) {
    seen.push_back(done * 1000 / total);
    return done * 1000 / total < 900;
  });
  {
    ProgressPhase reading(0, 200);
    EXPECT_TRUE(reportProgress(50, 100));
    EXPECT_TRUE(reportProgress(100, 100));
  }
  {
    ProgressPhase drawing(200, 1000);
    EXPECT_TRUE(reportProgress(1, 2));
    EXPECT_FALSE(reportProgress(7, 8));  // 900: the sink says stop
    EXPECT_TRUE(progressCancelled());
    EXPECT_FALSE(reportProgress(8, 8));
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{100, 200, 600, 900}));
  EXPECT_TRUE(whole.cancelled());
  ProgressPhase later(0, 1000);
  EXPECT_TRUE(progressCancelled());
  EXPECT_FALSE(reportProgress(0, 1));
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace norvik::ui
