// The component classes of the I/O library over the typed session core: session (raw socket,
// serial, any routed transport), manager, utilities object, reader and data converter, writer,
// initializer and the collection that Find returns.
#include "platform/io/interfaces.h"
#include "platform/io/log.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/scoped_settings.h"
#include "platform/io/serial/serial_transport.h"
#include "platform/io/session.h"
#include "platform/io/session_members.h"
#include "platform/io/traffic_log.h"
#include "platform/io/vxi11/vxi11_transport.h"
#include "platform/automation/errors.h"

#include "platform/automation/collection.h"
#include "platform/components/components.h"

#include <QLocale>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <cstring>

namespace norvik::io {

namespace {

// Counts the SessionObject instances that exist now: the constructor raises it and the destructor
// lowers it. The raised value becomes the number in the default instance name, so the first
// session is 1, and numbering starts at 1 again once all sessions are gone. It is atomic because
// sessions may be created and released on different threads.
std::atomic<int> g_liveSessions{0};

// Help contexts of the session members.
enum HelpContext : int32_t {
  kHelpClear = 35,
  kHelpConnect = 40,
  kHelpEnter = 44,
  kHelpInitializer = 46,
  kHelpOutput = 50,
  kHelpQuery = 51,
  kHelpRead = 52,
  kHelpReadBytes = 53,
  kHelpCreateWrite = 58,
  kHelpWriteBytes = 59,
  kHelpFind = 107,
};

// Runs f, turning the core's IoError into the ComError a caller by name sees.
template <class F>
auto guarded(const QString &source, int32_t helpContext, F &&f) -> decltype(f()) {
  // Only IoError is translated. A ComError thrown inside f, such as a type mismatch from
  // fieldNumber(), passes through unchanged and keeps its own source and help context.
  try {
    return f();
  } catch (const IoError &e) {
    // A help context carried by the error itself wins; the one passed by the calling member is
    // used only when the error has 0.
    throw ComError(e.hr(), e.message(), source, kHelpFile,
                   e.helpContext() ? e.helpContext() : helpContext);
  }
}

// A reply field read as a number: instruments write a point, never a regional separator.
double fieldNumber(const QString &field) {
  bool ok = false;
  const QString t = field.trimmed();
  double v = QLocale::c().toDouble(t, &ok);
  if (!ok) {
    // The words are tried only after the text failed to parse as a number, so "ON", "on" and " On
    // " all give 1. Text that is neither a number nor a switch word raises an error that quotes at
    // most its first 40 characters.
    if (t.compare(u"ON", Qt::CaseInsensitive) == 0) return 1;
    if (t.compare(u"OFF", Qt::CaseInsensitive) == 0) return 0;
    throw ComError::runtime(
        13,
        QStringLiteral("Type mismatch: the reply field \"%1\" is not a number").arg(t.left(40)));
  }
  return v;
}

// A reply field as a value of the element type `t`.
Variant fieldAs(const QString &field, VarType t) {
  // String and Variant elements take the field as it came, blanks included. The other types go
  // through fieldNumber(), so one field that is not a number raises an error instead of storing 0.
  // For Boolean, "ON" and "2" give True and "0" gives False.
  switch (t) {
    case VarType::String:
      return Variant(field);
    case VarType::Variant:
      return Variant(field);
    case VarType::Boolean:
      return Variant(fieldNumber(field) != 0);
    default:
      return Variant(fieldNumber(field));  // the array converts it (6 when out of range)
  }
}

// Enter with one of the formats, into the caller's result.
void enterInto(Session &s, Variant &result, const QString &format) {
  // The format name is matched without regard to case or surrounding blanks, so " i2be " selects
  // I2BE. An unknown format is refused at the end of the function, before anything has been read
  // from the session.
  const QString f = format.trimmed().toUpper();
  if (f == u"K") {
    // The reply is read before the result variable is looked at, so a type mismatch raised below
    // comes after the reply has already been taken from the session.
    const QString text = s.enterText();
    if (result.isArray()) {
      SafeArray &a = result.array();
      const QStringList fields = text.split(u',');
      // An array without dimensions or elements says nothing about the wanted size, so it is
      // replaced by a new array of strings with one element per comma-separated field.
      if (a.dims() == 0 || a.size() == 0) {
        result = strings(fields);
        return;
      }
      // A dimensioned array is filled in place and keeps its bounds and element type, which is why
      // only one dimension is accepted: the fields form a plain list.
      if (a.dims() != 1) throw ComError::runtime(rterr::kTypeMismatch);
      const VarType t = a.elementType();
      const int32_t lb = a.lbound(1);
      // The shorter side decides. The reply "1,2,3" put into a Long array with two elements stores
      // 1 and 2 and drops the 3; with five elements the last two keep their old values.
      const qsizetype n = std::min<qsizetype>(fields.size(), a.count(1));
      // Elements are stored one at a time, so when a later field fails to convert, the earlier
      // elements already hold the new values.
      for (qsizetype i = 0; i < n; ++i) a.set(lb + int32_t(i), fieldAs(fields[i], t));
      return;
    }
    // A scalar result keeps the type it has on entry: the whole text is read as one number and
    // converted to that type. A comma list therefore has to go into an array, or into a variable
    // of a type not named here, which takes the text as it is.
    switch (result.type()) {
      case VarType::Integer:
        result = Variant(Variant(fieldNumber(text)).toInteger());
        return;
      case VarType::Long:
        result = Variant(Variant(fieldNumber(text)).toLong());
        return;
      case VarType::Single:
        result = Variant(Variant(fieldNumber(text)).toSingle());
        return;
      case VarType::Double:
        result = Variant(fieldNumber(text));
        return;
      case VarType::Byte:
        result = Variant(Variant(fieldNumber(text)).toByte());
        return;
      case VarType::Boolean:
        result = Variant(fieldNumber(text) != 0);
        return;
      default:
        result = Variant(text);
        return;
    }
  }
  if (f == u"I1") {
    SafeArray a;
    // readBlock() tells the callback the byte count and gets back the address to fill, so the data
    // lands directly in the array that becomes the result. The array must be created inside the
    // callback, since its size is not known earlier.
    s.readBlock([&](size_t n) {
      a = SafeArray(VarType::Byte, int32_t(n));
      return a.data<uint8_t>().data();
    });
    result = Variant(std::move(a));
    return;
  }
  if (f == u"I2BE") {
    SafeArray a;
    // The block holds 16-bit values with the high byte first. A little-endian machine asks
    // readBlock() to swap in units of 2 bytes; a big-endian one passes 0 because the bytes are
    // already in its own order.
    constexpr int swap = std::endian::native == std::endian::little ? 2 : 0;
    const size_t n = s.readBlock(
        [&](size_t bytes) {
          // Rounded up so that a block of odd length still fits in the buffer: 5 bytes get 3
          // elements, which is room for 6. The odd length is rejected after the read, so no
          // half-filled last value reaches the caller.
          a = SafeArray(VarType::Integer, int32_t((bytes + 1) / 2));
          return reinterpret_cast<uint8_t *>(a.data<int16_t>().data());
        },
        swap);
    if (n % 2)
      fail(QStringLiteral("The block from %1 has an odd number of bytes (%2) for 16-bit values")
               .arg(s.address())
               .arg(n));
    // Assigned only after the length check, so the caller's variable stays as it was when the
    // block is refused.
    result = Variant(std::move(a));
    return;
  }
  throw ComError::runtime(rterr::kInvalidCall,
                          QStringLiteral("Unsupported format \"%1\": use \"K\", \"I1\" or \"I2BE\"")
                              .arg(format.left(20)));
}

// The text Output sends for a value.
QByteArray outputText(const Variant &value) {
  // A Byte array is sent as raw bytes with no conversion. Arrays of other types are refused,
  // because there is no single text form for them here; makeIEEEBlock() is the way to send numeric
  // arrays.
  if (value.isArray()) {
    if (value.elementType() == VarType::Byte) return toByteArray(value);
    throw ComError::runtime(rterr::kTypeMismatch,
                            QStringLiteral("Output takes a text, a number or a Byte array"));
  }
  switch (value.type()) {
    case VarType::String:
      return value.stringData()->toLatin1();
    case VarType::Boolean:
      return value.toBool() ? "1" : "0";
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      return QByteArray::number(value.toLong());
    case VarType::Single:
      // Seven significant digits suit the precision of a Single. Widened to double, 0.1 would show
      // as 0.100000001490116 with 15 digits; with 7 it is sent as 0.1. The number always has a
      // point, whatever the regional settings.
      return QByteArray::number(double(value.toSingle()), 'g', 7);
    case VarType::Double:
      // Fifteen significant digits keep 0.1 as "0.1"; 17 digits would send 0.10000000000000001.
      return QByteArray::number(value.toDouble(), 'g', 15);
    default:
      return value.toString().toLatin1();
  }
}

class SessionObject;

// Gives a session's open and close under a separate interface. It holds a counted reference, so
// the session lives at least as long as this object, while the session keeps no reference back and
// no cycle arises.
class InitializerObject final : public Dispatchable<InitializerObject, IInitialize> {
 public:
  explicit InitializerObject(ComPtr<IIO> session) : session_(std::move(session)) {}
  void close() override;
  // Connects without an address argument, so the session must already have an address;
  // SessionObject::connect() raises an error when it has none.
  void initialize() override { session_->connect(); }
  static const DispatchTable<InitializerObject> &dispatchTable() {
    static const auto t =
        DispatchTable<InitializerObject>(QStringLiteral("IInitialize"))
            .method(QStringLiteral("Close"), [](InitializerObject &o) { o.close(); })
            .method(QStringLiteral("Initialize"), [](InitializerObject &o) { o.initialize(); })
            .method(QStringLiteral("Properties"),
                    [](InitializerObject &, Variant &list) {
                      list =
                          strings({QStringLiteral("LogInterface"), QStringLiteral("InstanceName"),
                                   QStringLiteral("BufferSize"), QStringLiteral("ReadTerminator"),
                                   QStringLiteral("Timeout"), QStringLiteral("WriteTerminator")});
                    })
            .method(QStringLiteral("Load"),
                    [](InitializerObject &, Variant &) -> void {
                      throw ComError(E_NOTIMPL, QStringLiteral("Not Implemented"));
                    })
            .method(QStringLiteral("Save"), [](InitializerObject &, Variant &) -> void {
              throw ComError(E_NOTIMPL, QStringLiteral("Not Implemented"));
            });
    return t;
  }

