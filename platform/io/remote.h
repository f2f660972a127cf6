#pragma once
// I/O managers on other computers. A remote manager starts
//   ssh -o BatchMode=yes -o ConnectTimeout=15 ... -T -e none -- HOST norvik-iod --stdio
// (the user's own keys, agent and host-key checking; nothing listens on a port of ours; ssh's
// keep-alives end a connection whose link went dead within 12 s of its last word) and
// talks to the I/O manager there through the daemon's standard input and output
// (remote_protocol.h). Find, Open and every member of the sessions there are called through
// it. Sessions report their address as "visa://HOST/ADDRESS"; the local manager routes such
// addresses back through the same connection, so an address chosen on a remote host opens
// wherever it is used (Manager.Open, a typed Session, a session's Connect).
//
// One connection per host name serves every manager and session of that host in this process;
// it ends when the last of them is released. A connection that broke (the program on the other
// side ended, the network went away) fails every call with the reason and is replaced by a new
// one on the next Open or Find. Errors say why in the other side's words where it gave them
// (ssh's "Host key verification failed.", "Permission denied (publickey).", "Timeout, server
// HOST not responding.").
#include "platform/io/interfaces.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace norvik::io {
class TransportFactory;
}

namespace norvik::io::remote {

// Host names as ssh takes them: "host", "host.domain", "user@host" with letters, digits, '.',
// '-' and '_' (no leading '-' or '.', at most 253 characters). Anything else, such as
// "-oProxyCommand=x", is refused so that no option can come from a host name.
bool isValidHostName(QStringView host);

// The program and arguments that reach norvik-iod on a host.
struct Launch {
  QString program;
  QStringList arguments;
};

// ssh with the options above; `extraOptions` go before "--" (tests add "-F", a config file).
Launch sshLaunch(const QString &host, const QStringList &extraOptions = {});

// Replaces the way a host is reached (tests run norvik-iod directly); an empty function
// restores ssh. Connections already open keep their process.
using Launcher = std::function<Launch(const QString &host)>;
void setLauncher(Launcher launcher);

// The I/O manager on `host`: connects (or reuses the connection) and checks the peer's
// greeting. Throws ComError (runtime error 429 with the reason: an invalid host name, ssh's
// message, a peer that is no norvik-iod of this protocol version).
ComPtr<IIOManager> createManager(const QString &host);

// "visa://HOST/ADDRESS" for an address on `host`.
QString qualify(const QString &host, const QString &address);

// The router's factory for "visa://HOST/ADDRESS" addresses.
std::shared_ptr<TransportFactory> factory();

}  // namespace norvik::io::remote
