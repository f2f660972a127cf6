#pragma once
// Number texts of the waveform files and the clipboard text, appended as ANSI bytes to a reused
// buffer: the general number text for preamble values, point indexes and raw samples, "0.00000000E-00"
// for X values and "0.000E-00" for Y values. All follow the user's decimal separator.
#include "host/waveform/waveform_types.h"
#include "platform/runtime/runtime.h"

#include <QString>

#include <bit>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::waveform {

class NumberTexts {
 public:
  // Takes the regional decimal separator once; make one per file or text.
  NumberTexts();

  // General number text of a Double (at most 15 significant digits).
  void general(std::string &out, double v);
  // General number text of a Single (7 significant digits).
  void single(std::string &out, float v);
  // Whole numbers of an integer type: plain digits.
  static void integer(std::string &out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
  }
  // A sample in its own element type.
  void sample(std::string &out, const SampleView &s, std::size_t i) {
    switch (s.type()) {
      case SampleType::Byte:
        integer(out, s.as<uint8_t>()[i]);
        return;
      case SampleType::Integer:
        integer(out, s.as<int16_t>()[i]);
        return;
      case SampleType::Single:
        single(out, s.as<float>()[i]);
        return;
      case SampleType::Double:
        general(out, s.as<double>()[i]);
        return;
    }
  }
  // X values: "0.00000000E-00".
  void xValue(std::string &out, double v) { exponent(out, v, 8); }
  // Y values: "0.000E-00".
  void yValue(std::string &out, double v) { exponent(out, v, 3); }
  // The Y value `v` of sample i of an 8- or 16-bit sample array (the same text as yValue): made
  // once per sample value and value of v, since a capture holds at most 65,536 sample values,
  // each many times over.
  void yValueOfSample(std::string &out, const SampleView &s, std::size_t i, double v) {
    const std::size_t key = sampleKey(s, i);
    if (const Text *t = madeText(key, v)) {
      out.append(t->text, t->size);
      return;
    }
    yValueMade(out, key, v);
  }
  // One line of the scaled layout, appended at once: line end, X (when includeX) and separator,
  // then Y of sample i (made once per sample value when `integral`). False (nothing appended) when
  // the decimal separator is not an ASCII character or the separator is long: then the texts go
  // one by one.
  bool scaledLine(std::string &out, std::string_view sep, bool includeX, double x,
                  const SampleView &s, std::size_t i, double y, bool integral);
  // The text of yValue(v) for sample i of an 8- or 16-bit sample array, made once per sample
  // value: `size` bytes (at most 15) at the result, 16 of them readable; nullptr when the decimal
  // separator is not an ASCII character.
  const char *yTextOfSample(const SampleView &s, std::size_t i, double v, std::size_t &size) {
    const std::size_t key = sampleKey(s, i);
    if (const Text *t = madeText(key, v)) {
      size = t->size;
      return t->text;
    }
    return yTextMade(key, v, size);
  }

 private:
  struct Text {
    char text[16];  // 15 at most used; 16 so that a line can copy them in one step
    double v = 0;
    uint8_t size = 0;  // 0: not made yet
  };
  static std::size_t sampleKey(const SampleView &s, std::size_t i) {
    return s.type() == SampleType::Integer ? std::size_t(int32_t(s.as<int16_t>()[i]) + 32768)
                                           : std::size_t(65536 + s.as<uint8_t>()[i]);
  }
  const Text *madeText(std::size_t key, double v) const {
    if (key < yTexts_.size() && yTexts_[key].size &&
        std::bit_cast<uint64_t>(yTexts_[key].v) == std::bit_cast<uint64_t>(v))
      return &yTexts_[key];
    return nullptr;
  }
  void keepText(std::size_t key, double v, const char *text, std::size_t n);
  void yValueMade(std::string &out, std::size_t key, double v);
  const char *yTextMade(std::size_t key, double v, std::size_t &size);
  std::vector<Text> yTexts_;
  std::string scratchText_;
  void exponent(std::string &out, double v, int digits);
  // Copies the scratch text to `out` as ANSI bytes and empties it (keeping its capacity).
  void flushScratch(std::string &out);
  QString scratch_;
  rt::NumberPattern xPattern_, yPattern_;
};

// Reads a field of a waveform text file as a 16-bit integer by the locale's number rules, rounding
// halves to even; nullopt when it is not a number or does not fit.
std::optional<int16_t> parseIntegerFieldSlow(std::string_view field);
inline std::optional<int16_t> parseIntegerField(std::string_view field) {
  // Plain digits with an optional minus sign read the same under every locale: take them directly.
  const bool minus = !field.empty() && field[0] == '-';
  const std::size_t digits = field.size() - (minus ? 1 : 0);
  if (digits < 1 || digits > 5) return parseIntegerFieldSlow(field);
  int32_t v = 0;
  for (std::size_t i = minus ? 1 : 0; i < field.size(); ++i) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(field[i])) - '0';
    if (d > 9) return parseIntegerFieldSlow(field);
    v = v * 10 + static_cast<int32_t>(d);
  }
  if (minus) v = -v;
  if (v < -32768 || v > 32767) return std::nullopt;
  return static_cast<int16_t>(v);
}
// Reads a field as a double by the locale's number rules.
std::optional<double> parseNumberField(std::string_view field);

}  // namespace norvik::waveform
