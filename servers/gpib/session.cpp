/*
 * Implements the GPIB session object: connect() turns a connect string into a driver descriptor,
 * and transfers, polls and bus commands then use that descriptor or the board's. Formatted output
 * and input go through the utilities object and the core session's transport, while Read,
 * ReadBytes and WriteBytes call the driver directly under a transfer lock. Failure is read from
 * the driver's status word, which the next driver call overwrites, so a check has to follow the
 * call it judges. A watcher thread can turn service requests into events, and an initializer
 * object opens, closes and persists the session.
 */
#include "servers/gpib/session.h"

#include "platform/automation/errors.h"
#include "servers/gpib/driver.h"
#include "servers/gpib/log.h"

#include "platform/components/components.h"
#include "platform/io/gpib_servers.h"
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"
#include "platform/io/scoped_settings.h"
#include "platform/io/session.h"
#include "platform/io/session_members.h"
#include "platform/io/transport.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace norvik::gpib {

using namespace norvik::io;
using namespace norvik::ni488;

namespace {

// Driver failures reach the caller as one of two codes: EABO becomes kTimeout, other driver errors
// kFailure. kEventStatus comes from the automatic status check, kBadExpression from Find.
constexpr HRESULT kFailure = HRESULT(0x80040500);
constexpr HRESULT kTimeout = HRESULT(0x80040501);
constexpr HRESULT kEventStatus = HRESULT(0x80040502);
constexpr HRESULT kBadExpression = HRESULT(0x80040503);

// The value of Address until the first successful connect.
const QString kNotConnected = QStringLiteral("Not Connected");
const QString kMustConnect = QStringLiteral("Must connect to a device before attempting I/O.");
const QString kVersion = QStringLiteral("1, 0, 50, 0 (Fri Sep 20 04:30:45 MDT 2002)");
// The SRQ mechanisms of EnableSRQEvent.
constexpr int32_t kSrqPoll = 1;
// The mechanisms are bits, so 3 asks for both.
constexpr int32_t kSrqEvent = 2;
// Entries of a trigger list, the -1 that ends it included.
constexpr int kTriggerListMax = 32;

// Sessions alive in the process (the number in a new session's InstanceName).
std::atomic<int> g_sessions{0};

// Help context numbers. raise() puts them into the error beside the help file, so that an error
// carries the number of the member that failed.
enum Help : int32_t {
  kHelpNotImplemented = 2,
  kHelpCreate = 3,
  kHelpAttention = 5,
  kHelpBoardNumber = 7,
  kHelpPrimary = 8,
  kHelpRemote = 9,
  kHelpSecondary = 10,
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
  kHelpT1Delay = 74,
  kHelpInitialize = 92,
  kHelpControlRequest = 97,
  kHelpFind = 107,
  kHelpStatusRequest = 109,
  kHelpTriggerAddresses = 122,
  kHelpDisableSRQ = 129,
  kHelpEnableSRQ = 131,
  kHelpGoToLocal = 134,
  kHelpLocalLockout = 135,
  kHelpPassControl = 136,
  kHelpRemoteEnable = 137,
  kHelpSendCommand = 138,
  kHelpSerialPoll = 139,
  kHelpTrigger = 140,
  kHelpWaitForSRQ = 141,
  kHelpFlushStatusQueue = 153,
};

// Being noreturn, it may end a function that has to return a value, as in waitForSRQ().
[[noreturn]] void raise(HRESULT hr, const QString &text, int32_t help) {
  throw ComError(hr, text, kProgId, kHelpFile, help);
}

// Milliseconds -> (stored milliseconds, driver time-out code).
std::pair<int32_t, int> timeoutStep(int32_t ms) {
  struct Step {
    int32_t upTo;
    int code;
  };
  // Upper limit and driver code of each step. A time-out is rounded up to the next step, so the
  // driver does not give up earlier than asked: 2500 passes 1000, stops at 3000 and gives {3000,
  // 12}. Values above 30000 become 100 s, which is also the longest finite time-out given out
  // here.
  static constexpr Step steps[] = {{1, 5},    {3, 6},     {10, 7},    {30, 8},     {100, 9},
                                   {300, 10}, {1000, 11}, {3000, 12}, {10000, 13}, {30000, 14}};
  // Zero means no time-out and has to be caught first, or the loop would turn it into 1 ms.
  if (ms == 0) return {0, TNONE};
  for (const Step &s : steps)
    if (ms <= s.upTo) return {s.upTo, s.code};
  return {100000, T100s};
}

// A connection string cut into its fields: "GPIB[n]", primary and secondary address, separated
// by "::" or ",". Later fields ("INSTR") are ignored.
struct Parsed {
  bool deviceName = false;
  int board = -1;
  int pad = -1;
  int sad = -1;
};

// For "GPIB0::7::INSTR" the loop stores "GPIB0" and "7" and leaves "INSTR" as the last field,
// which is dropped for not ending in a digit: board 0, primary 7, secondary -1. Plain "GPIB"
// yields no field at all, so the board stays -1 and openDevice() looks the text up as a name.
Parsed parseConnection(const QString &text) {
  const QString s = text.toUpper();
  Parsed p;
  QStringList fields;
  QString field;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u',') {
      fields << field;
      field.clear();
    } else if (s[i] == u':' && i + 1 < s.size() && s[i + 1] == u':') {
      fields << field;
      field.clear();
      // Skips the second colon of the pair. A single colon is no separator and stays in its field.
      ++i;
    } else {
      field += s[i];
    }
  }
  // The last field counts only when it ends in a digit ("GPIB0::7::INSTR" has no secondary).
  const bool lastCounts = !field.isEmpty() && field.back().isDigit();
  if (lastCounts) fields << field;
  const auto number = [](const QString &f) {
    // Takes the digits at the end of the field, so "GPIB12" gives 12. A field without any gives 0:
    // "GPIB::5" means board 0, primary 5.
    qsizetype start = f.size();
    while (start > 0 && f[start - 1].isDigit()) --start;
    int v = 0;
    // The cap keeps a long row of digits from overflowing: the largest intermediate value is
    // 1000000 * 10 + 9.
    for (qsizetype i = start; i < f.size(); ++i) v = std::min(v * 10 + f[i].digitValue(), 1000000);
    return v;
  };
  if (fields.size() > 0) p.board = number(fields[0]);
  if (fields.size() > 1) p.pad = number(fields[1]);
  if (fields.size() > 2) p.sad = number(fields[2]);
  // Any other text is a name from the driver's configuration; numbers found in it are no board
  // number.
  if (!s.startsWith(u"GPIB")) {
    p.deviceName = true;
    p.board = -1;
  }
  return p;
}

// The transport of the session's formatted I/O (the utilities object's Output and Enter and
// the traffic log): the open device through the driver, one write per message with END, reads
// that end at END.
class DriverTransport final : public Transport {
 public:
  DriverTransport(Driver &d, int ud, QString describe)
      : d_(d), ud_(ud), describe_(std::move(describe)) {}
  Chunk read(std::span<uint8_t> dest, Clock::time_point) override {
    // The deadline is not used, because the driver's own time-out bounds the call. check() only
    // reads the status, so the count and the END bit returned below still belong to this ibrd.
    d_.ibrd(ud_, dest.data(), long(std::min<size_t>(dest.size(), INT32_MAX)));
    check();
    return {size_t(std::max(0, d_.count())), (d_.status() & END) != 0};
  }
  void write(std::span<const uint8_t> data, bool, Clock::time_point) override {
    // The end flag is not used either: connect() has told the driver with ibeot to send END with
    // the last byte of every write.
    d_.ibwrt(ud_, data.data(), long(data.size()));
    check();
  }
  bool hasMessageEnd() const override { return true; }
  void clear(Clock::time_point) override {
    d_.ibclr(ud_);
    check();
  }
  // A device clear reaches the instrument: the session clears it after a failed read.
  bool clearsDevice() const override { return true; }
  // The transport keeps no bytes of its own between reads, so there is nothing to hand out without
  // asking the device.
  size_t readAvailable(std::span<uint8_t>) override { return 0; }
  QString describe() const override { return describe_; }

