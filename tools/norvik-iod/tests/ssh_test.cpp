// Remote managers through a real sshd on 127.0.0.1: the test starts its own sshd on a free port
// with a host key and a user key made for it in a temporary folder, and reaches norvik-iod with
// ssh as a user would (the key limited to the daemon by a forced command).
#include "platform/io/interfaces.h"
#include "platform/io/manager.h"
#include "platform/io/remote.h"
#include "testing/main/loopback_sshd.h"
#include "testing/main/thrown.h"
#include "testing/sim/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

using namespace norvik;
using namespace norvik::io;

namespace {

using norvik::test::LinkRelay;
using norvik::test::LoopbackSshd;

const QByteArray kForcedCommand =
    "ASAN_OPTIONS=detect_leaks=0 exec " + QByteArray(NORVIK_IOD_PROGRAM) + " --stdio";

// ssh with the test server's keys and known hosts.
void launchThrough(const LoopbackSshd &sshd) {
  const QStringList options = sshd.clientOptions();
  remote::setLauncher([options](const QString &host) { return remote::sshLaunch(host, options); });
}

TEST(RemoteOverSsh, ReachesNorvikIodThroughARealSshdOnLoopback) {
  LoopbackSshd sshd;
  if (!sshd.start(kForcedCommand)) GTEST_SKIP() << "no loopback sshd: " << sshd.why.toStdString();
  launchThrough(sshd);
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
  sshd.forgetHostKey();
  const ComError refused = norvik::test::thrownBy<ComError>(
      [&] { remote::createManager(QStringLiteral("127.0.0.1")); }, ComError(S_OK));
  EXPECT_EQ(refused.hr(), runtimeError(429));
  EXPECT_TRUE(refused.description().contains("Host key verification failed"))
      << refused.description().toStdString();
  remote::setLauncher({});
}

TEST(RemoteOverSsh, ALinkThatGoesDeadIsReportedBySshKeepAlives) {
  LoopbackSshd sshd;
  if (!sshd.start(kForcedCommand)) GTEST_SKIP() << "no loopback sshd: " << sshd.why.toStdString();
  // ssh reaches the server through a relay that can stop passing anything on without closing.
  std::optional<LinkRelay> link(std::in_place, sshd.port);
  sshd.useClientPort(link->port());
  launchThrough(sshd);
  sim::LoopbackInstrument scope;
  ComPtr<IIOManager> m = remote::createManager(sshd.user + QStringLiteral("@127.0.0.1"));
  ComPtr<IIO> s = m->open(scope.address());
  Variant idn;
  s->query(Variant("*IDN?"), idn);
  ASSERT_TRUE(idn.toString().startsWith(QStringLiteral("QUELVAR")));

  link->drop();
  auto answer = std::async(std::launch::async, [s] {
    try {
      Variant reply;
      s->query(Variant("*IDN?"), reply);
      return QStringLiteral("answered: ") + reply.toString();
    } catch (const ComError &e) {
      return e.description();
    }
  });
  // ssh gives up 12 s after the last word it heard; without keep-alives the call would wait for
  // a minute or for ever. The deadline only keeps a failing build from hanging.
  const bool reported = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  link.reset();  // a call still waiting ends with the link
  const QString why = answer.get();
  EXPECT_TRUE(reported) << "not reported within 30 s: " << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("not responding"))) << why.toStdString();
  remote::setLauncher({});
}

}  // namespace
