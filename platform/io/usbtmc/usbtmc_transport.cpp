/*
 * Finds USB instruments in sysfs and exchanges bytes with them through non-blocking device nodes.
 * devices() turns the attribute files under the current roots into Device records, and Factory
 * uses that list both to answer searches and to match an address it is asked to open. The opened
 * descriptor passes to a UsbtmcTransport, whose read and write try the system call first and poll
 * only when it cannot proceed, up to the caller's deadline.
 */
#include "platform/io/usbtmc/usbtmc_transport.h"

#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/socket/socket_transport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace norvik::io::usbtmc {

namespace {

// Guards both roots. roots() copies the pair under one lock, so a caller never combines an old
// sysfs folder with a new device folder.
std::mutex g_mutex;
QString g_sysfs = QStringLiteral("/sys/class/usbtmc");
QString g_dev = QStringLiteral("/dev");

std::pair<QString, QString> roots() {
  std::lock_guard lock(g_mutex);
  return {g_sysfs, g_dev};
}

// A sysfs attribute, trimmed; at most a few hundred bytes are read.
QString attribute(const QString &dir, const QString &name) {
  QFile f(dir + u'/' + name);
  // A missing file reads the same as an empty attribute; devices() relies on this to choose the
  // folder and to drop incomplete entries.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(f.read(256)).trimmed();
}

// The prefix is optional and its case is ignored: "0X678" becomes "678", then 0x678. At most four
// digits are accepted, so the value fits 16 bits and the cast loses nothing; a bare "0x" gives no
// value.
std::optional<uint16_t> hex16(QString text) {
  if (text.startsWith(u"0x", Qt::CaseInsensitive)) text = text.mid(2);
  if (text.isEmpty() || text.size() > 4) return std::nullopt;
  bool ok = false;
  const uint v = text.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return uint16_t(v);
}

// Owns the descriptor and closes it on destruction. The descriptor must be non-blocking: the
// deadlines in read and write, and the end of the draining loop in clear, depend on calls that
// return when there is nothing to do.
class UsbtmcTransport final : public Transport {
 public:
  // `device`: fd is the usbtmc driver's device (a terminal may stand in for one in tests).
  UsbtmcTransport(int fd, QString path, bool device)
      : fd_(fd), path_(std::move(path)), device_(device) {}
  ~UsbtmcTransport() override { ::close(fd_); }

  // Returns as soon as some bytes arrive, without waiting to fill dest. An empty chunk means that
  // the deadline passed, which is not a failure here.
  Chunk read(std::span<uint8_t> dest, Clock::time_point until) override {
    for (;;) {
      const ssize_t r = ::read(fd_, dest.data(), dest.size());
      if (r > 0) return {size_t(r), false};
      if (r == 0) fail(QStringLiteral("The USB instrument %1 was disconnected").arg(path_));
      if (errno == EINTR) continue;
      // ETIMEDOUT counts as "nothing yet", like EAGAIN, so the caller's deadline decides when to
      // give up.
      if (errno != EAGAIN && errno != ETIMEDOUT)
        fail(QStringLiteral("Read from %1 failed: %2").arg(path_, systemText(errno)));
      if (!wait(POLLIN, until)) return {};
    }
  }

