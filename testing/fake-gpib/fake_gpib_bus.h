#pragma once
// The control side of the fake GPIB driver (libnorvik_fake_gpib*.so): a bus model behind the
// driver's entry points. Tests reach it through fake_gpib.h, which loads the same library file
// that the GPIB I/O server loads, so both see one bus.
//
// The model: boards 0 to 9 (each with its own primary address, system controller and in charge
// of its bus), devices at primary and secondary addresses (secondary 0: none; 96 to 126), each
// with a queue of messages to send (END with the last byte or not), the messages it received,
// a serial-poll status byte and a queue of service requests, and a handler that answers like an
// instrument. Every entry point call is written to the call log, as "name(arguments)".
//
// Time: replies are there at once or not at all, so a read with nothing to send ends with the
// driver's time-out at once. A wait for a service request returns as soon as one is there,
// takes a request scheduled within its time-out at once, and otherwise waits at most
// maxRealWaitMs of real time for one from another thread before it reports its time-out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvik::fakegpib {

struct DeviceAddress {
  int board = 0;
  int pad = 0;
  int sad = 0;  // 0: none; 96 to 126
  bool operator==(const DeviceAddress &) const = default;
};

// What a device does when it is spoken to. Called with the bus locked; may call the bus.
class DeviceHandler {
 public:
  virtual ~DeviceHandler() = default;
  // A whole message addressed to the device (END came with its last byte).
  virtual void message(const std::string &bytes) = 0;
  // A read found nothing queued: what the device sends within waitMs (none: silence); `end`
  // tells whether END comes with the last byte.
  virtual bool talk(int waitMs, std::string &bytes, bool &end) { return false; }
  virtual void clear() {}
  virtual void trigger() {}
};

struct DeviceState {
  bool exists = false;
  bool remote = false;   // remote enable asserted and addressed since the last go-to-local
  bool lockout = false;  // local lockout sent
  int clears = 0;
  int triggers = 0;
  std::vector<std::string> received;  // whole messages, in order
  std::string partial;                // bytes received without END so far
};

class Bus {
 public:
  virtual ~Bus() = default;
  // No boards, no devices, empty log, default settings.
  virtual void reset() = 0;
  virtual void addBoard(int board, int pad = 0) = 0;
  // ibln on the board fails with a bus error (EBUS) instead of answering.
  virtual void setBusError(int board, bool on) = 0;
  // A device; `name` makes it known to ibfind.
  virtual void addDevice(DeviceAddress a, std::shared_ptr<DeviceHandler> handler = nullptr,
                         const std::string &name = {}) = 0;
  virtual void removeDevice(DeviceAddress a) = 0;
  // A message the device sends next.
  virtual void queueReply(DeviceAddress a, const std::string &bytes, bool end = true) = 0;
  // The status byte a serial poll answers while no request is queued.
  virtual void setStatusByte(DeviceAddress a, uint8_t status) = 0;
  // The device requests service with `status` (0x40 is added): now, or `afterMs` of bus time
  // later (taken by the first wait whose time-out reaches it).
  virtual void requestService(DeviceAddress a, uint8_t status, int afterMs = 0) = 0;
  virtual DeviceState device(DeviceAddress a) = 0;

  // Board state.
  virtual bool remoteEnable(int board) = 0;
  virtual int boardConfig(int board, int option) = 0;    // 7 autopoll, 17 timing, 10 controller
  virtual std::vector<uint8_t> commands(int board) = 0;  // bus command bytes sent (ibcmd)
  // The setting of the last descriptor opened on the address, by ibask option (3 time-out,
  // 12 read end on EOS, 15 EOS character, 4 END with writes).
  virtual int deviceConfig(DeviceAddress a, int option) = 0;
  // Descriptors open now.
  virtual int openDescriptors() = 0;

  virtual std::vector<std::string> log() = 0;
  virtual void clearLog() = 0;
  virtual void setMaxRealWaitMs(int ms) = 0;
};

}  // namespace norvik::fakegpib

// The bus of the loaded fake driver library.
extern "C" norvik::fakegpib::Bus *norvik_fake_gpib_bus();
