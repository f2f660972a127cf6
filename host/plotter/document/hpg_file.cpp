/*
 * Converts a plotter document between its two command lists in memory and one run of little-endian
 * bytes. Encoding passes the commands and then the comments through writeList into a single Writer
 * buffer; decoding passes them through readList in the same order, over a Reader whose position
 * only moves forward. The record has no offsets to jump by, so both directions must agree on the
 * order and on the width of each field. Reader checks the bytes left before it reads and keeps its
 * first error, which decode hands to the caller. Both directions give a whole result or nullopt,
 * not a partial one.
 */
#include "host/plotter/document/hpg_file.h"

#include "platform/runtime/runtime.h"

#include <QtEndian>

#include <cstdint>

namespace norvik::plotter {

namespace {

constexpr std::uint16_t kEmpty = 0x0000;
constexpr std::uint16_t kText = 0x0008;
constexpr std::uint16_t kVariantArray = 0x200C;
constexpr std::uint16_t kTextArray = 0x2008;

class Writer {
 public:
  void u16(std::uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  }
  void u32(std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  }
  // Twelve bytes: tag, dimension count, element count, lower bound. With the low byte first, tag
  // 0x200C and count 2 become 0C 20 01 00 02 00 00 00 00 00 00 00.
  void arrayHeader(std::uint16_t tag, qsizetype count) {
    u16(tag);
    u16(1);
    u32(std::uint32_t(count));
    u32(0);
  }
  // Byte count and bytes of a text; false when it is too long.
  bool text(const QString &s) {
    // The limit applies to the converted bytes, because the length field counts those. A text of
    // 65536 bytes would wrap to 0 in the 16-bit cast. Nothing has been appended yet when this
    // returns false.
    const QByteArray bytes = rt::toAnsi(s);
    if (bytes.size() > PlotterHpgFile::kMaxTextBytes) return false;
    u16(std::uint16_t(bytes.size()));
    out.append(bytes);
    return true;
  }

  QByteArray out;
};

bool writeList(Writer &w, const HPGL2CommandArray &list, QString *error) {
  // The form of a list without elements is not stored, so it is read back as a default-constructed
  // list.
  if (list.isEmpty()) {
    w.u16(kEmpty);
    return true;
  }
  const bool texts = list.form == HPGL2CommandArray::Form::Texts;
  w.arrayHeader(texts ? kTextArray : kVariantArray, list.size());
  bool written = true;
  list.forEach([&](qsizetype i, QStringView e) {
    // Only elements of the variant form carry a tag. There a null string becomes an empty record,
    // while an empty but non-null string becomes kText with length 0.
    if (!texts) {
      if (e.isNull()) {
        w.u16(kEmpty);
        return true;
      }
      w.u16(kText);
    }
    if (w.text(e.toString())) return true;
    if (error)
      *error = QStringLiteral("Command %1 is longer than %2 bytes and cannot be saved.")
                   .arg(i)
                   .arg(PlotterHpgFile::kMaxTextBytes);
    // The flag carries the failure out of the lambda, whose own return value goes to forEach.
    written = false;
    return false;
  });
  if (!written) return false;
  return true;
}

// Cursor over bytes it does not own, so the buffer must outlive it. pos_ advances only after a
// check against left(), which therefore does not become negative.
class Reader {
 public:
  explicit Reader(QByteArrayView b) : bytes_(b) {}

