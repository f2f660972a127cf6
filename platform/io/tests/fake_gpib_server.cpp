// A GPIB I/O server for tests, filed under "ActiveX I/O for Instruments" when registered. Its
// bus is described by the environment variable NORVIK_FAKE_GPIB: entries separated by ";",
// each a GPIB address, optionally "=" and the loopback port of a simulated instrument that
// answers at that address ("GPIB0::7::INSTR=40123;GPIB1"). Find lists the entries in that
// order; Connect opens the instrument's port and the session talks through it.
#include "platform/components/module.h"
#include "platform/io/address.h"
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"

#include <QByteArray>

namespace {

using namespace norvik;
using namespace norvik::io;

// gpib_test.cpp repeats this value as kFakeServer to look the class up and to unregister it, so
// both must change together.
const QUuid kFakeClsid{QStringLiteral("{5C1E7A40-93D2-4E0B-8F61-2A7B3C9D0E15}")};
// The GPIB test expects this code when it opens an address that no entry has.
constexpr HRESULT kFailure = HRESULT(0x80040500);
constexpr HRESULT kBadExpression = HRESULT(0x80040503);

// A port of 0 marks an address that is listed but has no instrument behind it, such as "GPIB3".
struct Entry {
  QString address;
  Address parsed;
  int port = 0;
};

// Reads the environment afresh on each call, so a test can change the bus while the server is
// loaded, as the silent-instrument case does.
std::vector<Entry> bus() {
  std::vector<Entry> out;
  const QString listing = QString::fromLocal8Bit(qgetenv("NORVIK_FAKE_GPIB"));
  for (const QString &item : listing.split(u';', Qt::SkipEmptyParts)) {
    const QStringList parts = item.split(u'=');
    Entry e;
    e.address = parts[0].trimmed();
    e.parsed = parseAddress(e.address);
    // toInt gives 0 for text that is not a number, so such an entry counts as one without a port.
    if (parts.size() > 1) e.port = parts[1].toInt();
    out.push_back(e);
  }
  return out;
}

// Does not return, so callers use the pointer they have just checked without a further branch.
[[noreturn]] void raise(HRESULT hr, const QString &text) {
  throw ComError(hr, text, QStringLiteral("NorvikTest.FakeGpib.1"), kHelpFile);
}

// I/O calls are forwarded to inner_, the socket session that connect opens. Settings such as the
// time-out are kept here as well, so they can be read and set while no session is open.
class FakeGpib final : public Dispatchable<FakeGpib, IIO, IIO2, IIOGpib> {
 public:
  QString vendor() override { return QStringLiteral("Norvik tests"); }
  QString description() override { return QStringLiteral("GPIB I/O server of the tests"); }
  QString version() override { return QStringLiteral("1.0"); }
  QString progId() override { return QStringLiteral("NorvikTest.FakeGpib.1"); }
  bool logInterface() override { return false; }
  void setLogInterface(bool) override {}
  QString instanceName() override { return QStringLiteral("Fake GPIB"); }
  void setInstanceName(const QString &) override {}
  // Stricter than find: an entry without a port is listed there but is not valid here.
  bool isValidAddress(const QString &address) override {
    for (const Entry &e : bus())
      if (e.port && sameDevice(e, address)) return true;
    return false;
  }
  void clear() override { device()->clear(); }

  void connect(const Variant &address) override {
    const QString text = address.toString();
    // Keeps the entries alive while e points into them. The loop does not stop at a match, so of
    // two entries for the same device the last one wins.
    const auto entries = bus();
    const Entry *e = nullptr;
    for (const Entry &c : entries) {
      if (sameDevice(c, text)) e = &c;
    }
    if (!e || e->port == 0) raise(kFailure, QStringLiteral("Could not open instrument."));
    // The simulated instrument ends its replies with a line feed, where a GPIB device sends END.
    inner_ = openSession(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(e->port));
    // Carries over a time-out that was set before there was a session to receive it.
    inner_->setTimeout(timeout_);
    // Keeps the caller's spelling, so a session opened as "GPIB::7" reports that and not the
    // entry's "GPIB0::7::INSTR". It is set last, so a failed connect leaves the former address.
    address_ = text;
  }
  QString address() override { return address_; }
  void enter(Variant &result, const QString &format) override { device()->enter(result, format); }