 private:
  void check() {
    if (!d_.failed()) return;
    // A time-out stays distinguishable, because callers map IoError::isTimeout() to the session's
    // time-out code.
    if (d_.errorCode() == EABO) throw IoError(IoCode::Timeout, d_.errorText());
    throw IoError(IoCode::Failure, d_.errorText());
  }
  Driver &d_;
  int ud_;
  QString describe_;
};

// Watches one device for service requests on a thread of its own, through a descriptor of its
// own (the session's time-out and transfers stay untouched): each request is answered by a
// serial poll, and the status byte goes to `fire` on the thread that started the watch when
// that thread runs an event loop (the interface thread of a program), else on the watch's own.
class SrqWatcher {
 public:
  using Fire = std::function<void(uint8_t status)>;
  // Polls the wait at this time-out code (100 ms), so that stopping takes at most that long.
  static constexpr int kWaitCode = 9;

  SrqWatcher(Driver &driver, int board, int pad, int sad, Fire fire)
      : d_(driver), fire_(std::move(fire)) {
    // Opened on the caller's thread, so a failure is thrown to the caller before any thread
    // exists. A missing secondary address is -1 in the session and 0 for the driver.
    ud_ = d_.ibdev(board, pad, std::max(sad, 0), kWaitCode, 1, 0);
    if (ud_ < 0 || d_.failed())
      throw ComError(kFailure, d_.errorText(), kProgId, kHelpFile, kHelpEnableSRQ);
    // The object belongs to the starting thread, so calls queued to it run in that thread's event
    // loop. Destroying it with the watcher also discards the calls still queued, so that none
    // reaches a session that is gone.
    if (QThread::currentThread()->eventDispatcher()) context_ = std::make_unique<QObject>();
    // Started last, since run() uses the descriptor and the members set up before it.
    thread_ = std::thread([this] { run(); });
  }
  ~SrqWatcher() {
    {
      // The flag changes under the mutex, so that run() cannot test it, miss the notification and
      // then sleep its full 500 ms.
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    // The thread has to end before its descriptor is taken offline. A wait in progress returns at
    // its 100 ms time-out at the latest, a poll at its own end.
    thread_.join();
    d_.ibonl(ud_, 0);
  }

 private:
  void run() {
    bool reported = false;
    while (!stopping()) {
      // Returns on a service request or after the time-out. A plain time-out has neither RQS nor
      // ERR set, so the loop only looks at the stop flag and waits again.
      d_.ibwait(ud_, RQS | TIMO);
      const int sta = d_.status();
      if (stopping()) break;
      if (sta & RQS) {
        char stb = 0;
        d_.ibrsp(ud_, &stb);
        // After a failed poll the status byte means nothing, and no event is raised for it.
        if (!d_.failed()) deliver(uint8_t(stb));
      } else if (sta & ERR) {
        // A driver that refuses the wait is asked again later, not in a busy loop.
        if (!reported)
          qCWarning(lcGpib) << "Waiting for service requests failed:" << d_.errorText();
        // Set for the rest of the watch, so that a lasting failure gives one warning and not two a
        // second.
        reported = true;
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stop_; });
      }
    }
  }
  bool stopping() {
    std::lock_guard lock(m_);
    return stop_;
  }
  void deliver(uint8_t stb) {
    // The queued call carries its own copy of the callback and the byte, and does not touch the
    // watcher when it runs.
    if (context_)
      QMetaObject::invokeMethod(
          context_.get(), [f = fire_, stb] { f(stb); }, Qt::QueuedConnection);
    else
      fire_(stb);
  }

  Driver &d_;
  Fire fire_;
  int ud_ = -1;
  std::unique_ptr<QObject> context_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

class GpibSession;

// The object behind the session's initializer property. The session holds a reference to it and it
// points back without one, which avoids a reference cycle. A client may keep it longer than the
// session, so the session's destructor calls detach(), and session() then throws instead of
// following a dead pointer.
class Initializer final : public Dispatchable<Initializer, IInitialize> {
 public:
  explicit Initializer(GpibSession *s) : s_(s) {}
  void detach() { s_ = nullptr; }
  void close() override;
  void initialize() override;
  Variant properties();
  void load(const Variant &bag);
  void save(const Variant &bag);
  static const DispatchTable<Initializer> &dispatchTable();

 private:
  GpibSession &session();
  GpibSession *s_;
};

