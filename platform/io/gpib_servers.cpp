/*
 * Reaches GPIB instruments through the COM servers registered in the category kIoServersCategory.
 * A Factory searches by asking the servers in turn, and opens an address through connectServer,
 * which keeps the first server that connects; sessionTransport then wraps that session in a
 * ServerTransport. The transport fetches a reply whole, hands it out in pieces tracked by reply_
 * and pos_, and drops the rest when a new message is written. Server errors arrive as ComError and
 * are passed on as IoError with a text of what was being done.
 */
#include "platform/io/gpib_servers.h"
#include "platform/io/log.h"

#include "platform/io/io_error.h"
#include "platform/io/manager.h"

#include "platform/components/components.h"

#include <QSet>
#include <QSysInfo>

#include <cstring>
#include <mutex>

namespace norvik::io::gpib {

DriverNotInstalled::~DriverNotInstalled() = default;

namespace {

// Read asks the server for replies in pieces of this size less one; an odd size keeps replies
// of a power-of-two length from ending exactly on a piece.
constexpr int32_t kReadPiece = 65522;
// A server's list is outside input: at most this many entries are taken.
constexpr int32_t kMaxEntries = 1024;

IoCode codeOf(HRESULT hr) {
  // HRESULT is signed while the literals are unsigned, hence the cast. Codes outside the four
  // listed count as a plain Failure.
  switch (uint32_t(hr)) {
    case 0x80040500u:
      return IoCode::Failure;
    case 0x80040501u:
      return IoCode::Timeout;
    case 0x80040502u:
      return IoCode::EventStatus;
    case 0x80040503u:
      return IoCode::BadExpression;
    default:
      return IoCode::Failure;
  }
}

QString describeError(const ComError &e) {
  const QString d = e.info().description.trimmed();
  return d.isEmpty() ? QStringLiteral("error 0x%1").arg(uint32_t(e.hr()), 8, 16, QLatin1Char('0'))
                     : d;
}

// A server's error as the library's own, with what was being done.
IoError fromServer(const ComError &e, const QString &what) {
  return IoError(codeOf(e.hr()), QStringLiteral("%1: %2").arg(what, describeError(e)),
                 e.info().helpContext);
}

// This computer, as a failed search names it.
QString thisComputer() {
  const QString name = QSysInfo::machineHostName();
  return name.isEmpty() ? QStringLiteral("this computer") : name;
}

// A server without its driver is noted once per process, not at every search.
void noteDriverNotInstalled(const QUuid &clsid, const ComError &e) {
  static std::mutex mutex;
  static QSet<QUuid> noted;
  // The lock covers both the look-up and the insert, so two searches at the same time cannot both
  // log one server.
  std::lock_guard lock(mutex);
  if (noted.contains(clsid)) return;
  noted.insert(clsid);
  qCInfo(lcIo).noquote() << "The GPIB I/O server" << components::clsidText(clsid)
                         << "has no driver library on" << thisComputer()
                         << "(no GPIB boards listed):" << describeError(e);
}

ComPtr<IIO> createServer(const QUuid &clsid) {
  ComPtr<IIO> s = query<IIO>(components::createObject(clsid));
  if (!s)
    fail(QStringLiteral("The I/O server %1 has no session interface")
             .arg(components::clsidText(clsid)));
  return s;
}

// The first server that connects to the address, open.
ComPtr<IIO> connectServer(const QString &address) {
  const QString what = QStringLiteral("Cannot open \"%1\"").arg(address.left(200));
  const std::vector<QUuid> servers = components::classesOfCategory(kIoServersCategory);
  if (servers.empty())
    fail(QStringLiteral("%1: no GPIB I/O server is registered (component category \"%2\")")
             .arg(what, kIoServersCategoryName));
  std::optional<IoError> last;
  for (const QUuid &clsid : servers) {
    try {
      ComPtr<IIO> s = createServer(clsid);
      s->connect(Variant(address));
      return s;
    } catch (const ComError &e) {
      // A failure only moves on to the next server and replaces the one before, so the error
      // reported is that of the last server tried.
      last = fromServer(e, what);
    } catch (const IoError &e) {
      last = IoError(e.code(), QStringLiteral("%1: %2").arg(what, e.message()), e.helpContext());
    }
  }
  // last is set here: the list is not empty, and an iteration that neither returns nor sets it
  // leaves by another exception.
  throw *last;
}

// What to ask the servers for a Find pattern; nullopt when no GPIB address can match it.
std::optional<QString> serverExpression(QStringView pattern) {
  qsizetype w = 0;
  while (w < pattern.size() && pattern[w] != u'*' && pattern[w] != u'?') ++w;
  // The fixed text before the first wildcard is compared over at most four characters: "G*" and
  // "?*" may still match a GPIB address, "COM*" cannot. "GPIB12::5" has a two-digit board, so the
  // servers are asked for "GPIB*" and find narrows the answer.
  const QString literal = pattern.left(w).toString().toUpper();
  if (!QStringLiteral("GPIB").startsWith(literal.left(4))) return std::nullopt;
  // "GPIB0::*", "GPIB0": one board; anything else: every board, filtered afterwards.
  if (literal.size() >= 5 && literal[4].isDigit() && (literal.size() == 5 || !literal[5].isDigit()))
    return QStringLiteral("GPIB") + literal[4];
  return QStringLiteral("GPIB*");
}

class ServerTransport final : public Transport {
 public:
  explicit ServerTransport(ComPtr<IIO> session) : s_(std::move(session)) {
    run(QStringLiteral("Setting up the session"), [&] {
      describe_ = s_->address();
      // The session adds its own terminator to each message.
      s_->setWriteTerminator(-1);
      s_->setBufferSize(kReadPiece);
    });
  }
  ~ServerTransport() override {
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
      if (auto init = s_->initializer()) init->close();
    } catch (...) {
      logFailure();
      // Releasing the session closes it as well.
    }
  }

