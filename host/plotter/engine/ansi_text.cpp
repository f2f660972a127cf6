/*
 * Turns label bytes into UTF-16 one for one, using a table only for the range where the code page
 * departs from Latin-1.
 */
#include "host/plotter/engine/ansi_text.h"

namespace norvik::plotter::detail {

namespace {
// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

QChar ansiChar(unsigned char b) {
  // Byte 0x80 takes entry 0, the euro sign U+20AC.
  if (b >= 0x80 && b <= 0x9F) return QChar(kHigh[b - 0x80]);
  return QChar(char16_t(b));
}

QString ansiToString(const char *data, qsizetype size) {
  // Left uninitialized because the loop writes every character.
  QString s(size, Qt::Uninitialized);
  QChar *out = s.data();
  for (qsizetype i = 0; i < size; ++i) out[i] = ansiChar(static_cast<unsigned char>(data[i]));
  return s;
}

}  // namespace norvik::plotter::detail
