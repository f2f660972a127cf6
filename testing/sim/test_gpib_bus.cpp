#include "testing/sim/test_gpib_bus.h"

#include "platform/io/gpib_servers.h"
#include "platform/io/io_error.h"
#include "platform/io/socket/socket_transport.h"

namespace norvik::sim {

void TestGpibBus::add(const QString &address, uint16_t port) { ports_[address.toUpper()] = port; }

std::unique_ptr<io::Transport> TestGpibBus::open(const io::Address &address,
                                                 io::Clock::time_point until) {
  auto it = ports_.find(address.text.toUpper());
  if (it == ports_.end())
    throw io::IoError(io::IoCode::Failure, QStringLiteral("No instrument at ") + address.text);
  return io::SocketTransport::connect(QStringLiteral("127.0.0.1"), it->second, until);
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
