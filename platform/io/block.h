#pragma once
// IEEE 488.2 definite-length arbitrary blocks: "#", one digit d (1 to 9), d digits giving the
// byte count n, then n data bytes. Replies are outside input: a header is checked digit by
// digit and its count against a limit before anything is sized by it.
#include <QByteArray>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace norvik::io {

// The largest block the library accepts by default (a sane bound on an instrument's reply).
inline constexpr uint64_t kDefaultMaxBlockBytes = uint64_t(256) << 20;

enum class HeaderStatus {
  Complete,   // header and count known
  NeedMore,   // the bytes so far are a valid beginning of a header
  NotABlock,  // the bytes do not start with '#' and a digit 1..9 ("#0" included)
  Malformed,  // '#' and a digit, then something that is not a digit
  TooLarge,   // the declared count is above the limit
};

struct BlockHeader {
  HeaderStatus status = HeaderStatus::NeedMore;
  uint32_t headerLength = 0;  // 2 + d once complete
  uint64_t dataLength = 0;    // the declared count once complete (also when TooLarge)
};

// Looks at the first bytes of a reply. Never reads past `bytes`.
BlockHeader parseBlockHeader(std::span<const uint8_t> bytes,
                             uint64_t limit = kDefaultMaxBlockBytes);

// "#", the digit count and the count: the shortest header for n bytes. n must be < 10^9.
QByteArray blockHeader(uint64_t n);

// Element types of the block builder and converter, by their codes 1 to 5.
enum class ElementType { Byte = 1, Short = 2, Long = 3, Float = 4, Double = 5 };
inline int elementSize(ElementType t) {
  switch (t) {
    case ElementType::Byte:
      return 1;
    case ElementType::Short:
      return 2;
    case ElementType::Long:
      return 4;
    case ElementType::Float:
      return 4;
    case ElementType::Double:
      return 8;
  }
  return 1;
}

template <class T>
void swapInPlace(T *data, size_t count);

// Copies `count` values of type T from raw bytes in the given byte order.
template <class T>
void decodeElements(const uint8_t *src, T *dst, size_t count, bool bigEndian) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(dst, src, count * sizeof(T));
  if constexpr (sizeof(T) > 1) {
    if (bigEndian != (std::endian::native == std::endian::big)) swapInPlace(dst, count);
  }
}

// Reverses the byte order of each element in place (the data need not be aligned).
template <class T>
void swapInPlace(T *data, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  auto *p = reinterpret_cast<uint8_t *>(data);
  if constexpr (sizeof(T) == 2) {
    for (size_t i = 0; i < count; ++i, p += 2) {
      uint16_t x;
      std::memcpy(&x, p, 2);
      x = __builtin_bswap16(x);
      std::memcpy(p, &x, 2);
    }
  } else if constexpr (sizeof(T) == 4) {
    for (size_t i = 0; i < count; ++i, p += 4) {
      uint32_t x;
      std::memcpy(&x, p, 4);
      x = __builtin_bswap32(x);
      std::memcpy(p, &x, 4);
    }
  } else if constexpr (sizeof(T) == 8) {
    for (size_t i = 0; i < count; ++i, p += 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      x = __builtin_bswap64(x);
      std::memcpy(p, &x, 8);
    }
  }
}

// Appends the raw bytes of `count` values of T in the given byte order.
template <class T>
void encodeElements(QByteArray &out, const T *src, size_t count, bool bigEndian) {
  static_assert(std::is_trivially_copyable_v<T>);
  const qsizetype at = out.size();
  out.resize(at + qsizetype(count * sizeof(T)));
  auto *dst = reinterpret_cast<uint8_t *>(out.data() + at);
  std::memcpy(dst, src, count * sizeof(T));
  if constexpr (sizeof(T) > 1) {
    if (bigEndian != (std::endian::native == std::endian::big))
      swapInPlace(reinterpret_cast<T *>(dst), count);
  }
}

}  // namespace norvik::io