 private:
  ComPtr<IIO> session_;
};

// Converts the bytes of one reply into an array of the chosen element type and byte order. The
// bytes are fixed at construction and the settings can change between reads of Value, so the same
// reply can be converted several ways.
class DataFormatObject final : public Dispatchable<DataFormatObject, IDataFormat> {
 public:
  explicit DataFormatObject(QByteArray data) : data_(std::move(data)) {}
  void setElementType(int32_t code) override {
    // The codes match the switch in value(): 6 Byte, 7 Integer, 8 Long, 9 Single, 10 Double. The
    // check here is what lets value() treat its default branch as 10. A refused code leaves the
    // previous type in force.
    if (code < 6 || code > 10)
      throw ComError::runtime(rterr::kInvalidCall,
                              QStringLiteral("Invalid element type %1 (6 to 10)").arg(code));
    type_ = code;
  }
  void setBigEndian(bool on) override { bigEndian_ = on; }
  Variant value() override {
    const auto *p = reinterpret_cast<const uint8_t *>(data_.constData());
    size_t n = size_t(data_.size());
    // The data of the reply's block (a reply that is no block converts as it is).
    const BlockHeader h = parseBlockHeader({p, n}, uint64_t(n));
    // For a complete block the pointer and length move past the header, so only the data is
    // converted: a block with 4 data bytes read as type 7 gives two Integers, with the header's
    // characters not counted.
    if (h.status == HeaderStatus::Complete) {
      p += h.headerLength;
      n = size_t(h.dataLength);
    } else if (h.status == HeaderStatus::TooLarge) {
      throw ComError(int32_t(IoCode::Failure),
                     QStringLiteral("The block declares %1 bytes but the reply holds %2")
                         .arg(h.dataLength)
                         .arg(data_.size()));
    }
    switch (type_) {
      case 6:
        return bytes(std::span<const uint8_t>(p, n));
      case 7:
        return convert<int16_t>(VarType::Integer, p, n);
      case 8:
        return convert<int32_t>(VarType::Long, p, n);
      case 9:
        return convert<float>(VarType::Single, p, n);
      default:
        return convert<double>(VarType::Double, p, n);
    }
  }
  static const DispatchTable<DataFormatObject> &dispatchTable() {
    static const auto t =
        DispatchTable<DataFormatObject>(QStringLiteral("IDataFormat"))
            .property(
                QStringLiteral("ElementType"), [](DataFormatObject &o) { return o.type_; },
                [](DataFormatObject &o, int32_t v) { o.setElementType(v); })
            .property(
                QStringLiteral("BigEndian"), [](DataFormatObject &o) { return o.bigEndian_; },
                [](DataFormatObject &o, bool v) { o.setBigEndian(v); })
            .get(QStringLiteral("Value"), [](DataFormatObject &o) { return o.value(); });
    return t;
  }