  // Takes "GPIB" in either case plus one digit or "*". With the test's bus, "GPIB0" yields two
  // addresses, "GPIB*" all five and "GPIB7" none; "GPIB" alone or "GPIB12" raises. An expression
  // for another bus is no error and just leaves the count at 0.
  void find(const QString &expression, int32_t &count, Variant &addresses) override {
    count = 0;
    if (!expression.startsWith(u"GPIB", Qt::CaseInsensitive)) return;
    const QString rest = expression.mid(4);
    // -1 stands for every board.
    int board = -1;
    if (rest.size() == 1 && rest[0].isDigit())
      board = rest[0].digitValue();
    else if (rest != u"*")
      raise(kBadExpression,
            QStringLiteral("Incorrect GPIB expression, must be in form of \"GPIB[0-9][*]\"."));
    QStringList found;
    for (const Entry &e : bus())
      if (board < 0 || e.parsed.board == board) found << e.address;
    count = int32_t(found.size());
    // With nothing found the caller's variant is left untouched, so the count has to be looked at
    // first.
    if (count > 0) addresses = strings(found);
  }

  ComPtr<IInitialize> initializer() override { return makeObject<Init>(this); }
  QString interfaceType() override { return QStringLiteral("GPIB"); }
  void output(const Variant &value) override { device()->output(value); }
  ComPtr<IRead> read() override { return device()->read(); }
  int32_t bufferSize() override { return bufferSize_; }
  void setBufferSize(int32_t n) override { bufferSize_ = n; }
  void readBytes(int32_t &count, Variant &bytes) override { device()->readBytes(count, bytes); }
  // Answers -1 without a session, whereas the setter goes through device() and raises.
  int16_t readTerminator() override { return inner_ ? inner_->readTerminator() : -1; }
  void setReadTerminator(int16_t t) override { device()->setReadTerminator(t); }
  void query(const Variant &command, Variant &result) override { device()->query(command, result); }
  int32_t timeout() override { return timeout_; }
  void setTimeout(int32_t ms) override {
    timeout_ = ms;
    if (inner_) inner_->setTimeout(ms);
  }
  ComPtr<IWrite> createWrite() override { return device()->createWrite(); }
  void writeBytes(int32_t count, const Variant &bytes) override {
    device()->writeBytes(count, bytes);
  }
  int16_t writeTerminator() override { return writeTerminator_; }
  void setWriteTerminator(int16_t t) override {
    writeTerminator_ = t;
    if (inner_) inner_->setWriteTerminator(t);
  }

  // Drops only the session: address_ and timeout_ stay, later I/O raises until connect is called
  // again.
  void close() { inner_ = nullptr; }

  static const DispatchTable<FakeGpib> &dispatchTable() {
    static const auto t =
        DispatchTable<FakeGpib>(QStringLiteral("IIOGpib"))
            .get(QStringLiteral("Address"), [](FakeGpib &s) { return s.address(); })
            .get(QStringLiteral("InterfaceType"), [](FakeGpib &s) { return s.interfaceType(); });
    return t;
  }

 private:
  class Init final : public Dispatchable<Init, IInitialize> {
   public:
    explicit Init(FakeGpib *s) : s_(s) {}
    void close() override { s_->close(); }
    void initialize() override {}
    static const DispatchTable<Init> &dispatchTable() {
      static const auto t = DispatchTable<Init>(QStringLiteral("IInitialize"));
      return t;
    }

   private:
    // A counted reference, so the server outlives its caller's own pointer while an initializer is
    // still held.
    ComPtr<FakeGpib> s_;
  };

  // Compares the parsed parts and not the text, so "GPIB0,7" and "gpib0::7" both match the entry
  // "GPIB0::7::INSTR". Text that cannot be parsed matches nothing.
  static bool sameDevice(const Entry &e, const QString &text) {
    try {
      const Address a = parseAddress(text);
      return a.kind == AddressKind::Gpib && a.board == e.parsed.board &&
             a.primary == e.parsed.primary && a.secondary == e.parsed.secondary;
    } catch (const IoError &) {
      return false;
    }
  }
  // The gate for calls that need a session: it turns a null inner_ into a COM error.
  const ComPtr<IIO> &device() {
    if (!inner_) raise(kFailure, QStringLiteral("Must connect to a device before attempting I/O."));
    return inner_;
  }

  ComPtr<IIO> inner_;
  QString address_ = QStringLiteral("Not Connected");
  int32_t timeout_ = 2500;
  int32_t bufferSize_ = 1024;
  int16_t writeTerminator_ = -1;
};

}  // namespace

// The category entry is what makes the class appear in classesOfCategory, where the GPIB test
// looks for it.
NORVIK_MODULE({
    {.clsid = kFakeClsid,
     .progId = QStringLiteral("NorvikTest.FakeGpib.1"),
     .versionIndependentProgId = QStringLiteral("NorvikTest.FakeGpib"),
     .description = QStringLiteral("FakeGpib Class"),
     .threadingModel = QStringLiteral("Both"),
     .categories = {{QUuid(QStringLiteral("{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}")),
                     QStringLiteral("ActiveX I/O for Instruments")}},
     .create = norvik::components::factoryOf<FakeGpib>()},
})
