/*
 * Talks to a tty through one non-blocking descriptor, which the object owns until its destructor
 * closes it. settings_ is the common state: apply() turns it into driver flags, while write() and
 * minimumQuietGap() read it directly. Reading and writing try the driver first and poll when it
 * has nothing to give or no room, with time_point::max() as a deadline that never comes.
 */
#include "platform/io/serial/serial_transport.h"
#include "platform/io/log.h"

#include "platform/io/io_error.h"
#include "platform/io/socket/socket_transport.h"
#include "platform/io/no_sigpipe.h"

// The kernel's own termios2 definitions: <termios.h> cannot set arbitrary bit rates and its
// struct clashes with these, so this file speaks to the driver by ioctl only.
#include <asm/ioctls.h>
#include <asm/termios.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Declared by hand because sys/ioctl.h defines a struct winsize that clashes with the one from
// asm/termios.h.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace norvik::io {

namespace {

// False means the deadline passed. True may also stand for a hang-up or an error, so the caller
// has to read again to learn which.
bool waitReadable(int fd, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, pollTimeout(until));
    if (r > 0) return true;
    if (r == 0) {
      if (until != Clock::time_point::max() && Clock::now() >= until) return false;
      continue;
    }
    if (errno != EINTR)
      fail(QStringLiteral("Waiting on the serial port failed: %1").arg(systemText(errno)));
  }
}

bool noModemLines(int err) { return err == EINVAL || err == ENOTTY || err == EIO; }

}  // namespace

std::unique_ptr<SerialTransport> SerialTransport::open(const QString &devicePath,
                                                       const SerialSettings &settings) {
  const QByteArray p = devicePath.toLocal8Bit();
  // O_NONBLOCK keeps open() from waiting for a carrier and lets read() and write() below keep
  // their own deadlines; O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    fail(QStringLiteral("Cannot open serial port %1: %2").arg(devicePath, systemText(errno)));
  termios2 probe{};
  if (::ioctl(fd, TCGETS2, &probe) != 0) {
    const int err = errno;
    ::close(fd);
    fail(QStringLiteral("%1 is not a serial port: %2").arg(devicePath, systemText(err)));
  }
  // The object owns the descriptor from here, so it is closed even if apply() throws.
  std::unique_ptr<SerialTransport> t(new SerialTransport(fd, devicePath, settings));
  t->apply();
  // DTR and RTS up, as a terminal program leaves them; ports without modem lines ignore it.
  const int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &bits);
  ::ioctl(fd, TCFLSH, TCIOFLUSH);
  return t;
}

SerialTransport::~SerialTransport() {
  if (fd_ >= 0) ::close(fd_);
}

// Edits the driver's present flags rather than building a new set. The flags that depend on
// settings_ are cleared first, so a second call through setHandshake() leaves nothing of the
// earlier choice.
void SerialTransport::apply() {
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0)
    fail(QStringLiteral("Cannot read the settings of %1: %2").arg(path_, systemText(errno)));
  // Raw mode: no echo, no line editing, no character translation, no signals.
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                         IXANY | INPCK);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CREAD | CLOCAL;
  switch (settings_.dataBits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  if (settings_.parity != Parity::None) {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
    if (settings_.parity == Parity::Odd) t.c_cflag |= PARODD;
  }
  if (settings_.handshake == Handshake::RtsCts) t.c_cflag |= CRTSCTS;
  if (settings_.handshake == Handshake::XonXoff) t.c_iflag |= IXON | IXOFF;
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = speed_t(settings_.baudRate);
  t.c_ospeed = speed_t(settings_.baudRate);
  // With both at 0 a read returns at once, and an idle line may give 0 bytes just as a hang-up
  // does; read() tells the two apart by poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  if (::ioctl(fd_, TCSETS2, &t) != 0)
    fail(QStringLiteral("Cannot apply %1 to %2: %3")
             .arg(serialSettingsText(settings_), path_, systemText(errno)));
  // A driver may accept the call yet pick another rate. If 128000 was asked for and 115200 is
  // reported, this fails; a reported 0 or a failed query is let pass.
  termios2 back{};
  if (::ioctl(fd_, TCGETS2, &back) == 0 && back.c_ospeed != speed_t(settings_.baudRate) &&
      back.c_ospeed != 0)
    fail(QStringLiteral("%1 does not support %2 baud (the driver offers %3)")
             .arg(path_)
             .arg(settings_.baudRate)
             .arg(back.c_ospeed));
}

int SerialTransport::actualBaudRate() const {
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0) return 0;
  return int(t.c_ospeed);
}

std::chrono::milliseconds SerialTransport::minimumQuietGap() const {
  const int bits = 1 + settings_.dataBits + (settings_.parity == Parity::None ? 0 : 1) + 1;
  // The time of ten characters, rounded up: 8 data bits without parity make 10 bits, so at 9600
  // baud 100000 / 9600 = 10.4 becomes 11 ms. baudRate must not be 0.
  const long long ms = (10LL * bits * 1000 + settings_.baudRate - 1) / settings_.baudRate;
  return std::chrono::milliseconds(ms);
}