 private:
  template <class T>
  Variant convert(VarType t, const uint8_t *p, size_t n) {
    // The division drops a remainder: 7 bytes read as Long give one element, and the last 3 bytes
    // are left out.
    SafeArray a(t, int32_t(n / sizeof(T)));
    decodeElements(p, a.data<T>().data(), a.size(), bigEndian_);
    return Variant(std::move(a));
  }
  QByteArray data_;
  // Until set otherwise, Value returns plain bytes, for which the byte order has no effect.
  int32_t type_ = 6;
  bool bigEndian_ = true;
};

// Holds one reply, either put there by SessionObject::read() or given by a caller through SetData,
// and offers it as bytes or through a DataFormatObject.
class ReaderObject final : public Dispatchable<ReaderObject, IRead> {
 public:
  void setData(const QByteArray &buffer) override { data_ = buffer; }
  QByteArray data() override { return data_; }
  ComPtr<IDataFormat> dataFormat() override {
    // Created on first use and then kept, because callers reach it anew for each step: the
    // ElementType set through one access to DataFormat must still hold when Value is read through
    // the next.
    if (!format_) format_ = makeObject<DataFormatObject>(data_);
    return format_;
  }
  static const DispatchTable<ReaderObject> &dispatchTable() {
    static const auto t =
        DispatchTable<ReaderObject>(QStringLiteral("IRead"))
            .method(QStringLiteral("SetData"),
                    [](ReaderObject &o, const Variant &buffer, int32_t length) {
                      QByteArray b =
                          buffer.isArray() ? toByteArray(buffer) : buffer.toString().toLatin1();
                      // The length may be anything from 0 to the size of the buffer. With 10 bytes
                      // and a length of 4 the first 4 are kept; a length of 11 is refused and the
                      // old data stays.
                      if (length < 0 || length > b.size())
                        throw ComError::runtime(
                            5, QStringLiteral("SetData: the length %1 is not within the buffer")
                                   .arg(length));
                      // The format object has its own copy of the earlier data. It is dropped so
                      // that the next access to DataFormat builds one over the new bytes, with
                      // type and byte order back at their defaults.
                      o.format_ = nullptr;
                      o.setData(b.left(length));
                    })
            .get(QStringLiteral("Data"),
                 [](ReaderObject &o) { return bytes(QByteArrayView(o.data_)); })
            .get(QStringLiteral("DataFormat"),
                 [](ReaderObject &o) { return Variant(o.dataFormat()); });
    return t;
  }

 private:
  QByteArray data_;
  ComPtr<IDataFormat> format_;
};

// Carries the session that a write goes to. createWrite() sets it to the creating session; a
// writer made by class id starts with none until Session is assigned.
class WriterObject final : public Dispatchable<WriterObject, IWrite> {
 public:
  void setSession(ComPtr<IIO> s) override { session_ = std::move(s); }
  ComPtr<IIO> session() override { return session_; }
  static const DispatchTable<WriterObject> &dispatchTable() {
    static const auto t =
        DispatchTable<WriterObject>(QStringLiteral("IWrite"))
            .putRef(QStringLiteral("Session"),
                    [](WriterObject &o, const Variant &v) {
                      ComPtr<IIO> s = query<IIO>(v.toUnknown());
                      // The query gives null both for Nothing and for an object that is no
                      // session. Nothing is allowed and clears the session; the other case is a
                      // type mismatch, raised before the old session is replaced.
                      if (!s && !v.isNothing()) throw ComError::runtime(rterr::kTypeMismatch);
                      o.setSession(std::move(s));
                    })
            .get(QStringLiteral("Session"), [](WriterObject &o) { return Variant(o.session_); });
    return t;
  }

