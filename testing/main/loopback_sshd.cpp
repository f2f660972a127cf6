/*
 * Runs a real sshd on a loopback port for tests, and a TCP relay that can stand between client and
 * server. LoopbackSshd::start creates keys and configuration in a temporary folder, then tries
 * ports until the server reports that it listens; on failure it returns false with the reason in
 * `why`. Tests then change the port, the identity or the known host key by rewriting client files,
 * which affects ssh clients started afterwards. LinkRelay forwards bytes on its own thread until
 * it is destroyed, and stops reading from its connections while the link counts as dropped.
 */
#include "testing/main/loopback_sshd.h"

#include "testing/main/test_env.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvik::test {

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");

// Port 0 asks the kernel to pick a free port at bind.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Repeats until all bytes are taken, since send may accept only part of them. MSG_NOSIGNAL turns a
// closed peer into an error return where SIGPIPE would end the process.
bool sendAll(int fd, const char *data, ssize_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= w;
  }
  return true;
}

}  // namespace

// Lets the kernel choose a port, reads its number and gives it back. Another process can take it
// before the caller binds, so callers must be ready to try again. Returns 0 on failure.
uint16_t freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// ---- LoopbackSshd ------------------------------------------------------------------------------

bool LoopbackSshd::start(const QByteArray &forcedCommand) {
  if (geteuid() != 0) return skip(QStringLiteral("sshd needs root to run"));
  if (!QFile::exists(kSshd) || !haveProgram(QStringLiteral("ssh")) ||
      !haveProgram(QStringLiteral("ssh-keygen")))
    return skip(QStringLiteral("openssh-server and openssh-client are not installed"));
  const passwd *pw = getpwuid(geteuid());
  if (!pw) return skip(QStringLiteral("no user name"));
  user = QString::fromLocal8Bit(pw->pw_name);
  dir = makeTempDir(QStringLiteral("sshd"));
  QFile::setPermissions(dir,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The folder sshd separates its privileges in.
  QDir().mkpath(QStringLiteral("/run/sshd"));
  // One key for the server, one that authorized_keys accepts, and one that neither side knows,
  // used for the refusal cases.
  for (const char *key : {"host_key", "user_key", "other_key"})
    if (!runProgram(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                     QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                     QStringLiteral("norvik-test"), QStringLiteral("-f"), path(key)}))
      return skip(QStringLiteral("ssh-keygen failed"));
  const QByteArray hostKey = readFile(path("host_key.pub")).trimmed();
  const QByteArray userKey = readFile(path("user_key.pub")).trimmed();
  // Whatever command the client asks for, sshd runs the forced one, and "restrict" turns off
  // forwarding and terminals. The command stands inside double quotes, so a double quote in it has
  // to be escaped by the caller.
  writeFile(path("authorized_keys"),
            "command=\"" + forcedCommand + "\",restrict " + userKey + "\n");
  // A new port for each attempt, because the one found may be taken before sshd binds it.
  for (int attempt = 0; attempt < 5 && !port; ++attempt) {
    const uint16_t p = freeLoopbackPort();
    // StrictModes is off so that sshd does not refuse the key file over the ownership or modes of
    // the temporary folder. LogLevel INFO is needed for the "Server listening" line awaited below.
    writeFile(path("sshd_config"), QStringLiteral("Port %1\n"
                                                  "ListenAddress 127.0.0.1\n"
                                                  "HostKey %2\n"
                                                  "AuthorizedKeysFile %3\n"
                                                  "AllowUsers %4\n"
                                                  "PidFile none\n"
                                                  "StrictModes no\n"
                                                  "UsePAM no\n"
                                                  "PasswordAuthentication no\n"
                                                  "KbdInteractiveAuthentication no\n"
                                                  "PermitRootLogin prohibit-password\n"
                                                  "LogLevel INFO\n")
                                       .arg(p)
                                       .arg(path("host_key"), path("authorized_keys"), user)
                                       .toUtf8());
    sshd.setProcessChannelMode(QProcess::MergedChannels);
    // With -D sshd stays in the foreground as this QProcess's child, and -e sends its log to
    // stderr, which the merged channel makes readable here.
    sshd.start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                       path("sshd_config")});
    if (!sshd.waitForStarted(5000)) return skip(QStringLiteral("sshd cannot be started"));
    QByteArray log;
    while (!log.contains("Server listening") && sshd.waitForReadyRead(10000)) log += sshd.readAll();
    if (log.contains("Server listening")) {
      port = p;
      break;
    }
    // The process has to be gone before the next attempt, as a QProcess that is still running
    // cannot be started again.
    sshd.kill();
    sshd.waitForFinished(5000);
    why = QString::fromLocal8Bit(log.trimmed());
  }
  if (!port) return skip(QStringLiteral("sshd did not start: ") + why);
  // Known under the name the client uses and under the relay's port alike.
  writeFile(path("known_hosts"), "127.0.0.1 " + hostKey + "\n");
  // Clients go straight to sshd until useClientPort points them elsewhere, for example at a relay.
  clientPort_ = port;
  identity_ = path("user_key");
  writeClientConfig();
  return true;
}

