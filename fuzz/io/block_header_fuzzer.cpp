// Block header parsing, alone and as a session reads a reply made of the input: whatever an
// instrument sends, the reads end in data or an IoError, never in a crash or an allocation
// the reply did not earn.
#include "platform/io/block.h"
#include "platform/io/io_error.h"
#include "platform/io/session.h"

#include <cstring>

namespace {

// Hands the fuzz input out in pieces, then reports silence at once.
class ScriptTransport final : public norvik::io::Transport {
 public:
  ScriptTransport(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  Chunk read(std::span<uint8_t> dest, norvik::io::Clock::time_point) override {
    if (pos_ >= size_) return {};
    const size_t piece = std::min({dest.size(), size_ - pos_, size_t(1) + (data_[pos_] % 61)});
    std::memcpy(dest.data(), data_ + pos_, piece);
    pos_ += piece;
    return {piece, false};
  }
  void write(std::span<const uint8_t>, bool, norvik::io::Clock::time_point) override {}
  void clear(norvik::io::Clock::time_point) override { pos_ = size_; }
  size_t readAvailable(std::span<uint8_t>) override { return 0; }
  QString describe() const override { return QStringLiteral("fuzz"); }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto h = norvik::io::parseBlockHeader({data, size}, 1 << 20);
  if (h.status == norvik::io::HeaderStatus::Complete && (h.headerLength > size && size > 11))
    __builtin_trap();

  for (int mode = 0; mode < 3; ++mode) {
    norvik::io::Session s(QStringLiteral("FUZZ0::1"));
    s.attach(std::make_unique<ScriptTransport>(data, size));
    s.setTimeout(1);
    s.setQuietGap(1);
    s.setMaxReplyBytes(1 << 20);
    s.setReadTerminator(size && (data[0] & 1) ? 10 : -1);
    try {
      if (mode == 0) {
        const QByteArray b = s.enterBlock();
        if (uint64_t(b.size()) > size) __builtin_trap();  // never more than arrived
      } else if (mode == 1) {
        const QByteArray m = s.readMessage();
        if (uint64_t(m.size()) > size) __builtin_trap();
      } else {
        uint8_t buf[64];
        int32_t count = sizeof buf;
        s.readBytes(buf, count);
        if (count < 0 || count > int32_t(sizeof buf)) __builtin_trap();
      }
    } catch (const norvik::io::IoError &e) {
      if (!*e.what()) __builtin_trap();  // a rejected input is told why
    }
  }
  return 0;
}