  bool u16(std::uint16_t &v) {
    if (left() < 2) return fail(QStringLiteral("The file ends inside a record."));
    // Texts of odd length leave later fields at odd offsets; qFromLittleEndian reads from a
    // pointer without needing alignment.
    v = qFromLittleEndian<std::uint16_t>(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t &v) {
    if (left() < 4) return fail(QStringLiteral("The file ends inside a record."));
    v = qFromLittleEndian<std::uint32_t>(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool text(QString &s) {
    std::uint16_t n = 0;
    if (!u16(n)) return false;
    if (left() < n) return fail(QStringLiteral("A text is longer than the rest of the file."));
    s = rt::fromAnsi(bytes_.sliced(pos_, n));
    pos_ += n;
    return true;
  }
  // Header of a one-dimensional array after its tag: the element count, checked against the
  // bytes left (each element takes at least minElementBytes).
  bool arrayHeader(qsizetype minElementBytes, qsizetype &count, std::int32_t &lowerBound) {
    std::uint16_t dims = 0;
    std::uint32_t n = 0, lb = 0;
    if (!u16(dims)) return false;
    if (dims != 1)
      return fail(QStringLiteral("An array has %1 dimensions instead of 1.").arg(dims));
    if (!u32(n) || !u32(lb)) return false;
    // The product is formed in 64 bits: 0xFFFFFFFF elements of 2 bytes make 8589934590, which
    // would wrap in 32 bits. The check also bounds the loops in readList before they start.
    if (qint64(n) * minElementBytes > left())
      return fail(
          QStringLiteral("An array announces %1 elements, more than the file holds.").arg(n));
    count = qsizetype(n);
    lowerBound = std::int32_t(lb);
    return true;
  }
  bool fail(const QString &why) {
    // The first reason is kept, since it is the one closest to the damage.
    if (error_.isEmpty()) error_ = why;
    return false;
  }
  qsizetype left() const { return bytes_.size() - pos_; }
  const QString &error() const { return error_; }

 private:
  QByteArrayView bytes_;
  qsizetype pos_ = 0;
  QString error_;
};

// One element of the record: empty, or one of the two array forms whose elements are
// texts or empty (nothing deeper).
bool readList(Reader &r, HPGL2CommandArray &list) {
  std::uint16_t tag = 0;
  if (!r.u16(tag)) return false;
  qsizetype count = 0;
  std::int32_t lowerBound = 0;
  switch (tag) {
    case kEmpty:
      list = HPGL2CommandArray{};
      return true;
    case kTextArray: {
      if (!r.arrayHeader(2, count, lowerBound)) return false;
      // Filled apart from the output, so that list is replaced only once the last element has been
      // read.
      HPGL2CommandArray texts;
      texts.form = HPGL2CommandArray::Form::Texts;
      for (qsizetype i = 0; i < count; ++i) {
        QString s;
        if (!r.text(s)) return false;
        // Null is reserved for empty variant elements, so a text of zero bytes must come back as
        // non-null.
        texts.append(s.isNull() ? QStringLiteral("") : s);
      }
      list = std::move(texts);
      return true;
    }
    case kVariantArray: {
      if (!r.arrayHeader(2, count, lowerBound)) return false;
      HPGL2CommandArray elements;
      for (qsizetype i = 0; i < count; ++i) {
        std::uint16_t et = 0;
        if (!r.u16(et)) return false;
        if (et == kEmpty) {
          elements.append(QString());
        } else if (et == kText) {
          QString s;
          if (!r.text(s)) return false;
          // An empty text stays distinct from an empty element.
          elements.append(s.isNull() ? QStringLiteral("") : s);
        } else {
          // Array tags end up here too, which is what refuses nested arrays.
          return r.fail(
              QStringLiteral("A command list holds an element of type &H%1.").arg(et, 0, 16));
        }
      }
      list = std::move(elements);
      return true;
    }
    default:
      return r.fail(QStringLiteral("A list element has the unknown type &H%1.").arg(tag, 0, 16));
  }
}

}  // namespace

std::optional<QByteArray> PlotterHpgFile::encode(QString *error) const {
  Writer w;
  w.arrayHeader(kVariantArray, 2);
  if (!writeList(w, commands, error)) return std::nullopt;
  if (!writeList(w, comments, error)) return std::nullopt;
  return w.out;
}

std::optional<PlotterHpgFile> PlotterHpgFile::decode(QByteArrayView bytes, QString *error) {
  Reader r(bytes);
  PlotterHpgFile f;
  auto failed = [&](const QString &fallback) -> std::optional<PlotterHpgFile> {
    if (error) *error = r.error().isEmpty() ? fallback : r.error();
    return std::nullopt;
  };
  std::uint16_t tag = 0;
  // The empty fallback is not shown: a Reader call that returns false has already recorded a
  // reason.
  if (!r.u16(tag)) return failed({});
  if (tag != kVariantArray)
    return failed(QStringLiteral("The file does not begin with a plotter document record."));
  qsizetype count = 0;
  std::int32_t lowerBound = 0;
  if (!r.arrayHeader(2, count, lowerBound)) return failed({});
  if (count != 2 || lowerBound != 0)
    return failed(
        QStringLiteral("The plotter document record holds %1 elements from %2 instead of 2 from 0.")
            .arg(count)
            .arg(lowerBound));
  // The comments begin where the commands end, so the second call depends on the first having
  // consumed its list completely.
  if (!readList(r, f.commands) || !readList(r, f.comments)) return failed({});
  return f;
}

}  // namespace norvik::plotter
