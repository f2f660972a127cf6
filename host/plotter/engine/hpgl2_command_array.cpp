/*
 * Packs a command list into one byte block, each element a length prefix followed by UTF-8 text.
 * The append functions all pass through startRecord(), which counts the element and notes every
 * 64th position, and reading walks the prefixes from such a position. A null string and an empty
 * text stay distinct throughout: prefix 0 against prefix 1.
 */
#include "host/plotter/engine/hpgl2_command_array.h"

#include "platform/runtime/runtime.h"

#include <algorithm>

namespace norvik::plotter {

namespace {

bool isAscii(QByteArrayView bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

HPGL2CommandArray HPGL2CommandArray::fromTexts(const QStringList &texts) {
  HPGL2CommandArray a;
  a.form = Form::Texts;
  // A null string would be stored as an empty element, which a list of texts must not contain.
  for (const QString &t : texts) a.append(t.isNull() ? QStringLiteral("") : t);
  return a;
}

HPGL2CommandArray HPGL2CommandArray::fromVariants(const QList<QString> &elements) {
  HPGL2CommandArray a;
  a.form = Form::Variants;
  for (const QString &e : elements) a.append(e);
  return a;
}

void HPGL2CommandArray::startRecord() {
  // Must run before any byte of the record is written, as the current end of the block is the
  // record's start.
  if (size_ % kIndexStep == 0) index_.append(records_.size());
  ++size_;
}

void HPGL2CommandArray::appendUtf8(QByteArrayView utf8) {
  startRecord();
  // The length plus one, seven bits a byte, lowest first; the top bit marks a following byte.
  auto n = std::uint64_t(utf8.size()) + 1;
  // A text of 200 bytes gives n = 201, written as 0xC9 0x01: the low seven bits with the marker,
  // then the remaining 1.
  while (n >= 0x80) {
    records_.append(char(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  records_.append(char(n));
  records_.append(utf8.data(), utf8.size());
}

void HPGL2CommandArray::append(const QString &text) {
  if (text.isNull()) {
    appendEmpty();
    return;
  }
  appendUtf8(text.toUtf8());
}

void HPGL2CommandArray::appendAnsi(QByteArrayView bytes) {
  // ASCII bytes are the same in UTF-8, so the usual command skips both conversions.
  if (isAscii(bytes))
    appendUtf8(bytes);
  else
    appendUtf8(rt::fromAnsi(bytes).toUtf8());
}

void HPGL2CommandArray::appendEmpty(qsizetype n) {
  for (qsizetype i = 0; i < n; ++i) {
    startRecord();
    records_.append('\0');
  }
}

void HPGL2CommandArray::reserveBytes(qsizetype bytes) { records_.reserve(bytes); }

HPGL2CommandArray::Record HPGL2CommandArray::recordAt(qsizetype pos) const {
  const auto *d = reinterpret_cast<const unsigned char *>(records_.constData());
  std::uint64_t n = 0;
  int shift = 0;
  while (d[pos] & 0x80) {
    n |= std::uint64_t(d[pos++] & 0x7F) << shift;
    shift += 7;
  }
  n |= std::uint64_t(d[pos++]) << shift;
  Record r;
  if (n == 0) {
    r.null = true;
    r.next = pos;
    return r;
  }
  const auto length = qsizetype(n - 1);
  r.utf8 = QByteArrayView(records_.constData() + pos, length);
  r.next = pos + length;
  return r;
}

QString HPGL2CommandArray::at(qsizetype i) const {
  Q_ASSERT(i >= 0 && i < size_);
  // Element 130 starts from index entry 2, record 128, and steps over two records.
  qsizetype pos = index_.at(i / kIndexStep);
  for (qsizetype k = i % kIndexStep; k > 0; --k) pos = recordAt(pos).next;
  const Record r = recordAt(pos);
  return r.null ? QString() : QString::fromUtf8(r.utf8);
}

QList<QString> HPGL2CommandArray::elements() const {
  QList<QString> out;
  out.reserve(size_);
  forEach([&](qsizetype, QStringView t) {
    out.append(t.isNull() ? QString() : t.toString());
    return true;
  });
  return out;
}

QStringList HPGL2CommandArray::toStringList() const {
  QStringList out;
  out.reserve(size_);
  forEach([&](qsizetype, QStringView t) {
    out.append(t.isNull() ? QStringLiteral("") : t.toString());
    return true;
  });
  return out;
}

void HPGL2CommandArray::remove(qsizetype i, qsizetype n) {
  if (i < 0 || n <= 0 || i >= size_) return;
  // Clamping also keeps i + n below from overflowing.
  n = std::min(n, size_ - i);
  // Rebuilt rather than cut in place, so that the index positions are worked out afresh.
  HPGL2CommandArray kept;
  kept.form = form;
  qsizetype pos = 0;
  for (qsizetype k = 0; k < size_; ++k) {
    const Record r = recordAt(pos);
    pos = r.next;
    if (k >= i && k < i + n) continue;
    if (r.null)
      kept.appendEmpty();
    else
      kept.appendUtf8(r.utf8);
  }
  *this = std::move(kept);
}

QStringView CommandText::decode(QByteArrayView utf8) {
  // A non-null view, since a null one would mean an empty element to the caller.
  if (utf8.isEmpty()) return QStringView(u"", 0);
  if (!isAscii(utf8)) {
    buffer_ = QString::fromUtf8(utf8);
    return buffer_;
  }
  // The buffer only grows here, so the view returned carries the real length; the next call
  // overwrites its text.
  if (buffer_.size() < utf8.size()) buffer_.resize(utf8.size());
  char16_t *out = reinterpret_cast<char16_t *>(buffer_.data());
  for (qsizetype k = 0; k < utf8.size(); ++k)
    out[k] = char16_t(static_cast<unsigned char>(utf8[k]));
  return QStringView(out, utf8.size());
}

}  // namespace norvik::plotter
