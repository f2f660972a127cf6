/*
 * Turns sample values into ANSI text for waveform output and reads number fields back. Exponent
 * forms are first written straight as bytes; what that path declines is formatted into scratch_
 * and moved over by flushScratch. Y texts are kept in a table by sample key, together with the
 * value they were made from, so a repeated sample can be copied instead of formatted again.
 */
#include "host/waveform/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvik::waveform {

NumberTexts::NumberTexts() : xPattern_(u"0.00000000E-00"), yPattern_(u"0.000E-00") {
  scratch_.reserve(64);
}

// Empties scratch_ after the copy, because the formatters append to it and leftover text would
// show up in the next number.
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
  if (rt::appendScientificAnsi(out, v, digits)) return;
  (digits == 8 ? xPattern_ : yPattern_).appendTo(scratch_, v);
  flushScratch(out);
}

// Empty text, or text that fills the whole field, is silently not kept, so callers must not count
// on finding it afterwards. The table is allocated on the first text kept, and key is not checked
// against its 65,792 entries.
void NumberTexts::keepText(std::size_t key, double v, const char *text, std::size_t n) {
  if (n == 0 || n >= sizeof(Text::text)) return;
  if (yTexts_.empty()) yTexts_.resize(65536 + 256);
  Text &t = yTexts_[key];
  std::memcpy(t.text, text, n);
  t.size = uint8_t(n);
  t.v = v;
}

void NumberTexts::yValueMade(std::string &out, std::size_t key, double v) {
  // An offset rather than a pointer, since appending may move the string's buffer.
  const std::size_t start = out.size();
  yValue(out, v);
  keepText(key, v, out.data() + start, out.size() - start);
}

// The result points into the table or into scratchText_, which a later call may overwrite. On
// nullptr, size is left unset.
const char *NumberTexts::yTextMade(std::size_t key, double v, std::size_t &size) {
  char text[rt::kScientificAnsiMax];
  const char *end = rt::writeScientificAnsi(text, v, 3);
  if (!end) return nullptr;
  keepText(key, v, text, std::size_t(end - text));
  if (const Text *t = madeText(key, v)) {
    size = t->size;
    return t->text;
  }
  // Too long to keep (not a value a sample gives): from a buffer of its own, 16 bytes readable.
  scratchText_.assign(text, std::size_t(end - text));
  scratchText_.resize(std::max<std::size_t>(scratchText_.size(), 16));
  size = std::size_t(end - text);
  return scratchText_.data();
}

// The row is built in a local buffer and appended only when complete, so a false return leaves out
// untouched.
bool NumberTexts::scaledLine(std::string &out, std::string_view sep, bool includeX, double x,
                             const SampleView &s, std::size_t i, double y, bool integral) {
  // The buffer reserves just 8 bytes for the separator.
  if (sep.size() > 8) return false;
  char line[2 + 8 + 2 * rt::kScientificAnsiMax];
  char *p = line;
  *p++ = '\r';
  *p++ = '\n';
  if (includeX) {
    p = rt::writeScientificAnsi(p, x, 8);
    if (!p) return false;
    std::memcpy(p, sep.data(), sep.size());
    p += sep.size();
  }
  if (integral) {
    const std::size_t key = sampleKey(s, i);
    if (const Text *t = madeText(key, y)) {
      std::memcpy(p, t->text, t->size);
      p += t->size;
    } else {
      char *const start = p;
      p = rt::writeScientificAnsi(p, y, 3);
      if (!p) return false;
      keepText(key, y, start, std::size_t(p - start));
    }
  } else {
    p = rt::writeScientificAnsi(p, y, 3);
    if (!p) return false;
  }
  out.append(line, std::size_t(p - line));
  return true;
}

std::optional<double> parseNumberField(std::string_view field) {
  return rt::parseNumber(
      rt::fromAnsi(QByteArrayView(field.data(), static_cast<qsizetype>(field.size()))));
}

// Reads the field as a double first; rt::toInteger then does the narrowing to 16 bits.
std::optional<int16_t> parseIntegerFieldSlow(std::string_view field) {
  const std::optional<double> d = parseNumberField(field);
  if (!d) return std::nullopt;
  return rt::toInteger(*d);
}

}  // namespace norvik::waveform
