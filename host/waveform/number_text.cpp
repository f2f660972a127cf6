#include "host/waveform/number_text.h"

#include <cmath>

namespace norvik::waveform {

NumberTexts::NumberTexts() : xPattern_(u"0.00000000E-00"), yPattern_(u"0.000E-00") { scratch_.reserve(64); }

void NumberTexts::flushScratch(std::string &out) {
  bool ascii = true;
  for (QChar c : scratch_) ascii = ascii && c.unicode() < 0x80;
  if (ascii) {
    for (QChar c : scratch_) out.push_back(static_cast<char>(c.unicode()));
  } else {
    const QByteArray a = rt::toAnsi(scratch_);
    out.append(a.constData(), static_cast<std::size_t>(a.size()));
  }
  scratch_.resize(0);
}

void NumberTexts::general(std::string &out, double v) {
  rt::appendNumberText(scratch_, v);
  flushScratch(out);
}

void NumberTexts::single(std::string &out, float v) {
  rt::appendNumberTextSingle(scratch_, v);
  flushScratch(out);
}

void NumberTexts::exponent(std::string &out, double v, int digits) {
  (digits == 8 ? xPattern_ : yPattern_).appendTo(scratch_, v);
  flushScratch(out);
}

std::optional<double> parseNumberField(std::string_view field) {
  return rt::parseNumber(rt::fromAnsi(QByteArrayView(field.data(), static_cast<qsizetype>(field.size()))));
}

std::optional<int16_t> parseIntegerField(std::string_view field) {
  // Plain digits with an optional minus sign read the same under every locale: take them directly.
  std::size_t i = !field.empty() && field[0] == '-' ? 1 : 0;
  const std::size_t digits = field.size() - i;
  if (digits >= 1 && digits <= 5) {
    int32_t v = 0;
    bool plain = true;
    for (; i < field.size(); ++i) {
      const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(field[i])) - '0';
      if (d > 9) {
        plain = false;
        break;
      }
      v = v * 10 + static_cast<int32_t>(d);
    }
    if (plain) {
      if (field[0] == '-') v = -v;
      if (v < -32768 || v > 32767) return std::nullopt;
      return static_cast<int16_t>(v);
    }
  }
  const std::optional<double> d = parseNumberField(field);
  if (!d) return std::nullopt;
  return rt::toInteger(*d);
}

}  // namespace norvik::waveform
