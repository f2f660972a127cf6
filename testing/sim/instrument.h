#pragma once
// Simulated instruments: a SCPI engine with one state per instrument (per address), a reply
// queue per session, a raw log of every command received, and faults on demand.
//
// Commands match in their long and short forms, in any letter case, with or without the
// leading colon, with runs of blanks between header and parameters; "CHANnel#" takes a number.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace norvik::sim {

using Clock = std::chrono::steady_clock;

struct Fault {
  enum class Kind {
    Silence,         // no reply at all
    ShortBlock,      // a block reply stops after half its data, then silence
    LengthTooLarge,  // the block declares 100 bytes more than it carries (data and line feed follow)
    HugeLength,      // the block declares 999,999,999 bytes
    Garbage,         // bytes that are no reply of this command (no line end)
    SlowReply,       // the reply comes after delayMs
    DropConnection,   // the connection is closed instead of replying
    ShortBlockClose,  // a block reply stops after half its data, then the connection closes
    InflatedLength,   // the block declares 200,000,000 bytes and carries its real data only
    Trickle,          // the reply comes 16 bytes at a time, one piece every delayMs
    EndlessText,      // text without end: 64 bytes every delayMs, for as long as anyone reads
    // The shapes below apply to any reply (text, block, or output without framing such as a
    // plot, a PCL or a BMP dump); `bytes` 0 means half the reply.
    Pause,            // the first `bytes` bytes, a pause of delayMs, then the rest
    Paced,            // pieces of `bytes` bytes (0: 256), one every delayMs
    Stall,            // the first `bytes` bytes, then nothing; the connection stays open until
                      // the next command, which the instrument answers (the rest is never sent)
    CloseAfterPause,  // the first `bytes` bytes, then the connection closes delayMs later
  };
  Kind kind = Kind::Silence;
  QByteArray command;  // header pattern the fault applies to ("WAVeform:DATA?"); empty: any query
  int times = 1;       // replies it spoils; -1: every one
  int delayMs = 0;     // SlowReply (how late), Trickle, EndlessText, Pause, Paced, CloseAfterPause
  int bytes = 0;       // Pause, Stall, CloseAfterPause: where the reply stops; Paced: piece size
};

// One parsed program message unit.
struct Command {
  QByteArray raw;             // as received, without the line end
  QByteArray header;          // without leading colon, as written
  std::vector<int> suffixes;  // numbers taken by "#" nodes of the matched pattern
  QList<QByteArray> params;   // blanks around each removed; a block parameter kept whole
  bool isQuery() const { return header.endsWith('?'); }
};

// True when `header` matches `pattern` (long/short forms, any case, optional leading colon);
// fills the numbers of "#" nodes.
bool matchHeader(QByteArrayView pattern, QByteArrayView header,
                 std::vector<int> *suffixes = nullptr);
// Splits a program message at ';' (outside blocks and quotes) and parses each unit.
std::vector<Command> parseProgramMessage(QByteArrayView message);

class Instrument;

// A reply made of parts (so a large shared data block is never copied).
struct Reply {
  std::vector<QByteArray> parts;
  static Reply text(QByteArray line);   // the line and a line feed
  static Reply block(QByteArray data);  // "#", digits, data, line feed
  size_t size() const;
};

// What an instrument family answers. Handlers may change the instrument's state.
class Profile {
 public:
  using Handler = std::function<std::optional<Reply>(Instrument &, const Command &)>;
  explicit Profile(QString name, QString description = {})
      : name_(std::move(name)), description_(std::move(description)) {}
  void on(QByteArray pattern, Handler handler) {
    commands_.push_back({std::move(pattern), std::move(handler)});
  }
  // A handler that answers before those already there (a test's override of one command).
  void onFirst(QByteArray pattern, Handler handler) {
    commands_.insert(commands_.begin(), {std::move(pattern), std::move(handler)});
  }
  const QString &name() const { return name_; }
  const QString &description() const { return description_; }
  // Finds the handler of a command (and sets its suffixes).
  const Handler *find(Command &c) const;
  std::function<void(Instrument &)> reset;  // the power-on state

