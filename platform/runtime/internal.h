#pragma once
// Shared pieces of the runtime library: decimal digits of a double and a small output buffer.

#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>

namespace norvik::rt::detail {

// |v| as decimal digits: digits[0] stands at 10^exp, no trailing zeros. zero when count == 0.
struct Decimal {
  char digits[24];
  int count = 0;
  int exp = 0;
  bool isZero() const { return count == 0; }
  // Keep `keep` significant digits, rounding half away from zero; may carry into a new digit.
  void roundTo(int keep);
  // Digit at decimal position x (10^x), '0' outside the stored digits.
  char at(int x) const {
    const int i = exp - x;
    return (i >= 0 && i < count) ? digits[i] : '0';
  }
};

// Finite, non-negative a; precision 15 (Double) or 7 (Single) significant digits.
Decimal toDecimal(double a, int precision);

// Text of a non-finite double ("1.#INF", "-1.#INF", "-1.#IND", "1.#QNAN").
const char *nonFiniteText(double v);

// Output buffer with inline storage; spills to the heap only for long texts.
class OutBuf {
 public:
  OutBuf() = default;
  OutBuf(const OutBuf &) = delete;
  OutBuf &operator=(const OutBuf &) = delete;
  void put(char16_t c) {
    if (n_ == cap_) grow(n_ + 1);
    p_[n_++] = c;
  }
  void put(const char16_t *s, qsizetype len) {
    if (len <= 0) return;  // an empty view may carry no data pointer
    if (n_ + len > cap_) grow(n_ + len);
    std::memcpy(p_ + n_, s, size_t(len) * sizeof(char16_t));
    n_ += len;
  }
  void putAscii(const char *s) {
    while (*s) put(char16_t(static_cast<unsigned char>(*s++)));
  }
  void put(QStringView s) { put(reinterpret_cast<const char16_t *>(s.utf16()), s.size()); }
  qsizetype size() const { return n_; }
  const char16_t *data() const { return p_; }
  QString toString() const { return QString(reinterpret_cast<const QChar *>(p_), n_); }
  void appendTo(QString &out) const { out.append(reinterpret_cast<const QChar *>(p_), n_); }

 private:
  void grow(qsizetype need);
  char16_t inl_[96];
  char16_t *p_ = inl_;
  qsizetype n_ = 0;
  qsizetype cap_ = 96;
  std::unique_ptr<char16_t[]> heap_;
};

// General number text into the buffer. decimal: the separator; forStr: str's form (blank for
// non-negative values, no 0 before the point).
void writeGeneral(OutBuf &out, double v, int precision, char16_t decimal, bool forStr);

// Dates for the number formatter: whether a pattern section holds date tokens, whether a pattern
// is one of the named date formats, and a date serial written with a date pattern.
bool hasDateTokens(QStringView section);
bool isNamedDateFormat(QStringView pattern);
void writeDateSerial(OutBuf &out, double serial, QStringView pattern);

}  // namespace norvik::rt::detail
