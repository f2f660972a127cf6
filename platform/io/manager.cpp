/*
 * Routes address texts to transports: the parsed kind, or a custom prefix, selects a factory,
 * whose transport is then attached to a Session. One mutex guards both factory maps; lookups hand
 * out shared pointers, so a factory works outside the lock and survives being replaced meanwhile.
 * Searches merge the lists of several factories. Serial addresses first pass through a settings
 * table that turns COM numbers into device paths.
 */
#include "platform/io/manager.h"
#include "platform/io/log.h"

#include "platform/io/gpib_servers.h"
#include "platform/io/io_error.h"
#include "platform/io/settings_keys.h"
#include "platform/io/remote.h"
#include "platform/io/serial/serial_transport.h"
#include "platform/io/socket/socket_transport.h"
#include "platform/io/usbtmc/usbtmc_transport.h"
#include "platform/io/vxi11/vxi11_transport.h"
#include "platform/settings/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <set>

namespace norvik::io {

QString askOnSession(std::unique_ptr<Session> &session, const QString &address,
                     const std::function<QString(Session &)> &ask) {
  // Remembered for the failure path: only a session kept from an earlier call can have gone stale,
  // so only that one earns a second attempt.
  const bool stored = session && session->address() == address;
  if (!stored) {
    // Dropped before the open, so that the caller's pointer is null if the open throws.
    session.reset();
    session = Manager::instance().open(address);
  }
  try {
    return ask(*session);
  } catch (const std::exception &e) {
    session.reset();
    const auto *io = dynamic_cast<const IoError *>(&e);
    // After a time-out a repeat would only make the caller wait again, so it is passed on like the
    // failure of a fresh session.
    if (!stored || (io && io->isTimeout())) throw;
    qCInfo(lcIo) << "the session to" << address << "failed (" << e.what() << "), reconnecting";
  }
  session = Manager::instance().open(address);
  try {
    return ask(*session);
  } catch (...) {
    session.reset();
    throw;
  }
}

QString configurationHint() {
  return QStringLiteral(
      "An instrument on the LAN or a serial port that is not listed is added with the program "
      "norvik-ioconfig, for example:\r\n"
      "norvik-ioconfig add bench-scope TCPIP0::scope-lab1::inst0::INSTR");
}

namespace serialports {

namespace {
const QString kAppKey = QString::fromLatin1(kIoSettingsKey);
const QString kSection = QStringLiteral("Serial Ports");

// A table value is outside input: only device paths under /dev are taken.
bool acceptable(const QString &path) {
  if (!path.startsWith(u"/dev/")) return false;
  // Comparing with the cleaned form rejects paths that climb out of /dev: "/dev/../etc/x" cleans
  // to "/etc/x" and so differs.
  const QString clean = QDir::cleanPath(path);
  return clean == path && !path.contains(u"/../");
}

// Case does not matter: "com12" gives 12, while "COM", "COM0", "COM257" and "COMx" give nothing.
std::optional<int> comNumber(const QString &name) {
  if (!name.startsWith(u"COM", Qt::CaseInsensitive)) return std::nullopt;
  bool ok = false;
  const int n = name.mid(3).toInt(&ok);
  if (!ok || n < 1 || n > 256) return std::nullopt;
  return n;
}
}  // namespace

QString devicePath(int portNumber) {
  const QString v =
      settings::getSetting(kAppKey, kSection, QStringLiteral("COM%1").arg(portNumber)).trimmed();
  // An entry that is not acceptable counts as missing, so COM3 then falls back to /dev/ttyS2.
  if (!v.isEmpty() && acceptable(v)) return v;
  return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

void setDevicePath(int portNumber, const QString &path) {
  const QString key = QStringLiteral("COM%1").arg(portNumber);
  if (path.isEmpty())
    settings::deleteSetting(kAppKey, kSection, key);
  else
    settings::saveSetting(kAppKey, kSection, key, path);
}

std::vector<int> existingPorts() {
  // The set merges table entries with devices found in /dev, removes duplicates and gives the
  // ascending order.
  std::set<int> candidates;
  for (const auto &[name, value] : settings::getAllSettings(kAppKey, kSection))
    if (auto n = comNumber(name)) candidates.insert(*n);
  const QDir dev(QStringLiteral("/dev"));
  // QDir::System is needed because Qt counts device nodes as system files.
  for (const QString &entry :
       dev.entryList({QStringLiteral("ttyS*")}, QDir::System | QDir::Files)) {
    bool ok = false;
    // "ttyS4" yields 4 and becomes COM5; the bound of 256 keeps the result within the range
    // comNumber accepts.
    const int k = entry.mid(4).toInt(&ok);
    if (ok && k >= 0 && k < 256) candidates.insert(k + 1);
  }
  std::vector<int> result;
  // The test is made on the mapped path, so a number whose entry points to another device is
  // judged by that device.
  for (int n : candidates)
    if (isSerialDevice(devicePath(n))) result.push_back(n);
  return result;
}

}  // namespace serialports

namespace {

// Keeps the inherited find, which returns an empty list, so sockets add nothing to a search.
class SocketFactory final : public TransportFactory {
 public:
  std::unique_ptr<Transport> open(const Address &a, Clock::time_point until) override {
    return SocketTransport::connect(a.host, a.port, until);
  }
};

class SerialFactory final : public TransportFactory {
 public:
  std::unique_ptr<Transport> open(const Address &a, Clock::time_point) override {
    return SerialTransport::open(serialports::devicePath(a.board), a.serial);
  }
  QStringList find(QStringView pattern) override {
    QStringList result;
    // The pattern decides the spelling: "ASRL*" lists port 3 as "ASRL3::INSTR", whereas "COM*" or
    // "?*" lists it as "COM3".
    const bool asrl = pattern.startsWith(u"ASRL", Qt::CaseInsensitive);
    for (int n : serialports::existingPorts()) {
      const QString address =
          asrl ? QStringLiteral("ASRL%1::INSTR").arg(n) : QStringLiteral("COM%1").arg(n);
      if (matchesPattern(address, pattern)) result << address;
    }
    return result;
  }
};

QString kindName(AddressKind k) {
  switch (k) {
    case AddressKind::Gpib:
      return QStringLiteral("GPIB");
    case AddressKind::Vxi11:
      return QStringLiteral("LAN instrument (VXI-11)");
    case AddressKind::Usb:
      return QStringLiteral("USB");
    case AddressKind::Remote:
      return QStringLiteral("remote (visa://HOST/...)");
    default:
      return QStringLiteral("this kind of");
  }
}

}  // namespace

Manager &Manager::instance() {
  static Manager m;
  return m;
}

// Runs inside the initialization of the static in instance(), so nothing called here may call
// instance() again.
Manager::Manager() {
  factories_[AddressKind::Socket] = std::make_shared<SocketFactory>();
  factories_[AddressKind::Serial] = std::make_shared<SerialFactory>();
  factories_[AddressKind::Vxi11] = vxi11::factory();
  factories_[AddressKind::Usb] = usbtmc::factory();
  factories_[AddressKind::Gpib] = gpib::factory();
  // Addresses on other computers go back through the connection to that computer.
  factories_[AddressKind::Remote] = remote::factory();
}

void Manager::setFactory(AddressKind kind, std::shared_ptr<TransportFactory> factory) {
  std::lock_guard lock(mutex_);
  if (factory)
    factories_[kind] = std::move(factory);
  else
    factories_.erase(kind);
}

void Manager::setCustomFactory(const QString &prefix, std::shared_ptr<TransportFactory> factory) {
  std::lock_guard lock(mutex_);
  // factoryFor looks up the parsed prefix without changing its case, so it must arrive in upper
  // case to match this key.
  custom_[prefix.toUpper()] = std::move(factory);
}

void Manager::removeCustomFactory(const QString &prefix) {
  std::lock_guard lock(mutex_);
  custom_.erase(prefix.toUpper());
}

Address Manager::parse(QStringView address) const {
  QStringList prefixes;
  {
    std::lock_guard lock(mutex_);
    for (const auto &[p, f] : custom_) prefixes << p;
  }
  return parseAddress(address, prefixes);
}

// Valid means well formed and served by an installed factory; the instrument itself is not
// contacted.
bool Manager::isValidAddress(QStringView address) const {
  try {
    const Address a = parse(address);
    return factoryFor(a) != nullptr;
  } catch (const IoError &) {
    return false;
  }
}

std::shared_ptr<TransportFactory> Manager::factoryFor(const Address &a) const {
  std::lock_guard lock(mutex_);
  if (a.kind == AddressKind::Custom) {
    auto it = custom_.find(a.prefix);
    return it == custom_.end() ? nullptr : it->second;
  }
  auto it = factories_.find(a.kind);
  return it == factories_.end() ? nullptr : it->second;
}

std::shared_ptr<TransportFactory> Manager::route(const Address &a) const {
  auto factory = factoryFor(a);
  if (!factory)
    fail(QStringLiteral("Cannot open \"%1\": no transport for %2 addresses is installed")
             .arg(a.text, kindName(a.kind)));
  return factory;
}

void Manager::connect(Session &session, std::optional<QStringView> address) {
  const QString text = address ? address->toString() : session.address();
  const Address a = parse(text);
  const auto factory = route(a);
  const int32_t t = session.timeout();
  // A timeout of 0 means no deadline; otherwise 2000 allows two seconds from now.
  const auto until =
      t == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(t);
  // Opened before the old connection is closed, so that a failure leaves the session with its
  // previous transport and address.
  auto transport = factory->open(a, until);
  if (session.isOpen()) session.close();
  if (address) session.setAddress(text);
  session.attach(std::move(transport));
}

ComPtr<IIO> Manager::openObject(QStringView address) {
  const Address a = parse(address);
  return route(a)->openObject(a);
}

std::unique_ptr<Session> Manager::open(QStringView address, int32_t timeoutMs) {
  auto s = std::make_unique<Session>(address.toString());
  // Must precede connect, which computes its deadline from the session's timeout.
  s->setTimeout(timeoutMs);
  connect(*s);
  return s;
}

QStringList Manager::find(QStringView pattern) {
  if (pattern.size() > 256) failArgument(QStringLiteral("The search pattern is too long"));
  std::vector<std::shared_ptr<TransportFactory>> order;
  {
    std::lock_guard lock(mutex_);
    // This order is the order of the result; custom factories follow, sorted by prefix. Remote is
    // absent, so addresses on other computers are not searched here.
    for (AddressKind k : {AddressKind::Gpib, AddressKind::Serial, AddressKind::Socket,
                          AddressKind::Vxi11, AddressKind::Usb}) {
      auto it = factories_.find(k);
      if (it != factories_.end()) order.push_back(it->second);
    }
    for (const auto &[p, f] : custom_) order.push_back(f);
  }
  QStringList result;
  std::exception_ptr firstFailure;
  for (const auto &f : order) {
    try {
      for (const QString &a : f->find(pattern))
        if (!result.contains(a)) result << a;
    } catch (...) {
      logFailure();
      // A bus that cannot be searched (its driver or server missing) leaves the others listing.
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  // If GPIB throws but serial lists COM1, the caller gets COM1; if nothing is listed, the GPIB
  // failure is thrown. Without a failure an empty list is a normal result.
  if (result.isEmpty() && firstFailure) std::rethrow_exception(firstFailure);
  return result;
}

}  // namespace norvik::io
