// One remote manager through a real sshd on 127.0.0.1: the test starts its own sshd on a free
// port with a host key and a user key made for it in a temporary folder, and reaches norvik-iod
// with ssh as a user would (the key limited to the daemon by a forced command).
#include "platform/io/interfaces.h"
#include "platform/io/manager.h"
#include "platform/io/remote.h"
#include "testing/main/test_env.h"
#include "testing/main/thrown.h"
#include "testing/sim/server.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace norvik;
using namespace norvik::io;

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");

// A free port on 127.0.0.1 (the kernel picks it; sshd takes it over right after).
uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// An sshd of its own: keys, configuration and known hosts in a temporary folder.
class LoopbackSshd {
 public:
  QString dir, user, why;
  uint16_t port = 0;
  QProcess sshd;

  bool start() {
    if (geteuid() != 0) return skip(QStringLiteral("sshd needs root to run"));
    if (!QFile::exists(kSshd) || !norvik::test::haveProgram(QStringLiteral("ssh")) ||
        !norvik::test::haveProgram(QStringLiteral("ssh-keygen")))
      return skip(QStringLiteral("openssh-server and openssh-client are not installed"));
    const passwd *pw = getpwuid(geteuid());
    if (!pw) return skip(QStringLiteral("no user name"));
    user = QString::fromLocal8Bit(pw->pw_name);
    dir = norvik::test::makeTempDir(QStringLiteral("sshd"));
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder sshd separates its privileges in.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    for (const char *key : {"host_key", "user_key"})
      if (!norvik::test::runProgram(
              QStringLiteral("ssh-keygen"),
              {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
               QStringLiteral("-N"), QString(), QStringLiteral("-C"), QStringLiteral("norvik-test"),
               QStringLiteral("-f"), path(key)}))
        return skip(QStringLiteral("ssh-keygen failed"));
    const QByteArray hostKey = norvik::test::readFile(path("host_key.pub")).trimmed();
    const QByteArray userKey = norvik::test::readFile(path("user_key.pub")).trimmed();
    norvik::test::writeFile(path("authorized_keys"), "command=\"ASAN_OPTIONS=detect_leaks=0 exec " +
                                                         QByteArray(NORVIK_IOD_PROGRAM) +
                                                         " --stdio\",restrict " + userKey + "\n");
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
      const uint16_t p = freePort();
      norvik::test::writeFile(path("sshd_config"),
                              QStringLiteral("Port %1\n"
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
      sshd.start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                         path("sshd_config")});
      if (!sshd.waitForStarted(5000)) return skip(QStringLiteral("sshd cannot be started"));
      QByteArray log;
      while (!log.contains("Server listening") && sshd.waitForReadyRead(10000))
        log += sshd.readAll();
      if (log.contains("Server listening")) {
        port = p;
        break;
      }
      sshd.kill();
      sshd.waitForFinished(5000);
      why = QString::fromLocal8Bit(log.trimmed());
    }
    if (!port) return skip(QStringLiteral("sshd did not start: ") + why);
    norvik::test::writeFile(path("known_hosts"),
                            QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + hostKey + "\n");
    norvik::test::writeFile(path("ssh_config"), QStringLiteral("Host *\n"
                                                               "  Port %1\n"
                                                               "  IdentityFile %2\n"
                                                               "  IdentitiesOnly yes\n"
                                                               "  UserKnownHostsFile %3\n"
                                                               "  GlobalKnownHostsFile /dev/null\n"
                                                               "  StrictHostKeyChecking yes\n"
                                                               "  PasswordAuthentication no\n")
                                                    .arg(port)
                                                    .arg(path("user_key"), path("known_hosts"))
                                                    .toUtf8());
    return true;
  }
  ~LoopbackSshd() {
    if (sshd.state() != QProcess::NotRunning) {
      sshd.terminate();
      if (!sshd.waitForFinished(5000)) sshd.kill();
    }
  }
  QString path(const char *name) const { return dir + QLatin1Char('/') + QLatin1String(name); }

 private:
  bool skip(const QString &reason) {
    why = reason;
    return false;
  }
};

TEST(RemoteOverSsh, ReachesNorvikIodThroughARealSshdOnLoopback) {
  LoopbackSshd sshd;
  if (!sshd.start()) GTEST_SKIP() << "no loopback sshd: " << sshd.why.toStdString();
  const QString config = sshd.path("ssh_config");
  remote::setLauncher([config](const QString &host) {
    return remote::sshLaunch(host, {QStringLiteral("-F"), config});
  });
  sim::LoopbackInstrument scope;
  const QString host = sshd.user + QStringLiteral("@127.0.0.1");

  ComPtr<IIOManager> m = remote::createManager(host);
  ComPtr<IIO> s = m->open(scope.address());
  EXPECT_EQ(s->address(), remote::qualify(host, scope.address()));
  Variant idn;
  s->query(Variant("*IDN?"), idn);
  EXPECT_TRUE(idn.toString().startsWith(QStringLiteral("QUELVAR,SIM-SCOPE")))
      << idn.toString().toStdString();
  s->output(Variant(":WAVeform:DATA?"));
  Variant block;
  s->enter(block, QStringLiteral("I1"));
  EXPECT_GT(block.array().size(), 100u);
  // The qualified address opens through the same connection.
  auto typed = Manager::instance().open(s->address());
  EXPECT_TRUE(typed->query(u"*IDN?").startsWith(QStringLiteral("QUELVAR")));

  // ssh checks the host: a known key that does not match refuses the connection.
  norvik::test::writeFile(sshd.path("known_hosts"),
                          QStringLiteral("[127.0.0.1]:%1 ").arg(sshd.port).toUtf8() +
                              norvik::test::readFile(sshd.path("user_key.pub")).trimmed() + "\n");
  const ComError refused = norvik::test::thrownBy<ComError>(
      [&] { remote::createManager(QStringLiteral("127.0.0.1")); }, ComError(S_OK));
  EXPECT_EQ(refused.hr(), runtimeError(429));
  EXPECT_TRUE(refused.description().contains("Host key verification failed"))
      << refused.description().toStdString();
  remote::setLauncher({});
}

}  // namespace
