// Start-up: one instance, the welcome dialog and its choice, the hint and wait windows,
// processor affinity.
#include "host/shell/dialogs.h"
#include "host/shell/single_instance.h"
#include "host/shell/startup.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QMovie>
#include <QPushButton>

#include <gtest/gtest.h>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

const QString kKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

// Tests that need two instances to collide give both the same key(), and tests that start several
// hosts in turn add a suffix to it.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : folder(makeTempDir(QStringLiteral("start"))) { ui.setTickStep(1); }
  QString key() const { return testHome() + QStringLiteral("/instance"); }

  ScopedScriptedUi ui;
  AddInFolder folder;
  DocumentDoubles docs;
};

TEST_F(StartupTest, SecondStartShowsTheNoticeAndEndsWithoutWindow) {
  // The running instance answers on a thread of its own.
  QThread thread;
  thread.start();
  // Functors invoked on this object run in the thread it has been moved to. The first instance is
  // therefore created there, and that thread's event loop serves it while the test thread is busy
  // inside startHost().
  QObject context;
  context.moveToThread(&thread);
  SingleInstance *first = nullptr;
  // The lambda that counts is connected without a context object, so it runs in the emitting
  // thread while the test thread reads the count. Hence the atomic.
  std::atomic<int> requests{0};
  // The blocking call returns once the key is claimed. With a plain queued call the second
  // instance could come first and win the key.
  QMetaObject::invokeMethod(
      &context,
      [&] {
        first = new SingleInstance(key());
        first->claim();
        QObject::connect(first, &SingleInstance::activationRequested, [&] { ++requests; });
      },
      Qt::BlockingQueuedConnection);

  SingleInstance second(key());
  auto window = startHost(second, folder.environment(&docs));
  EXPECT_EQ(window, nullptr);
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(ui.messageBoxes[0].prompt, QStringLiteral("This appliction is already open"));
  EXPECT_EQ(ui.messageBoxes[0].style, 48);
  EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
  EXPECT_EQ(requests.load(), 1);
  EXPECT_TRUE(ui.modals.empty());
  // The refused start must not leave a settings file behind either.
  EXPECT_FALSE(QFile::exists(settings::storePath()));

  // The instance has to be deleted in the thread it lives in, and before quit(), because a
  // blocking call needs a running event loop to return.
  QMetaObject::invokeMethod(
      &context, [&] { delete first; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
  context.moveToThread(QThread::currentThread());
}

TEST_F(StartupTest, RunningInstanceComesForward) {
  SingleInstance first(key());
  auto window = startHost(first, folder.environment(&docs));
  ASSERT_NE(window, nullptr);
  int requests = 0;
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++requests; });
  window->showMinimized();

  // Both start with the value that fails the test, so a thread that does nothing cannot pass it.
  // They are read only after join(), which makes plain bools enough.
  bool claimed = true, answered = false;
  std::thread later([&] {
    SingleInstance second(key());
    claimed = second.claim();
    if (!claimed) answered = second.activateRunning(5000);
  });
  // The first instance lives in this thread, so its events must be processed here while the other
  // thread waits for an answer. Joining first would leave the request unanswered until its 5000 ms
  // have run out.
  QElapsedTimer t;
  t.start();
  while (requests == 0 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  later.join();
  EXPECT_FALSE(claimed);
  EXPECT_TRUE(answered);
  EXPECT_EQ(requests, 1);
  // The window was minimized above, so this shows that the request brought it back.
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(StartupTest, WelcomeDependsOnTheStoredChoice) {
  // "1", "True" and "true" suppress the dialog. A missing value, an empty one and any other text
  // in the table show it.
  const struct {
    const char *stored;  // nullptr: no value
    bool shown;
  } cases[] = {{nullptr, true}, {"1", false},    {"True", false}, {"true", false},
               {"0", true},     {"False", true}, {"", true},      {"maybe", true}};
  int run = 0;
  for (const auto &c : cases) {
    // The value of the previous round is still stored, so the round without a value has to delete
    // it.
    if (c.stored)
      settings::saveSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg"),
                            QString::fromLatin1(c.stored));
    else
      settings::deleteSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg"));
    // The list of modals grows over all rounds, so only the difference belongs to this one.
    const size_t before = ui.modals.size();
    // A key of its own for each round, ending in 0, 1, 2 and so on, keeps the rounds independent
    // of each other.
    SingleInstance guard(key() + QString::number(run++));
    auto w = startHost(guard, folder.environment(&docs));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ui.modals.size() - before, c.shown ? 1u : 0u) << (c.stored ? c.stored : "(none)");
    if (ui.modals.size() > before) {
      EXPECT_EQ(ui.modals.back().objectName, QStringLiteral("frmWelcome"));
    }
  }
}

