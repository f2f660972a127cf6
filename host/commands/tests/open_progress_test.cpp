// Opening large files through File > Open on a real main window: the progress window with the
// file's name, its percentage and Cancel; a click on Cancel leaves no document; files over a
// reader's size limit are refused with a message that names the file and the limit.
#include "commands_fixture.h"

#include "host/commands/document_access.h"
#include "platform/ui/progress.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <vector>

namespace norvik::hostcmd::test {
namespace {

// The progress window while it is on the screen.
ui::ProgressWindow *shownProgress() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *p = qobject_cast<ui::ProgressWindow *>(w); p && p->isVisible()) return p;
  return nullptr;
}

bool anyProgressWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qobject_cast<ui::ProgressWindow *>(w)) return true;
  return false;
}

class OpenProgressTest : public CommandsTest {
 protected:
  // A waveform document of n samples saved through its own Save (raw layout for text files).
  QString savedWaveform(int n, const QString &name) {
    QWidget *doc = newWaveform(n);
    auto *wf = waveform::waveformDocument(doc);
    for (QRadioButton *b : doc->findChildren<QRadioButton *>(QStringLiteral("optDataType")))
      if (b->property("index").toInt() == 0) b->click();  // raw data
    const QString p = path(name);
    EXPECT_TRUE(wf->save(p));
    wf->setDirty(false);
    window->unloadDocument(doc);
    return p;
  }
  // A plot of about `bytes` bytes: many short vectors, an SC every 64 of them.
  QString plotFile(qsizetype bytes, const QString &name) {
    QByteArray plot("IN;SC0,10000,0,10000;SP1;");
    for (int i = 0; plot.size() < bytes; ++i) {
      plot += "PU" + QByteArray::number(i % 10000) + ",0;PD" + QByteArray::number(i % 10000) +
              ",10000;";
      if (i % 64 == 0) plot += "SC0,10000,0,10000;";
    }
    const QString p = path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plot);
    return p;
  }
  void open(const QString &file) {
    ui.chooseFile(file);
    action("mnuFileOpen")->trigger();
  }
};

// Every kind of file that can take long: the window appears once the work has taken half a
// second, names the file, and a click on its Cancel button stops the reader; no document stays,
// no message is shown, and the pointer and the status bar are reset.
TEST_F(OpenProgressTest, CancelInTheProgressWindowLeavesNoDocument) {
  const QString hgl = plotFile(3 << 20, QStringLiteral("large.hgl"));
  // The .hpg document of the same plot.
  open(hgl);
  ASSERT_EQ(window->documents().size(), 1);
  QWidget *plot = window->activeDocument();
  auto *frm = qobject_cast<plotter::frmPlotter *>(plot);
  ASSERT_NE(frm, nullptr);
  ASSERT_TRUE(frm->saveToFile(path(QStringLiteral("large.hpg"))));
  frm->setDirty(false);
  window->unloadDocument(plot);
  ASSERT_TRUE(window->documents().isEmpty());

  const QString files[] = {
      savedWaveform(600000, QStringLiteral("long.txt")),
      savedWaveform(600000, QStringLiteral("long.csv")),
      savedWaveform(3000000, QStringLiteral("long.bin")),
      hgl,
      path(QStringLiteral("large.hpg")),
  };
  for (const QString &file : files) {
    SCOPED_TRACE(file.toStdString());
    ASSERT_TRUE(QFileInfo(file).size() > (1 << 20));
    ui.messageBoxes.clear();
    // Every look at the clock takes 600 ms: the window shows at the first report, and the test
    // cancels there.
    ui.setTickStep(600);
    QString label;
    bool clicked = false, modal = false;
    ui.onDoEvents([&] {
      ui::ProgressWindow *p = shownProgress();
      if (!p || clicked) return;
      label = p->messageLabel()->text();
      modal = p->windowModality() == Qt::WindowModal && p->parentWidget() == window.get();
      QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
      clicked = true;
    });
    open(file);
    ui.onDoEvents({});
    ui.setTickStep(0);
    EXPECT_TRUE(clicked) << "no progress window was shown";
    EXPECT_EQ(label, QStringLiteral("Opening ") + QFileInfo(file).fileName());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(window->documents().isEmpty());
    EXPECT_TRUE(ui.messageBoxes.empty())
        << (ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].prompt.toStdString());
    EXPECT_FALSE(anyProgressWindow());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window->statusText(), QString());
  }
}

// Left alone, the window counts up to the end and the file opens as usual; a quick open shows
// no window at all.
TEST_F(OpenProgressTest, TheWindowShowsHowFarTheOpenGotAndTheFileOpens) {
  const QString hgl = plotFile(3 << 20, QStringLiteral("plot.hgl"));
  std::vector<int> seen;
  ui.setTickStep(100);
  ui.onDoEvents([&] {
    if (ui::ProgressWindow *p = shownProgress()) seen.push_back(p->percent());
  });
  open(hgl);
  ui.onDoEvents({});
  ui.setTickStep(0);
  ASSERT_EQ(window->documents().size(), 1);
  EXPECT_EQ(captionOf(window->activeDocument()), hgl);
  ASSERT_GT(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.back(), 90);
  EXPECT_FALSE(anyProgressWindow());

  // The clock stands still: the open never takes half a second, and no window shows.
  bool shown = false;
  ui.onDoEvents([&] { shown = shown || shownProgress(); });
  open(savedWaveform(600000, QStringLiteral("quick.txt")));
  ui.onDoEvents({});
  EXPECT_FALSE(shown);
  EXPECT_EQ(window->documents().size(), 2);
}

// A file over a reader's limit is refused with a message that names it and the limit, and
// leaves no document. The files are sparse: only their size counts.
TEST_F(OpenProgressTest, AFileOverItsSizeLimitIsRefusedWithAMessage) {
  const struct {
    const char *name;
    qint64 limit;
    const char *limitText;
  } cases[] = {
      {"huge.hgl", qint64(256) << 20, "256 MB"},
      {"huge.hpg", qint64(64) << 20, "64 MB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path(QString::fromLatin1(c.name));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(c.limit + 1));
    f.close();
    ui.messageBoxes.clear();
    open(file);
    EXPECT_TRUE(window->documents().isEmpty());
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    const QString prompt = ui.messageBoxes[0].prompt;
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("\"") + QString::fromLatin1(c.name) + QStringLiteral("\"")))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QString::fromLatin1(c.limitText))) << prompt.toStdString();
    EXPECT_EQ(ui.messageBoxes[0].style & ui::kIconMask, ui::vbCritical);
    EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
  }
}

}  // namespace
}  // namespace norvik::hostcmd::test
