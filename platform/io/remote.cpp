// The client side of remote I/O managers: the connection to norvik-iod on another computer
// (started through ssh), and the manager, session, initializer and collection objects that
// stand for the objects there.
#include "platform/io/remote.h"
#include "platform/automation/errors.h"

#include "platform/io/address.h"
#include "platform/io/gpib_servers.h"
#include "platform/io/io_error.h"
#include "platform/io/log.h"
#include "platform/io/manager.h"
#include "platform/io/remote_protocol.h"

#include "platform/components/components.h"

#include <QHash>
#include <QLoggingCategory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Carries calls on I/O objects to norvik-iod on another computer and rebuilds the results as local
// objects. A Bridge starts the remote program, keeps its input, output and error pipes, and
// exchanges numbered frames with it, one request at a time under its mutex. RemoteManager and
// Factory obtain sessions from a Bridge; a RemoteSession turns its members into Invoke requests on
// a remote handle and releases that handle when it is destroyed. Objects share the Bridge through
// shared_ptr, so the connection ends with its last user. Failures of the connection are IoError
// and failures of remote members are ComError; guarded and ioErrorOf translate at the borders.
extern char **environ;

namespace norvik::io::remote {

namespace {

using namespace std::chrono_literals;

// Time for ssh to connect, log in and for norvik-iod to greet.
constexpr auto kGreetingTime = 40s;
// Time the program on the other side gets to end after its input closed.
constexpr auto kEndTime = 3s;
// ssh's keep-alive questions: the interval and how many may go unanswered before it gives up.
constexpr int kAliveIntervalSeconds = 4;
constexpr int kAliveCountMax = 2;
// What is kept of the other side's error output for messages.
constexpr qsizetype kErrorTail = 2048;

// Source text put on errors that arise on this side of the connection; an error raised by a remote
// member keeps the source it came with.
const QString kRemoteSource = QStringLiteral("QvrIOUtils.QvrIOManager");

// Guards g_launcher, which one thread may replace while another is starting a connection.
std::mutex g_launcherMutex;
Launcher g_launcher;

Launch launchFor(const QString &host) {
  // The lock is held while the launcher itself runs, so a launcher must not call setLauncher: the
  // mutex is not recursive and the thread would block itself.
  std::lock_guard lock(g_launcherMutex);
  return g_launcher ? g_launcher(host) : sshLaunch(host);
}

// Printable text of bytes from the other side, for messages.
QString printable(QByteArrayView b, qsizetype max = 160) {
  QString s;
  // max is checked before a byte is added, and an escape adds four characters at once, so the text
  // can pass the limit by up to three: at 159 of 160, byte 0x1B still adds "\x1b" and gives 163.
  for (qsizetype i = 0; i < b.size() && s.size() < max; ++i) {
    const uchar c = uchar(b[i]);
    if (c == '\n' || c == '\r' || c == '\t')
      s += QLatin1Char(' ');
    else if (c >= 32 && c < 127)
      s += QChar(c);
    else
      s += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
  }
  // Runs of blanks shrink to one and the ends are trimmed, so several lines from a shell fit into
  // one line of a message.
  return s.simplified();
}

QString clip(const QString &s, qsizetype max) {
  QString t;
  // Characters that cannot be printed become '?' while line breaks stay, so "a", tab, "b" gives
  // "a?b". The length does not change, so the result never exceeds max.
  for (QChar c : s.left(max)) t += (c.isPrint() || c == u'\n' || c == u'\r') ? c : QChar(u'?');
  return t;
}

ComError comErrorOf(const IoError &e, const QString &source) {
  return ComError(e.hr(), e.message(), source, kHelpFile, e.helpContext());
}

// ---- The connection ---------------------------------------------------------------------------

wire::Reader openReply(const QByteArray &body, std::span<Variant> args = {});

// One session as the other side describes it: the number later requests name it by, its address as
// seen on that computer, and the kAnswers bits for the optional interfaces it has.
struct Item {
  uint32_t handle = 0;
  QString address;
  uint8_t flags = 0;
};

// One running norvik-iod and the pipes to it. find, open, invoke, close and release take mutex_
// for the whole exchange; call, send, receive, wait and readErrors rely on the caller holding it
// and do not lock themselves. Because a request and its reply are never interleaved with another
// pair, the next frame read must belong to the request just sent.
class Bridge {
 public:
  // The connection to `host`, shared while it works; a new one otherwise.
  static std::shared_ptr<Bridge> connect(const QString &host);
  ~Bridge();

  const QString &host() const { return host_; }
  std::vector<Item> find(const QString &pattern);
  Item open(const QString &address);
  // Calls a member of a session there. Arguments the member changed are written back (also
  // when it fails); a reply read whole comes back in `readData` (when given).
  Variant invoke(uint32_t handle, InvokeKind kind, const QString &name, std::span<Variant> args,
                 std::optional<QByteArray> *readData = nullptr);
  void close(uint32_t handle);
  void release(uint32_t handle) noexcept;

 private:
  explicit Bridge(QString host) : host_(std::move(host)) {}
  // Takes mutex_, so it must not be called from a method that already holds it.
  bool isBroken() {
    std::lock_guard lock(mutex_);
    return broken_;
  }
  void start();
  QByteArray call(const wire::Writer &request, std::optional<Clock::time_point> until = {});
  void send(const QByteArray &frame, std::optional<Clock::time_point> until);
  QByteArray receive(uint32_t id, std::optional<Clock::time_point> until, bool greeting);
  // Waits until `fd` is ready (reading the other side's error output meanwhile); false when
  // `until` passed.
  bool wait(int fd, short events, std::optional<Clock::time_point> until);
  void readErrors();
  QString errorText() const;
  [[noreturn]] void breakDown(const QString &why);
  void stop() noexcept;
  Item item(wire::Reader &r);

  QString host_;
  std::mutex mutex_;
  // Positive only while there is a child that has not been collected; stop() waits for it and
  // signals it on that condition alone.
  pid_t pid_ = -1;
  int in_ = -1;   // the other side's standard input
  int out_ = -1;  // its standard output
  int err_ = -1;  // its error output
  // The newest part of the error output, cut to kErrorTail as it grows and quoted when the
  // connection ends or the greeting fails.
  QByteArray errors_;
  // Set once by breakDown and never cleared: a stream that lost its place cannot be picked up
  // again. connect() answers by making a new Bridge.
  bool broken_ = false;
  QString brokenWhy_;
  // Number of the next request. The greeting takes 1, and each request, Release included, uses one
  // up.
  uint32_t nextId_ = 1;