TEST_F(StartupTest, WelcomeCloseStoresTheChoiceAndCancelStoresNothing) {
  {
    frmWelcome w;
    EXPECT_TRUE(
        w.findChild<QLabel *>(QStringLiteral("lblMessage"))
            ->text()
            .startsWith(QStringLiteral(
                "Connection Setup\r\n\r\nQuelvar Brevane Norvik requires the Quelvar Gantho ")));
    // Ticked on purpose: Cancel has to discard a choice that was really made.
    w.doNotShow()->setChecked(true);
    w.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    EXPECT_TRUE(w.cancel());
    // The default "?" can only come back when nothing is stored, which tells a missing value from
    // a stored "False".
    EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"),
                                   QStringLiteral("Do not show msg"), QStringLiteral("?")),
              QStringLiteral("?"));
  }
  {
    frmWelcome w;
    w.doNotShow()->setChecked(true);
    w.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    EXPECT_FALSE(w.cancel());
    EXPECT_EQ(
        settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg")),
        QStringLiteral("True"));
  }
  // Reads back the "True" that OK has just stored.
  EXPECT_TRUE(welcomeSwitchedOff());
  {
    // A new dialog opens with the box clear although "True" is stored, so OK without touching the
    // box overwrites it with "False".
    frmWelcome w;
    w.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    EXPECT_EQ(
        settings::getSetting(kKey, QStringLiteral("Settings"), QStringLiteral("Do not show msg")),
        QStringLiteral("False"));
  }
}

TEST_F(StartupTest, HintStoresItsChoiceUnderItsMessageId) {
  // The handler must be in place before loadMsg() runs the dialog, as it presses OK from inside.
  ui.onModal([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click(); });
  frmFirstMsg hint;
  hint.loadMsg(1147);
  // The message number is part of the name, so each hint keeps its own choice. An unticked box is
  // stored as "0" here, where the welcome dialog writes "False".
  EXPECT_EQ(settings::getSetting(kKey, QStringLiteral("Settings"),
                                 QStringLiteral("Do not show msg 1147")),
            QStringLiteral("0"));
  EXPECT_FALSE(hint.cancel());
  hint.localize();
  EXPECT_EQ(hint.windowTitle(), QStringLiteral("Quelvar Norvik 2.0"));
}

TEST_F(StartupTest, WaitWindowWithoutAnimationFile) {
  QWidget main;
  const QString dir = makeTempDir(QStringLiteral("wait"));
  // The folder is passed with a closing slash to check that the path of the animation does not get
  // a second one.
  frmWaiting *wait = frmWaiting::of(&main, dir + QLatin1Char('/'));
  // A later call for the same main window needs no folder and returns the same wait window.
  EXPECT_EQ(frmWaiting::of(&main), wait);
  EXPECT_EQ(wait->formCaption(), QStringLiteral("Waiting to finsh"));
  wait->setMessage(QStringLiteral("Saving data to file."));
  wait->showWaiting();
  EXPECT_TRUE(wait->isVisible());
  EXPECT_EQ(wait->windowTitle(), QStringLiteral("Waiting to finsh"));
  EXPECT_EQ(wait->findChild<QLabel *>(QStringLiteral("lblMessage"))->text(),
            QStringLiteral("Saving data to file."));
  EXPECT_EQ(wait->animationPath(), dir + QStringLiteral("/FileCopy.gif"));  // one "/" only
  // The new folder holds no animation file, and the window must still show its message without
  // one.
  EXPECT_FALSE(wait->animating());
  wait->close();
}

TEST_F(StartupTest, WaitWindowPlaysTheAnimationThatShipsBesideTheProgram) {
  QWidget main;
  // The build tree has the shape of the installed program.
  const QString bin = QStringLiteral(NORVIK_BINARY_DIR "/bin");
  ASSERT_TRUE(QFileInfo::exists(bin + QStringLiteral("/FileCopy.gif")));
  frmWaiting *wait = frmWaiting::of(&main, bin);
  wait->setMessage(QStringLiteral("Saving data to file."));
  wait->showWaiting();
  EXPECT_TRUE(wait->animating());
  auto *movie = wait->findChild<QLabel *>(QStringLiteral("AniWaiting"))->movie();
  ASSERT_NE(movie, nullptr);
  // A picture with a single frame would load and yet show no movement.
  EXPECT_GT(movie->frameCount(), 1);
  EXPECT_EQ(movie->state(), QMovie::Running);
  EXPECT_TRUE(movie->jumpToNextFrame());
  wait->close();
  EXPECT_FALSE(wait->animating());
}

