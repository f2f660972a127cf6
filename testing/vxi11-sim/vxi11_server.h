#pragma once
// A simulated VXI-11 instrument for tests and benchmarks: the core channel's server side,
// with the same XDR routines as the client, answering with a simulated instrument
// of testing/sim. It listens on a free loopback port and serves it without a portmapper; the
// constructor tells the I/O library that port for 127.0.0.1 (vxi11::setCorePort).
//
// One server runs in a process at a time (its state is global).
#include "testing/sim/instrument.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace norvik::sim {

class Vxi11Server {
 public:
  // `maxReadChunk` caps the bytes of one read reply (0: what the client asks for);
  // `maxRecvSize` is what the link accepts per write.
  explicit Vxi11Server(std::shared_ptr<Instrument> instrument, uint32_t maxReadChunk = 0,
                       uint32_t maxRecvSize = 1 << 20);
  ~Vxi11Server();
  Vxi11Server(const Vxi11Server &) = delete;
  Vxi11Server &operator=(const Vxi11Server &) = delete;

  uint16_t port() const { return port_; }
  // "TCPIP0::127.0.0.1::<device>::INSTR"
  QString address(const QString &device = QStringLiteral("inst0")) const;
  // Device clears and links created so far (for checks).
  int clears() const;
  int links() const;
  // device_read calls served so far.
  int reads() const;
  // The instrument requests service with `status` (0x40 is added): every link that enabled
  // service requests is called back on the interrupt channel of its connection
  // (device_intr_srq), and the next status byte read answers the status. False when no link
  // had them enabled.
  bool requestService(uint8_t status);

 private:
  void run();
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace norvik::sim