class GpibSession final
    : public Dispatchable<GpibSession, IIO, IIO2, IIOGpib, IBinaryRead, IIOEvents, ISessionCore> {
 public:
  GpibSession() : core_(std::make_unique<Session>(QString())) {
    number_ = ++g_sessions;
    instanceName_ = QStringLiteral("NI-488 I/O Server %1").arg(number_);
    if (!driver_.load()) {
      // A constructor that throws runs no destructor, so the count has to be given back here.
      --g_sessions;
      number_ = 0;
      // No driver library at all is a computer without GPIB boards: the I/O manager lists
      // none there. One that is there but does not load is a fault worth a warning.
      if (driver_.notInstalled()) {
        qCDebug(lcGpib) << "GPIB driver not installed:" << driver_.error();
        throw io::gpib::DriverNotInstalled(E_FAIL,
                                           QStringLiteral("Could not load NI-488.2 Library."),
                                           kProgId, kHelpFile, kHelpCreate);
      }
      qCWarning(lcGpib) << "GPIB driver not loaded:" << driver_.error();
      raise(E_FAIL, QStringLiteral("Could not load NI-488.2 Library."), kHelpCreate);
    }
    core_->setTimeout(0);  // the driver's time-out governs every transfer
    core_->setReadTerminator(-1);
    core_->setWriteTerminator(-1);
    ComPtr<IUnknown> u;
    try {
      // The utilities object does the formatted input and output and the traffic log, so a session
      // is not created without it.
      u = components::createObject(kUtilitiesClsid);
    } catch (const ComError &e) {
      raise(e.hr(), QStringLiteral("Could not create QvrUtilsObject object."), kHelpCreate);
    }
    utilities_ = norvik::query<IIOUtilities>(u);
    if (!utilities_)
      raise(E_FAIL, QStringLiteral("Could not create QvrUtilsObject object."), kHelpCreate);
    init_ = makeObject<Initializer>(this);
  }
  ~GpibSession() override {
    // The client may still hold the initializer; from here on its calls fail with an error.
    if (init_) init_->detach();
    closeSession();
    if (number_) --g_sessions;
  }

  Session &core() override { return *core_; }
  EventSource &events() override { return events_; }

  // ---- closing (IInitialize.Close)
  void closeSession() {
    // The watcher goes first: its thread uses the driver and calls into this session. The log is
    // stopped next, while the device is still open, and the descriptors go offline only after
    // that.
    watcher_.reset();
    if (logCookie_) {
      try {
        utilities_->stopLog(logCookie_);
      } catch (const ComError &e) {
        qCWarning(lcGpib) << "Stopping the traffic log failed:" << e.description();
      }
      // Cleared even when stopping failed, so that the close goes on and a later connect can start
      // a new log.
      logCookie_ = 0;
    }
    if (connected_) {
      driver_.ibonl(ud_, 0);
      if (board_ >= 0) driver_.ibonl(board_, 0);
    }
    core_->close();
    ud_ = -1;
    // Without a board number propertyString() is empty, so a connect without a name needs
    // BoardNumber set again after a close. The primary and secondary address keep their values.
    board_ = -1;
    connected_ = false;
  }

  // ---- status check
  [[noreturn]] void driverError(int32_t help) {
    // Reads the code and the text of the latest driver call, so no other driver call may come
    // between the failure and this one.
    raise(driver_.errorCode() == EABO ? kTimeout : kFailure, driver_.errorText(), help);
  }
  void check(int32_t help) {
    if (driver_.failed()) driverError(help);
    // Comes second because its serial poll replaces the status word that the line above tests.
    checkEventStatus(help);
  }
  // With AutoCheckErrors on, polls the device and raises an error when bit 0x20 of the status byte
  // is set. The byte starts as 0, so a poll that fails raises nothing here. Afterwards the
  // driver's status word describes the poll and no longer the operation before it.
  void checkEventStatus(int32_t help) {
    if (!autoCheck_) return;
    char stb = 0;
    driver_.ibrsp(ud_, &stb);
    if (uint8_t(stb) & 0x20)
      raise(kEventStatus, QStringLiteral("Event Status Bit is asserted"), help);
  }
  void requireOpen(int32_t help) {
    if (!connected_) raise(kFailure, kMustConnect, help);
  }

  // ---- IIO
  QString vendor() override { return QStringLiteral("Quelvar Technologies"); }
  QString description() override {
    return QStringLiteral("Quelvar Technologies NI-488 I/O Automation Server");
  }
  QString version() override { return kVersion; }
  QString progId() override {
    const QString p = components::progIdFromClsid(kSessionClsid);
    // The registered ProgID wins; the built-in one serves when the class is not registered.
    return p.isEmpty() ? kProgId : p;
  }
  bool logInterface() override { return logFlag_; }
  void setLogInterface(bool on) override {
    // Without a connection only the flag is kept, and connect() starts the log.
    if (on && !logCookie_ && connected_) startLog();
    if (!on && logCookie_) {
      utilities_->stopLog(logCookie_);
      logCookie_ = 0;
    }
    logFlag_ = on;
  }
  QString instanceName() override { return instanceName_; }
  void setInstanceName(const QString &name) override { instanceName_ = name; }

  bool isValidAddress(const QString &address) override {
    if (!driver_.load()) return false;
    // openDevice() writes into copies, so a test made while a device is open leaves the session's
    // address alone. Without a connection the tested address is taken over below, and a later
    // connect without a name uses it.
    int board = board_, pad = pad_, sad = sad_;
    const int ud = openDevice(address, board, pad, sad);
    if (ud < 0) return false;
    driver_.ibonl(ud, 0);
    if (!connected_) {
      board_ = board;
      pad_ = pad;
      sad_ = sad;
    }
    return true;
  }

  void clear() override {
    requireOpen(kHelpClear);
    // Through the session, so that it starts afresh too (nothing of an earlier reply kept).
    try {
      core_->clear();
    } catch (const IoError &e) {
      // When the driver reports the failure, its code and text are raised; otherwise the message
      // of the IoError is all there is.
      if (driver_.failed()) driverError(kHelpClear);
      raise(e.isTimeout() ? kTimeout : kFailure, e.message(), kHelpClear);
    }
    check(kHelpClear);
  }
  // The driver's read failed: after a time-out the reply may still come, and the device is
  // cleared before the next write (as after a failed read of the session's own).
  void readEnded() {
    if (driver_.failed() && driver_.errorCode() == EABO) core_->replyLost();
  }

  void connect(const Variant &address) override {
    QString text;
    if (address.isMissing() || address.isEmpty() || address.toString().isEmpty()) {
      // Built before closeSession() runs below, since closing resets the board number that the
      // text starts with.
      text = propertyString();
      if (text.isEmpty())
        raise(kFailure,
              QStringLiteral("Must set Board Number and Primary Address before connecting "
                             "without a name."),
              kHelpConnect);
    } else {
      text = address.toString();
    }
    if (text.size() < 4 || !text.startsWith(u"GPIB", Qt::CaseInsensitive))
      raise(kFailure, QStringLiteral("Bad Connect String"), kHelpConnect);
    if (text.size() > 4) {
      // Reads the board number after "GPIB" and allows one digit: "GPIB0::7" stops at the colon
      // with 0, "GPIB12" gives 12 and is refused. The limit of 100 ends the loop long before the
      // number could overflow.
      int n = 0;
      for (qsizetype i = 4; i < text.size() && text[i].isDigit() && n < 100; ++i)
        n = n * 10 + text[i].digitValue();
      if (n > 9) raise(kFailure, QStringLiteral("Bad Connect String"), kHelpConnect);
    }
    if (!driver_.load())
      raise(kFailure, QStringLiteral("Could not load the NI488 Library"), kHelpConnect);
    // An open device is closed only after the text and the driver have been checked, so a bad
    // connect string leaves the current connection as it was.
    if (connected_) closeSession();
    // Copies again: if the open fails, the session's address fields keep their values.
    int board = board_, pad = pad_, sad = sad_;
    const int ud = openDevice(text, board, pad, sad);
    if (ud < 0) raise(kFailure, QStringLiteral("Could not open instrument."), kHelpConnect);
    board_ = board;
    pad_ = pad;
    sad_ = sad;
    ud_ = ud;
    address_ = text;
    connected_ = true;
    core_->setAddress(text);
    // Attached before the log and the watcher start, because both expect an open session.
    core_->attach(std::make_unique<DriverTransport>(driver_, ud_, text));
    if (logFlag_ && !logCookie_) startLog();
    // The SRQ flags outlive a close, so events asked for earlier, or before the first connect,
    // start here.
    if (srqFlags_ & kSrqEvent) watchSrq();
    // The driver's answers in the steps below do not stop the connect.
    int v = 0;
    // ibask returns the status word, so the call's own result is tested. The driver's answer
    // replaces the parsed number: "GPIB0" has no primary address and parses as -1, but was opened
    // at address 0.
    if (!(driver_.ibask(ud_, IbaBNA, &v) & ERR)) board_ = v;
    if (!(driver_.ibask(ud_, IbaPAD, &v) & ERR)) pad_ = v;
    // Interface clear makes the board controller in charge, which the remote enable and the
    // addressing of devices depend on.
    driver_.sendIFC(board_);
    // With automatic polling on, the driver notices service requests by itself and sets the RQS
    // bit that ibwait waits for.
    driver_.ibconfig(board_, IbaAUTOPOLL, 1);
    // Reads end at END or a full buffer, not at a character.
    driver_.ibconfig(ud_, IbaEOSrd, 0);
    driver_.ibsre(board_, 1);
    driver_.ibeot(ud_, 1);
    // Replaces the one second that openDevice() opened the device with. The default of 2500 ms
    // selects the 3 s step.
    driver_.ibtmo(ud_, timeoutStep(timeoutMs_).second);
  }

  QString address() override { return address_; }

  void enter(Variant &result, const QString &format) override {
    requireOpen(kHelpEnter);
    utilities_->enter(ComPtr<IIO>(this), result, format);
  }

  void find(const QString &expression, int32_t &count, Variant &addresses) override;

  ComPtr<IInitialize> initializer() override {
    if (!init_)
      raise(E_FAIL, QStringLiteral("Could not find IInitialize object."), kHelpInitializer);
    return init_;
  }
  QString interfaceType() override { return QStringLiteral("GPIB"); }

  void output(const Variant &value) override {
    requireOpen(kHelpOutput);
    utilities_->output(ComPtr<IIO>(this), value);
    checkEventStatus(kHelpOutput);
  }

  ComPtr<IRead> read() override {
    requireOpen(kHelpRead);
    ComPtr<IRead> reader;
    try {
      // Created before anything is read, so that a failure here does not cost the caller a reply.
      reader = components::createObject<IRead>(kReaderClsid);
    } catch (const ComError &e) {
      raise(e.hr(), kMustConnect, kHelpRead);
    }
    if (!reader) raise(E_FAIL, kMustConnect, kHelpRead);
    QByteArray data;
    {
      std::lock_guard lock(transfer_);
      const int piece = bufferSize_ - 1;
      for (;;) {
        const qsizetype have = data.size();
        // Tested before the buffer grows. At the limit the loop ends without an error of its own,
        // and the bytes read so far are returned.
        if (uint64_t(have) + uint64_t(piece) > kDefaultMaxBlockBytes) {
          qCWarning(lcGpib) << "Read of" << address_ << "stopped at the reply limit" << have;
          break;
        }
        // Grows by one piece for the driver to write into, then is cut back to what arrived. With
        // BufferSize 1024 a piece is 1023 bytes, and a reply of 2500 bytes comes as 1023, 1023 and
        // 454, where the short piece ends the loop.
        data.resize(have + piece);
        driver_.ibrd(ud_, data.data() + have, piece);
        // Keeps the resize below within the piece, whatever count the driver reports.
        const int n = std::clamp(driver_.count(), 0, piece);
        data.resize(have + n);
        // A reply ends at END; a read of a whole piece without it asks for more.
        if (driver_.failed() || n != piece || (driver_.status() & END)) break;
      }
      // Logged before the error check, so that the traffic log also shows the part of a reply that
      // came before a failure.
      logTraffic(TrafficSink::Direction::FromInstrument, data);
      readEnded();
    }
    reader->setData(data);
    if (driver_.failed()) driverError(kHelpRead);
    checkEventStatus(kHelpRead);
    return reader;
  }

  int32_t bufferSize() override { return bufferSize_; }
  void setBufferSize(int32_t n) override {
    // Read takes BufferSize - 1 bytes at a time: below 2 it would read nothing forever.
    if (n < 2) raise(kFailure, QStringLiteral("BufferSize must be 2 or more."), kHelpRead);
    bufferSize_ = n;
  }

  void readBytes(int32_t &count, Variant &bytesArg) override {
    if (count == 0) return;
    if (count < 0) raise(kFailure, QStringLiteral("Negative Length is invalid."), kHelpReadBytes);
    requireOpen(kHelpReadBytes);
    // No array given: one of the asked size, cut to what arrived.
    const bool made = !bytesArg.isArray() || bytesArg.array().size() == 0;
    if (made) {
      if (uint64_t(count) > kDefaultMaxBlockBytes)
        raise(kFailure, QStringLiteral("ReadBytes of %1 bytes is too many.").arg(count),
              kHelpReadBytes);
      bytesArg = Variant(SafeArray(VarType::Byte, count));
    }
    if (bytesArg.elementType() != VarType::Byte)
      raise(kFailure, QStringLiteral("ReadBytes needs a Byte array."), kHelpReadBytes);
    auto dest = bytesArg.array().data<uint8_t>();
    // Bounded by the caller's count and by the array, so the driver cannot write past its end.
    const int32_t want = int32_t(std::min<size_t>(size_t(count), dest.size()));
    {
      std::lock_guard lock(transfer_);
      driver_.ibrd(ud_, dest.data(), want);
      const int n = std::clamp(driver_.count(), 0, want);
      logTraffic(TrafficSink::Direction::FromInstrument,
                 QByteArray::fromRawData(reinterpret_cast<const char *>(dest.data()), n));
      if (n < count) {
        // The zero byte after a short reply is stored only where the array has room for it.
        if (size_t(n) < dest.size()) dest[size_t(n)] = 0;
        // The count includes the zero byte: when 100 are asked for and 10 arrive, element 10
        // becomes 0 and the count is 11. A full read of 100 leaves the count at 100 and adds no
        // zero.
        count = n + 1;
      } else {
        count = n;
      }
      readEnded();
    }
    // Only an array made here is cut. The argument is the new upper bound, so a count of 11 keeps
    // elements 0 to 10.
    if (made && size_t(count) < dest.size()) bytesArg.array().redimPreserve(count - 1);
    // Comes last, so that the count and the array already hold what arrived when an error is
    // raised.
    check(kHelpReadBytes);
  }

  int16_t readTerminator() override { return readTerm_; }
  void setReadTerminator(int16_t t) override {
    readTerm_ = t;
    if (!connected_) return;
    if (t == -1) {
      driver_.ibconfig(ud_, IbaEOSrd, 0);
    } else {
      // The character is set before the option is turned on, so that no read can end at an earlier
      // one. Only the low byte counts, and -1 turns the option off.
      driver_.ibconfig(ud_, IbaEOSchar, t & 0xFF);
      driver_.ibconfig(ud_, IbaEOSrd, 1);
    }
  }

  void query(const Variant &command, Variant &result) override {
    output(command);
    enter(result, QStringLiteral("K"));
  }

  int32_t timeout() override { return timeoutMs_; }
  void setTimeout(int32_t ms) override {
    // Timeout reads back as the step in use: after 2500 is set it gives 3000.
    const auto [stored, code] = timeoutStep(ms);
    timeoutMs_ = stored;
    if (connected_) driver_.ibtmo(ud_, code);
  }

  ComPtr<IWrite> createWrite() override {
    std::lock_guard lock(transfer_);
    ComPtr<IWrite> w;
    try {
      w = components::createObject<IWrite>(kWriterClsid);
    } catch (const ComError &e) {
      raise(e.hr(), QStringLiteral("Can not create an IWrite Object."), kHelpCreateWrite);
    }
    if (!w) raise(E_FAIL, QStringLiteral("Can not create an IWrite Object."), kHelpCreateWrite);
    w->setSession(ComPtr<IIO>(this));
    return w;
  }

  void writeBytes(int32_t count, const Variant &bytesArg) override {
    if (count == 0) return;
    if (count < 0) raise(kFailure, QStringLiteral("Negative Length is invalid."), 1);
    requireOpen(kHelpWriteBytes);
    if (!bytesArg.isArray() || bytesArg.elementType() != VarType::Byte)
      raise(kFailure, QStringLiteral("WriteBytes needs a Byte array."), kHelpWriteBytes);
    const auto src = bytesArg.array().cdata<uint8_t>();
    {
      std::lock_guard lock(transfer_);
      // A copy, because the terminator may be appended and the caller's array is not to change. A
      // count beyond the array is cut to its size.
      QByteArray buffer(reinterpret_cast<const char *>(src.data()),
                        qsizetype(std::min<size_t>(size_t(count), src.size())));
      if (writeTerm_ != -1) buffer.append(char(writeTerm_ & 0xFF));
      // After a failed read the device is cleared first, as before the session's own writes.
      try {
        core_->beforeWrite();
      } catch (const IoError &e) {
        if (driver_.failed()) driverError(kHelpWriteBytes);
        raise(e.isTimeout() ? kTimeout : kFailure, e.message(), kHelpWriteBytes);
      }
      // Logged before it is sent, so a write that fails is in the log too.
      logTraffic(TrafficSink::Direction::ToInstrument, buffer);
      driver_.ibwrt(ud_, buffer.constData(), long(buffer.size()));
    }
    check(kHelpWriteBytes);
  }

  int16_t writeTerminator() override { return writeTerm_; }
  void setWriteTerminator(int16_t t) override { writeTerm_ = t; }

  // ---- IBinaryRead
  ComPtr<IRead> readBinary() override {
    // Puts the read terminator back on return or on an error. While it is off, a data byte that
    // happens to equal it cannot end the read early.
    ScopedSettings kept(*this);
    if (readTerm_ != -1) kept.setReadTerminator(-1);
    return read();
  }

  // ---- IIOGpib
  bool attentionAsserted() override {
    requireOpen(kHelpAttention);
    // Taken from the status word the last driver call left, without asking the bus again. The
    // remote property and status requests 5 to 7 work the same way.
    return (driver_.status() & ATN) != 0;
  }
  bool autoCheckErrors() override { return autoCheck_; }
  void setAutoCheckErrors(bool on) override { autoCheck_ = on; }
  int16_t boardNumber() override { return int16_t(board_); }
  void setBoardNumber(int16_t v) override {
    // The open descriptor belongs to the old address, so a new number would no longer match the
    // device in use. The primary and secondary address follow the same rule.
    if (connected_)
      raise(kFailure, QStringLiteral("Must close before changing Board Number."), kHelpBoardNumber);
    board_ = v;
  }
  int16_t primaryAddress() override { return int16_t(pad_); }
  void setPrimaryAddress(int16_t v) override {
    if (connected_)
      raise(kFailure, QStringLiteral("Must close before changing Primary Address."), kHelpPrimary);
    pad_ = v;
  }
  int16_t secondaryAddress() override { return int16_t(sad_); }
  void setSecondaryAddress(int16_t v) override {
    if (connected_)
      raise(kFailure, QStringLiteral("Must close before changing Secondary Address."),
            kHelpSecondary);
    sad_ = v;
  }

  void triggerAddresses(const Variant &addresses) override {
    requireOpen(kHelpTriggerAddresses);
    if (addresses.isMissing() || addresses.isEmpty()) {
      // Without an address the driver triggers the devices that are already addressed to listen.
      driver_.trigger(board_, kNoAddr);
      check(kHelpTriggerAddresses);
      return;
    }
    if (!addresses.isArray())
      raise(kFailure, QStringLiteral("Addresses Must be an array!"), kHelpTriggerAddresses);
    const SafeArray &a = addresses.array();
    const VarType t = a.elementType();
    if (a.dims() != 1 || (t != VarType::Integer && t != VarType::Long && t != VarType::Byte))
      raise(kFailure, QStringLiteral("Unsupported Data type for argument conversion."),
            kHelpTriggerAddresses);
    std::vector<Addr4882> list;
    bool terminated = false;
    for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) {
      const Variant v = a.get(i);
      const int32_t n = t == VarType::Long      ? v.toLong()
                        : t == VarType::Integer ? v.toInteger()
                                                : v.toByte();
      // The low 16 bits hold the primary address in the low byte and the secondary in the high
      // byte; -1 becomes 0xFFFF, which equals kNoAddr and ends the list.
      const auto entry = Addr4882(uint16_t(n & 0xFFFF));
      // The limit includes the end mark, so up to 31 addresses fit.
      if (list.size() >= size_t(kTriggerListMax))
        raise(kFailure, QStringLiteral("Address list longer than %1 entries.").arg(kTriggerListMax),
              kHelpTriggerAddresses);
      list.push_back(entry);
      if (entry == kNoAddr) {
        terminated = true;
        break;
      }
    }
    // The driver receives no length and reads up to the end mark; without one it would run past
    // the list.
    if (!terminated)
      raise(kFailure, QStringLiteral("Address list not terminated with -1."),
            kHelpTriggerAddresses);
    driver_.triggerList(board_, list.data());
    check(kHelpTriggerAddresses);
  }

  void controlRequest(int32_t request, int32_t value) override {
    if (request == 1)
      driver_.ibsic(ud_);
    else if (request == 2)
      driver_.ibeot(ud_, value);
    else
      raise(kFailure, QStringLiteral("Error::Unknown GPIB Control request."), kHelpControlRequest);
    check(kHelpControlRequest);
  }

  void statusRequest(int32_t request, int32_t &value) override {
    requireOpen(kHelpStatusRequest);
    // Gives 1 only when the driver can tell the line's state and the line is asserted. A line it
    // cannot observe reads as 0, like one that is not asserted.
    const auto lines = [&](int valid, int bus) {
      short l = 0;
      driver_.iblines(board_, &l);
      if (driver_.failed()) throw ComError(E_FAIL);
      return ((l & valid) && (l & bus)) ? 1 : 0;
    };
    switch (request) {
      case 1:
        value = lines(ValidREN, BusREN);
        return;
      case 2:
        value = lines(ValidSRQ, BusSRQ);
        return;
      case 3:
        value = lines(ValidNDAC, BusNDAC);
        return;
      case 4: {
        int v = 0;
        driver_.ibask(board_, IbaSC, &v);
        if (driver_.failed()) throw ComError(E_FAIL);
        value = v;
        return;
      }
      case 5:
        // The bit itself is returned, not 1: 32 for CIC here, 8 for TACS and 4 for LACS in the
        // next two.
        value = driver_.status() & CIC;
        return;
      case 6:
        value = driver_.status() & TACS;
        return;
      case 7:
        value = driver_.status() & LACS;
        return;
      case 8:
        value = board_;
        return;
      case 9:
        // Leaves the value as the caller passed it in.
        return;
      default:
        raise(kFailure, QStringLiteral("Unknown request!"), kHelpStatusRequest);
    }
  }

  void goToLocal() override {
    requireOpen(kHelpGoToLocal);
    driver_.ibloc(ud_);
    check(kHelpGoToLocal);
  }
  void localLockout() override {
    requireOpen(kHelpLocalLockout);
    driver_.ibsre(board_, 1);
    // Tested before the command is sent, since ibcmd replaces the status. The lockout command has
    // an effect only while remote enable is asserted, hence the ibsre above.
    if (driver_.failed()) driverError(kHelpLocalLockout);
    const uint8_t llo = kLocalLockout;
    driver_.ibcmd(board_, &llo, 1);
    check(kHelpLocalLockout);
  }
  void passControl(int16_t address) override {
    requireOpen(kHelpPassControl);
    driver_.passControl(board_, Addr4882(address));
    check(kHelpPassControl);
  }
  void remoteEnable() override {
    requireOpen(kHelpRemoteEnable);
    driver_.ibsre(board_, 1);
    check(kHelpRemoteEnable);
  }
  bool remote() override {
    requireOpen(kHelpRemote);
    return (driver_.status() & REM) != 0;
  }
  void setRemote(bool on) override {
    requireOpen(kHelpRemote);
    driver_.ibsre(board_, on ? 1 : 0);
  }
  void sendCommand(const Variant &bytesArg, int32_t count) override {
    requireOpen(kHelpSendCommand);
    if (!bytesArg.isArray() || bytesArg.elementType() != VarType::Byte)
      raise(kFailure, QStringLiteral("Command must be an array of Bytes."), kHelpSendCommand);
    const auto src = bytesArg.array().cdata<uint8_t>();
    // A negative count becomes 0, and a count beyond the array its size.
    const long n = long(std::clamp<int64_t>(count, 0, int64_t(src.size())));
    driver_.ibcmd(board_, src.data(), n);
    check(kHelpSendCommand);
  }
  uint8_t serialPoll() override {
    requireOpen(kHelpSerialPoll);
    char stb = 0;
    driver_.ibrsp(ud_, &stb);
    // Uses driverError() and not check(): the automatic check would poll a second time, after this
    // poll has already taken the status byte.
    if (driver_.failed()) driverError(kHelpSerialPoll);
    return uint8_t(stb);
  }
  int32_t t1Delay() override { return t1_; }
  void setT1Delay(int32_t v) override {
    if (v < 1 || v > 3)
      raise(kFailure, QStringLiteral("T1Delay value out of range.  Valid range is 1-3."),
            kHelpT1Delay);
    t1_ = v;
    if (!connected_) return;
    driver_.ibconfig(board_, IbaTIMING, v);
    check(kHelpT1Delay);
  }
  void trigger() override {
    requireOpen(kHelpTrigger);
    driver_.ibtrg(ud_);
    check(kHelpTrigger);
  }

  uint8_t waitForSRQ(int32_t ms) override {
    // Every way out gives the session its own time-out back.
    ScopedSettings kept(*this);
    // Rounded like any time-out, so 5000 may wait 10 s. With 0 the wait has no limit and ends only
    // with a request or an error.
    kept.setTimeout(ms);
    driver_.ibwait(ud_, RQS | TIMO);
    const int sta = driver_.status();
    if (sta & RQS) {
      char stb = 0;
      driver_.ibrsp(ud_, &stb);
      return uint8_t(stb);
    }
    const QString text =
        (sta & ERR) ? driver_.errorText() : QStringLiteral("No SRQ's detected, timeout occurred!");
    // A wait that simply ran out has no ERR bit and gives kTimeout, as does ERR with EABO. Other
    // errors give kFailure with the driver's text.
    const HRESULT hr = (sta & ERR) && driver_.errorCode() != EABO ? kFailure : kTimeout;
    raise(hr, text, kHelpWaitForSRQ);
  }

  void flushStatusQueue() override {
    for (;;) {
      char stb = 0;
      driver_.ibrsp(ud_, &stb);
      if (driver_.failed()) driverError(kHelpFlushStatusQueue);
      // Each poll takes one status byte. RQS still set means that another is waiting, so the loop
      // ends with the first poll that leaves it clear.
      if (!(driver_.status() & RQS)) return;
    }
  }

  // Mechanism 1 is polling (SerialPoll, WaitForSRQ), 2 the SRQ event of IIOEvents: while it is
  // on and the session open, every service request of the device is serial-polled and its
  // status byte raised as SRQ(address, status byte).
  void enableSRQEvent(int32_t mechanisms) override {
    // At least one known bit is needed; unknown bits beside it are ignored.
    if (!(mechanisms & (kSrqPoll | kSrqEvent)))
      raise(kFailure, QStringLiteral("Invalid SRQ Event Mechanism"), kHelpEnableSRQ);
    srqFlags_ |= mechanisms & (kSrqPoll | kSrqEvent);
    // A running watch is kept. Without a connection the flag alone is stored, and connect() starts
    // the watch.
    if ((mechanisms & kSrqEvent) && connected_ && !watcher_) watchSrq();
  }
  void disableSRQEvent(int32_t mechanisms) override {
    if (!(mechanisms & (kSrqPoll | kSrqEvent)))
      raise(kFailure, QStringLiteral("Invalid SRQ Event Mechanism"), kHelpDisableSRQ);
    srqFlags_ &= ~mechanisms;
    // Blocks until the watch thread has ended.
    if (mechanisms & kSrqEvent) watcher_.reset();
  }
  void watchSrq() {
    try {
      watcher_ = std::make_unique<SrqWatcher>(driver_, board_, pad_, sad_,
                                              [this](uint8_t stb) { fireSrq(stb); });
    } catch (const ComError &e) {
      // A watch that cannot start is only logged: connect() and EnableSRQEvent still succeed,
      // without events.
      qCWarning(lcGpib) << "No SRQ events for" << address_ << ":" << e.description();
    }
  }
  // Runs on the thread that SrqWatcher chose, either the one that started the watch or the watch's
  // own. The log entry is made before the event, so it exists when a handler runs.
  void fireSrq(uint8_t stb) {
    if (auto sink = core_->trafficSink())
      sink->record(TrafficSink::Direction::Event, {},
                   QStringLiteral("SRQ, status byte %1").arg(stb));
    events_.fire(u"SRQ", {Variant(address_), Variant(stb)});
  }

  [[noreturn]] void unsupported() {
    raise(E_NOTIMPL, QStringLiteral("Not Implemented"), kHelpNotImplemented);
  }

  // The connect string of the GPIB properties; empty without a board number.
  QString propertyString() const {
    if (board_ < 0) return {};
    if (pad_ < 0) return QStringLiteral("GPIB%1").arg(board_);
    if (sad_ < 0) return QStringLiteral("GPIB%1::%2").arg(board_).arg(pad_);
    return QStringLiteral("GPIB%1::%2::%3").arg(board_).arg(pad_).arg(sad_);
  }

  static const DispatchTable<GpibSession> &dispatchTable();

  // The persisted properties in their order, with their DISPIDs.
  struct Persisted {
    const char16_t *name;
    int32_t dispid;
  };
  // Properties(), Load() and Save() use the number for access and the name for storage, so both
  // have to match the dispatch table: 202, 203, 218, 221 and 224 are set there explicitly. A wrong
  // number would store another property's value under this name. Load() assigns in this order.
  static constexpr Persisted kPersisted[] = {
      {u"LogInterface", 5},       {u"InstanceName", 6},  {u"BufferSize", 113},
      {u"ReadTerminator", 115},   {u"Timeout", 116},     {u"WriteTerminator", 119},
      {u"AutoCheckErrors", 202},  {u"BoardNumber", 203}, {u"PrimaryAddress", 218},
      {u"SecondaryAddress", 221}, {u"T1Delay", 224}};

 private:
  friend class Initializer;

  // Opens a device for the connection string; the descriptor, or -1. Sets board, pad and sad
  // to the device's.
  int openDevice(const QString &text, int &board, int &pad, int &sad) {
    const Parsed p = parseConnection(text);
    int ud = -1;
    if (!p.deviceName && p.board >= 0) {
      // Missing addresses are passed as 0, while the caller gets the parsed -1 back. The time-out
      // of 1 s holds until connect() sets the session's own; the last two arguments turn END on
      // writes on and the end-of-string character off.
      ud = driver_.ibdev(p.board, std::max(p.pad, 0), std::max(p.sad, 0), T1s, 1, 0);
      if (ud < 0 || driver_.failed()) return -1;
      board = p.board;
      pad = p.pad;
      sad = p.sad;
    } else {
      ud = driver_.ibfind(text.toLocal8Bit().constData());
      if (ud < 0 || driver_.failed()) return -1;
      int v = 0;
      // A name tells nothing about the address, so the driver is asked. What it does not answer
      // keeps the caller's value.
      if (!(driver_.ibask(ud, IbaBNA, &v) & ERR)) board = v;
      if (!(driver_.ibask(ud, IbaPAD, &v) & ERR)) pad = v;
      // The driver reports 0 for no secondary address, which is -1 in this class.
      if (!(driver_.ibask(ud, IbaSAD, &v) & ERR)) sad = v == 0 ? -1 : v;
    }
    int own = 0;
    // The board's own address on the bus, which searchBoard() leaves out.
    if (board >= 0 && !(driver_.ibask(board, IbaPAD, &own) & ERR)) controller_ = own;
    return ud;
  }

  void startLog() {
    try {
      // On failure the cookie stays 0, so turning LogInterface on again makes another attempt.
      logCookie_ = utilities_->startLog(ComPtr<IIO>(this), instanceName_);
    } catch (const ComError &e) {
      qCWarning(lcGpib) << "Starting the traffic log failed:" << e.description();
    }
  }
  void logTraffic(TrafficSink::Direction d, const QByteArray &bytes) {
    if (auto sink = core_->trafficSink())
      sink->record(d, {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())},
                   {});
  }

  // Board search of Find: the listeners of the board of the open device.
  void searchBoard(QStringList &found, bool &failed, ErrorInfo &lastError);

  // Declared first and so destroyed last: the transport inside the core session and the watcher
  // hold references to it, and its destructor closes the library they call.
  Driver driver_;
  std::unique_ptr<Session> core_;
  ComPtr<IIOUtilities> utilities_;
  ComPtr<Initializer> init_;
  EventSource events_;
  // Held for the whole of a direct read or write, so that the pieces of one reply do not mix with
  // another transfer.
  std::mutex transfer_;
  int number_ = 0;
  bool connected_ = false;
  int ud_ = -1;
  int board_ = -1;
  int pad_ = -1;
  int sad_ = -1;
  int controller_ = -1;
  // Kept as given until Timeout is first set; the driver gets the 3 s step for it.
  int32_t timeoutMs_ = 2500;
  int32_t bufferSize_ = 1024;
  QString address_ = kNotConnected;
  bool logFlag_ = false;
  // 0 while no traffic log is running.
  int32_t logCookie_ = 0;
  QString instanceName_;
  int16_t readTerm_ = -1;
  int16_t writeTerm_ = -1;
  bool autoCheck_ = false;
  int32_t t1_ = 1;
  int32_t srqFlags_ = 0;
  std::unique_ptr<SrqWatcher> watcher_;
};