// Two results are needed: the same first processor before and after shows which one was chosen,
// and a count of 1 shows that the others were dropped.
TEST(Affinity, PinsToTheFirstAllowedProcessor) {
  const std::optional<int> first = firstAllowedProcessor();
  ASSERT_TRUE(first.has_value());
  // On a thread of its own, so the test process keeps its mask.
  std::optional<int> after;
  int allowed = -1;
  std::thread t([&] {
    pinToFirstProcessor();
    after = firstAllowedProcessor();
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread, so the mask has to be read inside the thread that was
    // pinned.
    sched_getaffinity(0, sizeof set, &set);
    allowed = CPU_COUNT(&set);
  });
  t.join();
  EXPECT_EQ(after, first);
  EXPECT_EQ(allowed, 1);
}

}  // namespace

namespace {

// Restores an environment variable when the test ends.
struct EnvGuard {
  // qgetenv() gives an empty array for an unset variable as well as for an empty one, so had is
  // kept apart to restore the right state.
  explicit EnvGuard(const char *name)
      : name(name), had(qEnvironmentVariableIsSet(name)), value(qgetenv(name)) {}
  ~EnvGuard() {
    if (had)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  const char *name;
  bool had;
  QByteArray value;
};

}  // namespace

// Without XDG_RUNTIME_DIR the socket goes into a folder of the user's own (mode 0700); a folder
// of that name that is open to others or belongs to someone else is not trusted, and the
// program still starts (unguarded).
TEST(SingleInstanceFolder, APrivateFolderOrNone) {
  // Both variables are changed below for the whole process, and the guards put them back even when
  // an ASSERT leaves the test early.
  EnvGuard runtime("XDG_RUNTIME_DIR"), tmp("TMPDIR");
  qunsetenv("XDG_RUNTIME_DIR");
  const QString base = makeTempDir(QStringLiteral("tmp"));
  // Moves the fallback folder below a fresh directory, so that a folder of the same name left by a
  // real run plays no part.
  qputenv("TMPDIR", QFile::encodeName(base));
  const QString own = base + QStringLiteral("/norvik-%1").arg(::getuid());

  // The call also creates the folder, which the stat() below depends on.
  EXPECT_EQ(SingleInstance::socketFolder(), own);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    SingleInstance guard(QStringLiteral("guard"));
    EXPECT_EQ(guard.serverName(), own + QStringLiteral("/guard"));
    EXPECT_TRUE(guard.claim());
  }

  // Open to others: refused, and the program runs without the guard.
  ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
  EXPECT_EQ(SingleInstance::socketFolder(), QString());
  SingleInstance unguarded(QStringLiteral("guard"));
  EXPECT_EQ(unguarded.serverName(), QString());
  // Without a socket folder the claim succeeds at once, and activateRunning() has nobody to reach
  // and returns false.
  EXPECT_TRUE(unguarded.claim());
  EXPECT_FALSE(unguarded.activateRunning(100));

  // Owned by another user (only root can make one here).
  ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
  if (::geteuid() == 0) {
    // The mode is back at 0700, so the foreign owner is the only reason left for a refusal. 65534
    // is just an id other than root's.
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    EXPECT_EQ(SingleInstance::socketFolder(), QString());
  }

  // XDG_RUNTIME_DIR is used when it is private, and passed over when it is not.
  const QString xdg = makeTempDir(QStringLiteral("xdg"));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(xdg));
  ASSERT_EQ(::chmod(QFile::encodeName(xdg).constData(), 0700), 0);
  EXPECT_EQ(SingleInstance::socketFolder(), xdg);
  ASSERT_EQ(::chmod(QFile::encodeName(xdg).constData(), 0755), 0);
  // Only inequality is tested, because the fallback depends on the user: run as root, the folder
  // under TMPDIR was given away above and the result is empty, otherwise it is that folder.
  EXPECT_NE(SingleInstance::socketFolder(), xdg);
}
