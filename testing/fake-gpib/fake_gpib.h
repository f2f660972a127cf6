#pragma once
// The tests' side of the fake GPIB driver: its bus, simulated instruments attached to bus
// addresses, and the GPIB I/O server set up to load the fake driver.
//
//   auto &b = fakegpib::bus();          // the bus of the driver library the server loads
//   b.reset();
//   b.addBoard(0);
//   fakegpib::attach({0, 7}, instrument); // testing/sim instrument at GPIB0::7
//   fakegpib::installServer();          // the server is registered and loads the fake driver
//   auto s = io::openSession("GPIB0::7::INSTR");
#include "testing/fake-gpib/fake_gpib_bus.h"
#include "testing/sim/instrument.h"

#include <QString>

#include <memory>

namespace norvik::fakegpib {

// The driver library files: the full one, or a variant ("no_ibeos", "no_receive",
// "linux_names").
QString driverPath(const QString &variant = {});
// The GPIB I/O server's module file.
QString serverModulePath();

// The bus of the driver library at `path`, loaded once and kept.
Bus &bus(const QString &path = driverPath());

// Points the server's driver setting at `path` and registers the server module (in the
// test's private registry), so that the I/O manager serves GPIB addresses through it.
void installServer(const QString &path = driverPath());

// A simulated instrument answering at the address: each message it receives (END ends it; a
// line feed is added where the message has none, as an instrument takes END for its end)
// runs on the instrument, and its replies are sent with END after the line feed.
class SimDevice final : public DeviceHandler {
 public:
  explicit SimDevice(std::shared_ptr<sim::Instrument> instrument);
  void message(const std::string &bytes) override;
  bool talk(int waitMs, std::string &bytes, bool &end) override;
  void clear() override;

 private:
  std::shared_ptr<sim::Instrument> instrument_;
  std::unique_ptr<sim::Endpoint> endpoint_;
};

// Adds a device at the address that answers as the instrument does.
void attach(DeviceAddress a, std::shared_ptr<sim::Instrument> instrument,
            const QString &path = driverPath());

}  // namespace norvik::fakegpib
