#pragma once
// USB instruments ("USB[n]::0xVID::0xPID::SERIAL[::INSTR]") through the Linux usbtmc character
// devices. The device is found by matching vendor, product and serial number against the
// sysfs attributes of each /sys/class/usbtmc/usbtmcN; the session's message rules frame the
// replies as on the other byte-stream transports.
#include "platform/io/transport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace norvik::io {
class TransportFactory;
}

namespace norvik::io::usbtmc {

// Where the usbtmc class folder and the device nodes are (tests point them at a temporary
// folder); empty texts restore "/sys/class/usbtmc" and "/dev".
void setRoots(const QString &sysfsClass, const QString &devDir);

struct Device {
  QString node;  // "usbtmc0"
  QString path;  // "/dev/usbtmc0"
  uint16_t vendor = 0, product = 0;
  QString serial;
  QString address() const;  // "USB0::0x1234::0x5678::SERIAL::INSTR"
};
// The devices present, by node number.
std::vector<Device> devices();

std::shared_ptr<TransportFactory> factory();

}  // namespace norvik::io::usbtmc