void GpibSession::searchBoard(QStringList &found, bool &failed, ErrorInfo &lastError) {
  const int board = board_;
  const QByteArray name = QStringLiteral("GPIB%1").arg(board).toLatin1();
  const int bud = driver_.ibfind(name.constData());
  // Resets the bus before the search. A failure here is passed over, and the listener tests below
  // show whether the board works.
  if (bud >= 0 && !driver_.failed()) driver_.ibsic(bud);
  // 0 to 30 are the primary addresses a device can have. The 0 passed to ibln stands for no
  // secondary address, so an instrument at 7 on board 0 is listed as "GPIB0::7::INSTR".
  for (int pad = 0; pad <= 30; ++pad) {
    if (pad == controller_) continue;
    short listener = 0;
    driver_.ibln(ud_, pad, 0, &listener);
    if (driver_.failed()) {
      const int e = driver_.errorCode();
      if (e == ENOL || e == EBUS) {
        // These errors mean that nothing answers on the bus. The board itself is still there and
        // is listed alone, unless instruments were found already.
        if (found.isEmpty()) found << QStringLiteral("GPIB%1").arg(board);
      } else {
        // Handed back and not thrown, so that Find can return the results of this and other
        // boards. The values are read here because later driver calls would replace them.
        failed = true;
        lastError = {.hr = e == EABO ? kTimeout : kFailure,
                     .source = kProgId,
                     .description = driver_.errorText(),
                     .helpFile = kHelpFile,
                     .helpContext = kHelpFind};
        qCWarning(lcGpib) << "Listener search of board" << board
                          << "stopped:" << driver_.errorText();
      }
      return;
    }
    if (listener) found << QStringLiteral("GPIB%1::%2::INSTR").arg(board).arg(pad);
  }
}

