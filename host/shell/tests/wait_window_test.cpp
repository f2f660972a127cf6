// The wait window of a long save: painted before the save writes anything and while it writes.
// Runs offscreen and, as its own test, on a real X server, where a new window is shown only after
// a round trip to the server.
#include "host/shell/dialogs.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "host/shell/tests/shell_fixture.h"
#include "host/waveform/waveform_document.h"
#include "platform/ui/ui.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

// Bytes written so far to a file this process has open in `folder` (the save's temporary file,
// which may have no name in the folder until it is committed); -1 when none is open.
qint64 bytesOpenIn(const QString &folder) {
  const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
  for (const QFileInfo &fd :
       QDir(QStringLiteral("/proc/self/fd"))
           .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (fd.symLinkTarget().startsWith(prefix)) return QFileInfo(fd.absoluteFilePath()).size();
  }
  return -1;
}

// What the wait window showed at each of its paints, and how far the save was then.
struct WaitPaint {
  QString what;     // object name of the painted control
  qint64 written;   // bytes in the save's open file; -1: no file open yet
  bool targetYet;   // the saved file in place
  bool frameShown;  // the animation had a picture
};

class PaintRecorder : public QObject {
 public:
  PaintRecorder(QString folder, QString target)
      : folder_(std::move(folder)), target_(std::move(target)) {}
  std::vector<WaitPaint> paints;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      auto *label = qobject_cast<QLabel *>(watched);
      const QMovie *movie = label ? label->movie() : nullptr;
      paints.push_back({watched->objectName(), bytesOpenIn(folder_), QFileInfo::exists(target_),
                        movie && !movie->currentPixmap().isNull()});
    }
    return false;
  }

 private:
  QString folder_, target_;
};

// The caller starts its work as soon as showWaiting() returns and lets no event run meanwhile:
// the message and the animation are on the screen by then.
TEST(WaitWindow, ShowWaitingReturnsWithMessageAndAnimationPainted) {
  QWidget main;
  const QString bin = QStringLiteral(NORVIK_BINARY_DIR "/bin");
  frmWaiting *wait = frmWaiting::of(&main, bin);
  PaintRecorder recorder(makeTempDir(QStringLiteral("waitshow")), QString());
  for (const char *name : {"lblMessage", "AniWaiting"})
    wait->findChild<QLabel *>(QLatin1String(name))->installEventFilter(&recorder);
  wait->setMessage(QStringLiteral("Saving data to file."));
  wait->showWaiting();
  const auto paintedOnce = [&](const char *what, bool withPicture) {
    return std::any_of(recorder.paints.begin(), recorder.paints.end(), [&](const WaitPaint &p) {
      return p.what == QLatin1String(what) && (!withPicture || p.frameShown);
    });
  };
  EXPECT_TRUE(paintedOnce("lblMessage", false));
  EXPECT_TRUE(paintedOnce("AniWaiting", true));
  // Work that calls keepPainting() repaints it; once hidden, nothing does.
  const size_t shown = recorder.paints.size();
  ui::keepPainting();
  EXPECT_GT(recorder.paints.size(), shown);
  wait->hide();
  const size_t hidden = recorder.paints.size();
  ui::keepPainting();
  EXPECT_EQ(recorder.paints.size(), hidden);
}

// A save of a long record runs on the interface thread: the wait window's message and animation
// are painted before the save writes anything, and the window repaints while it writes.
TEST(WaitWindow, IsPaintedBeforeAndWhileALongRecordIsSaved) {
  ScopedScriptedUi ui;
  AddInFolder folder(makeTempDir(QStringLiteral("waitsave")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(NORVIK_BINARY_DIR "/bin/FileCopy.gif"),
                          folder.root() + QStringLiteral("/FileCopy.gif")));
  HostDocuments documents;
  MainWindow w(folder.environment(&documents));
  w.show();
  auto *chart = dynamic_cast<waveform::IWaveformDocument *>(w.loadNewDoc(0));
  ASSERT_NE(chart, nullptr);
  // Enough points for the writer to hand the file over in several blocks.
  const int n = 600000;
  std::vector<int16_t> samples(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) samples[size_t(i)] = int16_t(i % 200 - 100);
  const std::array<double, 11> preamble{2, 0, double(n), 1, 1e-6, 0, 0, 0.01, 0, 0, 1};
  chart->setData(doubles(std::span<const double>(preamble)), integers(samples), Variant());

  const QString out = makeTempDir(QStringLiteral("waitsave-out"));
  const QString target = out + QStringLiteral("/long.txt");
  PaintRecorder recorder(out, target);
  frmWaiting *wait = frmWaiting::of(&w, folder.root());
  for (const char *name : {"lblMessage", "AniWaiting"})
    wait->findChild<QLabel *>(QLatin1String(name))->installEventFilter(&recorder);

  ASSERT_TRUE(chart->save(target));
  EXPECT_FALSE(wait->isVisible());
  ASSERT_GT(QFileInfo(target).size(), 2 << 20);

  const auto painted = [&](const char *what, auto when) {
    return std::any_of(recorder.paints.begin(), recorder.paints.end(), [&](const WaitPaint &p) {
      return p.what == QLatin1String(what) && when(p);
    });
  };
  const auto beforeFirstWrite = [](const WaitPaint &p) { return p.written <= 0 && !p.targetYet; };
  const auto whileWriting = [](const WaitPaint &p) { return p.written > 0 && !p.targetYet; };
  EXPECT_TRUE(painted("lblMessage", beforeFirstWrite));
  EXPECT_TRUE(painted("AniWaiting",
                      [&](const WaitPaint &p) { return beforeFirstWrite(p) && p.frameShown; }));
  EXPECT_TRUE(
      painted("AniWaiting", [&](const WaitPaint &p) { return whileWriting(p) && p.frameShown; }));
  EXPECT_EQ(wait->findChild<QLabel *>(QStringLiteral("lblMessage"))->text(),
            QStringLiteral("Saving data to file."));
  for (const auto &p : recorder.paints)
    qDebug() << p.what << p.written << p.targetYet << p.frameShown;
  // Nothing repaints the window once it is gone.
  const size_t afterSave = recorder.paints.size();
  ui::keepPainting();
  EXPECT_EQ(recorder.paints.size(), afterSave);
}

}  // namespace
