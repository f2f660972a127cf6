/*
 * Carries bytes between clients and simulated instruments over loopback TCP, pseudo-terminals or
 * direct calls. For the first two, one thread polls the descriptors, feeds what arrives to the
 * channel's Endpoint and sends the replies that have come due. Other threads add channels or mark
 * them dead under the mutex and then wake that thread through an eventfd. The in-process transport
 * has no thread: the caller's own reads and writes drive its Endpoint, and a table of names leads
 * from an address to its instrument.
 */
#include "testing/sim/server.h"

#include "platform/io/io_error.h"
#include "platform/io/manager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <stdexcept>

namespace norvik::sim {

// One polled descriptor with what belongs to it. A listener has no endpoint and hands its
// instrument to the connections it accepts. The channel owns its descriptors and closes them when
// it is destroyed.
struct Server::Channel {
  enum class Kind { Listener, Connection, Pty } kind;
  int fd = -1;
  int slaveFd = -1;  // pseudo-terminal: the terminal side stays open so the line never hangs up
  std::shared_ptr<Instrument> instrument;
  std::unique_ptr<Endpoint> endpoint;
  // Marks the channel for removal. The serving thread erases it at the start of its next round,
  // because it may still hold a plain pointer to it.
  bool dead = false;
  ~Channel() {
    if (fd >= 0) ::close(fd);
    if (slaveFd >= 0) ::close(slaveFd);
  }
};

Server::Server() {
  // The eventfd has to exist before the thread starts, since run() polls it from its first round.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

Server::~Server() { stop(); }

// The order matters: the flag is set before the wake-up so that the woken loop sees it, and the
// channels go after the join because the loop uses them. A second call finds no joinable thread
// and returns, which lets the destructor follow an explicit stop().
void Server::stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  wake();
  thread_.join();
  channels_.clear();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
}

void Server::wake() {
  const uint64_t one = 1;
  // The result can be ignored: a full counter refuses the write, but then the descriptor is
  // readable already and the thread wakes anyway.
  [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
}

void Server::dropConnections() {
  // The connections end before this returns, so that a client's next request meets a closed
  // connection instead of racing the serving thread; that thread closes and forgets them.
  // Only the connections open now are marked: one accepted after this returns (a client that
  // reconnects at once) is served, however late the serving thread runs.
  {
    std::lock_guard lock(mutex_);
    for (auto &c : channels_)
      if (c->kind == Channel::Kind::Connection && !c->dead) {
        ::shutdown(c->fd, SHUT_RDWR);
        c->dead = true;
      }
  }
  wake();
}

// Looks once per millisecond. Listeners and dead channels have nothing to send and do not hold it
// up. The state is checked before the time, so a deadline already past still gets one look.
bool Server::waitUntilSent(Clock::time_point until) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (std::all_of(channels_.begin(), channels_.end(),
                      [](const auto &c) { return c->dead || !c->endpoint || c->endpoint->idle(); }))
        return true;
    }
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint16_t Server::listen(std::shared_ptr<Instrument> instrument, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Address reuse lets a fixed port be bound again soon after an earlier server on it has closed.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
    // The error text is taken before close(), which may change errno.
    const std::string err = strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " + err);
  }
  // Reads the bound address back, so that port 0 is replaced by the port the system chose.
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
  auto c = std::make_unique<Channel>();
  c->kind = Channel::Kind::Listener;
  c->fd = fd;
  c->instrument = std::move(instrument);
  {
    std::lock_guard lock(mutex_);
    channels_.push_back(std::move(c));
  }
  // The thread may be waiting without a timeout on the old set of descriptors; the wake-up makes
  // it include the new one.
  wake();
  return ntohs(sa.sin_port);
}

QString Server::pty(std::shared_ptr<Instrument> instrument) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    throw std::runtime_error("cannot name the pseudo-terminal");
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    throw std::runtime_error("cannot open the pseudo-terminal");
  }
  // Raw mode switches off echo, line buffering and the translation of line ends, which would alter
  // binary blocks and send the instrument's replies back to it.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  auto c = std::make_unique<Channel>();
  c->kind = Channel::Kind::Pty;
  c->fd = master;
  c->slaveFd = slave;
  c->instrument = instrument;
  c->endpoint = std::make_unique<Endpoint>(std::move(instrument));
  {
    std::lock_guard lock(mutex_);
    channels_.push_back(std::move(c));
  }
  wake();
  return QString::fromLocal8Bit(name);
}