LoopbackSshd::~LoopbackSshd() {
  if (sshd.state() != QProcess::NotRunning) {
    // Asks sshd to end and kills it only if it is still running after five seconds.
    sshd.terminate();
    if (!sshd.waitForFinished(5000)) sshd.kill();
  }
}

QString LoopbackSshd::path(const char *name) const {
  return dir + QLatin1Char('/') + QLatin1String(name);
}

QStringList LoopbackSshd::clientOptions() const {
  // With -F ssh reads this file in place of the user's and the system's configuration, so settings
  // of the machine do not change the test.
  return {QStringLiteral("-F"), path("ssh_config")};
}

void LoopbackSshd::useClientPort(uint16_t clientPort) {
  clientPort_ = clientPort;
  writeClientConfig();
}

void LoopbackSshd::forgetHostKey() {
  // Records a valid key that is not the server's. With StrictHostKeyChecking on, the client then
  // refuses to connect.
  writeFile(path("known_hosts"), "127.0.0.1 " + readFile(path("other_key.pub")).trimmed() + "\n");
}

void LoopbackSshd::offerUnknownKey() {
  // This key is missing from authorized_keys, and IdentitiesOnly stops ssh from offering others
  // from an agent, so the login is refused.
  identity_ = path("other_key");
  writeClientConfig();
}

void LoopbackSshd::writeClientConfig() {
  // HostKeyAlias: the key is checked under one name whatever port the client dials.
  writeFile(path("ssh_config"), QStringLiteral("Host *\n"
                                               "  Port %1\n"
                                               "  IdentityFile %2\n"
                                               "  IdentitiesOnly yes\n"
                                               "  HostKeyAlias 127.0.0.1\n"
                                               "  UserKnownHostsFile %3\n"
                                               "  GlobalKnownHostsFile /dev/null\n"
                                               "  StrictHostKeyChecking yes\n"
                                               "  PasswordAuthentication no\n")
                                    .arg(clientPort_)
                                    .arg(identity_, path("known_hosts"))
                                    .toUtf8());
}

// Stores the reason and returns false, so that start can leave with a single return statement.
bool LoopbackSshd::skip(const QString &reason) {
  why = reason;
  return false;
}

// ---- LinkRelay ---------------------------------------------------------------------------------

LinkRelay::LinkRelay(uint16_t target) : target_(target) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      listen(listener_, 8) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  // The pipe lets the destructor interrupt a poll that may have no time limit.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  // Started last, because run() uses the listener and the pipe from its first step.
  thread_ = std::thread([this] { run(); });
}

LinkRelay::~LinkRelay() {
  if (wake_[1] >= 0) {
    const char c = 0;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {}
  }
  // The thread must have ended before its descriptors are closed, since it polls them until then.
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void LinkRelay::run() {
  struct Pair {
    int a, b;
  };
  std::vector<Pair> pairs;
  auto closePair = [](Pair &p) {
    ::close(p.a);
    ::close(p.b);
    // Marks the pair as closed but leaves it in the vector, because the positions in `fds` refer
    // to positions in `pairs` until the pass is over.
    p.a = p.b = -1;
  };
  char buf[65536];
  for (;;) {
    // Slots 0 and 1 are fixed; pair k follows at 2 + 2k and 3 + 2k.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    // A dropped link reads nothing more: what was sent stays with the sender's kernel.
    if (!dropped_)
      for (const Pair &p : pairs) {
        fds.push_back({p.a, POLLIN, 0});
        fds.push_back({p.b, POLLIN, 0});
      }
    // While the link is up, the poll returns at least every 100 ms so that a change of dropped_ is
    // noticed. Once dropped, it waits for a new connection or the wake-up alone.
    if (poll(fds.data(), fds.size(), dropped_ ? -1 : 100) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    // Connections are accepted during a drop as well, but nothing is forwarded on them while it
    // lasts.
    if (fds[1].revents & POLLIN) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = loopback(target_);
        if (::connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
          pairs.push_back({client, server});
        } else {
          ::close(server);
          ::close(client);
        }
      }
    }
    if (dropped_) continue;
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Slot 5 gives (5 - 2) / 2 = 1, the second pair. Connections accepted in this pass were
      // appended after `fds` was built and do not shift these positions.
      Pair &p = pairs[(i - 2) / 2];
      // The other end of this pair may have closed it earlier in the same pass.
      if (p.a < 0) continue;
      const int from = fds[i].fd, to = from == p.a ? p.b : p.a;
      const ssize_t n = ::read(from, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // End of stream or an error on either side closes both, so a half-closed connection is not
      // kept up. The send blocks, so a receiver that stops reading holds up the other pairs too.
      if (n <= 0 || !sendAll(to, buf, n)) closePair(p);
    }
    std::erase_if(pairs, [](const Pair &p) { return p.a < 0; });
  }
  for (Pair &p : pairs)
    if (p.a >= 0) closePair(p);
}

}  // namespace norvik::test
