#pragma once
// A GPIB bus for tests: its addresses lead to loopback ports of simulated instruments
// (sim::Server). While a ScopedTestGpibBus lives, the I/O manager serves GPIB addresses through
// it; afterwards the library's own GPIB router serves them again.
#include "platform/io/manager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

namespace norvik::sim {

class TestGpibBus : public io::TransportFactory {
 public:
  // The instrument listening on `port` answers at `address` ("GPIB0::7::INSTR").
  void add(const QString &address, uint16_t port);
  std::unique_ptr<io::Transport> open(const io::Address &address,
                                      io::Clock::time_point until) override;
  // Every address of the bus (upper case, in sorted order) for a pattern that begins with "GPIB".
  QStringList find(QStringView pattern) override;
  // The bus command bytes sessions on this bus sent, in order.
  QByteArray busCommands() const;

 private:
  class Device;
  std::map<QString, uint16_t> ports_;
  std::shared_ptr<QByteArray> commands_ = std::make_shared<QByteArray>();
};

class ScopedTestGpibBus {
 public:
  ScopedTestGpibBus();
  ~ScopedTestGpibBus();
  ScopedTestGpibBus(const ScopedTestGpibBus &) = delete;
  ScopedTestGpibBus &operator=(const ScopedTestGpibBus &) = delete;

  TestGpibBus &operator*() const { return *bus_; }
  TestGpibBus *operator->() const { return bus_.get(); }

 private:
  std::shared_ptr<TestGpibBus> bus_;
};

}  // namespace norvik::sim