void GpibSession::find(const QString &expression, int32_t &count, Variant &addresses) {
  count = 0;
  // The search connects and closes this very session, so an open connection would be lost.
  if (connected_)
    raise(kFailure, QStringLiteral("Must close the session before object can be used for Find()."),
          kHelpFind);
  // An expression for another kind of interface gives no matches and no error.
  if (!expression.startsWith(u"GPIB", Qt::CaseInsensitive)) return;
  QStringList found;
  bool failed = false;
  ErrorInfo lastError;
  // The fifth character decides: a digit searches one board, "*" the boards 0 to 9. A bare "GPIB"
  // has none and is refused as a bad expression.
  const QChar fifth = expression.size() > 4 ? expression[4] : QChar();
  const auto searchOne = [&](const QString &connectTo, bool allBoards) {
    try {
      connect(Variant(connectTo));
    } catch (const ComError &e) {
      if (!allBoards) qCInfo(lcGpib) << "Find: cannot open" << connectTo << e.description();
      // A board that cannot be opened adds nothing to the result and does not stop the search of
      // the others.
      return;
    }
    if (allBoards) setTimeout(10000);
    searchBoard(found, failed, lastError);
    closeSession();
  };
  if (fifth.isDigit()) {
    searchOne(expression, false);
  } else if (fifth == u'*') {
    for (int b = 0; b <= 9; ++b) searchOne(QStringLiteral("GPIB%1").arg(b), true);
  } else {
    raise(kBadExpression,
          QStringLiteral("Incorrect GPIB expression, must be in form of \"GPIB[0-9][*]\"."),
          kHelpFind);
  }
  // Left as error information while the call itself succeeds. After a search of several boards it
  // describes the last one that failed.
  if (failed) setErrorInfo(lastError);
  count = int32_t(found.size());
  // Without a match the caller's variable is left as it was.
  if (count > 0) addresses = strings(found);
}