 private:
  ComPtr<IIO> session_;
};

// The object a caller holds for one device. It adds names, errors, logging and events to the
// Session it owns, which does the actual I/O. One class serves serial, socket and VXI-11
// addresses; the address decides which of the optional interfaces it admits to.
class SessionObject final : public Dispatchable<SessionObject, IIO, IIO2, IIOGpib, IIOSerial,
                                                IBinaryRead, IIOEvents, ISessionCore> {
 public:
  SessionObject(std::unique_ptr<Session> core, bool serialClass)
      : core_(std::move(core)), serialClass_(serialClass) {
    instanceName_ = QStringLiteral("QvrIOUtils Session %1").arg(++g_liveSessions);
  }
  ~SessionObject() override {
    // The order matters. The log stops while the core it was started on still exists, and the
    // worker is joined before any member that raiseSrq() uses goes away. The channel may still
    // count a request until close() returns, which is harmless because the mutex and counter are
    // alive until the members are destroyed. Resetting the context last discards queued calls that
    // hold this pointer.
    --g_liveSessions;
    if (logCookie_) stopTrafficLog(logCookie_);
    stopSrqWorker();
    // The transport's interrupt channel stops before the requests' context goes.
    core_->close();
    srqContext_.reset();
  }

  void *queryInterface(const QUuid &iid) override {
    // An interface that does not fit the address is reported as absent, so a caller can test for a
    // serial port by asking for it. The answer follows the current address and can change when
    // Connect is given another one.
    if (iid == IIOSerial::iid() && !isSerial()) return nullptr;
    // VXI-11 instruments have the service requests of GPIB sessions (and no other GPIB member).
    if (iid == IIOGpib::iid() && !isVxi11()) return nullptr;
    return Dispatchable::queryInterface(iid);
  }

  bool isVxi11() const {
    try {
      // Worked out from the address at each call, since Connect can change it. An address that
      // cannot be parsed counts as not VXI-11 instead of raising an error.
      return Manager::instance().parse(core_->address()).kind == AddressKind::Vxi11;
    } catch (const IoError &) {
      return false;
    }
  }

  // ---- service requests of VXI-11 instruments: mechanism 2 raises SRQ(address, status byte)
  // for every request that comes on the interrupt channel, on the thread that enabled it when
  // that thread runs an event loop, else on a thread of the session's own. The channel's thread
  // only hands the request on, so that closing the session never waits for an event.
  void enableSRQEvent(int32_t mechanisms) override {
    // Only the two low bits are mechanisms: 0 and 4 are refused, 1 to 3 accepted, and higher bits
    // beside a valid one are ignored. Mechanism 1 is just recorded here; mechanism 2 also starts
    // the interrupt channel.
    guarded(source(), 131, [&] {
      if (!(mechanisms & 3)) fail(QStringLiteral("Invalid SRQ Event Mechanism"));
      if ((mechanisms & 2) && !isVxi11())
        fail(QStringLiteral("Service request events come only from VXI-11 instruments"));
      // Recorded even while the session is closed. connect() looks at the flag and starts the
      // channel then, so enabling before or after connecting has the same result.
      srqFlags_ |= mechanisms & 3;
      if ((mechanisms & 2) && core_->isOpen()) startSrq();
    });
  }
  void disableSRQEvent(int32_t mechanisms) override {
    guarded(source(), 129, [&] {
      if (!(mechanisms & 3)) fail(QStringLiteral("Invalid SRQ Event Mechanism"));
      // Cleared before the channel is told to stop, so a request already queued or counted finds
      // the flag off in raiseSrq() and raises nothing. The worker thread and the context stay for
      // a later enable.
      srqFlags_ &= ~mechanisms;
      if (mechanisms & 2)
        core_->withTransport([&](Transport *tr) {
          // With no transport, or one of another kind, the cast gives null and there is nothing to
          // turn off.
          if (auto *t = dynamic_cast<vxi11::Vxi11Transport *>(tr)) t->disableSrq(srqDeadline());
        });
    });
  }
  Clock::time_point srqDeadline() const {
    // The session's timeout counted from now. A timeout of 0 becomes 10 seconds, so these calls
    // have a deadline in any case.
    return Clock::now() + std::chrono::milliseconds(core_->timeout() ? core_->timeout() : 10000);
  }
  void startSrq() {
    // The QObject belongs to the thread that creates it, and queued calls to it run there; that is
    // how events reach the enabling thread. It is made once, so later enables from other threads
    // still deliver to the first one. A thread without an event dispatcher could not run queued
    // calls, so the worker is used instead.
    if (!srqContext_ && QThread::currentThread()->eventDispatcher())
      srqContext_ = std::make_unique<QObject>();
    // Captured as a raw pointer by the callback below. It stays valid because the context is
    // released only in the destructor, after the core has closed.
    QObject *context = srqContext_.get();
    if (!context) startSrqWorker();
    core_->withTransport([&](Transport *tr) {
      auto *t = dynamic_cast<vxi11::Vxi11Transport *>(tr);
      if (!t) fail(QStringLiteral("Must connect to a device before attempting I/O."));
      t->enableSrq(
          [this, context] {
            if (context) {
              QMetaObject::invokeMethod(
                  context, [this] { raiseSrq(); }, Qt::QueuedConnection);
            } else {
              // Requests are counted, not just flagged: three that arrive while a handler is
              // running lead to three more calls of raiseSrq(). The lock is held only for the
              // count, so the channel's thread does not wait for a handler.
              std::lock_guard lock(srqMutex_);
              ++srqPending_;
              srqWake_.notify_one();
            }
          },
          srqDeadline());
    });
  }
  void startSrqWorker() {
    std::lock_guard lock(srqMutex_);
    // A worker that is already running is kept, so enabling again or reconnecting does not start a
    // second one.
    if (srqWorker_.joinable()) return;
    srqWorker_ = std::thread([this] {
      std::unique_lock lock(srqMutex_);
      for (;;) {
        srqWake_.wait(lock, [&] { return srqStop_ || srqPending_ > 0; });
        // Stop is tested before the count, so requests still waiting when the session is destroyed
        // are dropped.
        if (srqStop_) return;
        --srqPending_;
        // Released while the event runs. Reading the status byte and the handler can take long,
        // and the channel's thread needs this mutex to count the next request.
        lock.unlock();
        raiseSrq();
        lock.lock();
      }
    });
  }
  void stopSrqWorker() {
    {
      // The flag is set under the mutex so that the worker cannot miss it between testing its
      // condition and going to sleep.
      std::lock_guard lock(srqMutex_);
      srqStop_ = true;
      srqWake_.notify_one();
    }
    // Joined without holding the mutex, since the worker must take it again to see the stop flag.
    // An event that is being raised at this moment is waited for.
    if (srqWorker_.joinable()) srqWorker_.join();
  }
  // Reads the status byte that answers the request and raises the event; a request that comes
  // after the events were turned off, or after the session closed, raises nothing.
  void raiseSrq() {
    // Tested when the event is delivered, not when the request came in, because the events may
    // have been turned off in between.
    if (!(srqFlags_ & 2)) return;
    std::optional<uint8_t> stb;
    try {
      stb = core_->withTransport([&](Transport *tr) -> std::optional<uint8_t> {
        auto *t = dynamic_cast<vxi11::Vxi11Transport *>(tr);
        // An empty result means there is no VXI-11 transport now, for instance because the session
        // closed after the request was queued.
        if (!t) return std::nullopt;
        return t->readStatusByte(srqDeadline());
      });
    } catch (const IoError &e) {
      // Logged and dropped, because no caller is waiting for this error. On the worker thread an
      // exception that escaped would end the program.
      qCWarning(lcIo) << "Service request of" << core_->address()
                      << "without a status byte:" << e.message();
      return;
    }
    if (!stb) return;
    if (auto sink = core_->trafficSink())
      sink->record(TrafficSink::Direction::Event, {},
                   QStringLiteral("SRQ, status byte %1").arg(*stb));
    // Fired after withTransport() has returned, so a handler that talks to the same session is not
    // running inside that call.
    events_.fire(u"SRQ", {Variant(core_->address()), Variant(*stb)});
  }

  Session &core() override { return *core_; }
  EventSource &events() override { return events_; }

  // Closes the device; a running log stops, the LogInterface flag stays.
  void closeSession() {
    if (logCookie_) stopTrafficLog(logCookie_);
    // Zero marks that no log is running. With LogInterface still on, the next connect() sees the
    // zero and starts a new log; the destructor also relies on it not to stop the same log twice.
    logCookie_ = 0;
    core_->close();
  }

  bool isSerial() const {
    // An object made as the serial class is serial even before it has an address. Otherwise the
    // address decides, and one that cannot be parsed counts as not serial.
    if (serialClass_) return true;
    try {
      return Manager::instance().parse(core_->address()).kind == AddressKind::Serial;
    } catch (const IoError &) {
      return false;
    }
  }
  // Errors name the session by its program id, which follows isSerial(), so the source text can
  // differ before and after an address is set.
  QString source() { return progId(); }
  template <class F>
  auto run(int32_t help, F &&f) {
    return guarded(source(), help, std::forward<F>(f));
  }

  // ---- IIO
  QString vendor() override { return QStringLiteral("Quelvar"); }
  QString description() override {
    return isSerial() ? QStringLiteral("Quelvar serial I/O session")
                      : QStringLiteral("Quelvar I/O session");
  }
  QString version() override { return QStringLiteral("1.0"); }
  QString progId() override { return isSerial() ? kSerialSessionProgId : kSocketSessionProgId; }
  bool logInterface() override { return logInterface_; }
  void setLogInterface(bool on) override {
    logInterface_ = on;
    // Flag and cookie are separate: the flag is what the caller asked for, the cookie the log that
    // runs. Setting the flag twice keeps the one log. The log gets the instance name of this
    // moment; a later change of name is not passed on to it.
    if (on && !logCookie_) logCookie_ = startTrafficLog(*core_, instanceName_);
    if (!on && logCookie_) {
      stopTrafficLog(logCookie_);
      logCookie_ = 0;
    }
  }
  QString instanceName() override { return instanceName_; }
  void setInstanceName(const QString &name) override { instanceName_ = name; }
  bool isValidAddress(const QString &address) override {
    return Manager::instance().isValidAddress(address);
  }
  void clear() override {
    run(kHelpClear, [&] { core_->clear(); });
  }
  void connect(const Variant &address) override {
    run(kHelpConnect, [&] {
      // A missing, empty or blank-string address means the address the session already has, which
      // is how Initialize and a reconnect after closing work. Without one there is nothing to
      // connect to.
      if (address.isMissing() || address.isEmpty() || address.toString().isEmpty()) {
        if (core_->address().isEmpty()) failArgument(QStringLiteral("Connect needs an address"));
        Manager::instance().connect(*core_);
      } else {
        const QString a = address.toString();
        Manager::instance().connect(*core_, QStringView(a));
      }
      // Done only after the connection succeeded. It covers a log stopped by closeSession() while
      // the flag stayed on; a log that is still running goes on.
      if (logInterface_ && !logCookie_) logCookie_ = startTrafficLog(*core_, instanceName_);
      // Starts the channel for events enabled before the connection, or for a transport replaced
      // by a reconnect. The address is checked again because this Connect may have changed it to
      // an instrument without such requests.
      if ((srqFlags_ & 2) && isVxi11()) startSrq();
    });
  }
  QString address() override { return core_->address(); }
  void enter(Variant &result, const QString &format) override {
    run(kHelpEnter, [&] { enterInto(*core_, result, format); });
  }
  void find(const QString &expression, int32_t &count, Variant &addresses) override {
    run(kHelpFind, [&] {
      const QStringList found = Manager::instance().find(expression);
      count = int32_t(found.size());
      addresses = strings(found);
    });
  }
  ComPtr<IInitialize> initializer() override {
    return makeObject<InitializerObject>(ComPtr<IIO>(this));
  }
  QString interfaceType() override {
    if (isSerial()) return QStringLiteral("ASRL");
    try {
      const Address a = Manager::instance().parse(core_->address());
      // Serial was answered above and sockets have a fixed name; the other kinds report the prefix
      // of their address. An address that cannot be parsed, as on a session not yet given one, is
      // reported as SOCKET.
      return a.kind == AddressKind::Socket ? QStringLiteral("SOCKET") : a.prefix;
    } catch (const IoError &) {
      return QStringLiteral("SOCKET");
    }
  }
  void output(const Variant &value) override {
    // The view refers to a temporary byte array that lives until this statement ends, so it covers
    // the call but must not be kept beyond it.
    run(kHelpOutput, [&] { core_->output(QByteArrayView(outputText(value))); });
  }
  ComPtr<IRead> read() override {
    return run(kHelpRead, [&] {
      // The whole message is read first and then handed to a new reader, so each Read returns an
      // independent object that later reads do not change.
      QByteArray reply = core_->readMessage();
      auto r = makeObject<ReaderObject>();
      r->setData(reply);
      return ComPtr<IRead>(r);
    });
  }
  int32_t bufferSize() override { return bufferSize_; }
  void setBufferSize(int32_t n) override { bufferSize_ = n; }
  void readBytes(int32_t &count, Variant &bytesArg) override {
    run(kHelpReadBytes, [&] {
      // The count goes in as the number of bytes wanted and comes back as the number delivered.
      // For 0 the call does nothing: the session is not read and bytesArg is not even checked.
      if (count == 0) return;
      if (count < 0) failArgument(QStringLiteral("Negative Length is invalid."));
      // A caller's array that has elements is filled in place and keeps its size; the returned
      // count tells how much of it is new. An empty array is treated like no array at all.
      if (bytesArg.isArray() && bytesArg.array().size() > 0) {
        if (bytesArg.elementType() != VarType::Byte)
          throw ComError::runtime(rterr::kTypeMismatch,
                                  QStringLiteral("ReadBytes needs a Byte array"));
        core_->readBytes(bytesArg.array().data<uint8_t>(), count);
        return;
      }
      // No buffer given: one of the asked size, cut to what the read delivered.
      if (uint64_t(count) > core_->maxReplyBytes())
        failArgument(QStringLiteral("ReadBytes of %1 bytes is more than the limit of %2")
                         .arg(count)
                         .arg(core_->maxReplyBytes()));
      SafeArray a(VarType::Byte, count);
      try {
        core_->readBytes(a.data<uint8_t>(), count);
      } catch (...) {
        // The part of the reply that did arrive is still handed over: the array is cut and
        // assigned before the error goes on, so the caller has the bytes and their count beside
        // the error.
        logFailure();
        if (count > 0 && count < a.count(1)) a.redimPreserve(count - 1);
        bytesArg = Variant(std::move(a));
        throw;
      }
      // The argument is the new upper bound, not the size. With 100 bytes asked and 40 delivered,
      // a bound of 39 leaves the elements 0 to 39.
      if (count < a.count(1)) a.redimPreserve(count - 1);
      bytesArg = Variant(std::move(a));
    });
  }
  int16_t readTerminator() override { return core_->readTerminator(); }
  void setReadTerminator(int16_t t) override { core_->setReadTerminator(t); }
  void query(const Variant &command, Variant &result) override {
    run(kHelpQuery, [&] {
      // Both halves run in one guarded call, so a failure of the write or of the reply is reported
      // with Query's help context unless the error brings its own. If the write fails, no reply is
      // read.
      core_->output(QByteArrayView(outputText(command)));
      enterInto(*core_, result, QStringLiteral("K"));
    });
  }
  int32_t timeout() override { return core_->timeout(); }
  void setTimeout(int32_t ms) override {
    run(0, [&] { core_->setTimeout(ms); });
  }
  ComPtr<IWrite> createWrite() override {
    auto w = makeObject<WriterObject>();
    w->setSession(ComPtr<IIO>(this));
    return w;
  }
  void writeBytes(int32_t count, const Variant &bytesArg) override {
    run(kHelpWriteBytes, [&] {
      // Returns before the array is checked, so a count of 0 is accepted with any argument and
      // sends nothing.
      if (count == 0) return;
      if (count < 0)
        throw IoError(IoCode::InvalidArgument, QStringLiteral("Negative Length is invalid."), 1);
      if (!bytesArg.isArray() || bytesArg.elementType() != VarType::Byte)
        throw ComError::runtime(rterr::kTypeMismatch,
                                QStringLiteral("WriteBytes needs a Byte array"));
      const auto data = bytesArg.array().cdata<uint8_t>();
      core_->writeBytes(data, count);
    });
  }
  int16_t writeTerminator() override { return core_->writeTerminator(); }
  void setWriteTerminator(int16_t t) override { core_->setWriteTerminator(t); }

  // ---- IBinaryRead
  ComPtr<IRead> readBinary() override {
    // Declared outside the try block so that it lives until read() has returned or thrown; the
    // terminator it sets applies to the whole message.
    ScopedSettings kept(*core_);
    kept.setReadTerminator(-1);
    try {
      return read();
    } catch (...) {
      logFailure();
      throw;
    }
  }

  // ---- IIOSerial
  SerialTransport &serialPort() {
    // There is no serial transport before a connection or on another kind of address. The error is
    // built complete with source and help file here, because the property getters below call this
    // without run() around them.
    SerialTransport *t = core_->serial();
    if (!t)
      throw ComError(int32_t(IoCode::Failure),
                     QStringLiteral("Must connect to a device before attempting I/O."), source(),
                     kHelpFile);
    return *t;
  }
  int32_t serialHandshake() override { return handshakeCode(serialPort().settings().handshake); }
  void setSerialHandshake(int32_t code) override {
    run(0, [&] { serialPort().setHandshake(handshakeFromCode(code)); });
  }
  bool serialLineA() override { return serialPort().lineA(); }
  void setSerialLineA(bool on) override {
    run(0, [&] { serialPort().setLineA(on); });
  }
  bool serialLineB() override { return serialPort().lineB(); }
  void setSerialLineB(bool on) override {
    run(0, [&] { serialPort().setLineB(on); });
  }

  static const DispatchTable<SessionObject> &dispatchTable();

 private:
  // Owned by this object alone. Helpers such as coreOf() hand out references into it, valid only
  // while the session object lives.
  std::unique_ptr<Session> core_;
  bool serialClass_;
  bool logInterface_ = false;
  int32_t logCookie_ = 0;
  QString instanceName_;
  int32_t bufferSize_ = 1024;
  // Bits of the enabled mechanisms. Atomic because a caller's thread changes them while raiseSrq()
  // may read them on the worker or on the thread of the context.
  std::atomic<int32_t> srqFlags_{0};
  std::unique_ptr<QObject> srqContext_;
  // Guards srqPending_ and srqStop_, which the channel's thread, the worker and the destructor
  // share.
  std::mutex srqMutex_;
  std::condition_variable srqWake_;
  int srqPending_ = 0;
  bool srqStop_ = false;
  std::thread srqWorker_;
  EventSource events_;
};

const DispatchTable<SessionObject> &SessionObject::dispatchTable() {
  using S = SessionObject;
  // Built once, on the first call. The inner lambda gives a named table that addSessionMembers()
  // can extend with the shared members before the ones found only in this class are added.
  static const auto t = [] {
    DispatchTable<S> t(QStringLiteral("IIO"));
    addSessionMembers(t);
    t.method(QStringLiteral("EnableSRQEvent"), [](S &s, int32_t m) { s.enableSRQEvent(m); })
        .method(QStringLiteral("DisableSRQEvent"), [](S &s, int32_t m) { s.disableSRQEvent(m); })
        .property(
            QStringLiteral("QuietGap"), [](S &s) { return s.core().quietGap(); },
            [](S &s, int32_t v) { s.run(0, [&] { s.core().setQuietGap(v); }); })
        .property(
            QStringLiteral("SerialHandshake"), [](S &s) { return s.serialHandshake(); },
            [](S &s, int32_t v) { s.setSerialHandshake(v); })
        .property(
            QStringLiteral("SerialLineA"), [](S &s) { return s.serialLineA(); },
            [](S &s, bool v) { s.setSerialLineA(v); })
        .property(
            QStringLiteral("SerialLineB"), [](S &s) { return s.serialLineB(); },
            [](S &s, bool v) { s.setSerialLineB(v); });
    return t;
  }();
  return t;
}

// Defined here because the cast needs the complete SessionObject class. A session of another class
// is left as it is, without an error.
void InitializerObject::close() {
  if (auto *s = dynamic_cast<SessionObject *>(session_.get())) s->closeSession();
}

// Holds the sessions of one Find. Each entry is a counted reference, so the sessions live as long
// as the collection or anyone who took them from it.
class CollectionObject final : public Dispatchable<CollectionObject, IIOCollection> {
 public:
  explicit CollectionObject(std::vector<ComPtr<IIO>> items) : items_(std::move(items)) {}
  std::vector<ComPtr<IIO>> sessions() override { return items_; }
  static const DispatchTable<CollectionObject> &dispatchTable() {
    static const auto t = DispatchTable<CollectionObject>(QStringLiteral("IIOCollection"))
                              .get(QStringLiteral("_NewEnum"),
                                   [](CollectionObject &o) {
                                     // The enumerator gets its own list of references, so it stays
                                     // usable after the collection itself has been released.
                                     // DISPID_NEWENUM is the id by which For Each in automation
                                     // languages asks for it.
                                     std::vector<Variant> v;
                                     for (const auto &s : o.items_) v.emplace_back(s);
                                     return Variant(makeEnumerator(std::move(v)));
                                   },
                                   {.dispid = DISPID_NEWENUM});
    return t;
  }

