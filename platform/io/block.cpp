/*
 * Reads and writes the header in front of a block of instrument data, such as "#3100" for 100
 * bytes.
 */
#include "platform/io/block.h"

#include "platform/io/io_error.h"

namespace norvik::io {

BlockHeader parseBlockHeader(std::span<const uint8_t> bytes, uint64_t limit) {
  BlockHeader h;
  if (bytes.empty()) return h;
  if (bytes[0] != '#') {
    h.status = HeaderStatus::NotABlock;
    return h;
  }
  if (bytes.size() < 2) return h;
  const uint8_t d = bytes[1];
  if (d < '1' || d > '9') {
    h.status = HeaderStatus::NotABlock;
    return h;
  }
  const uint32_t digits = d - '0';
  uint64_t n = 0;
  for (uint32_t i = 0; i < digits; ++i) {
    if (2 + i >= bytes.size()) return h;  // NeedMore
    const uint8_t c = bytes[2 + i];
    if (c < '0' || c > '9') {
      h.status = HeaderStatus::Malformed;
      return h;
    }
    n = n * 10 + (c - '0');  // at most 9 digits: no overflow
  }
  // Reached only with all digits read, so both lengths stay 0 for every status but Complete and
  // TooLarge.
  h.headerLength = 2 + digits;
  h.dataLength = n;
  h.status = n > limit ? HeaderStatus::TooLarge : HeaderStatus::Complete;
  return h;
}

QByteArray blockHeader(uint64_t n) {
  if (n >= 1000000000ULL)
    failArgument(
        QStringLiteral("A block of %1 bytes is too large for a definite-length header").arg(n));
  // For n = 0 the digits are "0" and the header is "#10". The limit above keeps the digit count to
  // one character.
  const QByteArray digits = QByteArray::number(qulonglong(n));
  return QByteArray("#") + char('0' + digits.size()) + digits;
}

}  // namespace norvik::io
