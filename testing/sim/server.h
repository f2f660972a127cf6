#pragma once
// Adapters that make simulated instruments reachable the way a user reaches a real one: a TCP
// server on the loopback interface, a pseudo-terminal (the terminal side behaves as a serial
// port), and an in-process transport for the I/O library's router ("SIM0::name").
#include "platform/io/transport.h"
#include "testing/sim/instrument.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace norvik::sim {

// Serves instruments from one thread. Every connection (or pseudo-terminal) is its own session
// with its own reply queue; connections to the same port share the instrument's state.
class Server {
 public:
  Server();
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Serves the instrument on 127.0.0.1:port (0: a free port); returns the port.
  uint16_t listen(std::shared_ptr<Instrument> instrument, uint16_t port = 0);
  // Serves the instrument on a new pseudo-terminal; returns the path of its terminal side.
  QString pty(std::shared_ptr<Instrument> instrument);
  // Closes every open connection (the listeners stay).
  void dropConnections();
  // Waits until every connection and pseudo-terminal has sent all its instrument has queued,
  // or `until` passes; true when nothing is left to send.
  bool waitUntilSent(Clock::time_point until);
  void stop();

 private:
  struct Channel;
  void run();
  void wake();
  std::mutex mutex_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wakeFd_ = -1;
};

// An instrument of a profile served on loopback: the usual test fixture.
struct LoopbackInstrument {
  explicit LoopbackInstrument(const QString &profileName = QStringLiteral("scope"));
  std::shared_ptr<Instrument> instrument;
  Server server;
  uint16_t port = 0;
  QString address() const;  // "TCPIP0::127.0.0.1::PORT::SOCKET"
};

// An in-process transport to the instrument (no socket): replies are due at once unless a
// fault delays them; a read with nothing due waits until the deadline as a real one would.
std::unique_ptr<io::Transport> inProcessTransport(std::shared_ptr<Instrument> instrument);

// Makes "SIM0::NAME" addresses open the instrument served under NAME in this process.
void serveInProcess(const QString &name, std::shared_ptr<Instrument> instrument);
void stopServingInProcess(const QString &name);

}  // namespace norvik::sim