  // A partial write only shortens the span, and the rest is sent in the next round. Unlike read,
  // running out of time is a failure here, and part of the data may already have gone out.
  void write(std::span<const uint8_t> data, bool, Clock::time_point until) override {
    while (!data.empty()) {
      const ssize_t r = ::write(fd_, data.data(), data.size());
      if (r > 0) {
        data = data.subspan(size_t(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN)
        fail(QStringLiteral("Write to %1 failed: %2").arg(path_, systemText(errno)));
      if (!wait(POLLOUT, until)) failTimeout(QStringLiteral("Timeout writing to %1").arg(path_));
    }
  }

  // The driver's device clear (INITIATE_CLEAR, then CHECK_CLEAR_STATUS until done, then the
  // bulk-in pipe flushed), then whatever the driver still holds is dropped.
  void clear(Clock::time_point) override {
    if (device_) {
      int r;
      do {
        r = ::ioctl(fd_, USBTMC_IOCTL_CLEAR);
      } while (r < 0 && errno == EINTR);
      if (r < 0)
        fail(QStringLiteral("Device clear of %1 failed: %2").arg(path_, systemText(errno)));
    }
    uint8_t scratch[4096];
    while (readAvailable(scratch) > 0) {}
  }
  bool clearsDevice() const override { return device_; }
  // The driver asks the device for every read; a terminal standing in for one sends unasked.
  bool receivesUnasked() const override { return !device_; }

  // A single read that never waits. End of file and every error also give 0, so the caller cannot
  // tell them from an empty input; the next read() reports them.
  size_t readAvailable(std::span<uint8_t> dest) override {
    const ssize_t r = ::read(fd_, dest.data(), dest.size());
    return r > 0 ? size_t(r) : 0;
  }

  QString describe() const override { return path_; }

 private:
  bool wait(short events, Clock::time_point until) {
    pollfd p{fd_, events, 0};
    for (;;) {
      // The time left is worked out anew each round, so interrupting signals do not prolong the
      // wait.
      const int r = ::poll(&p, 1, pollTimeout(until));
      if (r > 0) {
        // A hang-up with input still pending counts as ready, so the last bytes can be read before
        // the loss is reported. When waiting to write, POLLIN is not requested, so a hang-up fails
        // at once.
        if ((p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN)))
          fail(QStringLiteral("The USB instrument %1 was disconnected").arg(path_));
        return true;
      }
      if (r == 0) return false;
      if (errno != EINTR)
        fail(QStringLiteral("Waiting for %1 failed: %2").arg(path_, systemText(errno)));
    }
  }
  int fd_;
  QString path_;
  bool device_;
};

class Factory final : public TransportFactory {
 public:
  std::unique_ptr<Transport> open(const Address &a, Clock::time_point) override {
    const auto vendor = hex16(a.usbVendor);
    const auto product = hex16(a.usbProduct);
    if (!vendor || !product)
      failArgument(
          QStringLiteral("Invalid address \"%1\": vendor and product are hexadecimal numbers")
              .arg(a.text));
    for (const Device &d : devices()) {
      // Vendor and product are compared as numbers, the serial exactly and with its case. If
      // several devices match, the lowest node number is tried and a failure to open it ends the
      // search.
      if (d.vendor != *vendor || d.product != *product || d.serial != a.usbSerial) continue;
      const int fd =
          ::open(QFile::encodeName(d.path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) fail(QStringLiteral("Cannot open %1: %2").arg(d.path, systemText(errno)));
      const bool terminal = ::isatty(fd);
      if (terminal) {  // a terminal standing in for the device: no line editing
        termios t{};
        // In the default line mode, input would be held back until a newline and some bytes
        // altered, which would damage binary blocks.
        if (::tcgetattr(fd, &t) == 0) {
          ::cfmakeraw(&t);
          ::tcsetattr(fd, TCSANOW, &t);
        }
      }
      return std::make_unique<UsbtmcTransport>(fd, d.path, !terminal);
    }
    fail(QStringLiteral("Cannot open \"%1\": no such USB instrument is connected").arg(a.text));
  }
  QStringList find(QStringView pattern) override {
    QStringList result;
    for (const Device &d : devices()) {
      const QString address = d.address();
      if (matchesPattern(address, pattern)) result << address;
    }
    return result;
  }
};

}  // namespace

void setRoots(const QString &sysfsClass, const QString &devDir) {
  std::lock_guard lock(g_mutex);
  g_sysfs = sysfsClass.isEmpty() ? QStringLiteral("/sys/class/usbtmc") : sysfsClass;
  g_dev = devDir.isEmpty() ? QStringLiteral("/dev") : devDir;
}

QString Device::address() const {
  const auto hex = [](uint16_t v) {
    // Pads to four digits: 0x678 becomes "678", then "0678".
    return QString::number(v, 16).toUpper().rightJustified(4, u'0');
  };
  return QStringLiteral("USB0::0x%1::0x%2::%3::INSTR").arg(hex(vendor), hex(product), serial);
}

std::vector<Device> devices() {
  const auto [sysfs, dev] = roots();
  // Four digits at most keep the later toInt() within range.
  static const QRegularExpression nodeName(QStringLiteral("^usbtmc(\\d{1,4})$"));
  // Without a colon in the serial, the "::" separators of the address stay unambiguous. An empty
  // serial fails too.
  static const QRegularExpression serialChars(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
  std::vector<std::pair<int, Device>> found;
  for (const QString &entry :
       QDir(sysfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    const auto m = nodeName.match(entry);
    if (!m.hasMatch()) continue;
    // The attributes are on the USB device: the interface's parent (or the link itself).
    const QString iface = sysfs + u'/' + entry + QStringLiteral("/device");
    // In sysfs "device" is a link, so ".." leads to the parent of its target, not back to the
    // usbtmcN folder.
    QString dir = iface + QStringLiteral("/..");
    if (attribute(dir, QStringLiteral("idVendor")).isEmpty()) dir = iface;
    const auto vendor = hex16(attribute(dir, QStringLiteral("idVendor")));
    const auto product = hex16(attribute(dir, QStringLiteral("idProduct")));
    const QString serial = attribute(dir, QStringLiteral("serial"));
    if (!vendor || !product || !serialChars.match(serial).hasMatch()) continue;
    Device d;
    d.node = entry;
    d.path = dev + u'/' + entry;
    d.vendor = *vendor;
    d.product = *product;
    d.serial = serial;
    found.emplace_back(m.captured(1).toInt(), d);
  }
  // Sorted by number, not name: usbtmc2 comes before usbtmc10, which a text order would reverse.
  std::sort(found.begin(), found.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<Device> result;
  for (auto &[n, d] : found) result.push_back(std::move(d));
  return result;
}

std::shared_ptr<TransportFactory> factory() { return std::make_shared<Factory>(); }

}  // namespace norvik::io::usbtmc