// Returns an empty chunk at the deadline, but only after an attempt to read, so bytes already
// waiting are delivered even when the deadline is past.
Transport::Chunk SerialTransport::read(std::span<uint8_t> dest, Clock::time_point until) {
  for (;;) {
    const ssize_t r = ::read(fd_, dest.data(), dest.size());
    if (r > 0) return {size_t(r), false};
    if (r == 0) {
      // Readable with nothing to read: the other end hung up.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
        fail(QStringLiteral("The serial port %1 was disconnected").arg(path_));
      if (!waitReadable(fd_, until)) return {};
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EIO) fail(QStringLiteral("The serial port %1 was disconnected").arg(path_));
    if (errno != EAGAIN)
      fail(QStringLiteral("Reading from %1 failed: %2").arg(path_, systemText(errno)));
    if (!waitReadable(fd_, until)) return {};
  }
}

// The line is checked before the clock, so an asserted DSR passes even after the deadline.
void SerialTransport::waitForDsr(Clock::time_point until) {
  for (;;) {
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) return;  // no modem lines: nothing to wait for
    if (status & TIOCM_DSR) return;
    if (until != Clock::time_point::max() && Clock::now() >= until)
      failTimeout(QStringLiteral("Timeout occurred: %1 does not assert DSR (DTR/DSR handshake)")
                      .arg(path_));
    ::poll(nullptr, 0, 2);
  }
}

// Returns once the driver has taken all bytes, which may be before they are sent. After a time-out
// the part already taken is not called back.
void SerialTransport::write(std::span<const uint8_t> data, bool, Clock::time_point until) {
  size_t done = 0;
  const bool dsr = settings_.handshake == Handshake::DtrDsr;
  while (done < data.size()) {
    if (dsr) waitForDsr(until);
    // Small pieces let a DSR that drops midway hold back the rest: 150 bytes go as 64, 64 and 22,
    // each after a check, if the driver takes each piece whole.
    const size_t part = dsr ? std::min<size_t>(data.size() - done, 64) : data.size() - done;
    ssize_t r;
    {
      const NoSigpipe guard;  // a port path may lead to a pipe whose reader went away
      r = ::write(fd_, data.data() + done, part);
    }
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (r < 0 && errno == EAGAIN)) {
      pollfd p{fd_, POLLOUT, 0};
      const int w = ::poll(&p, 1, pollTimeout(until));
      // A port whose other end hung up stays "ready" without taking anything.
      if (w > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        fail(QStringLiteral("The serial port %1 was disconnected").arg(path_));
      // Reached only when the driver took nothing, so a write that keeps moving is not cut off
      // here.
      if (until != Clock::time_point::max() && Clock::now() >= until)
        failTimeout(QStringLiteral("Timeout occurred while writing to %1").arg(path_));
      continue;
    }
    fail(QStringLiteral("Writing to %1 failed: %2").arg(path_, systemText(errno)));
  }
}

// Never waits. A failure counts as nothing available and is left for the next read() to report.
size_t SerialTransport::readAvailable(std::span<uint8_t> dest) {
  for (;;) {
    const ssize_t r = ::read(fd_, dest.data(), dest.size());
    if (r > 0) return size_t(r);
    if (r < 0 && errno == EINTR) continue;
    return 0;
  }
}

void SerialTransport::clear(Clock::time_point) {
  ::ioctl(fd_, TCFLSH, TCIOFLUSH);
  uint8_t scratch[4096];
  // Picks up what arrived after the flush and stops at the first empty read, so later bytes are
  // not caught here.
  while (readAvailable(scratch) > 0) {}
}

void SerialTransport::setHandshake(Handshake h) {
  // apply() reads settings_, so the new value goes in first and the old one is put back if apply()
  // throws.
  const SerialSettings old = settings_;
  settings_.handshake = h;
  try {
    apply();
  } catch (...) {
    logFailure();
    settings_ = old;
    throw;
  }
}

void SerialTransport::setLine(int bit, bool on, const char *name) {
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
    const int err = errno;
    if (noModemLines(err))
      fail(
          QStringLiteral("%1 has no modem control lines (%2)").arg(path_, QLatin1StringView(name)));
    fail(QStringLiteral("Cannot set %1 on %2: %3")
             .arg(QLatin1StringView(name), path_, systemText(err)));
  }
}

bool SerialTransport::line(int bit) const {
  int status = 0;
  // An unreadable status looks the same as a line that is off.
  if (::ioctl(fd_, TIOCMGET, &status) != 0) return false;
  return status & bit;
}

void SerialTransport::setLineA(bool on) { setLine(TIOCM_DTR, on, "DTR"); }
void SerialTransport::setLineB(bool on) { setLine(TIOCM_RTS, on, "RTS"); }
bool SerialTransport::lineA() const { return line(TIOCM_DTR); }
bool SerialTransport::lineB() const { return line(TIOCM_RTS); }

bool isSerialDevice(const QString &path) {
  // Looked at without opening it: opening a port moves its modem lines.
  struct stat st {};
  const QByteArray p = path.toLocal8Bit();
  if (::stat(p.constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // The 8250 driver makes device nodes for ports that are not there: their UART type is 0.
  char real[4096];
  // Links are resolved first, so that a link to ttyS0 is judged by /sys/class/tty/ttyS0/type.
  const char *name = ::realpath(p.constData(), real) ? std::strrchr(real, '/') : nullptr;
  if (name && std::strncmp(name + 1, "ttyS", 4) == 0) {
    const std::string typePath = std::string("/sys/class/tty/") + (name + 1) + "/type";
    if (FILE *f = std::fopen(typePath.c_str(), "r")) {
      int type = -1;
      const int got = std::fscanf(f, "%d", &type);
      std::fclose(f);
      if (got == 1 && type == 0) return false;
    }
  }
  // Also reached when the type cannot be read; open() still rejects a device that has no serial
  // settings.
  return true;
}

}  // namespace norvik::io