 private:
  std::vector<ComPtr<IIO>> items_;
};

ComPtr<IIO> wrap(std::unique_ptr<Session> core, bool serialClass) {
  return makeObject<SessionObject>(std::move(core), serialClass);
}

class ManagerObject final : public Dispatchable<ManagerObject, IIOManager> {
 public:
  ComPtr<IIO> open(const QString &address) override {
    return guarded(kManagerProgId, 0, [&] {
      // A bus served by its own server (GPIB) hands out that server's session.
      if (ComPtr<IIO> own = Manager::instance().openObject(address)) return own;
      auto core = Manager::instance().open(address);
      // The parsed address, not the opened core, decides whether the object reports itself as
      // serial.
      const bool serial = Manager::instance().parse(address).kind == AddressKind::Serial;
      return wrap(std::move(core), serial);
    });
  }
  ComPtr<IIOCollection> find(const QString &pattern) override {
    return guarded(kManagerProgId, kHelpFind, [&] {
      std::vector<ComPtr<IIO>> items;
      for (const QString &a : Manager::instance().find(pattern)) {
        const bool serial = Manager::instance().parse(a).kind == AddressKind::Serial;
        // Made from the address alone, with no connect here: a search that matches many
        // instruments opens none of them through these objects. The caller connects the ones it
        // wants, without having to repeat the address.
        items.push_back(wrap(std::make_unique<Session>(a), serial));
      }
      return ComPtr<IIOCollection>(makeObject<CollectionObject>(std::move(items)));
    });
  }
  static const DispatchTable<ManagerObject> &dispatchTable() {
    static const auto t =
        DispatchTable<ManagerObject>(QStringLiteral("IIOManager"))
            .method(QStringLiteral("Open"),
                    [](ManagerObject &m, const QString &a) { return Variant(m.open(a)); })
            .method(QStringLiteral("Find"),
                    [](ManagerObject &m, const QString &p) { return Variant(m.find(p)); });
    return t;
  }
};

Session &coreOf(const ComPtr<IIO> &session) {
  // The interface pointer is released on return, but the reference stays good because the core
  // belongs to the session object. The caller must keep its own pointer to the session while using
  // it.
  auto c = query<ISessionCore>(session);
  if (!c)
    throw ComError::runtime(rterr::kTypeMismatch,
                            QStringLiteral("The session is not one of this I/O library"));
  return c->core();
}

class UtilitiesObject final : public Dispatchable<UtilitiesObject, IIOUtilities> {
 public:
  void output(const ComPtr<IIO> &session, const Variant &value) override {
    if (!session) throw ComError::runtime(rterr::kObjectNotSet);
    // A session handed out by another server has no core to reach, so the value goes to its own
    // Output, and errors come back as that session raises them. Our own sessions are driven
    // through the core, so that errors name the utilities object as source.
    if (!query<ISessionCore>(session)) {
      session->output(value);
      return;
    }
    guarded(kUtilitiesProgId, kHelpOutput,
            [&] { coreOf(session).output(QByteArrayView(outputText(value))); });
  }
  void enter(const ComPtr<IIO> &session, Variant &result, const QString &format) override {
    if (!session) throw ComError::runtime(rterr::kObjectNotSet);
    // As in output(): a foreign session does its own Enter, and the formats it accepts are then
    // its own.
    if (!query<ISessionCore>(session)) {
      session->enter(result, format);
      return;
    }
    guarded(kUtilitiesProgId, kHelpEnter, [&] { enterInto(coreOf(session), result, format); });
  }
  int32_t startLog(const ComPtr<IIO> &session, const QString &instanceName) override {
    if (!session) throw ComError::runtime(rterr::kObjectNotSet);
    // Works only for sessions of this library, since the log attaches to the core; others raise a
    // type mismatch. The cookie goes to the caller and is not stored in the session object, so the
    // caller has to end this log with stopLog().
    return guarded(kUtilitiesProgId, 0,
                   [&] { return startTrafficLog(coreOf(session), instanceName); });
  }
  void stopLog(int32_t cookie) override { stopTrafficLog(cookie); }
  QByteArray makeIEEEBlock(const Variant &data, int32_t elementType, int32_t byteOrder,
                           const QString &command) override {
    if (!data.isArray())
      throw ComError::runtime(rterr::kTypeMismatch, QStringLiteral("MakeIEEEBlock needs an array"));
    if (byteOrder != 1 && byteOrder != 2)
      throw ComError::runtime(
          5,
          QStringLiteral("Invalid byte order %1 (1 big endian, 2 little endian)").arg(byteOrder));
    const SafeArray &a = data.array();
    // Zero means the array's own type: an Integer array is sent as type 2. An array of Variants
    // has no such type and is refused, so its elements need an explicit code, which converts each
    // one.
    if (elementType == 0) {
      switch (a.elementType()) {
        case VarType::Byte:
          elementType = 1;
          break;
        case VarType::Integer:
          elementType = 2;
          break;
        case VarType::Long:
          elementType = 3;
          break;
        case VarType::Single:
          elementType = 4;
          break;
        case VarType::Double:
          elementType = 5;
          break;
        default:
          throw ComError::runtime(13,
                                  QStringLiteral("MakeIEEEBlock cannot send elements of type %1")
                                      .arg(norvik::typeName(data)));
      }
    }
    if (elementType < 1 || elementType > 5)
      throw ComError::runtime(rterr::kInvalidCall,
                              QStringLiteral("Invalid element type %1 (1 to 5)").arg(elementType));
    const bool big = byteOrder == 1;
    const size_t n = a.size();
    // The header states the length before any data is written, so it is computed from the count:
    // three Integers make 6 bytes. The 64-bit product keeps large arrays from overflowing.
    const uint64_t dataBytes = uint64_t(n) * uint64_t(elementSize(ElementType(elementType)));
    QByteArray out = command.toLatin1();
    // The command text comes directly before the header, with nothing inserted; a blank needed
    // between them must be part of the command.
    out += guarded(kUtilitiesProgId, 0, [&] { return blockHeader(dataBytes); });
    out.reserve(out.size() + qsizetype(dataBytes));
    // Elements are converted one by one by the runtime's rules (6 when one does not fit).
    auto put = [&](auto tag) {
      using T = decltype(tag);
      // All elements are converted before any are encoded. The argument only carries the type: its
      // value is ignored, and the type picks the conversion below.
      std::vector<T> v(n);
      if constexpr (std::is_same_v<T, uint8_t>) {
        // A Byte array sent as bytes needs no conversion and is copied in one piece; other arrays
        // go element by element.
        if (a.elementType() == VarType::Byte)
          std::memcpy(v.data(), a.cdata<uint8_t>().data(), n);
        else
          for (size_t i = 0; i < n; ++i) v[i] = element(a, i).toByte();
      } else if constexpr (std::is_same_v<T, int16_t>) {
        for (size_t i = 0; i < n; ++i) v[i] = element(a, i).toInteger();
      } else if constexpr (std::is_same_v<T, int32_t>) {
        for (size_t i = 0; i < n; ++i) v[i] = element(a, i).toLong();
      } else if constexpr (std::is_same_v<T, float>) {
        for (size_t i = 0; i < n; ++i) v[i] = element(a, i).toSingle();
      } else {
        for (size_t i = 0; i < n; ++i) v[i] = element(a, i).toDouble();
      }
      encodeElements(out, v.data(), n, big);
    };
    switch (elementType) {
      case 1:
        put(uint8_t{});
        break;
      case 2:
        put(int16_t{});
        break;
      case 3:
        put(int32_t{});
        break;
      case 4:
        put(float{});
        break;
      // Only 5 can arrive here, because the range check above has refused everything outside 1 to
      // 5.
      default:
        put(double{});
        break;
    }
    return out;
  }
  static const DispatchTable<UtilitiesObject> &dispatchTable() {
    static const auto t =
        DispatchTable<UtilitiesObject>(QStringLiteral("IIOUtilities"))
            .method(QStringLiteral("Output"), [](UtilitiesObject &u, const Variant &s,
                                                 const Variant &v) { u.output(sessionArg(s), v); })
            .method(QStringLiteral("Enter"), [](UtilitiesObject &u, const Variant &s, Variant &r,
                                                const QString &f) { u.enter(sessionArg(s), r, f); })
            .method(QStringLiteral("StartLog"),
                    [](UtilitiesObject &u, const Variant &s, const QString &name, Variant &cookie) {
                      cookie = Variant(u.startLog(sessionArg(s), name));
                    })
            .method(QStringLiteral("StopLog"),
                    [](UtilitiesObject &u, int32_t cookie) { u.stopLog(cookie); })
            .method(QStringLiteral("MakeIEEEBlock"),
                    [](UtilitiesObject &u, const Variant &data, int32_t type, int32_t order,
                       const Variant &command, Variant &result) {
                      // The block is delivered twice, in the result argument and as the return
                      // value, so a caller can use the method as a procedure or as a function.
                      const QByteArray b = u.makeIEEEBlock(data, type, order, command.toString());
                      result = bytes(QByteArrayView(b));
                      return result;
                    },
                    {.defaults = {Variant()}});
    return t;
  }