  Chunk read(std::span<uint8_t> dest, Clock::time_point until) override {
    // The server is asked only when the last reply is used up. A 10-byte reply read into 4-byte
    // buffers comes back as 4, 4 and 2 bytes, with the end flag on the last piece only. Bytes
    // already held are given out even when the deadline has passed.
    if (pos_ >= reply_.size()) {
      if (!applyTimeout(until)) return {};
      try {
        ComPtr<IRead> r = s_->read();
        reply_ = r ? r->data() : QByteArray();
      } catch (const ComError &e) {
        // A time-out is reported as a result without data and not thrown, so this call cannot go
        // through run.
        if (e.hr() == HRESULT(IoCode::Timeout)) return {};
        throw fromServer(e, QStringLiteral("Reading from %1 failed").arg(describe_));
      }
      pos_ = 0;
      // An empty or missing reply is a finished message of no bytes; the end flag tells it from a
      // time-out.
      if (reply_.isEmpty()) return {0, true};
    }
    const size_t n = std::min(dest.size(), size_t(reply_.size() - pos_));
    std::memcpy(dest.data(), reply_.constData() + pos_, n);
    pos_ += qsizetype(n);
    const bool end = pos_ >= reply_.size();
    if (end) drop();
    return {n, end};
  }

  void write(std::span<const uint8_t> data, bool, Clock::time_point until) override {
    // What is left of the last reply belongs to no later command (the instrument drops an
    // unread reply when a new command comes, too).
    drop();
    if (data.size() > size_t(INT32_MAX))
      fail(QStringLiteral("A message of %1 bytes is too long").arg(data.size()));
    // When this throws, the old reply is already gone but nothing has been sent.
    if (!applyTimeout(until))
      failTimeout(QStringLiteral("Timeout occurred: writing to %1").arg(describe_));
    SafeArray bytes(VarType::Byte, int32_t(data.size()));
    if (!data.empty()) std::memcpy(bytes.data<uint8_t>().data(), data.data(), data.size());
    run(QStringLiteral("Writing to %1 failed").arg(describe_),
        [&] { s_->writeBytes(int32_t(data.size()), Variant(std::move(bytes))); });
  }

  bool hasMessageEnd() const override { return true; }
  bool clearsDevice() const override { return true; }