  // Registry of connections by host. It holds weak pointers, so being listed here does not keep a
  // connection open.
  static std::mutex registryMutex_;
  static std::map<QString, std::weak_ptr<Bridge>> registry_;
};

std::mutex Bridge::registryMutex_;
std::map<QString, std::weak_ptr<Bridge>> Bridge::registry_;

std::shared_ptr<Bridge> Bridge::connect(const QString &host) {
  // The name ends up as an argument of ssh, so it is checked before anything is looked up or
  // started.
  if (!isValidHostName(host))
    fail(QStringLiteral("\"%1\" is not a host name (letters, digits, '.', '-', '_', optionally "
                        "user@ in front)")
             .arg(printable(host.toUtf8(), 80)));
  std::lock_guard lock(registryMutex_);
  // Keys are compared with case, so "Lab1" and "lab1" get separate connections. An entry whose
  // Bridge is gone or broken falls through and is replaced below.
  if (auto b = registry_[host].lock(); b && !b->isBroken()) return b;
  std::shared_ptr<Bridge> b(new Bridge(host));
  b->start();
  // Stored only after start() returned. When start() throws, b is destroyed, which closes the
  // pipes and collects the child, and the next connect() tries afresh.
  registry_[host] = b;
  return b;
}

Bridge::~Bridge() { stop(); }

// Creates the pipes, spawns the program, then exchanges the greeting. It runs once, before the
// Bridge is in the registry; a throw at any point leaves the descriptors for stop() or closes them
// here.
void Bridge::start() {
  const Launch launch = launchFor(host_);
  qCDebug(lcIo) << "starting" << launch.program << launch.arguments;
  // Input and output are socket pairs rather than pipes because send() needs a socket for
  // MSG_NOSIGNAL, which turns a write to an ended program into an error instead of a SIGPIPE for
  // this process.
  int inPair[2], outPair[2], errPipe[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0)
    fail(QStringLiteral("Cannot reach %1: %2").arg(host_, systemText(errno)));
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, outPair) != 0) {
    ::close(inPair[0]);
    ::close(inPair[1]);
    fail(QStringLiteral("Cannot reach %1: %2").arg(host_, systemText(errno)));
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    // The members in_, out_ and err_ are not set yet, so stop() knows nothing of these descriptors
    // and they have to be closed here.
    for (int fd : {inPair[0], inPair[1], outPair[0], outPair[1]}) ::close(fd);
    fail(QStringLiteral("Cannot reach %1: %2").arg(host_, systemText(errno)));
  }
  // The child reads inPair[1], writes outPair[1] and errPipe[1].
  shutdown(inPair[1], SHUT_WR);
  // A socket pair carries data both ways. Shutting one direction of each makes them behave like a
  // plain input and a plain output.
  shutdown(outPair[1], SHUT_RD);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 as 0, 1 and 2 do not carry close-on-exec; the originals do and vanish
  // at exec. The child therefore holds no copy of this side's ends, and closing in_ later really
  // gives it end of input.
  posix_spawn_file_actions_adddup2(&actions, inPair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, outPair[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A signal mask and ignored signals survive exec. The child gets an empty mask and the default
  // SIGPIPE, whatever this process has set, so it ends in the usual way when its output is closed
  // and SIGTERM is not blocked.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // argBytes owns the text that argv points into. It is filled completely before the pointers are
  // taken and has to live until posix_spawnp returns.
  std::vector<QByteArray> argBytes;
  argBytes.push_back(launch.program.toLocal8Bit());
  for (const QString &a : launch.arguments) argBytes.push_back(a.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &a : argBytes) argv.push_back(a.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  const int rc =
      posix_spawnp(&pid_, argBytes[0].constData(), &actions, &attr, argv.data(), environ);
  // The child's ends are closed here as well, also after a failed spawn. As long as this process
  // kept a copy of the output's writing end, reading out_ would never report the end of the
  // program.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(inPair[1]);
  ::close(outPair[1]);
  ::close(errPipe[1]);
  in_ = inPair[0];
  out_ = outPair[0];
  err_ = errPipe[0];
  // With non-blocking descriptors an unready read or send returns EAGAIN, and the waiting happens
  // in wait(), which keeps the time limit and empties the error pipe meanwhile.
  for (int fd : {in_, out_, err_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // posix_spawnp returns the error number itself, so rc and not errno goes into the message. What
  // it leaves in pid_ on failure is unspecified; -1 keeps stop() from waiting for or signalling
  // some other process.
  if (rc != 0) {
    pid_ = -1;
    stop();
    fail(QStringLiteral("Cannot reach %1: %2 cannot be started (%3)")
             .arg(host_, launch.program, systemText(rc)));
  }

  // The greeting: both sides name the protocol and its version.
  wire::Writer hello(nextId_++, uint8_t(wire::Op::Hello));
  hello.raw(wire::kMagic, sizeof wire::kMagic);
  hello.u32(wire::kVersion);
  // One limit covers sending the hello and receiving the answer, login included. Later calls have
  // no such limit.
  const auto until = Clock::now() + kGreetingTime;
  std::lock_guard lock(mutex_);
  send(hello.frame(), until);
  // 1 is the number the hello took from nextId_. The last argument makes receive() quote what
  // arrived when it is not a frame, such as the text of a login script.
  const QByteArray body = receive(1, until, true);
  try {
    wire::Reader r(body);
    // Skips the request number, which receive() has already compared.
    r.u32();
    if (r.u8() != uint8_t(wire::Status::Ok)) {
      // openReply throws for a status other than Ok: an error reply arrives as ComError and is
      // reported as a refusal, an unknown status arrives as ProtocolError and is handled by the
      // outer catch.
      try {
        openReply(body);
      } catch (const ComError &e) {
        breakDown(QStringLiteral("%1 refused the connection: %2").arg(host_, e.description()));
      }
    }
    QByteArray magic;
    for (size_t i = 0; i < sizeof wire::kMagic; ++i) magic += char(r.u8());
    // The magic is compared before the version is read, so a program that merely frames its output
    // alike is not reported as having a wrong version.
    if (magic != QByteArray(wire::kMagic, sizeof wire::kMagic))
      throw wire::ProtocolError(QStringLiteral("no greeting"));
    const uint32_t version = r.u32();
    // The versions must be equal; neither an older nor a newer one is accepted.
    if (version != wire::kVersion)
      breakDown(QStringLiteral("%1 runs norvik-iod of protocol version %2; this program speaks "
                               "version %3")
                    .arg(host_)
                    .arg(version)
                    .arg(wire::kVersion));
    const QString name = r.str(255);
    // Bytes left after the name count as a malformed greeting.
    r.expectEnd();
    qCInfo(lcIo) << "connected to" << host_ << "(" << name << ")";
  } catch (const wire::ProtocolError &e) {
    breakDown(QStringLiteral("%1 did not answer as norvik-iod (%2)").arg(host_, e.text()));
  }
}

// Ends the program in steps: close its input, drain its output, wait, then SIGTERM and at last
// SIGKILL. Members are reset as they are closed, so it does nothing more when called again, as
// happens after a failed spawn, when start() calls it and then the destructor.
void Bridge::stop() noexcept {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ > 0) {
    // Closing its input ends norvik-iod (and ssh with it); a program that does not end is
    // stopped.
    const auto until = Clock::now() + kEndTime;
    char scratch[4096];
    // Output nobody wants is still read, since a program blocked on a full socket could not reach
    // the end of its input. This loop and the wait for the exit share the same 3 seconds.
    while (out_ >= 0 && Clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      // Less than a millisecond left rounds to 0 and a passed limit can be negative, which poll
      // would take as waiting for ever; the maximum with 1 below prevents both.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (poll(&p, 1, int(std::max<int64_t>(left.count(), 1))) <= 0) break;
      const ssize_t n = ::read(out_, scratch, sizeof scratch);
      // Zero bytes mean the output has ended. EINTR and EAGAIN are no end, so the loop polls
      // again.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    // waitpid with WNOHANG gives 0 only while the child still runs. Its pid and -1 both count as
    // ended, so a child that cannot be waited for does not hold up the loop.
    int status = 0;
    // Its output ends a moment before its exit can be collected.
    bool ended = false;
    while (!(ended = waitpid(pid_, &status, WNOHANG) != 0) && Clock::now() < until) usleep(2000);
    if (!ended) {
      qCWarning(lcIo) << "the connection to" << host_ << "did not end by itself; stopping it";
      ::kill(pid_, SIGTERM);
      // 200 rounds of 10 ms give the program about 2 seconds to act on SIGTERM.
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
      // When the loop above has collected the child, this call returns -1 rather than 0, so no
      // SIGKILL goes to a number that is no longer ours.
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        // Blocks until the killed child is gone, so that no zombie is left.
        waitpid(pid_, &status, 0);
      }
    }
    pid_ = -1;
  }
  // Closed last, because the draining above still reads out_.
  for (int *fd : {&out_, &err_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

// Gives up the connection and throws. Closing in_ and SIGTERM make the program end, but nobody
// waits for it here: pid_ is kept and stop() collects the child when the last user lets the Bridge
// go.
void Bridge::breakDown(const QString &why) {
  broken_ = true;
  // Kept because send() gives the same reason to every later call on this connection.
  brokenWhy_ = why;
  qCWarning(lcIo).noquote() << why;
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  fail(why);
}

void Bridge::readErrors() {
  // Also reached when wait() has just closed err_ itself, so a closed pipe has to be accepted.
  if (err_ < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(err_, buf, sizeof buf);
    if (n > 0) {
      errors_.append(buf, n);
      // Keeps the newest bytes: 2000 held and 500 read make 2500, and the oldest 452 are dropped.
      if (errors_.size() > kErrorTail) errors_ = errors_.right(kErrorTail);
      continue;
    }
    // End of the error output. With err_ at -1, wait() polls the main descriptor alone; a closed
    // pipe would otherwise report itself ready at every poll and keep the loop spinning. A
    // negative result, such as EAGAIN, just ends this round.
    if (n == 0) {
      ::close(err_);
      err_ = -1;
    }
    return;
  }
}

QString Bridge::errorText() const {
  // The last lines the other side wrote, such as ssh's "Permission denied (publickey)." or the
  // shell's "norvik-iod: command not found".
  QStringList lines;
  // Blank lines are left out, and from what remains the last three are kept, since the reason for
  // an end tends to stand at the end.
  for (const QByteArray &l : errors_.split('\n'))
    if (!l.trimmed().isEmpty()) lines << printable(l, 240);
  while (lines.size() > 3) lines.removeFirst();
  return lines.join(QStringLiteral(" / "));
}

bool Bridge::wait(int fd, short events, std::optional<Clock::time_point> until) {
  // Error output alone does not end the wait: it is read and the loop goes round, with the
  // remaining time computed anew. Reading it here also keeps the other side from blocking on a
  // full error pipe while a reply is due.
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {err_, POLLIN, 0}};
    int ms = -1;
    if (until) {
      // Rounded up so that 0.4 ms left polls for 1 ms. Rounded down it would be 0 and report the
      // time as passed too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return false;
      // poll takes an int, so a very distant limit is cut to the largest one.
      ms = int(std::min<int64_t>(left, INT32_MAX));
    }
    const int n = poll(p, err_ >= 0 ? 2 : 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      breakDown(QStringLiteral("The connection to %1 failed: %2").arg(host_, systemText(errno)));
    }
    if (n == 0) return false;
    if (err_ >= 0 && p[1].revents) readErrors();
    // A hang-up or an error sets revents too. It counts as ready, and the caller's next read or
    // send finds out which it was.
    if (p[0].revents) return true;
  }
}

QString endedText(const QString &host, const QString &errors) {
  return errors.isEmpty() ? QStringLiteral("The connection to %1 ended").arg(host)
                          : QStringLiteral("The connection to %1 ended: %2").arg(host, errors);
}

void Bridge::send(const QByteArray &frame, std::optional<Clock::time_point> until) {
  // A broken connection fails each request at once with the reason it broke for first.
  if (broken_) fail(brokenWhy_);
  // When the other side stopped reading, what it wrote before it ended (an answer, an error
  // text) is still read and tells what happened.
  if (in_ < 0) return;
  qsizetype done = 0;
  while (done < frame.size()) {
    const ssize_t n =
        ::send(in_, frame.constData() + done, size_t(frame.size() - done), MSG_NOSIGNAL);
    // The socket may take only part of a frame; the next round goes on at done. Stopping in
    // between would leave the other side waiting for the rest and misread the next frame.
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Running out of time can leave half a frame sent, so the connection is given up and not
      // just this request.
      if (!wait(in_, POLLOUT, until))
        breakDown(QStringLiteral("%1 did not answer in time").arg(host_));
      continue;
    }
    qCDebug(lcIo) << "the other side stopped reading:" << systemText(errno);
    ::close(in_);
    // Not an error yet: the caller goes on to receive(), which finds a last reply or the end of
    // the output and reports it with the error text.
    in_ = -1;
    return;
  }
}

// Reads one frame, a 4-byte length and then the body, and returns the body with its request number
// still in front. Without a limit in `until` it waits as long as the remote member takes; a dead
// link shows as the end of ssh's output.
QByteArray Bridge::receive(uint32_t id, std::optional<Clock::time_point> until, bool greeting) {
  // Returns only when all n bytes are there; every other way out is breakDown, which throws.
  // `seen` collects what arrived so that text in place of a frame can be quoted.
  auto readExactly = [&](char *dest, size_t n, QByteArray *seen) {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(out_, dest + got, n - got);
      if (r > 0) {
        if (seen) seen->append(dest + got, r);
        got += size_t(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == EAGAIN) {
        if (!wait(out_, POLLIN, until))
          breakDown(
              QStringLiteral("%1 did not answer in time%2")
                  .arg(host_, errors_.isEmpty() ? QString() : QStringLiteral(": ") + errorText()));
        continue;
      }
      // The other side ended: its error output says why.
      while (err_ >= 0 && wait(err_, POLLIN, Clock::now() + 1s)) readErrors();
      // Some bytes came but fewer than a length needs, so the program wrote something else. With
      // nothing seen, the error output is the better explanation.
      if (seen && !seen->isEmpty())
        breakDown(
            QStringLiteral("%1 did not answer as norvik-iod: \"%2\"").arg(host_, printable(*seen)));
      breakDown(endedText(host_, errorText()));
    }
  };
  uint8_t header[4];
  // Used for the greeting only. Four letters such as "Last" make a number far above 4096 in either
  // byte order, so text from a shell is caught at the length.
  QByteArray seen;
  readExactly(reinterpret_cast<char *>(header), 4, greeting ? &seen : nullptr);
  uint32_t length = 0;
  try {
    length = wire::frameLength(header);
    // A greeting is short: anything else is text from a login script or a shell.
    if (greeting && length > 4096) throw wire::ProtocolError(QStringLiteral("long greeting"));
  } catch (const wire::ProtocolError &e) {
    if (greeting) {
      // Takes up to 200 bytes that are already there, without waiting, to make the quoted text
      // more telling. A failed read is ignored.
      char more[200];
      const ssize_t n = ::read(out_, more, sizeof more);
      if (n > 0) seen.append(more, n);
      breakDown(
          QStringLiteral("%1 did not answer as norvik-iod: \"%2\"").arg(host_, printable(seen)));
    }
    breakDown(QStringLiteral("%1 sent a malformed message: %2").arg(host_, e.text()));
  }
  // Left uninitialized because readExactly fills the whole body or throws.
  QByteArray body(qsizetype(length), Qt::Uninitialized);
  readExactly(body.data(), length, nullptr);
  wire::Reader r(body);
  const uint32_t replyId = r.u32();
  // Requests go one at a time, so another number means the two sides are out of step. Going on
  // would hand each caller the answer to somebody else's question.
  if (replyId != id)
    breakDown(QStringLiteral("%1 sent a reply to request %2 when %3 was due")
                  .arg(host_)
                  .arg(replyId)
                  .arg(id));
  return body;
}

QByteArray Bridge::call(const wire::Writer &request, std::optional<Clock::time_point> until) {
  // Reads the number back from the front of the request body, so it cannot differ from the one
  // sent.
  const uint32_t id = wire::Reader(request.body()).u32();
  send(request.frame(), until);
  return receive(id, until, false);
}

// Reads the status of a reply; an error reply becomes the ComError the member raised there,
// after the arguments it changed are written back.
wire::Reader openReply(const QByteArray &body, std::span<Variant> args) {
  // The Reader is handed back positioned just behind the status, where the results of the
  // particular request begin. The request number is skipped, as receive() has checked it.
  wire::Reader r(body);
  r.u32();
  const uint8_t status = r.u8();
  if (status == uint8_t(wire::Status::Ok)) return r;
  if (status != uint8_t(wire::Status::Error))
    throw wire::ProtocolError(QStringLiteral("unknown status %1").arg(status));
  ErrorInfo info;
  info.hr = r.i32();
  info.description = clip(r.str(wire::kMaxErrorText), wire::kMaxErrorText);
  info.source = clip(r.str(wire::kMaxErrorText), 256);
  info.helpFile = clip(r.str(wire::kMaxErrorText), 256);
  info.helpContext = r.i32();
  // Zero means that no arguments come back, which fits requests without any, such as Find and
  // Open. Any other count must match args exactly, or the values would be written to the wrong
  // places.
  const uint32_t n = r.u32();
  if (n != 0 && n != args.size())
    throw wire::ProtocolError(QStringLiteral("%1 arguments back for %2").arg(n).arg(args.size()));
  for (uint32_t i = 0; i < n; ++i)
    if (r.u8()) args[i] = r.value();
  r.expectEnd();
  // A failure is what the peer reports; a success code in an error reply is made a failure.
  if (info.hr >= 0) info.hr = E_FAIL;
  throw ComError(info);
}

// Reads one session entry, used for a single Open reply and for each Find result. What it refuses
// becomes a ProtocolError, on which the caller breaks the connection.
Item Bridge::item(wire::Reader &r) {
  Item it;
  it.handle = r.u32();
  it.address = r.str(wire::kMaxAddress);
  it.flags = r.u8();
  if (it.handle == 0) throw wire::ProtocolError(QStringLiteral("session number 0"));
  if (it.address.isEmpty()) throw wire::ProtocolError(QStringLiteral("an empty address"));
  // Only printable ASCII passes, 0x20 to 0x7E. A tab is refused with "U+0009" in the message.
  for (QChar c : it.address)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E)
      throw wire::ProtocolError(QStringLiteral("an address with the character U+%1")
                                    .arg(c.unicode(), 4, 16, QLatin1Char('0')));
  return it;
}

std::vector<Item> Bridge::find(const QString &pattern) {
  std::lock_guard lock(mutex_);
  wire::Writer w(nextId_++, uint8_t(wire::Op::Find));
  w.str(pattern);
  const QByteArray body = call(w);
  // Only a reply that cannot be understood breaks the connection. A ComError from openReply is the
  // remote member's own failure; it passes through and the next request can use the same
  // connection.
  try {
    wire::Reader r = openReply(body);
    const uint32_t n = r.u32();
    // Checked before reserve(), so a wrong count cannot ask for a huge amount of memory.
    if (n > wire::kMaxFindEntries)
      throw wire::ProtocolError(QStringLiteral("%1 search results").arg(n));
    std::vector<Item> items;
    items.reserve(n);
    for (uint32_t i = 0; i < n; ++i) items.push_back(item(r));
    r.expectEnd();
    return items;
  } catch (const wire::ProtocolError &e) {
    breakDown(QStringLiteral("%1 sent a malformed message: %2").arg(host_, e.text()));
  }
}

Item Bridge::open(const QString &address) {
  std::lock_guard lock(mutex_);
  wire::Writer w(nextId_++, uint8_t(wire::Op::Open));
  w.str(address);
  const QByteArray body = call(w);
  try {
    wire::Reader r = openReply(body);
    Item it = item(r);
    // One entry and nothing behind it; extra bytes would mean the two sides disagree about the
    // format.
    r.expectEnd();
    return it;
  } catch (const wire::ProtocolError &e) {
    breakDown(QStringLiteral("%1 sent a malformed message: %2").arg(host_, e.text()));
  }
}

Variant Bridge::invoke(uint32_t handle, InvokeKind kind, const QString &name,
                       std::span<Variant> args, std::optional<QByteArray> *readData) {
  if (args.size() > wire::kMaxArguments) throw ComError::runtime(rterr::kWrongArgCount);
  // The values are encoded first: one that cannot cross fails before anything is sent.
  wire::Writer payload;
  // Built in a Writer of its own, outside the lock, so a value that fails to encode uses up no
  // request number and holds up no other thread.
  payload.u32(handle);
  payload.u8(uint8_t(kind));
  payload.str(name);
  payload.u32(uint32_t(args.size()));
  for (const Variant &a : args) payload.value(a);
  std::lock_guard lock(mutex_);
  wire::Writer w(nextId_++, uint8_t(wire::Op::Invoke));
  w.raw(payload.body().constData(), payload.body().size());
  const QByteArray body = call(w);
  try {
    // On an error reply this writes the changed arguments into args and then throws, so the caller
    // sees them along with the failure.
    wire::Reader r = openReply(body, args);
    // A reply read whole arrives as its bytes.
    wire::ReadData data;
    // The reply's bytes are asked for only when the caller gave a place for them; otherwise
    // data.present stays false.
    Variant result = r.value(readData ? &data : nullptr);
    const uint32_t n = r.u32();
    // A successful reply must account for every argument, unlike an error reply, which may send
    // none. Each has a flag byte, and a value follows only when the flag is set; the others keep
    // what the caller passed.
    if (n != args.size())
      throw wire::ProtocolError(QStringLiteral("%1 arguments back for %2").arg(n).arg(args.size()));
    for (uint32_t i = 0; i < n; ++i)
      if (r.u8()) args[i] = r.value();
    r.expectEnd();
    if (data.present) *readData = std::move(data.bytes);
    return result;
  } catch (const wire::ProtocolError &e) {
    breakDown(QStringLiteral("%1 sent a malformed message: %2").arg(host_, e.text()));
  }
}

// Closes the session there but leaves the handle valid on this side; the handle is given up by
// release().
void Bridge::close(uint32_t handle) {
  std::lock_guard lock(mutex_);
  wire::Writer w(nextId_++, uint8_t(wire::Op::Close));
  w.u32(handle);
  const QByteArray body = call(w);
  try {
    wire::Reader r = openReply(body);
    r.expectEnd();
  } catch (const wire::ProtocolError &e) {
    breakDown(QStringLiteral("%1 sent a malformed message: %2").arg(host_, e.text()));
  }
}

// Called from the destructor of RemoteSession, so nothing may escape: failures are logged. It does
// not wait for a reply, and one sent to it would be taken for the answer to the next request and
// break the connection.
void Bridge::release(uint32_t handle) noexcept {
  try {
    std::lock_guard lock(mutex_);
    // With the program ended or about to end there is no handle left to give back.
    if (broken_ || in_ < 0) return;
    wire::Writer w(nextId_++, uint8_t(wire::Op::Release));
    w.u32(handle);
    // The limit keeps a destructor from hanging on a program that no longer reads its input.
    send(w.frame(), Clock::now() + 10s);
  } catch (const std::exception &e) {
    qCWarning(lcIo) << "releasing a session on" << host_ << "failed:" << e.what();
  }
}

// ---- Objects that stand for the ones on the other computer ------------------------------------

// Runs f; the connection's own failures become the ComError a caller by name sees.
template <class F>
auto guarded(F &&f) -> decltype(f()) {
  // ComError from a remote member passes through unchanged, with its own source and help data;
  // only IoError is rewritten.
  try {
    return f();
  } catch (const IoError &e) {
    throw comErrorOf(e, kRemoteSource);
  }
}

// The address on `host` for an address given there ("visa://HOST/X" of the same host gives X).
QString onHost(const QString &host, const QString &address) {
  // Addresses without the scheme are taken as addresses on that host and passed on as they are.
  if (!address.trimmed().startsWith(u"visa://", Qt::CaseInsensitive)) return address;
  const Address a = parseAddress(address);
  // Host names are compared without case here, although connect() keeps separate connections for
  // different spellings.
  if (a.remoteHost.compare(host, Qt::CaseInsensitive) != 0)
    failArgument(QStringLiteral("\"%1\" is an address on another computer than %2")
                     .arg(address.left(200), host));
  return a.remoteAddress;
}

class RemoteSession;

// Holds a reference to its session. Without it the session could be destroyed first and release
// the handle that close() still uses.
class RemoteInitializer final : public Dispatchable<RemoteInitializer, IInitialize> {
 public:
  explicit RemoteInitializer(ComPtr<IIO> session, std::shared_ptr<Bridge> bridge, uint32_t handle)
      : session_(std::move(session)), bridge_(std::move(bridge)), handle_(handle) {}
  void close() override {
    guarded([&] { bridge_->close(handle_); });
  }
  // A missing address makes the session connect to the one it already has on the other side.
  void initialize() override { session_->connect(Variant::missing()); }
  static const DispatchTable<RemoteInitializer> &dispatchTable() {
    static const auto t =
        DispatchTable<RemoteInitializer>(QStringLiteral("IInitialize"))
            .method(QStringLiteral("Close"), [](RemoteInitializer &o) { o.close(); })
            .method(QStringLiteral("Initialize"), [](RemoteInitializer &o) { o.initialize(); });
    return t;
  }

 private:
  ComPtr<IIO> session_;
  std::shared_ptr<Bridge> bridge_;
  uint32_t handle_;
};

class RemoteSession final
    : public Implements<IDispatch, IIO, IIO2, IIOGpib, IIOSerial, IBinaryRead> {
 public:
  RemoteSession(std::shared_ptr<Bridge> bridge, const Item &item)
      : bridge_(std::move(bridge)),
        handle_(item.handle),
        flags_(item.flags),
        address_(item.address) {}
  // Each handle from Open or Find belongs to one RemoteSession and is given back exactly here.
  ~RemoteSession() override { bridge_->release(handle_); }

  void *queryInterface(const QUuid &iid) override {
    // The class implements all these interfaces, but the object there may not. Each one is denied
    // unless its flag is set, so a caller learns it here and not from a failing call.
    if (iid == IIO2::iid() && !(flags_ & wire::kAnswersIIO2)) return nullptr;
    if (iid == IIOGpib::iid() && !(flags_ & wire::kAnswersGpib)) return nullptr;
    if (iid == IIOSerial::iid() && !(flags_ & wire::kAnswersSerial)) return nullptr;
    if (iid == IBinaryRead::iid() && !(flags_ & wire::kAnswersBinaryRead)) return nullptr;
    return Implements::queryInterface(iid);
  }

  // ---- IDispatch: every member of the session there, by name.
  Variant invoke(QStringView name, InvokeKind kind, std::span<Variant> args) override {
    // The members treated specially below are those called or read; setting a property goes on to
    // remoteCall.
    const bool get = hasKind(kind, InvokeKind::Method | InvokeKind::PropertyGet);
    auto is = [&](const char16_t *m) { return name.compare(m, Qt::CaseInsensitive) == 0; };
    // Initializer, CreateWrite, Read and ReadBinary give objects, and those are made in this
    // process around the session. They match only with the expected number of arguments, so a
    // wrong call reaches the other side and fails there.
    if (get && is(u"Initializer") && args.empty()) return Variant(initializer());
    if (get && is(u"CreateWrite") && args.empty()) return Variant(createWrite());
    if (get && is(u"Address") && args.empty()) return Variant(address());
    if (get && (is(u"Read") || is(u"ReadBinary")) && args.empty())
      return Variant(readWhole(name.toString()));
    if (get && is(u"Connect") && args.size() <= 1) {
      connect(args.empty() ? Variant::missing() : args[0]);
      return {};
    }
    if (get && is(u"IsValidAddress") && args.size() == 1)
      return Variant(isValidAddress(args[0].toString()));
    // Forwarded by name, so that a failure still writes back into the caller's args; only the list
    // needs its addresses completed afterwards.
    if (get && is(u"Find") && args.size() == 3) {
      Variant result = remoteCall(name.toString(), kind, args);
      qualifyList(args[2]);
      return result;
    }
    return remoteCall(name.toString(), kind, args);
  }
  // Gives a number to any name without asking the other side, so an unknown member is noticed only
  // when it is invoked. The first name gets 0x7F000000, the second 0x7F000001, and "Timeout" and
  // "timeout" share one number.
  std::optional<int32_t> dispIdOfName(QStringView name) override {
    const QString key = name.toString().toLower();
    auto it = ids_.constFind(key);
    if (it != ids_.cend()) return *it;
    names_.push_back(name.toString());
    const int32_t id = 0x7F000000 + int32_t(names_.size()) - 1;
    ids_.insert(key, id);
    return id;
  }
  Variant invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) override {
    const qsizetype i = dispid - 0x7F000000;
    // With three names known, 0x7F000002 gives index 2 and is valid, while 0x7F000003 gives 3 and
    // was never handed out.
    if (i < 0 || i >= qsizetype(names_.size()))
      throw MemberNotFound(QStringLiteral("#") + QString::number(dispid));
    return invoke(names_[size_t(i)], kind, args);
  }
  QString typeName() override { return QStringLiteral("IIO"); }

  // ---- IIO
  QString vendor() override { return getText(u"Vendor"); }
  QString description() override { return getText(u"Description"); }
  QString version() override { return getText(u"Version"); }
  QString progId() override { return getText(u"ProgID"); }
  bool logInterface() override { return getValue(u"LogInterface").toBool(); }
  void setLogInterface(bool on) override { put(u"LogInterface", Variant(on)); }
  QString instanceName() override { return getText(u"InstanceName"); }
  void setInstanceName(const QString &name) override { put(u"InstanceName", Variant(name)); }
  bool isValidAddress(const QString &address) override {
    QString there;
    // An address on another computer makes onHost fail; here that is an answer, false, and no
    // request is sent.
    try {
      there = onHost(bridge_->host(), address);
    } catch (const IoError &) {
      return false;
    }
    Variant args[] = {Variant(there)};
    return remoteCall(QStringLiteral("IsValidAddress"), InvokeKind::Method, args).toBool();
  }
  void clear() override { method(u"Clear"); }
  void connect(const Variant &address) override {
    Variant args[1];
    // Missing, empty and "" are all sent as a missing argument.
    if (address.isMissing() || address.isEmpty() || address.toString().isEmpty())
      args[0] = Variant::missing();
    else
      args[0] = Variant(guarded([&] { return onHost(bridge_->host(), address.toString()); }));
    remoteCall(QStringLiteral("Connect"), InvokeKind::Method, args);
    // Read back after connecting, as the other side decides what the address is now. address()
    // then answers from this copy without a request.
    address_ = getText(u"Address");
  }
  QString address() override { return qualify(bridge_->host(), address_); }
  void enter(Variant &result, const QString &format) override {
    Variant args[] = {result, Variant(format)};
    remoteCall(QStringLiteral("Enter"), InvokeKind::Method, args);
    // Reached only on success; when the call throws, the caller's value stays as it was.
    result = std::move(args[0]);
  }
  void find(const QString &expression, int32_t &count, Variant &addresses) override {
    Variant args[] = {Variant(expression), Variant(count), addresses};
    remoteCall(QStringLiteral("Find"), InvokeKind::Method, args);
    count = args[1].toLong();
    addresses = std::move(args[2]);
    // Runs after the list was moved to the caller, and changes it in place.
    qualifyList(addresses);
  }
  ComPtr<IInitialize> initializer() override {
    return makeObject<RemoteInitializer>(ComPtr<IIO>(this), bridge_, handle_);
  }
  QString interfaceType() override { return getText(u"InterfaceType"); }
  void output(const Variant &value) override {
    Variant args[] = {value};
    remoteCall(QStringLiteral("Output"), InvokeKind::Method, args);
  }
  ComPtr<IRead> read() override { return readWhole(QStringLiteral("Read")); }
  int32_t bufferSize() override { return getValue(u"BufferSize").toLong(); }
  void setBufferSize(int32_t n) override { put(u"BufferSize", Variant(n)); }
  void readBytes(int32_t &count, Variant &bytes) override {
    Variant args[] = {Variant(count), bytes};
    try {
      remoteCall(QStringLiteral("ReadBytes"), InvokeKind::Method, args);
    } catch (...) {
      // On failure the count and bytes that came back with the error are still passed on before it
      // is thrown again, so a caller can use what was read before, for example, a timeout. The
      // other members with results leave them alone on failure.
      logFailure();
      count = args[0].toLong();
      bytes = std::move(args[1]);
      throw;
    }
    count = args[0].toLong();
    bytes = std::move(args[1]);
  }
  int16_t readTerminator() override { return getValue(u"ReadTerminator").toInteger(); }
  void setReadTerminator(int16_t t) override { put(u"ReadTerminator", Variant(t)); }
  void query(const Variant &command, Variant &result) override {
    Variant args[] = {command, result};
    remoteCall(QStringLiteral("Query"), InvokeKind::Method, args);
    result = std::move(args[1]);
  }
  int32_t timeout() override { return getValue(u"Timeout").toLong(); }
  void setTimeout(int32_t ms) override { put(u"Timeout", Variant(ms)); }
  ComPtr<IWrite> createWrite() override {
    // The writer is a local object that has to be registered in this process. It sends through
    // this session, so its output reaches the other side as ordinary calls, and its reference
    // keeps the session alive.
    auto w = components::createObject<IWrite>(kWriterClsid);
    if (!w) throw ComError::runtime(rterr::kCannotCreateObject);
    w->setSession(ComPtr<IIO>(this));
    return w;
  }
  void writeBytes(int32_t count, const Variant &bytes) override {
    Variant args[] = {Variant(count), bytes};
    remoteCall(QStringLiteral("WriteBytes"), InvokeKind::Method, args);
  }
  int16_t writeTerminator() override { return getValue(u"WriteTerminator").toInteger(); }
  void setWriteTerminator(int16_t t) override { put(u"WriteTerminator", Variant(t)); }

  // ---- IIOSerial
  int32_t serialHandshake() override { return getValue(u"SerialHandshake").toLong(); }
  void setSerialHandshake(int32_t code) override { put(u"SerialHandshake", Variant(code)); }
  bool serialLineA() override { return getValue(u"SerialLineA").toBool(); }
  void setSerialLineA(bool on) override { put(u"SerialLineA", Variant(on)); }
  bool serialLineB() override { return getValue(u"SerialLineB").toBool(); }
  void setSerialLineB(bool on) override { put(u"SerialLineB", Variant(on)); }

  // ---- IBinaryRead
  ComPtr<IRead> readBinary() override { return readWhole(QStringLiteral("ReadBinary")); }

 private:
  // The single way to the Bridge for members called by name, which puts guarded around all of
  // them.
  Variant remoteCall(const QString &name, InvokeKind kind, std::span<Variant> args,
                     std::optional<QByteArray> *readData = nullptr) {
    return guarded([&] { return bridge_->invoke(handle_, kind, name, args, readData); });
  }
  Variant getValue(const char16_t *name) {
    return remoteCall(QString::fromUtf16(name), InvokeKind::PropertyGet, {});
  }
  QString getText(const char16_t *name) { return getValue(name).toString(); }
  void put(const char16_t *name, Variant value) {
    Variant args[] = {std::move(value)};
    remoteCall(QString::fromUtf16(name), InvokeKind::PropertyPut, args);
  }
  void method(const char16_t *name) {
    remoteCall(QString::fromUtf16(name), InvokeKind::Method, {});
  }
  // Read and ReadBinary: the reply comes over whole and a reader of this process holds it.
  ComPtr<IRead> readWhole(const QString &name) {
    std::optional<QByteArray> data;
    remoteCall(name, InvokeKind::Method, {}, &data);
    auto r = components::createObject<IRead>(kReaderClsid);
    if (!r) throw ComError::runtime(rterr::kCannotCreateObject);
    // The bytes belong to this reader from now on, so reading them needs no further request. A
    // reply that brought no bytes gives an empty reader.
    r->setData(data.value_or(QByteArray()));
    return r;
  }
  // Addresses listed there are addresses on this host.
  void qualifyList(Variant &list) {
    // Anything but an array of strings, such as the empty value after a search without results, is
    // left alone.
    if (!list.isArray() || list.elementType() != VarType::String) return;
    for (QString &s : list.array().data<QString>())
      if (!s.isEmpty()) s = qualify(bridge_->host(), s);
  }

  std::shared_ptr<Bridge> bridge_;
  uint32_t handle_;
  uint8_t flags_;
  QString address_;
  // Keys are lower case; the value minus 0x7F000000 is the index in names_. Entries are only
  // added, so a number stays valid as long as the session.
  QHash<QString, int32_t> ids_;
  std::vector<QString> names_;
};

class RemoteCollection final : public Dispatchable<RemoteCollection, IIOCollection> {
 public:
  explicit RemoteCollection(std::vector<ComPtr<IIO>> items) : items_(std::move(items)) {}
  std::vector<ComPtr<IIO>> sessions() override { return items_; }
  static const DispatchTable<RemoteCollection> &dispatchTable() {
    static const auto t = DispatchTable<RemoteCollection>(QStringLiteral("IIOCollection"))
                              .get(QStringLiteral("_NewEnum"),
                                   [](RemoteCollection &o) {
                                     // Each enumerator gets its own copy of the list, so several
                                     // can run at once, and its references keep the sessions alive
                                     // after the collection is gone.
                                     std::vector<Variant> v;
                                     for (const auto &s : o.items_) v.emplace_back(s);
                                     return Variant(makeEnumerator(std::move(v)));
                                   },
                                   {.dispid = DISPID_NEWENUM});
    return t;
  }

 private:
  std::vector<ComPtr<IIO>> items_;
};

class RemoteManager final : public Dispatchable<RemoteManager, IIOManager> {
 public:
  explicit RemoteManager(std::shared_ptr<Bridge> bridge) : bridge_(std::move(bridge)) {}
  ComPtr<IIO> open(const QString &address) override {
    return guarded([&] {
      // onHost runs before the request, so an address of another computer fails without a message
      // being sent.
      const Item it = bridge_->open(onHost(bridge_->host(), address));
      return ComPtr<IIO>(makeObject<RemoteSession>(bridge_, it));
    });
  }
  ComPtr<IIOCollection> find(const QString &pattern) override {
    return guarded([&] {
      std::vector<ComPtr<IIO>> sessions;
      // Every result gets a session object at once, because its handle is already open there and
      // only the destructor of RemoteSession gives it back.
      for (const Item &it : bridge_->find(pattern))
        sessions.push_back(ComPtr<IIO>(makeObject<RemoteSession>(bridge_, it)));
      return ComPtr<IIOCollection>(makeObject<RemoteCollection>(std::move(sessions)));
    });
  }
  static const DispatchTable<RemoteManager> &dispatchTable() {
    static const auto t =
        DispatchTable<RemoteManager>(QStringLiteral("IIOManager"))
            .method(QStringLiteral("Open"),
                    [](RemoteManager &m, const QString &a) { return Variant(m.open(a)); })
            .method(QStringLiteral("Find"),
                    [](RemoteManager &m, const QString &p) { return Variant(m.find(p)); });
    return t;
  }

 private:
  std::shared_ptr<Bridge> bridge_;
};

// A remote session's failure as the library's own error (for the router's callers).
IoError ioErrorOf(const ComError &e) {
  // Timeout and InvalidArgument keep their meaning; any other result becomes Failure. The text and
  // help context are carried over, the source is not.
  IoCode code = IoCode::Failure;
  if (e.hr() == HRESULT(IoCode::Timeout)) code = IoCode::Timeout;
  if (e.hr() == HRESULT(IoCode::InvalidArgument)) code = IoCode::InvalidArgument;
  return IoError(code, e.description(), e.info().helpContext);
}

class Factory final : public TransportFactory {
 public:
  std::unique_ptr<Transport> open(const Address &a, Clock::time_point) override {
    return gpib::sessionTransport(openObject(a));
  }
  ComPtr<IIO> openObject(const Address &a) override {
    // Only ComError needs translating: what Bridge::connect and the transport raise is IoError
    // already.
    try {
      auto bridge = Bridge::connect(a.remoteHost);
      const Item it = bridge->open(a.remoteAddress);
      return ComPtr<IIO>(makeObject<RemoteSession>(bridge, it));
    } catch (const ComError &e) {
      throw ioErrorOf(e);
    }
  }
};

}  // namespace

bool isValidHostName(QStringView host) {
  // The limit counts the whole text, user and '@' included.
  if (host.isEmpty() || host.size() > 253) return false;
  const qsizetype at = host.indexOf(u'@');
  // More than one '@' is refused, since the first and the last position then differ: in "a@b@c"
  // they are 1 and 3.
  if (at != host.lastIndexOf(u'@')) return false;
  const QStringView user = at >= 0 ? host.left(at) : QStringView();
  const QStringView name = at >= 0 ? host.mid(at + 1) : host;
  auto fine = [](QStringView part) {
    // A leading '-' would look like an option to ssh. An empty part fails too, so "@lab" and "me@"
    // are both refused, while "me@bench-2" passes.
    if (part.isEmpty() || part[0] == u'-' || part[0] == u'.') return false;
    for (QChar c : part) {
      const char16_t u = c.unicode();
      const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                      (u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'_';
      if (!ok) return false;
    }
    return true;
  };
  return (at < 0 || fine(user)) && fine(name);
}

Launch sshLaunch(const QString &host, const QStringList &extraOptions) {
  Launch l;
  // BatchMode makes ssh fail instead of asking for a password nobody could type. -T and "-e none"
  // keep the stream free of terminal handling and escape characters, which binary frames need.
  // ConnectTimeout is shorter than kGreetingTime, so ssh's own explanation comes first.
  l.program = QStringLiteral("ssh");
  // A link that goes dead without a word (a cable pulled, a network that drops packets) is
  // noticed by ssh's keep-alives: after 4 s without a word from the other side ssh asks, and
  // when two more questions 4 s apart go unanswered it ends with "Timeout, server ... not
  // responding.", 12 s after the last word, which the call that waits reports.
  l.arguments = QStringList{
      QStringLiteral("-o"),  QStringLiteral("BatchMode=yes"),
      QStringLiteral("-o"),  QStringLiteral("ConnectTimeout=15"),
      QStringLiteral("-o"),  QStringLiteral("ServerAliveInterval=%1").arg(kAliveIntervalSeconds),
      QStringLiteral("-o"),  QStringLiteral("ServerAliveCountMax=%1").arg(kAliveCountMax),
      QStringLiteral("-T"),  QStringLiteral("-e"),
      QStringLiteral("none")};
  // Placed before "--" so that ssh reads them as options. ssh keeps the first value given for a
  // setting, so these can add settings but not replace those above.
  l.arguments += extraOptions;
  l.arguments += QStringList{QStringLiteral("--"), host, QStringLiteral("norvik-iod"),
                             QStringLiteral("--stdio")};
  return l;
}

void setLauncher(Launcher launcher) {
  // Applies to connections started from now on; running ones stay. An empty launcher brings back
  // sshLaunch.
  std::lock_guard lock(g_launcherMutex);
  g_launcher = std::move(launcher);
}

ComPtr<IIOManager> createManager(const QString &host) {
  // Only reaching the host happens here; no session is opened. Whatever IoError prevents it, the
  // caller gets the one error number with the specific text.
  try {
    return makeObject<RemoteManager>(Bridge::connect(host));
  } catch (const IoError &e) {
    throw ComError(runtimeError(429), e.message(), kRemoteSource);
  }
}

QString qualify(const QString &host, const QString &address) {
  return QStringLiteral("visa://%1/%2").arg(host, address);
}

std::shared_ptr<TransportFactory> factory() { return std::make_shared<Factory>(); }

}  // namespace norvik::io::remote
