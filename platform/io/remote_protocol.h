#pragma once
// The wire format between a remote I/O manager (remote.h) and `norvik-iod --stdio` on the other
// computer. Each message is a frame: a 32-bit big-endian length, then that many bytes of body.
// A body starts with a 32-bit request number and one byte (the operation in a request, the
// status in a reply); the rest is the payload. The client sends one request at a time and reads
// its reply; Release is the one request without a reply. tools/norvik-iod/README.md describes
// every message.
//
// Everything read from the peer is outside input: lengths and counts are checked against the
// bytes that are really there and against the limits below before they size anything.
#include "platform/automation/variant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace norvik::io::wire {

inline constexpr char kMagic[8] = {'N', 'O', 'R', 'V', 'I', 'O', 'D', '1'};
inline constexpr uint32_t kVersion = 1;

// The largest frame either side accepts: a 256 MiB reply of an instrument plus room for the
// message around it.
inline constexpr uint32_t kMaxFrame = 256u * 1024 * 1024 + 64 * 1024;
// Limits of the fields that are not instrument data.
inline constexpr int kMaxAddress = 1024;
inline constexpr int kMaxMemberName = 64;
inline constexpr int kMaxErrorText = 4096;
inline constexpr uint32_t kMaxFindEntries = 1024;
inline constexpr uint32_t kMaxArguments = 16;
inline constexpr uint32_t kMaxHandles = 4096;

enum class Op : uint8_t {
  Hello = 1,  // magic, version -> magic, version, host name
  Find = 2,   // pattern -> count, count x (handle, address, flags)
  Open = 3,   // address -> handle, address, flags
  Invoke =
      4,  // handle, kind, member name, count, count x value -> result, count x (changed, value)
  Release = 5,  // handle; no reply
  Close = 6,    // handle -> nothing (the session's Initializer.Close)
};

enum class Status : uint8_t { Ok = 0, Error = 1 };

// What a session object answers besides IIO (flags of Find and Open).
enum SessionFlag : uint8_t {
  kAnswersIIO2 = 1,
  kAnswersGpib = 2,
  kAnswersSerial = 4,
  kAnswersBinaryRead = 8,
};

// Value tags besides the scalar VarType codes (0 to 17).
enum Tag : uint8_t {
  kTagMissing = 0x40,   // an omitted optional argument
  kTagNothing = 0x41,   // an object variable set to Nothing
  kTagReadData = 0x42,  // a reply read whole (the result of Read and ReadBinary): bytes
  kTagArray = 0x80,     // element type, dimensions, bounds, elements
};

// A malformed or oversized message from the peer.
class ProtocolError : public std::runtime_error {
 public:
  explicit ProtocolError(const QString &what)
      : std::runtime_error(what.toStdString()), text_(what) {}
  const QString &text() const { return text_; }

 private:
  QString text_;
};

// The bytes of a reply read whole (kTagReadData), carried inside a Variant-shaped slot.
struct ReadData {
  QByteArray bytes;
  bool present = false;
};

class Writer {
 public:
  Writer() = default;
  // Starts a body: the request number and the operation or status byte.
  Writer(uint32_t id, uint8_t code);
  void u8(uint8_t v) { b_.append(char(v)); }
  void u32(uint32_t v);
  void i32(int32_t v) { u32(uint32_t(v)); }
  void raw(const char *p, qsizetype n) { b_.append(p, n); }
  void str(const QString &s);
  void bytes(QByteArrayView v);
  // A value; objects other than Nothing and readers cannot cross (runtime error 13).
  void value(const Variant &v);
  void readData(const QByteArray &bytes);
  // The frame: the length, then the body.
  QByteArray frame() const;
  const QByteArray &body() const { return b_; }

 private:
  void value(const Variant &v, int depth);
  QByteArray b_;
};

class Reader {
 public:
  explicit Reader(const QByteArray &body) : p_(body.constData()), left_(size_t(body.size())) {}
  uint8_t u8();
  uint32_t u32();
  int32_t i32() { return int32_t(u32()); }
  QString str(int maxChars = -1);
  QByteArray bytes();
  // A value; `readData` receives the bytes of a kTagReadData value (which then reads as Empty)
  // and may be null where none is expected.
  Variant value(ReadData *readData = nullptr);
  bool atEnd() const { return left_ == 0; }
  // Fails unless every byte was read.
  void expectEnd() const;

 private:
  Variant value(ReadData *readData, int depth);
  const char *take(size_t n);
  const char *p_;
  size_t left_;
};

// The length that starts a frame; throws ProtocolError beyond kMaxFrame or for an empty body.
uint32_t frameLength(const uint8_t header[4]);

}  // namespace norvik::io::wire
