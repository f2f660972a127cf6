// norvik-sim [--profile NAME] --port PORT | --pty   serves a simulated instrument until stopped
// norvik-sim --list                                  names the profiles
#include "testing/sim/server.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

// The caller picks the stream: --help writes to stdout and exits with 0, while bad or missing
// arguments write to stderr and exit with 2.
void usage(FILE *to) {
  std::fputs(
      "Usage: norvik-sim [--profile NAME] --port PORT\n"
      "       norvik-sim [--profile NAME] --pty\n"
      "       norvik-sim --list\n"
      "\n"
      "Serves a simulated instrument until stopped (Ctrl+C):\n"
      "  --port PORT     on 127.0.0.1:PORT (0 picks a free port); address\n"
      "                  TCPIP0::127.0.0.1::PORT::SOCKET\n"
      "  --pty           on a pseudo-terminal; its path is printed, map a COM port to it\n"
      "  --profile NAME  the instrument (default: scope)\n"
      "  --list          names the profiles\n"
      "  --help          this text\n",
      to);
}

}  // namespace

// Arguments and the profile name are checked before anything is opened, so a usage error (exit 2)
// never leaves a half-started server. An exception while opening an endpoint gives exit 1; a stop
// signal gives 0.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString profileName = QStringLiteral("scope");
  // -1 stands for "no --port given", because 0 is a valid request for a free port.
  int port = -1;
  bool pty = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == u"--help" || a == u"-h") {
      usage(stdout);
      return 0;
    } else if (a == u"--list") {
      for (const QString &n : norvik::sim::profileNames())
        std::printf("%s\t%s\n", qPrintable(n), qPrintable(norvik::sim::profileDescription(n)));
      return 0;
    } else if (a == u"--profile" && i + 1 < args.size()) {
      // An option that takes a value matches only when another argument follows, so a trailing
      // --profile is reported as unknown.
      profileName = args[++i];
    } else if (a == u"--port" && i + 1 < args.size()) {
      bool ok = false;
      port = args[++i].toInt(&ok);
      if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "norvik-sim: bad port \"%s\"\n", qPrintable(args[i]));
        return 2;
      }
    } else if (a == u"--pty") {
      pty = true;
    } else {
      std::fprintf(stderr, "norvik-sim: unknown argument \"%s\"\n", qPrintable(a));
      usage(stderr);
      return 2;
    }
  }
  // One endpoint is enough, but both may be given; the same instrument then serves the socket and
  // the pseudo-terminal.
  if (port < 0 && !pty) {
    usage(stderr);
    return 2;
  }
  const auto profile = norvik::sim::profile(profileName);
  if (!profile) {
    std::fprintf(stderr, "norvik-sim: no profile \"%s\" (see --list)\n", qPrintable(profileName));
    return 2;
  }

  // Block the stop signals before the server thread starts, then wait for one of them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // A new thread inherits this mask, so no thread takes the default action and ends the process;
  // the signal stays pending until sigwait collects it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto instrument = std::make_shared<norvik::sim::Instrument>(profile);
  norvik::sim::Server server;
  try {
    if (port >= 0) {
      // Print the returned port, not the requested one, which is 0 when a free port was asked for.
      // The range check above keeps the cast from cutting off bits.
      const uint16_t p = server.listen(instrument, uint16_t(port));
      std::printf("norvik-sim: %s on TCPIP0::127.0.0.1::%u::SOCKET\n", qPrintable(profileName),
                  unsigned(p));
    }
    if (pty)
      std::printf("norvik-sim: %s on %s\n", qPrintable(profileName),
                  qPrintable(server.pty(instrument)));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "norvik-sim: %s\n", e.what());
    return 1;
  }
  // Output to a pipe is held in a buffer, so without this flush a parent process would not see the
  // address while sigwait blocks.
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
