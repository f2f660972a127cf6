// The fake GPIB driver library: the entry points of an NI-488.2-compatible driver over the bus
// model of fake_gpib_bus.h. Variants of the library are built from this file:
//   FAKE_GPIB_NO_IBEOS       without ibeos (optional for the server)
//   FAKE_GPIB_NO_RECEIVE     without Receive (required by the server)
//   FAKE_GPIB_LINUX_NAMES    ibfind and the status variables ibsta, iberr, ibcnt, without the
//                            per-thread status functions
#include "servers/gpib/ni488.h"
#include "testing/fake-gpib/fake_gpib_bus.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

// C linkage keeps each entry point's plain name, so a lookup by name finds it, and default
// visibility exports it even from a library built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#define FAKE_VARIABLE __attribute__((visibility("default")))

using namespace norvik::ni488;
using norvik::fakegpib::DeviceAddress;
using norvik::fakegpib::DeviceHandler;
using norvik::fakegpib::DeviceState;

extern "C" {
#ifdef FAKE_GPIB_LINUX_NAMES
FAKE_VARIABLE int ibsta = 0;
FAKE_VARIABLE int iberr = 0;
FAKE_VARIABLE int ibcnt = 0;
#define STATUS_VAR ibsta
#define ERROR_VAR iberr
#define COUNT_VAR ibcnt
#else
FAKE_VARIABLE int user_ibsta = 0;
FAKE_VARIABLE int user_iberr = 0;
FAKE_VARIABLE int user_ibcnt = 0;
#define STATUS_VAR user_ibsta
#define ERROR_VAR user_iberr
#define COUNT_VAR user_ibcnt
#endif
}