// ---- Initializer

GpibSession &Initializer::session() {
  if (!s_) throw ComError(E_FAIL, QStringLiteral("The session of this initializer was released."));
  return *s_;
}
void Initializer::close() { session().closeSession(); }
void Initializer::initialize() {
  GpibSession &s = session();
  const QString text = s.propertyString();
  if (text.isEmpty())
    throw ComError(kFailure,
                   QStringLiteral("Must set Board Number and Primary Address befor Initiailze is "
                                  "called."),
                   kProgId, kHelpFile, kHelpInitialize);
  // The text comes from the session's own address properties, so this equals a connect without an
  // address.
  s.connect(Variant(text));
}
Variant Initializer::properties() {
  GpibSession &s = session();
  const int32_t n = int32_t(std::size(GpibSession::kPersisted));
  // One row for each persisted property, with the name in column 0 and the value in column 1.
  SafeArray a(VarType::Variant, Bound{0, n}, Bound{0, 2});
  for (int32_t i = 0; i < n; ++i) {
    const auto &p = GpibSession::kPersisted[i];
    Variant value;
    try {
      // Read through the dispatch table, so the value has the type that a client's own property
      // access would see.
      value = s.invokeId(p.dispid, InvokeKind::PropertyGet, {});
    } catch (const ComError &) {
      throw ComError(E_FAIL);
    }
    a.set(i, 0, Variant(QString::fromUtf16(p.name)));
    a.set(i, 1, value);
  }
  return Variant(std::move(a));
}
void Initializer::load(const Variant &bagArg) {
  GpibSession &s = session();
  ComPtr<IDispatch> bag = bagArg.toObject();
  if (!bag) throw ComError::runtime(rterr::kObjectNotSet);
  for (const auto &p : GpibSession::kPersisted) {
    const QString name = QString::fromUtf16(p.name);
    const Variant current = s.invokeId(p.dispid, InvokeKind::PropertyGet, {});
    // The current value goes along as the default for a name the bag does not hold. An empty
    // answer leaves the property as it is.
    Variant v = norvik::call(bag, u"ReadProperty", {Variant(name), current});
    if (v.isEmpty()) continue;
    Variant args[] = {v};
    // Runs the property's own setter with its checks. On an open session the board and address
    // setters raise an error, which ends the load there with the earlier properties already set.
    s.invokeId(p.dispid, InvokeKind::PropertyPut, args);
  }
}
void Initializer::save(const Variant &bagArg) {
  GpibSession &s = session();
  ComPtr<IDispatch> bag = bagArg.toObject();
  if (!bag) throw ComError::runtime(rterr::kObjectNotSet);
  for (const auto &p : GpibSession::kPersisted) {
    const Variant v = s.invokeId(p.dispid, InvokeKind::PropertyGet, {});
    norvik::call(bag, u"WriteProperty", {Variant(QString::fromUtf16(p.name)), v});
  }
}