  void sendBusCommand(std::span<const uint8_t> bytes, Clock::time_point until) override {
    if (!applyTimeout(until))
      failTimeout(QStringLiteral("Timeout occurred: bus command to %1").arg(describe_));
    SafeArray command(VarType::Byte, int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(command.data<uint8_t>().data(), bytes.data(), bytes.size());
    run(QStringLiteral("Bus command to %1 failed").arg(describe_), [&] {
      // Called by name through IDispatch. Unlike write, this keeps a reply that is still held.
      call(ComPtr<IDispatch>(s_), u"SendCommand",
           {Variant(std::move(command)), Variant(int32_t(bytes.size()))});
    });
  }

  void clear(Clock::time_point until) override {
    drop();
    // The result is not used: with no time left the clear is still sent, under the time-out set
    // last.
    applyTimeout(until);
    run(QStringLiteral("Device clear of %1 failed").arg(describe_), [&] { s_->clear(); });
  }

  size_t readAvailable(std::span<uint8_t> dest) override {
    // Serves only what is already held and does not ask the server, so it cannot wait.
    if (pos_ >= reply_.size() || dest.empty()) return 0;
    const size_t n = std::min(dest.size(), size_t(reply_.size() - pos_));
    std::memcpy(dest.data(), reply_.constData() + pos_, n);
    pos_ += qsizetype(n);
    if (pos_ >= reply_.size()) drop();
    return n;
  }

  QString describe() const override { return describe_; }

 private:
  template <class F>
  void run(const QString &what, F &&f) {
    // Only ComError is translated; an IoError thrown by f passes unchanged.
    try {
      f();
    } catch (const ComError &e) {
      throw fromServer(e, what);
    }
  }
  // Gives the server the time left until `until`; false when none is left.
  bool applyTimeout(Clock::time_point until) {
    int32_t ms = 0;  // no limit
    if (until != Clock::time_point::max()) {
      // Rounded up, so that 0.4 ms left becomes 1 ms. Rounding down would give 0, which stands for
      // no limit; a spent deadline must return false before setTimeout for the same reason.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      ms = int32_t(std::min<int64_t>(left, INT32_MAX));
    }
    run(QStringLiteral("Setting the time-out of %1 failed").arg(describe_),
        [&] { s_->setTimeout(ms); });
    return true;
  }
  void drop() {
    reply_.clear();
    pos_ = 0;
  }

  ComPtr<IIO> s_;
  QString describe_;
  // One whole reply, with pos_ as the index of its first unread byte. pos_ stays between 0 and the
  // size of reply_; when they are equal, nothing is left.
  QByteArray reply_;
  qsizetype pos_ = 0;
};

class Factory final : public TransportFactory {
 public:
  std::unique_ptr<Transport> open(const Address &a, Clock::time_point) override {
    return sessionTransport(connectServer(a.text));
  }
  // Gives the bare session, without the terminator and buffer settings that ServerTransport makes.
  ComPtr<IIO> openObject(const Address &a) override { return connectServer(a.text); }

  QStringList find(QStringView pattern) override {
    const auto expression = serverExpression(pattern);
    if (!expression) return {};
    QStringList result;
    // One failing server does not stop the search. The first failure is kept, and thrown at the
    // end only when no address was found.
    std::optional<IoError> failure;
    for (const QUuid &clsid : components::classesOfCategory(kIoServersCategory)) {
      try {
        ComPtr<IIO> s = createServer(clsid);
        int32_t count = 0;
        Variant list;
        s->find(*expression, count, list);
        if (count <= 0 || !list.isArray()) continue;
        const SafeArray &a = list.array();
        if (a.dims() != 1) continue;
        // The count is bounded by the real array as well: with count 5000 and 2000 elements, 1024
        // are read.
        const int32_t n = std::min({count, a.count(1), kMaxEntries});
        for (int32_t i = 0; i < n; ++i) {
          const Variant v = a.get(a.lbound(1) + i);
          if (v.type() != VarType::String) continue;
          const QString address = v.toString().trimmed();
          // The servers may have been asked for more than the pattern covers, and two servers may
          // list the same address.
          if (!matchesPattern(address, pattern) || result.contains(address)) continue;
          try {
            if (parseAddress(address).kind != AddressKind::Gpib) continue;
          } catch (const IoError &) {
            continue;  // an entry the router could not open is left out
          }
          result << address;
        }
      } catch (const DriverNotInstalled &e) {
        // Has to be caught ahead of ComError, which would take it too and record a failure. When
        // missing drivers are the only trouble, the search therefore gives an empty list and no
        // error.
        noteDriverNotInstalled(clsid, e);
      } catch (const ComError &e) {
        if (!failure)
          failure = fromServer(
              e, QStringLiteral("Searching the GPIB boards of %1 failed").arg(thisComputer()));
      } catch (const IoError &e) {
        if (!failure)
          failure = IoError(e.code(),
                            QStringLiteral("Searching the GPIB boards of %1 failed: %2")
                                .arg(thisComputer(), e.message()),
                            e.helpContext());
      }
    }
    if (result.isEmpty() && failure) throw *failure;
    return result;
  }
};

}  // namespace

std::unique_ptr<Transport> sessionTransport(ComPtr<IIO> session) {
  // Refused here because the constructor of ServerTransport calls the session at once.
  if (!session) fail(QStringLiteral("No session to talk through"));
  return std::make_unique<ServerTransport>(std::move(session));
}

std::shared_ptr<TransportFactory> factory() { return std::make_shared<Factory>(); }

}  // namespace norvik::io::gpib