 private:
  QString name_, description_;
  std::vector<std::pair<QByteArray, Handler>> commands_;
};

class Instrument {
 public:
  explicit Instrument(std::shared_ptr<const Profile> profile);
  const Profile &profile() const { return *profile_; }

  // Runs one program message (without its line end); returns the replies to queue.
  struct Outcome {
    std::vector<Reply> replies;
    int delayMs = 0;
    bool drop = false;
    int trickleMs = 0;    // the replies go out in pieces, one every trickleMs
    int pieceBytes = 16;  // the size of those pieces
    int endlessMs = 0;    // the last reply repeats every endlessMs, never ending
    enum class Stop { None, Pause, Stall, Close } stop = Stop::None;
    int stopBytes = 0;  // where the output stops (0: half of it)
    int stopMs = 0;     // Pause: length of the pause; Close: time until the close
  };
  Outcome execute(QByteArrayView message);

  // Every program message received, as received (without line end), in order.
  QList<QByteArray> log() const;
  void clearLog();
  void injectFault(Fault f);
  void clearFaults();

  // Profile state: plain values by name. Handlers (which run under the instrument's lock) use
  // value/setValue; tests and tools use get/set, which take the lock.
  QByteArray value(const QByteArray &key, const QByteArray &fallback = {}) const;
  void setValue(const QByteArray &key, QByteArray v);
  QByteArray get(const QByteArray &key) const;
  void set(const QByteArray &key, QByteArray v);
  // Shared data cache for generated blocks.
  std::map<QByteArray, QByteArray> &cache() { return cache_; }
  std::mutex &mutex() { return mutex_; }

 private:
  std::shared_ptr<const Profile> profile_;
  mutable std::mutex mutex_;
  QList<QByteArray> log_;
  std::vector<Fault> faults_;
  std::map<QByteArray, QByteArray> values_;
  std::map<QByteArray, QByteArray> cache_;
};

// One session's side of the conversation: the input framing (line feed ends a message, except
// inside a definite-length block) and the queue of replies with their due times.
class Endpoint {
 public:
  explicit Endpoint(std::shared_ptr<Instrument> instrument);
  Instrument &instrument() { return *instrument_; }
  void receive(std::span<const uint8_t> bytes, Clock::time_point now);
  // Bytes due now (a view into the queue); consume() what was sent.
  std::span<const uint8_t> due(Clock::time_point now);
  // The same bytes as the queue holds them: its array (shared, nothing is copied) and the
  // offset of the first byte due; an empty array when nothing is due.
  std::pair<QByteArray, size_t> dueShared(Clock::time_point now);
  void consume(size_t n);
  Clock::time_point nextDue() const;    // time_point::max() when nothing waits
  bool dropped(Clock::time_point now);  // the connection is to be closed now
  bool idle() const { return queue_.empty(); }
  // True when the bytes due next continue the reply whose bytes went out last (a reply that
  // trickles out): the message has not ended even though nothing more is due now.
  bool replyContinues() const;

 private:
  struct Pending {
    Clock::time_point due;
    QByteArray bytes;
    size_t offset = 0;
    bool drop = false;
    bool continuation = false;  // more of the reply before it
    int repeatMs = 0;           // sent again this long after it went out, without end
    bool stall = false;         // nothing more comes until the next command
  };
  void runMessage(QByteArrayView message, Clock::time_point now);
  std::shared_ptr<Instrument> instrument_;
  QByteArray input_;
  size_t scanned_ = 0;
  uint64_t skipBlock_ = 0;
  std::deque<Pending> queue_;
};

// Profiles by name: "scope" (the generic oscilloscope) and the oscilloscope families "fenwy",
// "lumar" and "kesta" (scope_families.h).
QStringList profileNames();
std::shared_ptr<const Profile> profile(const QString &name);
QString profileDescription(const QString &name);

// The generic oscilloscope's samples (deterministic), for checks.
int16_t scopeWordSample(size_t i);
uint8_t scopeByteSample(size_t i);

}  // namespace norvik::sim