namespace {

// The calling thread's copy of the three status values. FakeBus::set and count write it together
// with the exported variables, so the last call of another thread does not show in it.
thread_local int t_sta = 0, t_err = 0, t_cnt = 0;

// Bus time-out codes in milliseconds (0: none; below 1 ms counts as 1 ms).
int timeoutMs(int code) {
  // Indexed by the code itself: code 11 gives 1000 ms, code 13 gives 10000. A code outside 0 to 17
  // gives 0, the same as no time-out.
  static const int ms[] = {0,   1,   1,    1,    1,     1,     3,      10,     30,
                           100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000};
  return code >= 0 && code <= 17 ? ms[code] : 0;
}

// Renders call data for the log: printable ASCII as it is, quotes and backslashes escaped, other
// bytes in hex. The bytes A, quote, 0x0A become "A\"\x0A". At most 40 bytes are shown, and "..."
// marks a cut.
std::string quoted(const void *data, long n) {
  std::string s = "\"";
  const auto *p = static_cast<const uint8_t *>(data);
  for (long i = 0; i < n && i < 40; ++i) {
    const uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += char(c);
    } else if (c >= 32 && c < 127) {
      s += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  if (n > 40) s += "...";
  return s + "\"";
}

std::string args(std::initializer_list<long> values) {
  std::string s;
  for (long v : values) {
    if (!s.empty()) s += ", ";
    s += std::to_string(v);
  }
  return s;
}

// One reply waiting in a device. ibrd may take it in several pieces; `end` counts only once the
// last byte has been read.
struct Message {
  std::string bytes;
  bool end = true;
};

// What the bus knows of one device. ibrd empties `out`, ibrsp empties `requests`, and
// takeScheduled moves entries from `scheduled` to `requests` once bus time reaches them.
struct Device {
  std::shared_ptr<DeviceHandler> handler;
  std::string name;
  std::deque<Message> out;
  // The serial poll answer while no request is queued.
  uint8_t status = 0;
  std::deque<uint8_t> requests;
  struct Scheduled {
    uint8_t status;
    // In bus time, which is counted by busTimeMs_ and not by the real clock.
    long atMs;
  };
  std::deque<Scheduled> scheduled;
  DeviceState state;
};

struct Board {
  int pad = 0;
  bool busError = false;
  // Cleared by PassControl. ibsic, SendIFC and taking the board offline set it again; ibcmd fails
  // with ECIC while it is false.
  bool cic = true;
  bool ren = false;
  // Set by ibcmd and left on until a data transfer (ibrd, ibwrt), an interface clear or the board
  // going offline drops it.
  bool atn = false;
  int autopoll = 0;
  int timing = 1;
  std::vector<uint8_t> commands;
};

// The settings behind one descriptor number. Two descriptors for the same device have their own
// time-out, EOT and EOS settings but share the Device.
struct Descriptor {
  bool board = false;
  DeviceAddress a;
  int tmo = T10s;
  int eot = 1;
  int eos = 0;  // low byte the character, 0x400 read ends on it
};

// Packs an address into one number: board 1, pad 5, sad 96 gives 105096. Other code takes it apart
// again, with k / 100000 for the board, (k / 1000) % 100 for the pad and k % 1000 for the sad, so
// these factors must change together.
long key(const DeviceAddress &a) { return a.board * 100000L + a.pad * 1000L + a.sad; }

// The state shared by the tests and the driver entry points. Test-facing methods take the lock
// themselves; the helpers further down expect the caller to hold it, which the entry points do
// through Call.
class FakeBus final : public norvik::fakegpib::Bus {
 public:
  // Recursive because device handlers run with the lock held: a handler that calls back into the
  // bus, for example to queue a reply, locks it again on the same thread.
  std::recursive_mutex mutex;
  // The _any variant is needed since std::condition_variable works only with a lock on a plain
  // std::mutex.
  std::condition_variable_any changed;

  void reset() override {
    std::lock_guard lock(mutex);
    boards_.clear();
    devices_.clear();
    descriptors_.clear();
    lastConfig_.clear();
    log_.clear();
    // Device descriptors start above 0 to 9, the range that descriptor() treats as board numbers.
    nextUd_ = 32;
    busTimeMs_ = 0;
    maxRealWaitMs_ = 20;
  }
  void addBoard(int board, int pad) override {
    std::lock_guard lock(mutex);
    // Creates the board on first use; for a known board only the address changes and its other
    // settings stay.
    boards_[board].pad = pad;
  }
  void setBusError(int board, bool on) override {
    std::lock_guard lock(mutex);
    boards_[board].busError = on;
  }
  void addDevice(DeviceAddress a, std::shared_ptr<DeviceHandler> handler,
                 const std::string &name) override {
    std::lock_guard lock(mutex);
    // An entry already stored for this address is reused, so replies, requests and state collected
    // there are kept.
    Device &d = devices_[key(a)];
    d.handler = std::move(handler);
    d.name = name;
    d.state.exists = true;
    addresses_[key(a)] = a;
  }
  void removeDevice(DeviceAddress a) override {
    std::lock_guard lock(mutex);
    // Drops the device's queues and state but leaves descriptors open; a later read or write
    // through one of them fails with ENOL.
    devices_.erase(key(a));
  }
  void queueReply(DeviceAddress a, const std::string &bytes, bool end) override {
    std::lock_guard lock(mutex);
    devices_[key(a)].out.push_back({bytes, end});
  }
  void setStatusByte(DeviceAddress a, uint8_t status) override {
    std::lock_guard lock(mutex);
    devices_[key(a)].status = status;
  }
  void requestService(DeviceAddress a, uint8_t status, int afterMs) override {
    {
      // The lock ends with this block, before the notification, so a woken ibwait can take it at
      // once.
      std::lock_guard lock(mutex);
      // Bit 0x40 marks a status byte as a service request: status 0x10 is queued as 0x50. With a
      // positive delay the request waits in `scheduled` until ibrsp or ibwait finds it due in bus
      // time.
      Device &d = devices_[key(a)];
      if (afterMs <= 0)
        d.requests.push_back(uint8_t(status | 0x40));
      else
        d.scheduled.push_back({uint8_t(status | 0x40), busTimeMs_ + afterMs});
    }
    changed.notify_all();
  }
  DeviceState device(DeviceAddress a) override {
    std::lock_guard lock(mutex);
    auto it = devices_.find(key(a));
    return it == devices_.end() ? DeviceState{} : it->second.state;
  }
  bool remoteEnable(int board) override {
    std::lock_guard lock(mutex);
    // The count test comes first because operator[] would create a missing board.
    return boards_.count(board) && boards_[board].ren;
  }
  int boardConfig(int board, int option) override {
    std::lock_guard lock(mutex);
    if (!boards_.count(board)) return -1;
    const Board &b = boards_[board];
    switch (option) {
      case IbaAUTOPOLL:
        return b.autopoll;
      case IbaTIMING:
        return b.timing;
      case IbaSC:
        return 1;
      case IbaPAD:
        return b.pad;
      default:
        return -1;
    }
  }
  std::vector<uint8_t> commands(int board) override {
    std::lock_guard lock(mutex);
    return boards_.count(board) ? boards_[board].commands : std::vector<uint8_t>{};
  }
  // Reads the settings last stored for the address, not those of an open descriptor, so the answer
  // is still there after the descriptor has been closed.
  int deviceConfig(DeviceAddress a, int option) override {
    std::lock_guard lock(mutex);
    auto it = lastConfig_.find(key(a));
    if (it == lastConfig_.end()) return -1;
    const Descriptor &d = it->second;
    switch (option) {
      case IbaTMO:
        return d.tmo;
      case IbaEOSrd:
        return (d.eos & 0x400) ? 1 : 0;
      case IbaEOSchar:
        return d.eos & 0xFF;
      case 4:
        return d.eot;
      default:
        return -1;
    }
  }
  int openDescriptors() override {
    std::lock_guard lock(mutex);
    // Board descriptors count as well, from the first call that used the board's number.
    return int(descriptors_.size());
  }
  std::vector<std::string> log() override {
    std::lock_guard lock(mutex);
    return log_;
  }
  void clearLog() override {
    std::lock_guard lock(mutex);
    log_.clear();
  }
  void setMaxRealWaitMs(int ms) override {
    std::lock_guard lock(mutex);
    maxRealWaitMs_ = ms;
  }

  // ---- used by the entry points (with the bus locked)
  void record(const std::string &call) { log_.push_back(call); }

  // Ends a successful call. Error and count variables keep their present values, so an earlier
  // error code stays readable and only the ERR bit tells failure from success. Without a board the
  // CIC, REM and ATN bits are left out.
  int done(int extra, const Board *b) {
    int sta = CMPL | extra;
    if (b) {
      if (b->cic) sta |= CIC;
      if (b->ren) sta |= REM;
      if (b->atn) sta |= ATN;
    }
    return set(sta, ERROR_VAR, COUNT_VAR);
  }
  // Ends a failed call: ERR is set next to CMPL, the error code is stored and the count stays as
  // it was. Calls that move data therefore set the count to 0 before their first check.
  int fail(int error, const Board *b = nullptr, int extra = 0) {
    int sta = ERR | CMPL | extra;
    if (b && b->cic) sta |= CIC;
    return set(sta, error, COUNT_VAR);
  }
  // Writes the exported variables and the thread's copies in one place and returns the status
  // word, which the entry points pass on as their result.
  static int set(int sta, int err, int cnt) {
    STATUS_VAR = t_sta = sta;
    ERROR_VAR = t_err = err;
    COUNT_VAR = t_cnt = cnt;
    return sta;
  }
  void count(long n) { COUNT_VAR = t_cnt = int(n); }

  // The pointer stays valid while other descriptors are added, since std::map does not move its
  // entries; close() or reset() ends its life.
  Descriptor *descriptor(int ud) {
    auto it = descriptors_.find(ud);
    if (it != descriptors_.end()) return &it->second;
    // Board descriptors are the board numbers and always there for a board that exists.
    if (ud >= 0 && ud <= 9 && boards_.count(ud)) {
      // Made on first use and kept, so settings such as the time-out last from one call on the
      // board to the next.
      Descriptor &d = descriptors_[ud];
      d.board = true;
      d.a = {ud, boards_[ud].pad, 0};
      return &d;
    }
    return nullptr;
  }
  Board *boardOf(const Descriptor &d) {
    auto it = boards_.find(d.a.board);
    return it == boards_.end() ? nullptr : &it->second;
  }
  Device *deviceAt(const DeviceAddress &a) {
    auto it = devices_.find(key(a));
    return it == devices_.end() || !it->second.state.exists ? nullptr : &it->second;
  }
  bool boardHasDevices(int board) {
    for (const auto &[k, d] : devices_)
      if (d.state.exists && k / 100000L == board) return true;
    return false;
  }
  // Numbers count up and are not given out again before a reset, so a closed descriptor's number
  // does not come to mean another device.
  int open(const Descriptor &d) {
    const int ud = nextUd_++;
    descriptors_[ud] = d;
    lastConfig_[key(d.a)] = d;
    return ud;
  }
  // Copies a changed device descriptor to lastConfig_. Entry points that alter a setting must call
  // it after the change, or deviceConfig goes on reporting the old value.
  void remember(int ud) {
    auto it = descriptors_.find(ud);
    if (it != descriptors_.end() && !it->second.board) lastConfig_[key(it->second.a)] = it->second;
  }
  void close(int ud) { descriptors_.erase(ud); }
  // Searches in key order, so of two devices with the same name the one on the lowest board and
  // address wins. Unnamed devices are passed over, and an empty name therefore finds nothing.
  const Device *named(const std::string &name, DeviceAddress &a) {
    for (const auto &[k, d] : devices_)
      if (d.state.exists && !d.name.empty() && d.name == name) {
        a = addresses_[k];
        return &d;
      }
    return nullptr;
  }
  // A whole message for the device: the handler answers.
  void deliver(Device &dev, const void *data, long n, bool end) {
    // Pieces written without an end marker gather here: "AB" without end and then "CD" with end
    // reach the handler as the single message "ABCD".
    dev.state.partial.append(static_cast<const char *>(data), size_t(n));
    if (!end) return;
    // The message is taken out and `partial` emptied before the handler runs, so the handler sees
    // a device ready for the next message. The clear is needed because a moved-from string has no
    // specified content.
    std::string m = std::move(dev.state.partial);
    dev.state.partial.clear();
    dev.state.received.push_back(m);
    if (dev.handler) dev.handler->message(m);
  }
  // Takes the scheduled requests due within `ms` of bus time; true when one was due.
  bool takeScheduled(Device &dev, int ms) {
    bool any = false;
    // Fixed before the loop, because the loop moves the clock. At time 0 with requests due at 500
    // and 2000, a window of 1000 takes the first, sets the clock to 500 and leaves the second.
    const long until = busTimeMs_ + ms;
    for (auto it = dev.scheduled.begin(); it != dev.scheduled.end();) {
      if (it->atMs <= until) {
        dev.requests.push_back(it->status);
        busTimeMs_ = std::max(busTimeMs_, it->atMs);
        // Erasing invalidates iterators of a deque, so the loop goes on from the one returned.
        it = dev.scheduled.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }
  int maxRealWaitMs() const { return maxRealWaitMs_; }
  // Moves only the clock. Requests that become due this way stay in `scheduled` until the next
  // takeScheduled.
  void advance(int ms) { busTimeMs_ += ms; }
  std::map<int, Board> &boards() { return boards_; }
  std::map<long, Device> &devices() { return devices_; }

 private:
  std::map<int, Board> boards_;
  std::map<long, Device> devices_;
  std::map<long, DeviceAddress> addresses_;
  std::map<int, Descriptor> descriptors_;
  // The latest settings per device address, filled by open() and remember().
  std::map<long, Descriptor> lastConfig_;
  std::vector<std::string> log_;
  int nextUd_ = 32;
  // Simulated time. It grows when ibrd or ibwait times out and when a scheduled request is taken,
  // so long time-outs cost the tests little real time.
  long busTimeMs_ = 0;
  // Upper limit for the real time ibwait sleeps, whatever the descriptor's time-out.
  int maxRealWaitMs_ = 20;
};

FakeBus &bus() {
  static FakeBus *b = [] {
    // Allocated once and not deleted, so the bus stays usable for calls made while the process is
    // shutting down.
    auto *f = new FakeBus;
    f->reset();
    return f;
  }();
  return *b;
}

// Locks the bus and records the call.
struct Call {
  // Must stay the first member: members are initialised in order, and the lock has to be held
  // before the constructor records the call. It is released when the entry point returns.
  std::unique_lock<std::recursive_mutex> lock;
  FakeBus &b;
  explicit Call(const std::string &text) : lock(bus().mutex), b(bus()) { b.record(text); }
};

// A descriptor, or the driver's answer for an invalid one.
#define DESCRIPTOR(c, ud)               \
  Descriptor *d = (c).b.descriptor(ud); \
  if (!d) return (c).b.fail(EDVR);      \
  Board *board = (c).b.boardOf(*d);     \
  if (!board) return (c).b.fail(ENEB);

}  // namespace

// Gives a test the same bus object the entry points work on, so that it can set up devices and
// inspect the calls.
FAKE_EXPORT norvik::fakegpib::Bus *norvik_fake_gpib_bus() { return &bus(); }

FAKE_EXPORT int ibask(int ud, int option, int *value) {
  Call c("ibask(" + args({ud, option}) + ")");
  DESCRIPTOR(c, ud);
  int v = 0;
  switch (option) {
    case IbaPAD:
      // Read from the board itself, since the descriptor holds a copy of the address from the time
      // it was made.
      v = d->board ? board->pad : d->a.pad;
      break;
    case IbaSAD:
      v = d->board ? 0 : d->a.sad;
      break;
    case IbaTMO:
      v = d->tmo;
      break;
    case IbaSC:
      v = 1;
      break;
    case IbaAUTOPOLL:
      v = board->autopoll;
      break;
    case IbaTIMING:
      v = board->timing;
      break;
    case IbaEOSrd:
      v = (d->eos & 0x400) ? 1 : 0;
      break;
    case IbaEOSchar:
      v = d->eos & 0xFF;
      break;
    case IbaBNA:
      v = d->a.board;
      break;
    default:
      return c.b.fail(ECAP, board);
  }
  if (value) *value = v;
  return c.b.done(0, board);
}

FAKE_EXPORT int ibclr(int ud) {
  Call c("ibclr(" + args({ud}) + ")");
  DESCRIPTOR(c, ud);
  if (d->board) return c.b.fail(EARG, board);
  Device *dev = c.b.deviceAt(d->a);
  if (!dev) return c.b.fail(ENOL, board);
  // Unread replies and an unfinished message are dropped. The status byte and pending service
  // requests are kept.
  dev->out.clear();
  dev->state.partial.clear();
  ++dev->state.clears;
  if (dev->handler) dev->handler->clear();
  return c.b.done(0, board);
}

FAKE_EXPORT int ibcmd(int ud, const void *commands, long count) {
  Call c("ibcmd(" + std::to_string(ud) + ", " + quoted(commands, count) + ", " +
         std::to_string(count) + ")");
  DESCRIPTOR(c, ud);
  if (!d->board) return c.b.fail(EARG, board);
  if (!board->cic) return c.b.fail(ECIC, board);
  const auto *p = static_cast<const uint8_t *>(commands);
  for (long i = 0; i < count; ++i) {
    board->commands.push_back(p[i]);
    if (p[i] == kLocalLockout) {
      // Local lockout is a universal command, so it reaches all devices of this board and not just
      // an addressed one.
      for (auto &[k, dev] : c.b.devices())
        if (k / 100000L == d->a.board) dev.state.lockout = true;
    }
  }
  board->atn = true;
  c.b.count(count);
  return c.b.done(0, board);
}

FAKE_EXPORT int ibconfig(int ud, int option, int value) {
  Call c("ibconfig(" + args({ud, option, value}) + ")");
  DESCRIPTOR(c, ud);
  switch (option) {
    case IbaTMO:
      if (value < 0 || value > 17) return c.b.fail(EARG, board);
      d->tmo = value;
      break;
    case IbaAUTOPOLL:
      // Autopoll and timing belong to the board: set through a device descriptor, they change for
      // all other users of that board too.
      board->autopoll = value;
      break;
    case IbaTIMING:
      if (value < 1 || value > 3) return c.b.fail(EARG, board);
      board->timing = value;
      break;
    case IbaEOSrd:
      // The flag and the character share one word and each option leaves the other's bits alone,
      // so the two can be set in either order.
      d->eos = value ? (d->eos | 0x400) : (d->eos & ~0x400);
      break;
    case IbaEOSchar:
      // With 0x40A stored, the value 0x0D gives 0x40D: a new character, and reads still end on it.
      d->eos = (d->eos & ~0xFF) | (value & 0xFF);
      break;
    default:
      return c.b.fail(ECAP, board);
  }
  c.b.remember(ud);
  return c.b.done(0, board);
}

// Does not check that a device is there; a missing one shows up as ENOL at the first transfer.
// Failures return -1, with the reason in the error variable.
FAKE_EXPORT int ibdev(int boardNumber, int pad, int sad, int tmo, int eot, int eos) {
  Call c("ibdev(" + args({boardNumber, pad, sad, tmo, eot, eos}) + ")");
  if (!c.b.boards().count(boardNumber)) {
    c.b.fail(ENEB);
    return -1;
  }
  const Board *board = &c.b.boards()[boardNumber];
  // A secondary address is 0 for none or 96 to 126. The ranges also keep key() unambiguous.
  if (pad < 0 || pad > 30 || (sad != 0 && (sad < 96 || sad > 126)) || tmo < 0 || tmo > 17) {
    c.b.fail(EARG, board);
    return -1;
  }
  Descriptor d;
  d.a = {boardNumber, pad, sad};
  d.tmo = tmo;
  d.eot = eot;
  d.eos = eos;
  const int ud = c.b.open(d);
  c.b.done(0, board);
  return ud;
}

#ifndef FAKE_GPIB_NO_IBEOS
FAKE_EXPORT int ibeos(int ud, int eos) {
  Call c("ibeos(" + args({ud, eos}) + ")");
  DESCRIPTOR(c, ud);
  // Replaces the whole word, character and flag together, where ibconfig changes one of them at a
  // time.
  d->eos = eos;
  c.b.remember(ud);
  return c.b.done(0, board);
}
#endif

FAKE_EXPORT int ibeot(int ud, int eot) {
  Call c("ibeot(" + args({ud, eot}) + ")");
  DESCRIPTOR(c, ud);
  // With 0, later writes carry no end marker, and the device gathers them until a write with one
  // arrives.
  d->eot = eot;
  c.b.remember(ud);
  return c.b.done(0, board);
}

namespace {
// Shared by both spellings of the entry point; `entry` is the name that goes into the log. A board
// name gives the board number itself as descriptor, a device name opens a new descriptor with
// default settings.
int find(const char *name, const char *entry) {
  Call c(std::string(entry) + "(\"" + (name ? name : "") + "\")");
  const std::string n = name ? name : "";
  // Board names "GPIB0" to "GPIB9" (any letter case).
  if (n.size() == 5 && (n.compare(0, 4, "GPIB") == 0 || n.compare(0, 4, "gpib") == 0) &&
      n[4] >= '0' && n[4] <= '9') {
    const int b = n[4] - '0';
    if (!c.b.boards().count(b)) {
      c.b.fail(ENEB);
      return -1;
    }
    // Called for its effect: it creates the board's descriptor if there is none yet.
    c.b.descriptor(b);
    c.b.done(0, &c.b.boards()[b]);
    return b;
  }
  DeviceAddress a;
  if (!c.b.named(n, a)) {
    c.b.fail(EDVR);
    return -1;
  }
  Descriptor d;
  d.a = a;
  const int ud = c.b.open(d);
  c.b.done(0, &c.b.boards()[a.board]);
  return ud;
}
}  // namespace

#ifdef FAKE_GPIB_LINUX_NAMES
FAKE_EXPORT int ibfind(const char *name) { return find(name, "ibfind"); }
#else
FAKE_EXPORT int ibfindA(const char *name) { return find(name, "ibfindA"); }
#endif

FAKE_EXPORT int iblines(int ud, short *lines) {
  Call c("iblines(" + args({ud}) + ")");
  DESCRIPTOR(c, ud);
  // In NI-488.2 the low byte tells which lines can be sensed and the high byte their state, so all
  // eight count as readable here.
  int v = 0xFF;
  if (board->ren) v |= BusREN;
  bool srq = false, any = false;
  for (auto &[k, dev] : c.b.devices()) {
    if (k / 100000L != d->a.board || !dev.state.exists) continue;
    any = true;
    // Scheduled requests do not raise SRQ; only those already moved to `requests` do.
    if (!dev.requests.empty()) srq = true;
  }
  if (srq) v |= BusSRQ;
  if (any) v |= BusNDAC;
  if (lines) *lines = short(v);
  return c.b.done(0, board);
}

FAKE_EXPORT int ibln(int ud, int pad, int sad, short *listener) {
  Call c("ibln(" + args({ud, pad, sad}) + ")");
  DESCRIPTOR(c, ud);
  if (board->busError) return c.b.fail(EBUS, board);
  // An empty board is an error, while a board with devices but none at this address succeeds and
  // answers 0.
  if (!c.b.boardHasDevices(d->a.board)) return c.b.fail(ENOL, board);
  bool found = false;
  for (auto &[k, dev] : c.b.devices()) {
    if (!dev.state.exists || k / 100000L != d->a.board || (k / 1000L) % 100 != pad) continue;
    const int s = int(k % 1000);
    // A sad of -1 accepts any secondary address, whereas 0 matches only a device without one.
    if (sad == -1 || s == sad) found = true;
  }
  if (listener) *listener = found ? 1 : 0;
  return c.b.done(0, board);
}

FAKE_EXPORT int ibloc(int ud) {
  Call c("ibloc(" + args({ud}) + ")");
  DESCRIPTOR(c, ud);
  if (!d->board)
    if (Device *dev = c.b.deviceAt(d->a)) dev->state.remote = false;
  return c.b.done(0, board);
}

// Zero closes the descriptor; any other value keeps it open and puts a device's settings back to
// their defaults.
FAKE_EXPORT int ibonl(int ud, int online) {
  Call c("ibonl(" + args({ud, online}) + ")");
  DESCRIPTOR(c, ud);
  if (online) {
    if (!d->board) {
      d->tmo = T10s;
      d->eot = 1;
      d->eos = 0;
    }
    return c.b.done(0, board);
  }
  Board *b = board;
  if (d->board) {
    // Offline board: its settings go back to their defaults.
    b->ren = false;
    b->atn = false;
    b->cic = true;
    b->autopoll = 0;
  }
  // `d` dangles from here on. `board` points into another map and remains valid for the status
  // word.
  c.b.close(ud);
  return c.b.done(0, b);
}

FAKE_EXPORT int ibrd(int ud, void *buffer, long count) {
  Call c("ibrd(" + args({ud, count}) + ")");
  DESCRIPTOR(c, ud);
  c.b.count(0);
  if (d->board) return c.b.fail(EARG, board);
  Device *dev = c.b.deviceAt(d->a);
  if (!dev) return c.b.fail(ENOL, board);
  board->atn = false;
  // The handler is asked to talk only when no reply is queued, so replies queued by a test are
  // read first.
  if (dev->out.empty() && dev->handler) {
    std::string bytes;
    bool end = true;
    if (dev->handler->talk(timeoutMs(d->tmo), bytes, end) && !bytes.empty())
      dev->out.push_back({bytes, end});
  }
  auto *p = static_cast<char *>(buffer);
  long n = 0;
  bool end = false;
  const bool eosEnds = (d->eos & 0x400) != 0;
  const char eos = char(d->eos & 0xFF);
  // Joins messages until the buffer is full or an end is met. "AB" without end followed by "CD"
  // with end gives "ABCD" and END in one read of 10 bytes.
  while (n < count && !dev->out.empty() && !end) {
    Message &m = dev->out.front();
    size_t take = std::min<size_t>(size_t(count - n), m.bytes.size());
    if (eosEnds) {
      const size_t at = m.bytes.find(eos);
      if (at != std::string::npos && at < take) {
        // The end character is part of the data. Reading "12;34" with ';' as EOS and room for 10
        // bytes returns "12;" with END and leaves "34" for the next read.
        take = at + 1;
        end = true;
      }
    }
    std::memcpy(p + n, m.bytes.data(), take);
    n += long(take);
    m.bytes.erase(0, take);
    // A message that did not fit stays at the front with its remaining bytes, and its end marker
    // is reported by the read that finishes it.
    if (m.bytes.empty()) {
      if (m.end) end = true;
      dev->out.pop_front();
    }
  }
  c.b.count(n);
  if (n == 0 && count > 0) {
    // Nothing to read is a time-out: the bus clock moves on by the whole period without sleeping,
    // so scheduled requests can become due.
    c.b.advance(timeoutMs(d->tmo));
    return c.b.fail(EABO, board, TIMO);
  }
  const int sta = c.b.done((end ? END : 0) | LACS, board);
  c.b.count(n);
  return sta;
}

FAKE_EXPORT int ibrsp(int ud, char *status) {
  Call c("ibrsp(" + args({ud}) + ")");
  DESCRIPTOR(c, ud);
  if (d->board) return c.b.fail(EARG, board);
  Device *dev = c.b.deviceAt(d->a);
  if (!dev) return c.b.fail(ENOL, board);
  // Zero takes just the requests that are due by now, without moving the clock forward.
  c.b.takeScheduled(*dev, 0);
  uint8_t stb = dev->status;
  // Each poll uses up one request, the oldest first. With 0x50 and 0x41 queued, the first poll
  // returns 0x50 with RQS still set, the second 0x41 without it, and the third the plain status
  // byte.
  if (!dev->requests.empty()) {
    stb = dev->requests.front();
    dev->requests.pop_front();
  }
  if (status) *status = char(stb);
  return c.b.done(dev->requests.empty() ? 0 : RQS, board);
}

FAKE_EXPORT int ibsic(int ud) {
  Call c("ibsic(" + args({ud}) + ")");
  DESCRIPTOR(c, ud);
  board->cic = true;
  board->atn = false;
  return c.b.done(0, board);
}

FAKE_EXPORT int ibsre(int ud, int assert) {
  Call c("ibsre(" + args({ud, assert}) + ")");
  DESCRIPTOR(c, ud);
  if (!d->board) return c.b.fail(EARG, board);
  // Switching remote enable carries over to all devices of the board; ibloc can then return a
  // single one to local.
  board->ren = assert != 0;
  for (auto &[k, dev] : c.b.devices())
    if (k / 100000L == d->a.board) dev.state.remote = board->ren;
  return c.b.done(0, board);
}

FAKE_EXPORT int ibtmo(int ud, int code) {
  Call c("ibtmo(" + args({ud, code}) + ")");
  DESCRIPTOR(c, ud);
  if (code < 0 || code > 17) return c.b.fail(EARG, board);
  d->tmo = code;
  c.b.remember(ud);
  return c.b.done(0, board);
}

FAKE_EXPORT int ibtrg(int ud) {
  Call c("ibtrg(" + args({ud}) + ")");
  DESCRIPTOR(c, ud);
  if (d->board) return c.b.fail(EARG, board);
  Device *dev = c.b.deviceAt(d->a);
  if (!dev) return c.b.fail(ENOL, board);
  ++dev->state.triggers;
  if (dev->handler) dev->handler->trigger();
  return c.b.done(0, board);
}

// Looks in three steps: requests already there, then for a device those scheduled within its
// time-out, then a short real wait for another thread to raise one.
FAKE_EXPORT int ibwait(int ud, int mask) {
  Call c("ibwait(" + std::to_string(ud) + ", 0x" + [&] {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", unsigned(mask));
    return std::string(hex);
  }() + ")");
  DESCRIPTOR(c, ud);
  const int tmoMs = timeoutMs(d->tmo);
  // Copied because the wait below gives up the lock, and another thread may close the descriptor
  // meanwhile.
  const DeviceAddress a = d->a;
  const bool isBoard = d->board;
  const int boardNumber = a.board;
  // Whether what the mask waits for is there.
  const auto ready = [&]() -> int {
    // A board descriptor reacts only to SRQI, from any of its devices; a device descriptor only to
    // RQS, from its own device.
    if (isBoard) {
      if (mask & SRQI)
        for (auto &[k, dev] : c.b.devices())
          if (k / 100000L == boardNumber && !dev.requests.empty()) return SRQI;
      return 0;
    }
    Device *dev = c.b.deviceAt(a);
    if ((mask & RQS) && dev && !dev->requests.empty()) return RQS;
    return 0;
  };
  if ((mask & (RQS | SRQI)) == 0) return c.b.done(0, board);
  int got = ready();
  if (!got && !isBoard) {
    if (Device *dev = c.b.deviceAt(a); dev && c.b.takeScheduled(*dev, tmoMs)) got = ready();
  }
  if (!got) {
    // A time-out of 0 stands for no limit and is replaced by the largest int before the cap
    // applies. With a cap of 20, both "none" and 10 s wait 20 ms of real time.
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::min(tmoMs ? tmoMs : INT32_MAX, c.b.maxRealWaitMs()));
    // Waiting releases the lock, which is what lets requestService on another thread add the
    // request and notify.
    c.b.changed.wait_until(c.lock, until, [&] { return ready() != 0; });
    got = ready();
  }
  // Looked up again since the boards may have been reset during the wait; done() accepts a null
  // board.
  Board *b = c.b.boards().count(boardNumber) ? &c.b.boards()[boardNumber] : nullptr;
  if (got) return c.b.done(got, b);
  // The full time-out passes on the bus clock although the real wait was shorter.
  c.b.advance(tmoMs);
  return c.b.done((mask & TIMO) ? TIMO : 0, b);
}

FAKE_EXPORT int ibwrt(int ud, const void *buffer, long count) {
  Call c("ibwrt(" + std::to_string(ud) + ", " + quoted(buffer, count) + ", " +
         std::to_string(count) + ")");
  DESCRIPTOR(c, ud);
  c.b.count(0);
  if (d->board) return c.b.fail(EARG, board);
  Device *dev = c.b.deviceAt(d->a);
  if (!dev) return c.b.fail(ENOL, board);
  board->atn = false;
  // The handler runs inside this call, so a reply it queues is there for the next ibrd.
  c.b.deliver(*dev, buffer, count, d->eot != 0);
  const int sta = c.b.done(TACS, board);
  c.b.count(count);
  return sta;
}

namespace {
// The low byte of the address is the primary and the rest the secondary: 0x6005 is pad 5, sad 96.
// An address without a device is passed over silently.
void triggerAt(FakeBus &b, int boardNumber, Addr4882 address) {
  Device *dev = b.deviceAt({boardNumber, address & 0xFF, address >> 8});
  if (!dev) return;
  ++dev->state.triggers;
  if (dev->handler) dev->handler->trigger();
}
}  // namespace

FAKE_EXPORT void FindLstn(int boardNumber, const Addr4882 *pads, Addr4882 *found, int limit) {
  Call c("FindLstn(" + args({boardNumber, limit}) + ")");
  if (!c.b.boards().count(boardNumber)) {
    c.b.fail(ENEB);
    return;
  }
  int n = 0;
  // The list ends at kNoAddr, and the search stops early once `limit` addresses are stored. Only
  // devices without a secondary address are found.
  for (int i = 0; pads && pads[i] != kNoAddr && n < limit; ++i)
    if (c.b.deviceAt({boardNumber, pads[i] & 0xFF, 0})) found[n++] = pads[i];
  c.b.done(0, &c.b.boards()[boardNumber]);
  // The number of listeners found is returned through the count variable, as the function has no
  // result.
  c.b.count(n);
}

FAKE_EXPORT void PassControl(int boardNumber, Addr4882 address) {
  Call c("PassControl(" + args({boardNumber, address}) + ")");
  if (!c.b.boards().count(boardNumber)) {
    c.b.fail(ENEB);
    return;
  }
  Board &b = c.b.boards()[boardNumber];
  if (!b.cic) {
    c.b.fail(ECIC, &b);
    return;
  }
  // The address is only recorded, not checked. From here ibcmd fails until the board regains
  // control.
  b.cic = false;
  c.b.done(0, &b);
}

#ifndef FAKE_GPIB_NO_RECEIVE
FAKE_EXPORT void Receive(int boardNumber, Addr4882 address, void *buffer, long count, int term) {
  Call c("Receive(" + args({boardNumber, address, count, term}) + ")");
  // Present so that a lookup of the symbol succeeds, but each call answers ECAP and leaves the
  // buffer untouched.
  c.b.fail(ECAP);
}
#endif

FAKE_EXPORT void SendIFC(int boardNumber) {
  Call c("SendIFC(" + args({boardNumber}) + ")");
  if (!c.b.boards().count(boardNumber)) {
    c.b.fail(ENEB);
    return;
  }
  Board &b = c.b.boards()[boardNumber];
  b.cic = true;
  b.atn = false;
  c.b.done(0, &b);
}

FAKE_EXPORT void Trigger(int boardNumber, Addr4882 address) {
  // The signed conversion makes an address of 0xFFFF appear in the log as -1.
  Call c("Trigger(" + args({boardNumber, long(int16_t(address))}) + ")");
  if (!c.b.boards().count(boardNumber)) {
    c.b.fail(ENEB);
    return;
  }
  if (address != kNoAddr) triggerAt(c.b, boardNumber, address);
  c.b.done(0, &c.b.boards()[boardNumber]);
}

FAKE_EXPORT void TriggerList(int boardNumber, const Addr4882 *addresses) {
  std::string list;
  // Builds the log text including the closing kNoAddr. The limit of 64 applies to the log only.
  for (int i = 0; addresses && i < 64; ++i) {
    list += (i ? ", " : "") + std::to_string(int16_t(addresses[i]));
    if (addresses[i] == kNoAddr) break;
  }
  Call c("TriggerList(" + std::to_string(boardNumber) + ", {" + list + "})");
  if (!c.b.boards().count(boardNumber)) {
    c.b.fail(ENEB);
    return;
  }
  // Runs until kNoAddr with no other bound, so the caller must end the list with it. A null list
  // triggers nothing and still succeeds.
  for (int i = 0; addresses && addresses[i] != kNoAddr; ++i)
    triggerAt(c.b, boardNumber, addresses[i]);
  c.b.done(0, &c.b.boards()[boardNumber]);
}

#ifndef FAKE_GPIB_LINUX_NAMES
FAKE_EXPORT int ThreadIbsta() { return t_sta; }
FAKE_EXPORT int ThreadIberr() { return t_err; }
FAKE_EXPORT int ThreadIbcnt() { return t_cnt; }
#endif
