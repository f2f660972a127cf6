#pragma once
// The I/O manager: opens sessions for address texts and lists the addresses that exist. An
// address router picks the transport by the kind of address; each kind of transport plugs in
// through TransportFactory (raw socket and serial are built in; VXI-11, USBTMC and GPIB
// register their factories when they are there).
#include "platform/io/address.h"
#include "platform/io/session.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace norvik::io {

class TransportFactory {
public:
  virtual ~TransportFactory() = default;
  // Connects to the address before `until`; throws IoError.
  virtual std::unique_ptr<Transport> open(const Address &address, Clock::time_point until) = 0;
  // The addresses of this kind that exist now and match `pattern` ("COM*", "?*").
  virtual QStringList find(QStringView pattern) { return {}; }
};

class Manager {
public:
  // The process-wide manager (the router and its factories are shared by every session).
  static Manager &instance();

  // A session for the address, open. Throws IoError when the address is malformed, has no
  // transport, or cannot be reached within `timeoutMs`.
  std::unique_ptr<Session> open(QStringView address, int32_t timeoutMs = Session::kDefaultTimeout);
  // Opens a closed session on its own address (or on `address` when given, which then becomes
  // the session's address).
  void connect(Session &session, std::optional<QStringView> address = std::nullopt);
  // Addresses matching the pattern, by bus in the order GPIB, serial, LAN, USB.
  QStringList find(QStringView pattern);
  bool isValidAddress(QStringView address) const;
  Address parse(QStringView address) const;

  void setFactory(AddressKind kind, std::shared_ptr<TransportFactory> factory);
  // Transports for addresses beginning with `prefix` (upper case, such as "SIM").
  void setCustomFactory(const QString &prefix, std::shared_ptr<TransportFactory> factory);
  void removeCustomFactory(const QString &prefix);

private:
  Manager();
  std::shared_ptr<TransportFactory> factoryFor(const Address &a) const;
  mutable std::mutex mutex_;
  std::map<AddressKind, std::shared_ptr<TransportFactory>> factories_;
  std::map<QString, std::shared_ptr<TransportFactory>> custom_;
};

// The per-user table that maps COM port numbers to devices: settings key
// "Quelvar\QvrIOUtils", section "Serial Ports", value names "COM1", "COM2", ... holding a device
// path under /dev. A number without an entry maps to /dev/ttyS<n-1>.
namespace serialports {
QString devicePath(int portNumber);
void setDevicePath(int portNumber, const QString &path);  // an empty path removes the entry
// The COM numbers whose device exists and is a serial port, ascending.
std::vector<int> existingPorts();
}  // namespace serialports

}  // namespace norvik::io
