// Windows-1252 text for the files the suite writes and reads in ANSI.
#include "platform/runtime/runtime.h"

namespace norvik::rt {

namespace {

// Bytes 0x80..0x9F. The five undefined bytes keep their C1 code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

inline char encodeUnit(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == c) return char(0x80 + i);
  }
  return '?';
}

}  // namespace

char16_t ansiToUnicode(uint8_t b) {
  return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : char16_t(b);
}

std::optional<uint8_t> unicodeToAnsi(char32_t c) {
  const char b = encodeUnit(c);
  if (b == '?' && c != U'?') return std::nullopt;
  return uint8_t(b);
}

void appendAnsi(QByteArray &out, QStringView text) {
  const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
  const qsizetype n = text.size();
  const qsizetype base = out.size();
  out.resize(base + n);  // at most one byte per UTF-16 unit
  char *w = out.data() + base;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c < 0x80) {
      *w++ = char(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
      *w++ = '?';  // outside the BMP: never in the code page
      ++i;
    } else if (QChar::isSurrogate(c)) {
      *w++ = '?';
    } else {
      *w++ = encodeUnit(c);
    }
  }
  out.truncate(w - out.data());
}

QByteArray toAnsi(QStringView text) {
  QByteArray out;
  appendAnsi(out, text);
  return out;
}

QString fromAnsi(QByteArrayView bytes) {
  QString s(bytes.size(), Qt::Uninitialized);
  char16_t *w = reinterpret_cast<char16_t *>(s.data());
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
  for (qsizetype i = 0; i < bytes.size(); ++i) w[i] = ansiToUnicode(p[i]);
  return s;
}

}  // namespace norvik::rt
