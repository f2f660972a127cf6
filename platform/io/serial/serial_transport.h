#pragma once
// Serial port through the Linux tty driver: raw mode, the exact bit rate (any rate the driver
// accepts, 128000 included, through the termios2 interface), parity, data bits, one stop bit
// and the handshake. DTR/DSR handshake has no termios flag: DTR is held asserted and each
// write waits for DSR (ports without modem lines, such as pseudo-terminals, skip the wait).
#include "platform/io/address.h"
#include "platform/io/transport.h"

#include <memory>

namespace norvik::io {

class SerialTransport final : public Transport {
 public:
  // Opens the device and applies the settings; throws IoError naming the device.
  static std::unique_ptr<SerialTransport> open(const QString &devicePath,
                                               const SerialSettings &settings);
  ~SerialTransport() override;

  Chunk read(std::span<uint8_t> dest, Clock::time_point until) override;
  void write(std::span<const uint8_t> data, bool end, Clock::time_point until) override;
  void clear(Clock::time_point until) override;
  size_t readAvailable(std::span<uint8_t> dest) override;
  bool receivesUnasked() const override { return true; }
  std::chrono::milliseconds minimumQuietGap() const override;
  QString describe() const override { return path_; }

  const SerialSettings &settings() const { return settings_; }
  void setHandshake(Handshake h);
  // Line A is DTR, line B is RTS. Throws IoError when the port has no modem control lines.
  void setLineA(bool on);
  void setLineB(bool on);
  bool lineA() const;
  bool lineB() const;
  // The bit rate the driver reports for the port.
  int actualBaudRate() const;

 private:
  SerialTransport(int fd, QString path, SerialSettings s)
      : fd_(fd), path_(std::move(path)), settings_(s) {}
  void apply();
  void setLine(int bit, bool on, const char *name);
  bool line(int bit) const;
  void waitForDsr(Clock::time_point until);
  int fd_;
  QString path_;
  SerialSettings settings_;
};

// True when `path` is a character device that is a serial port (placeholder nodes of absent
// UARTs excluded); the device is not opened.
bool isSerialDevice(const QString &path);

}  // namespace norvik::io
