#pragma once
// The I/O manager: opens sessions for address texts and lists the addresses that exist. An
// address router picks the transport by the kind of address; each kind of transport plugs in
// through TransportFactory (raw socket, serial, VXI-11 and USBTMC are built in; GPIB goes to
// the I/O servers filed under the category "ActiveX I/O for Instruments", see gpib_servers.h).
#include "platform/io/address.h"
#include "platform/io/interfaces.h"
#include "platform/io/session.h"

#include <QStringList>

#include <functional>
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
  // The addresses of this kind that exist now and match `pattern` ("COM*", "?*"), in a stable
  // order. Throws IoError when the bus cannot be searched.
  virtual QStringList find(QStringView pattern) { return {}; }
  // A session object of the bus's own server, open on the address (GPIB servers serve their
  // own session class with members beyond IIO); null when the bus has none, and the library's
  // session over open()'s transport serves the address.
  virtual ComPtr<IIO> openObject(const Address &address) { return {}; }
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
  // The session object for Manager.Open: the bus server's own session when it has one
  // (openObject), else the library's session over the routed transport (null here).
  ComPtr<IIO> openObject(QStringView address);
  // Addresses matching the pattern, by bus in the order GPIB, serial, LAN, USB. A bus that
  // fails is left out and the others are still listed; the first failure is thrown only when
  // no bus listed anything.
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
  // The factory serving a parsed address; throws IoError for kinds without a transport.
  std::shared_ptr<TransportFactory> route(const Address &a) const;
  mutable std::mutex mutex_;
  std::map<AddressKind, std::shared_ptr<TransportFactory>> factories_;
  std::map<QString, std::shared_ptr<TransportFactory>> custom_;
};

// Opens `session` for `address` unless it is open there already, then runs `ask` (an
// identification) on it. A session that fails there is dropped. One kept from an earlier
// connection fails when its instrument went away meanwhile (power cycle, restarted server): it
// is replaced by a new session and asked once more, unless it merely stayed silent (time-out).
// Throws what the last open or ask threw; the session is then gone.
QString askOnSession(std::unique_ptr<Session> &session, const QString &address,
                     const std::function<QString(Session &)> &ask);

// A hint for messages shown when the instrument a user looks for was not found: LAN instruments
// and serial ports are added to what Find lists with the program norvik-ioconfig.
QString configurationHint();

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