void Server::run() {
  std::vector<pollfd> fds;
  // owners[i] belongs to fds[i], and slot 0 is the wake-up descriptor. The pointers stay valid
  // while the lock is released for poll(), since channels are erased on this thread alone until it
  // has ended, and growing the vector moves the unique_ptrs, not the channels.
  std::vector<Channel *> owners;
  std::vector<uint8_t> buffer(1 << 16);
  while (!stop_) {
    const auto now = Clock::now();
    fds.clear();
    owners.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    owners.push_back(nullptr);
    Clock::time_point next = Clock::time_point::max();
    {
      std::lock_guard lock(mutex_);
      std::erase_if(channels_, [](const auto &c) { return c->dead; });
      for (auto &c : channels_) {
        short events = POLLIN;
        if (c->endpoint) {
          // Asks for writability only when a reply is due. An idle socket is nearly always
          // writable, so asking regularly would keep poll() returning at once.
          if (!c->endpoint->due(now).empty()) events |= POLLOUT;
          next = std::min(next, c->endpoint->nextDue());
        }
        fds.push_back({c->fd, events, 0});
        owners.push_back(c.get());
      }
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      // The cast drops fractions, so one millisecond is added: 2.7 ms becomes 3, not 2, which
      // would wake the loop too early and make it spin. The cap of a minute keeps the value within
      // an int and costs just one extra round.
      timeout = ms <= 0 ? 0 : int(std::min<long long>(ms + 1, 60000));
    }
    const int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    // Reading resets the counter; otherwise the next poll() would return immediately.
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
    }
    std::lock_guard lock(mutex_);
    // Walks the polled descriptors, not the channels: connections accepted in this loop have no
    // events yet and get their turn in the next round.
    for (size_t i = 1; i < fds.size(); ++i) {
      Channel *c = owners[i];
      const short re = fds[i].revents;
      if (c->kind == Channel::Kind::Listener) {
        if (re & POLLIN) {
          // Accepts until none is waiting, as several clients may have arrived since the last
          // round.
          for (;;) {
            const int cfd = ::accept4(c->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (cfd < 0) break;
            // Without this option TCP may hold back a small reply to join it with later data.
            const int one = 1;
            ::setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto conn = std::make_unique<Channel>();
            conn->kind = Channel::Kind::Connection;
            conn->fd = cfd;
            conn->instrument = c->instrument;
            // A connection gets its own reply queue, while the instrument's state is shared with
            // the others on the port.
            conn->endpoint = std::make_unique<Endpoint>(c->instrument);
            channels_.push_back(std::move(conn));
          }
        }
        continue;
      }
      if (c->dead) continue;
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        for (;;) {
          const ssize_t n = ::read(c->fd, buffer.data(), buffer.size());
          if (n > 0) {
            c->endpoint->receive({buffer.data(), size_t(n)}, Clock::now());
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno == EAGAIN) break;
          // Here the stream has ended or the read failed. An error ends a TCP connection, but a
          // pseudo-terminal stays served.
          if (c->kind == Channel::Kind::Connection || n == 0) c->dead = true;
          break;
        }
      }
      if (c->dead) continue;
      // One fixed time bounds the sending below: replies due later wait for another round.
      const auto t = Clock::now();
      if (c->endpoint->dropped(t)) {
        c->dead = true;
        continue;
      }
      for (;;) {
        const std::span<const uint8_t> out = c->endpoint->due(t);
        if (out.empty()) break;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. The pseudo-terminal needs write(), as send() works on
        // sockets only.
        const ssize_t n = c->kind == Channel::Kind::Connection
                              ? ::send(c->fd, out.data(), out.size(), MSG_NOSIGNAL)
                              : ::write(c->fd, out.data(), out.size());
        if (n > 0) {
          // The system may take part of the data; the rest stays queued and is offered again. When
          // the buffer is full, the loop ends and the next round polls for writability.
          c->endpoint->consume(size_t(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) c->dead = true;
        break;
      }
      if (!c->dead && c->endpoint->dropped(Clock::now())) c->dead = true;
    }
  }
}

LoopbackInstrument::LoopbackInstrument(const QString &profileName)
    : instrument(std::make_shared<Instrument>(profile(profileName))) {
  // Port 0 gives each fixture a free port, so several can run side by side.
  port = server.listen(instrument);
}

QString LoopbackInstrument::address() const {
  return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
}

namespace {

class InProcessTransport final : public io::Transport {
 public:
  explicit InProcessTransport(std::shared_ptr<Instrument> instrument)
      : endpoint_(std::move(instrument)) {}

  // Due data is looked for before the deadline is checked, so a reply that is ready is delivered
  // even when the time has passed. A timeout returns an empty chunk.
  Chunk read(std::span<uint8_t> dest, io::Clock::time_point until) override {
    for (;;) {
      const auto now = Clock::now();
      if (dropped_ || endpoint_.dropped(now)) {
        // The drop is remembered, so later reads and writes fail as well.
        dropped_ = true;
        io::fail(QStringLiteral("The simulated instrument closed the connection"));
      }
      const auto out = endpoint_.due(now);
      if (!out.empty()) {
        // A small buffer takes what fits: of 10 bytes due, a 4-byte buffer gets 4 and the next
        // read continues with the fifth.
        const size_t n = std::min(out.size(), dest.size());
        std::memcpy(dest.data(), out.data(), n);
        endpoint_.consume(n);
        return {n, false};
      }
      const auto next = std::min(endpoint_.nextDue(), until);
      if (now >= until) return {};
      // No reply is scheduled and there is no deadline, so sleeping would not end.
      if (next == Clock::time_point::max()) return {};
      std::this_thread::sleep_until(next);
    }
  }
  void write(std::span<const uint8_t> data, bool, io::Clock::time_point) override {
    if (dropped_) io::fail(QStringLiteral("The simulated instrument closed the connection"));
    endpoint_.receive(data, Clock::now());
  }
  void clear(io::Clock::time_point) override {
    uint8_t scratch[4096];
    // Discards the replies due by now, a buffer at a time, until nothing is left.
    while (readAvailable(scratch)) {}
  }
  // Does not wait: it returns 0 when nothing is due.
  size_t readAvailable(std::span<uint8_t> dest) override {
    const auto out = endpoint_.due(Clock::now());
    const size_t n = std::min(out.size(), dest.size());
    if (n) std::memcpy(dest.data(), out.data(), n);
    endpoint_.consume(n);
    return n;
  }
  bool receivesUnasked() const override { return true; }
  QString describe() const override { return QStringLiteral("simulated instrument"); }

 private:
  Endpoint endpoint_;
  bool dropped_ = false;
};

std::mutex g_mutex;
std::map<QString, std::shared_ptr<Instrument>> g_served;

class InProcessFactory final : public io::TransportFactory {
 public:
  std::unique_ptr<io::Transport> open(const io::Address &a, io::Clock::time_point) override {
    // Lower case matches the keys serveInProcess() stores, so names are found regardless of case.
    const QString name = a.fields.value(1).toLower();
    std::shared_ptr<Instrument> in;
    {
      std::lock_guard lock(g_mutex);
      auto it = g_served.find(name);
      // Copies the shared pointer out under the lock, so the instrument stays alive even if its
      // name is removed meanwhile.
      if (it != g_served.end()) in = it->second;
    }
    if (!in) io::fail(QStringLiteral("No simulated instrument is served as \"%1\"").arg(name));
    return inProcessTransport(in);
  }
  QStringList find(QStringView pattern) override {
    QStringList r;
    std::lock_guard lock(g_mutex);
    for (const auto &[name, in] : g_served) {
      const QString a = QStringLiteral("SIM0::%1::INSTR").arg(name);
      if (io::matchesPattern(a, pattern)) r << a;
    }
    return r;
  }
};

}  // namespace

std::unique_ptr<io::Transport> inProcessTransport(std::shared_ptr<Instrument> instrument) {
  return std::make_unique<InProcessTransport>(std::move(instrument));
}

void serveInProcess(const QString &name, std::shared_ptr<Instrument> instrument) {
  {
    std::lock_guard lock(g_mutex);
    // A name served before now leads to the new instrument; transports already open keep the old
    // one.
    g_served[name.toLower()] = std::move(instrument);
  }
  static const auto factory = std::make_shared<InProcessFactory>();
  // Called after g_mutex is released, since the factory's own methods take that mutex when they
  // are called.
  io::Manager::instance().setCustomFactory(QStringLiteral("SIM"), factory);
}

// New opens of the name fail from here on; open transports share ownership of the instrument and
// go on working.
void stopServingInProcess(const QString &name) {
  std::lock_guard lock(g_mutex);
  g_served.erase(name.toLower());
}

}  // namespace norvik::sim
