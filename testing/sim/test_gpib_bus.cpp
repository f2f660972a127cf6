/*
 * Leads GPIB addresses in tests to loopback ports. add() maps an address to a port, open() looks
 * it up and wraps a new socket connection in a Device, and find() lists what was mapped. Every
 * Device shares one command buffer with its bus, so busCommands() shows the bytes of all sessions
 * in the order they were sent. The scoped class puts a bus into the I/O manager's GPIB slot and,
 * at its end, the library's own factory.
 */
#include "testing/sim/test_gpib_bus.h"

#include "platform/io/gpib_servers.h"
#include "platform/io/io_error.h"
#include "platform/io/socket/socket_transport.h"

namespace norvik::sim {

// A device on the bus: the simulated instrument's socket, and the bus commands recorded.
class TestGpibBus::Device final : public io::Transport {
 public:
  Device(std::unique_ptr<io::Transport> socket, std::shared_ptr<QByteArray> commands)
      : socket_(std::move(socket)), commands_(std::move(commands)) {}
  Chunk read(std::span<uint8_t> dest, io::Clock::time_point until) override {
    return socket_->read(dest, until);
  }
  void write(std::span<const uint8_t> data, bool end, io::Clock::time_point until) override {
    socket_->write(data, end, until);
  }
  void clear(io::Clock::time_point until) override { socket_->clear(until); }
  size_t readAvailable(std::span<uint8_t> dest) override { return socket_->readAvailable(dest); }
  // Command bytes never reach the socket: they are only recorded, so the deadline has no use here.
  void sendBusCommand(std::span<const uint8_t> bytes, io::Clock::time_point) override {
    commands_->append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
  }
  QString describe() const override { return socket_->describe(); }

 private:
  std::unique_ptr<io::Transport> socket_;
  // Shared with the bus, so the record outlives the session.
  std::shared_ptr<QByteArray> commands_;
};

QByteArray TestGpibBus::busCommands() const { return *commands_; }

void TestGpibBus::add(const QString &address, uint16_t port) { ports_[address.toUpper()] = port; }

std::unique_ptr<io::Transport> TestGpibBus::open(const io::Address &address,
                                                 io::Clock::time_point until) {
  // add() stores its keys in upper case, so the lookup must fold the address the same way.
  auto it = ports_.find(address.text.toUpper());
  if (it == ports_.end())
    throw io::IoError(io::IoCode::Failure, QStringLiteral("No instrument at ") + address.text);
  return std::make_unique<Device>(
      io::SocketTransport::connect(QStringLiteral("127.0.0.1"), it->second, until), commands_);
}

QStringList TestGpibBus::find(QStringView pattern) {
  if (!pattern.startsWith(u"GPIB", Qt::CaseInsensitive)) return {};
  QStringList l;
  for (const auto &p : ports_) l << p.first;
  return l;
}

ScopedTestGpibBus::ScopedTestGpibBus() : bus_(std::make_shared<TestGpibBus>()) {
  io::Manager::instance().setFactory(io::AddressKind::Gpib, bus_);
}

ScopedTestGpibBus::~ScopedTestGpibBus() {
  io::Manager::instance().setFactory(io::AddressKind::Gpib, io::gpib::factory());
}

}  // namespace norvik::sim
