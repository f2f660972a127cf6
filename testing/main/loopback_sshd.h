#pragma once
// A real sshd of the test's own on 127.0.0.1 (keys, configuration and known hosts in a private
// folder), reached with the real ssh client as a user would, and a relay that can put a dead
// link between them.
//
//   LoopbackSshd sshd;
//   if (!sshd.start(command)) GTEST_SKIP() << sshd.why.toStdString();
//   remote::setLauncher([&](const QString &h) { return remote::sshLaunch(h, sshd.clientOptions()); });
//
// The user key may run `command` alone (a forced command). sshd needs root and
// openssh-server; start() answers false with the reason when it cannot run.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace norvik::test {

// A free port on 127.0.0.1 (the kernel picks it; the caller takes it over right after).
uint16_t freeLoopbackPort();

class LoopbackSshd {
 public:
  QString dir, user, why;
  uint16_t port = 0;
  QProcess sshd;

  LoopbackSshd() = default;
  LoopbackSshd(const LoopbackSshd &) = delete;
  LoopbackSshd &operator=(const LoopbackSshd &) = delete;
  ~LoopbackSshd();

  bool start(const QByteArray &forcedCommand);
  QString path(const char *name) const;
  // ssh options that use this server's keys and known hosts: "-F" and the client config.
  QStringList clientOptions() const;
  // The client connects to `port` instead (a relay in front of the server).
  void useClientPort(uint16_t clientPort);
  // The known host key is another one: ssh refuses the host.
  void forgetHostKey();
  // The client offers a key that the server does not accept: ssh refuses the login.
  void offerUnknownKey();

 private:
  bool skip(const QString &reason);
  void writeClientConfig();
  uint16_t clientPort_ = 0;
  QString identity_;
};

// A TCP relay on 127.0.0.1 in front of a port: forwards both ways until drop(), after which it
// keeps every connection open and passes nothing on, as a network that went away silently.
class LinkRelay {
 public:
  explicit LinkRelay(uint16_t target);
  ~LinkRelay();
  LinkRelay(const LinkRelay &) = delete;
  LinkRelay &operator=(const LinkRelay &) = delete;

  uint16_t port() const { return port_; }
  void drop() { dropped_ = true; }

 private:
  void run();
  uint16_t target_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> dropped_{false};
  std::thread thread_;
};

}  // namespace norvik::test
