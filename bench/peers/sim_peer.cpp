// A simulated instrument of testing/sim served as a process of its own, the way a real
// instrument is another machine: over a raw TCP socket or over VXI-11, on 127.0.0.1.
//
// usage: sim_peer raw|vxi11 PROFILE MAX_READ_REPLY [KEY=VALUE...]
//   MAX_READ_REPLY caps the bytes of one VXI-11 read reply (0: what the client asks for);
//   KEY=VALUE pairs set the instrument's state (maxpoints=8000000, chan2disp=1, ...).
// Prints the port as its first line and serves until its standard input closes. A line
// "round-trips" on its standard input is answered with the number of program messages holding
// a query that the instrument received since the last such line (each costs its sender a round
// trip).
#include "testing/sim/server.h"
#include "testing/vxi11-sim/vxi11_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace norvik;

int main(int argc, char **argv) {
  if (argc < 4 || (std::strcmp(argv[1], "raw") != 0 && std::strcmp(argv[1], "vxi11") != 0)) {
    std::fprintf(stderr, "usage: sim_peer raw|vxi11 PROFILE MAX_READ_REPLY [KEY=VALUE...]\n");
    return 2;
  }
  auto instrument =
      std::make_shared<sim::Instrument>(sim::profile(QString::fromLocal8Bit(argv[2])));
  for (int i = 4; i < argc; ++i) {
    const char *eq = std::strchr(argv[i], '=');
    if (!eq) continue;
    instrument->set(QByteArray(argv[i], int(eq - argv[i])), QByteArray(eq + 1));
  }
  const auto maxReadReply = uint32_t(std::strtoul(argv[3], nullptr, 10));
  std::unique_ptr<sim::Server> raw;
  std::unique_ptr<sim::Vxi11Server> vxi11;
  uint16_t port = 0;
  if (std::strcmp(argv[1], "raw") == 0) {
    raw = std::make_unique<sim::Server>();
    port = raw->listen(instrument);
  } else {
    vxi11 = std::make_unique<sim::Vxi11Server>(instrument, maxReadReply);
    port = vxi11->port();
  }
  std::printf("%u\n", unsigned(port));
  std::fflush(stdout);
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "round-trips", 11) != 0) continue;
    int queries = 0;
    for (const QByteArray &message : instrument->log()) {
      for (const QByteArray &unit : message.split(';')) {
        if (unit.trimmed().split(' ').value(0).endsWith('?')) {
          ++queries;
          break;
        }
      }
    }
    instrument->clearLog();
    std::printf("%d\n", queries);
    std::fflush(stdout);
  }
  return 0;
}