const DispatchTable<Initializer> &Initializer::dispatchTable() {
  using I = Initializer;
  // Built on the first call and shared by all initializers; C++ makes the initialization of a
  // local static happen once, even with several threads.
  static const auto t =
      DispatchTable<I>(QStringLiteral("IInitialize"))
          .method(QStringLiteral("Close"), [](I &i) { i.close(); })
          .method(QStringLiteral("Properties"), [](I &i, Variant &list) { list = i.properties(); })
          .method(QStringLiteral("Initialize"), [](I &i) { i.initialize(); })
          .method(QStringLiteral("Load"), [](I &i, const Variant &bag) { i.load(bag); })
          .method(QStringLiteral("Save"), [](I &i, const Variant &bag) { i.save(bag); });
  return t;
}

const DispatchTable<GpibSession> &GpibSession::dispatchTable() {
  using S = GpibSession;
  // Declared to return a Variant, but it always leaves through the exception that unsupported()
  // raises.
  const auto unsupported = [](S &s, std::span<Variant>) -> Variant { s.unsupported(); };
  static const auto t = [unsupported] {
    DispatchTable<S> t(QStringLiteral("IIOGpib"));
    addSessionMembers(t);
    t.method(QStringLiteral("Unsupported1"), unsupported)
        .method(QStringLiteral("Unsupported2"), unsupported)
        .get(QStringLiteral("AttentionAsserted"), [](S &s) { return s.attentionAsserted(); })
        .method(QStringLiteral("Unsupported3"), unsupported)
        .property(
            QStringLiteral("AutoCheckErrors"), [](S &s) { return s.autoCheckErrors(); },
            [](S &s, bool v) { s.setAutoCheckErrors(v); }, {.dispid = 202})
        .property(
            QStringLiteral("BoardNumber"), [](S &s) { return s.boardNumber(); },
            [](S &s, int16_t v) { s.setBoardNumber(v); }, {.dispid = 203})
        .method(QStringLiteral("TriggerAddresses"),
                [](S &s, const Variant &a) { s.triggerAddresses(a); },
                {.defaults = {Variant::missing()}})
        .method(QStringLiteral("Unsupported4"), unsupported)
        .method(QStringLiteral("DisableSRQEvent"), [](S &s, int32_t m) { s.disableSRQEvent(m); })
        .method(QStringLiteral("Unsupported5"), unsupported)
        .method(QStringLiteral("FlushStatusQueue"), [](S &s) { s.flushStatusQueue(); })
        .method(QStringLiteral("Unsupported6"), unsupported)
        .method(QStringLiteral("EnableSRQEvent"), [](S &s, int32_t m) { s.enableSRQEvent(m); })
        .method(QStringLiteral("Unsupported7"), unsupported)
        .method(QStringLiteral("ControlRequest"),
                [](S &s, int32_t r, int32_t v) { s.controlRequest(r, v); })
        .method(QStringLiteral("StatusRequest"),
                [](S &s, int32_t r, Variant &value) {
                  // A missing or empty argument counts as 0, so request 9, which sets nothing,
                  // then gives 0 back.
                  int32_t v = value.isMissing() || value.isEmpty() ? 0 : value.toLong();
                  s.statusRequest(r, v);
                  value = Variant(v);
                })
        .method(QStringLiteral("Unsupported8"), unsupported)
        .method(QStringLiteral("GoToLocal"), [](S &s) { s.goToLocal(); })
        .method(QStringLiteral("LocalLockout"), [](S &s) { s.localLockout(); })
        .method(QStringLiteral("PassControl"), [](S &s, int16_t a) { s.passControl(a); })
        .property(
            QStringLiteral("PrimaryAddress"), [](S &s) { return s.primaryAddress(); },
            [](S &s, int16_t v) { s.setPrimaryAddress(v); }, {.dispid = 218})
        .method(QStringLiteral("RemoteEnable"), [](S &s) { s.remoteEnable(); })
        .property(
            QStringLiteral("Remote"), [](S &s) { return s.remote(); },
            [](S &s, bool v) { s.setRemote(v); })
        .property(
            QStringLiteral("SecondaryAddress"), [](S &s) { return s.secondaryAddress(); },
            [](S &s, int16_t v) { s.setSecondaryAddress(v); }, {.dispid = 221})
        .method(QStringLiteral("SendCommand"),
                [](S &s, const Variant &b, int32_t n) { s.sendCommand(b, n); })
        .method(QStringLiteral("SerialPoll"),
                [](S &s, Variant &status) { status = Variant(s.serialPoll()); })
        .property(
            QStringLiteral("T1Delay"), [](S &s) { return s.t1Delay(); },
            [](S &s, int32_t v) { s.setT1Delay(v); }, {.dispid = 224})
        .method(QStringLiteral("Trigger"), [](S &s) { s.trigger(); })
        .method(QStringLiteral("Unsupported9"), unsupported)
        .method(QStringLiteral("WaitForSRQ"),
                [](S &s, int32_t ms, Variant &status) { status = Variant(s.waitForSRQ(ms)); });
    return t;
  }();
  return t;
}

}  // namespace

// The constructor loads the driver and creates the utilities object, so this throws when either
// fails, and with DriverNotInstalled when there is no driver library at all.
ComPtr<IUnknown> createSession() { return ComPtr<IUnknown>(makeObject<GpibSession>()); }

}  // namespace norvik::gpib
