#include "testing/fake-gpib/fake_gpib.h"

#include "platform/components/components.h"
#include "platform/settings/settings.h"
#include "servers/gpib/driver.h"

#include <QFile>

#include <dlfcn.h>

#include <map>
#include <stdexcept>

namespace norvik::fakegpib {

QString driverPath(const QString &variant) {
  if (variant.isEmpty()) return QStringLiteral(NORVIK_FAKE_GPIB_DRIVER);
  return QStringLiteral(NORVIK_FAKE_GPIB_DIR "/libnorvik_fake_gpib_%1.so").arg(variant);
}

QString serverModulePath() { return QStringLiteral(NORVIK_GPIB_SERVER); }

Bus &bus(const QString &path) {
  static std::map<QString, Bus *> loaded;
  auto it = loaded.find(path);
  if (it != loaded.end()) return *it->second;
  void *h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!h) throw std::runtime_error("cannot load the fake GPIB driver: " + std::string(dlerror()));
  using Get = Bus *(*)();
  auto get = reinterpret_cast<Get>(dlsym(h, "norvik_fake_gpib_bus"));
  if (!get) throw std::runtime_error("the fake GPIB driver has no bus");
  Bus *b = get();
  loaded[path] = b;
  return *b;
}

void installServer(const QString &path) {
  settings::saveSetting(gpib::kSettingsKey, gpib::kDriverSection, gpib::kDriverValue, path);
  const auto &m = components::loadModule(serverModulePath());
  if (!m.registerServer || failed(m.registerServer()))
    throw std::runtime_error("cannot register the GPIB I/O server");
}

SimDevice::SimDevice(std::shared_ptr<sim::Instrument> instrument)
    : instrument_(std::move(instrument)), endpoint_(std::make_unique<sim::Endpoint>(instrument_)) {}

void SimDevice::message(const std::string &bytes) {
  QByteArray m(bytes.data(), qsizetype(bytes.size()));
  if (!m.endsWith('\n')) m += '\n';
  endpoint_->receive({reinterpret_cast<const uint8_t *>(m.constData()), size_t(m.size())},
                     sim::Clock::now());
}

bool SimDevice::talk(int waitMs, std::string &bytes, bool &end) {
  // Replies due within the wait are sent; the bus has no real time to wait in.
  const auto until = sim::Clock::now() + std::chrono::milliseconds(waitMs ? waitMs : 1000000);
  if (endpoint_->dropped(until)) return false;
  for (;;) {
    const auto due = endpoint_->due(until);
    if (due.empty()) break;
    bytes.append(reinterpret_cast<const char *>(due.data()), due.size());
    endpoint_->consume(due.size());
  }
  end = !bytes.empty() && bytes.back() == '\n';
  return !bytes.empty();
}

void SimDevice::clear() { endpoint_ = std::make_unique<sim::Endpoint>(instrument_); }

void attach(DeviceAddress a, std::shared_ptr<sim::Instrument> instrument, const QString &path) {
  bus(path).addDevice(a, std::make_shared<SimDevice>(std::move(instrument)));
}

}  // namespace norvik::fakegpib