 private:
  static Variant element(const SafeArray &a, size_t i) {
    const int32_t lb = a.lbound(1);
    // Turns a running index into subscripts for one or two dimensions, with the first subscript
    // moving fastest. For an array (0 to 1, 0 to 2), index 3 gives 3 % 2 = 1 and 3 / 2 = 1, the
    // element (1, 1). Lower bounds are added, so arrays need not start at 0.
    return a.dims() == 1 ? a.get(lb + int32_t(i))
                         : a.get(a.lbound(1) + int32_t(i % size_t(a.count(1))),
                                 a.lbound(2) + int32_t(i / size_t(a.count(1))));
  }
  static ComPtr<IIO> sessionArg(const Variant &v) {
    ComPtr<IIO> s = query<IIO>(v.toUnknown());
    // Nothing and an object that is no session get different error numbers, so the caller can tell
    // a forgotten assignment from a wrong object.
    if (!s) throw ComError::runtime(v.isNothing() ? 91 : 13);
    return s;
  }
};

}  // namespace

// Each call makes a new object, but a manager object has no state of its own: all of them work on
// the one Manager::instance().
ComPtr<IIOManager> createManager() { return makeObject<ManagerObject>(); }
ComPtr<IIOUtilities> createUtilities() { return makeObject<UtilitiesObject>(); }

// The manager object is temporary; the returned session holds no reference to it and outlives it.
ComPtr<IIO> openSession(const QString &address) { return createManager()->open(address); }

ComPtr<IUnknown> makeClassObject(const QUuid &clsid) {
  // Every call creates a fresh object, and an unknown class id gives a null pointer instead of an
  // error. The two session classes start with an empty address, so their first Connect must name
  // one; they differ only in the flag that makes the object serial from the start.
  if (clsid == kManagerClsid) return ComPtr<IUnknown>(makeObject<ManagerObject>());
  if (clsid == kUtilitiesClsid) return ComPtr<IUnknown>(makeObject<UtilitiesObject>());
  if (clsid == kReaderClsid) return ComPtr<IUnknown>(makeObject<ReaderObject>());
  if (clsid == kWriterClsid) return ComPtr<IUnknown>(makeObject<WriterObject>());
  if (clsid == kSerialSessionClsid)
    return ComPtr<IUnknown>(wrap(std::make_unique<Session>(QString()), true));
  if (clsid == kSocketSessionClsid)
    return ComPtr<IUnknown>(wrap(std::make_unique<Session>(QString()), false));
  return {};
}

}  // namespace norvik::io
