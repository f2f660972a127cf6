/*
 * Turns values and message fields into bytes and back, so that two processes agree on them
 * whatever their own byte order. Writer appends fields to one growing body, and frame() puts the
 * length in front at the end. On the receiving side frameLength checks the four length bytes, then
 * Reader walks the body once from front to back. Fields carry no names, so they must be read in
 * the order they were written. Writer::value and Reader::value mirror each other case by case, and
 * a change to one needs the same change in the other.
 */
#include "platform/io/remote_protocol.h"

#include <bit>
#include <cstring>

namespace norvik::io::wire {

namespace {

// Builds the number from the most significant byte down, then reinterprets its bits as T, so
// floats and negative integers come back bit for bit. The bytes 01 02 give 1, then (1 << 8) | 2 =
// 258. The caller must have made sure that sizeof(T) bytes are there.
template <class T>
T fromBig(const char *p) {
  using U = std::conditional_t<
      sizeof(T) == 1, uint8_t,
      std::conditional_t<sizeof(T) == 2, uint16_t,
                         std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u = U((u << 8) | uint8_t(p[i]));
  return std::bit_cast<T>(u);
}

// Shifting instead of copying memory makes the result independent of the machine's byte order: the
// 16-bit value 258 goes out as 01 02.
template <class T>
void toBig(QByteArray &b, T v) {
  using U = std::conditional_t<
      sizeof(T) == 1, uint8_t,
      std::conditional_t<sizeof(T) == 2, uint16_t,
                         std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  const U u = std::bit_cast<U>(v);
  char out[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = char(uint8_t(u >> (8 * (sizeof(T) - 1 - i))));
  b.append(out, qsizetype(sizeof(T)));
}

// Bytes of one element of an array of this type on the wire (strings and variants: at least).
size_t elementBytes(VarType t) {
  switch (t) {
    case VarType::Byte:
    case VarType::Boolean:
    case VarType::Variant:
      return 1;
    case VarType::Integer:
      return 2;
    case VarType::Long:
    case VarType::Single:
    case VarType::String:
      return 4;
    case VarType::Double:
    case VarType::Date:
    case VarType::Currency:
      return 8;
    default:
      return 0;
  }
}

// Can be thrown halfway through an array of variants, when the body already holds part of it; such
// a Writer must not be framed.
[[noreturn]] void cannotCross(const Variant &v) {
  throw ComError::runtime(
      13,
      QStringLiteral("A value of type %1 cannot be passed to another computer").arg(typeName(v)));
}

template <class T>
void putElements(QByteArray &b, const SafeArray &a) {
  for (const T &x : a.cdata<T>()) toBig(b, x);
}

template <class T>
void getElements(SafeArray &a, const char *p) {
  for (T &x : a.data<T>()) {
    x = fromBig<T>(p);
    p += sizeof(T);
  }
}

}  // namespace

Writer::Writer(uint32_t id, uint8_t code) {
  u32(id);
  u8(code);
}

void Writer::u32(uint32_t v) { toBig(b_, v); }

// The length counts UTF-8 bytes, not characters: a text of one "é" is written with length 2.
void Writer::str(const QString &s) { bytes(QByteArrayView(s.toUtf8())); }

void Writer::bytes(QByteArrayView v) {
  u32(uint32_t(v.size()));
  b_.append(v.data(), v.size());
}

void Writer::value(const Variant &v) { value(v, 0); }

void Writer::readData(const QByteArray &data) {
  u8(kTagReadData);
  bytes(data);
}

// depth is 0 for a value of its own and 1 for an element of a Variant array. An Integer array of
// three elements takes 1 tag + 1 type + 1 dimension count + 8 for bounds + 6 for data = 17 bytes.
void Writer::value(const Variant &v, int depth) {
  if (v.isMissing()) {
    u8(kTagMissing);
    return;
  }
  if (v.isArray()) {
    if (depth > 0) cannotCross(v);
    const SafeArray &a = v.array();
    const VarType t = a.elementType();
    if (elementBytes(t) == 0) cannotCross(v);
    u8(kTagArray);
    u8(uint8_t(t));
    u8(uint8_t(a.dims()));
    for (int d = 1; d <= a.dims(); ++d) {
      i32(a.lbound(d));
      i32(a.count(d));
    }
    switch (t) {
      case VarType::Byte: {
        const auto d = a.cdata<uint8_t>();
        b_.append(reinterpret_cast<const char *>(d.data()), qsizetype(d.size()));
        break;
      }
      case VarType::Boolean:
        for (bool x : a.cdata<bool>()) u8(x ? 1 : 0);
        break;
      case VarType::Integer:
        putElements<int16_t>(b_, a);
        break;
      case VarType::Long:
        putElements<int32_t>(b_, a);
        break;
      case VarType::Single:
        putElements<float>(b_, a);
        break;
      case VarType::Double:
      case VarType::Date:
        putElements<double>(b_, a);
        break;
      case VarType::Currency:
        putElements<int64_t>(b_, a);
        break;
      case VarType::String:
        for (const QString &s : a.cdata<QString>()) str(s);
        break;
      // Only Variant gets here, as elementBytes has already turned away the types without a case.
      default:
        for (const Variant &x : a.cdata<Variant>()) value(x, depth + 1);
        break;
    }
    return;
  }
  // A scalar's tag is its own type code, which Reader::value switches on.
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
      u8(uint8_t(v.type()));
      return;
    case VarType::Integer:
      u8(uint8_t(v.type()));
      toBig(b_, v.toInteger());
      return;
    case VarType::Long:
      u8(uint8_t(v.type()));
      toBig(b_, v.toLong());
      return;
    case VarType::Single:
      u8(uint8_t(v.type()));
      toBig(b_, v.toSingle());
      return;
    case VarType::Double:
      u8(uint8_t(v.type()));
      toBig(b_, v.toDouble());
      return;
    case VarType::Date:
      u8(uint8_t(v.type()));
      toBig(b_, v.toDate());
      return;
    case VarType::Currency:
      u8(uint8_t(v.type()));
      // The scaled integer is sent as it is, so the amount is not rounded through a floating-point
      // number.
      toBig(b_, v.toCurrencyScaled());
      return;
    case VarType::String:
      u8(uint8_t(v.type()));
      str(*v.stringData());
      return;
    case VarType::Error:
      u8(uint8_t(v.type()));
      i32(v.errorCode());
      return;
    case VarType::Boolean:
      u8(uint8_t(v.type()));
      u8(v.toBool() ? 1 : 0);
      return;
    case VarType::Byte:
      u8(uint8_t(v.type()));
      u8(v.toByte());
      return;
    default:
      if (v.isNothing()) {
        u8(kTagNothing);
        return;
      }
      cannotCross(v);
  }
}

QByteArray Writer::frame() const {
  QByteArray f;
  f.reserve(b_.size() + 4);
  toBig(f, uint32_t(b_.size()));
  f.append(b_);
  return f;
}

// Every read goes through this check, and a refused one leaves the position unchanged. The pointer
// returned leads into the body given to the constructor, so that body must outlive the Reader.
const char *Reader::take(size_t n) {
  if (n > left_)
    throw ProtocolError(QStringLiteral("a message ends %1 bytes short").arg(n - left_));
  const char *p = p_;
  p_ += n;
  left_ -= n;
  return p;
}

uint8_t Reader::u8() { return uint8_t(*take(1)); }

uint32_t Reader::u32() { return fromBig<uint32_t>(take(4)); }

QByteArray Reader::bytes() {
  const uint32_t n = u32();
  const char *p = take(n);
  return QByteArray(p, qsizetype(n));
}

QString Reader::str(int maxChars) {
  const uint32_t n = u32();
  // No UTF-16 unit needs more than 4 bytes of UTF-8, so this turns away only texts that are surely
  // too long, before decoding them. With a limit of 1024, 4097 bytes fail here; 2000 ASCII bytes
  // pass and fail the exact check below.
  if (maxChars >= 0 && n > uint32_t(maxChars) * 4u)
    throw ProtocolError(QStringLiteral("a text of %1 bytes is longer than allowed").arg(n));
  const char *p = take(n);
  QString s = QString::fromUtf8(p, qsizetype(n));
  if (maxChars >= 0 && s.size() > maxChars)
    throw ProtocolError(
        QStringLiteral("a text of %1 characters is longer than allowed").arg(s.size()));
  return s;
}

Variant Reader::value(ReadData *readData) { return value(readData, 0); }

Variant Reader::value(ReadData *readData, int depth) {
  const uint8_t tag = u8();
  switch (tag) {
    case uint8_t(VarType::Empty):
      return Variant();
    case uint8_t(VarType::Null):
      return Variant::null();
    case uint8_t(VarType::Integer):
      return Variant(fromBig<int16_t>(take(2)));
    case uint8_t(VarType::Long):
      return Variant(fromBig<int32_t>(take(4)));
    case uint8_t(VarType::Single):
      return Variant(fromBig<float>(take(4)));
    case uint8_t(VarType::Double):
      return Variant(fromBig<double>(take(8)));
    case uint8_t(VarType::Date):
      return Variant::date(fromBig<double>(take(8)));
    case uint8_t(VarType::Currency):
      return Variant::currencyScaled(fromBig<int64_t>(take(8)));
    case uint8_t(VarType::String):
      return Variant(str());
    case uint8_t(VarType::Error):
      return Variant::error(i32());
    case uint8_t(VarType::Boolean):
      return Variant(u8() != 0);
    case uint8_t(VarType::Byte):
      return Variant(u8());
    case kTagMissing:
      return Variant::missing();
    case kTagNothing:
      return Variant::nothing();
    case kTagReadData:
      // Accepted only as a whole value and only where the caller supplied a slot; the bytes go
      // there and the value itself reads as Empty.
      if (!readData || depth > 0) throw ProtocolError(QStringLiteral("unexpected reply data"));
      readData->bytes = bytes();
      readData->present = true;
      return Variant();
    case kTagArray:
      break;
    default:
      throw ProtocolError(QStringLiteral("unknown value tag %1").arg(tag));
  }
  if (depth > 0) throw ProtocolError(QStringLiteral("an array inside an array"));
  // The byte may match no known type; elementBytes answers 0 for that too.
  const auto t = VarType(u8());
  const size_t each = elementBytes(t);
  if (each == 0) throw ProtocolError(QStringLiteral("unknown element type %1").arg(int(t)));
  const int dims = u8();
  if (dims > 2) throw ProtocolError(QStringLiteral("an array of %1 dimensions").arg(dims));
  Bound b[2];
  // Two counts below 2^31 multiply to less than 2^62, so the product cannot overflow.
  uint64_t total = 1;
  for (int d = 0; d < dims; ++d) {
    b[d].lbound = i32();
    b[d].count = i32();
    if (b[d].count < 0) throw ProtocolError(QStringLiteral("a negative element count"));
    total *= uint64_t(b[d].count);
  }
  // Must return before the size check: total is still 1 here, although no elements follow.
  if (dims == 0) return Variant(SafeArray(t));
  // Each element takes at least `each` bytes: a count beyond what is there is refused before
  // anything is allocated.
  if (total > left_ / each)
    throw ProtocolError(
        QStringLiteral("an array of %1 elements in a message of %2 bytes").arg(total).arg(left_));
  SafeArray a = dims == 1 ? SafeArray(t, b[0]) : SafeArray(t, b[0], b[1]);
  switch (t) {
    case VarType::Byte: {
      const char *p = take(total);
      // An empty array may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (total) std::memcpy(a.data<uint8_t>().data(), p, total);
      break;
    }
    case VarType::Boolean:
      for (bool &x : a.data<bool>()) x = u8() != 0;
      break;
    case VarType::Integer:
      // The size check above guarantees these bytes: with 20 left, 20 / 8 = 2 doubles pass and 3
      // do not.
      getElements<int16_t>(a, take(total * 2));
      break;
    case VarType::Long:
      getElements<int32_t>(a, take(total * 4));
      break;
    case VarType::Single:
      getElements<float>(a, take(total * 4));
      break;
    case VarType::Double:
    case VarType::Date:
      getElements<double>(a, take(total * 8));
      break;
    case VarType::Currency:
      getElements<int64_t>(a, take(total * 8));
      break;
    case VarType::String:
      // For texts the earlier check was only a lower bound, so str() can still run out of bytes
      // and throw; the partly filled array is then dropped.
      for (QString &x : a.data<QString>()) x = str();
      break;
    default:
      // The null slot and the raised depth keep reply data and further arrays out of the elements,
      // so the recursion ends after one level.
      for (Variant &x : a.data<Variant>()) x = value(nullptr, depth + 1);
      break;
  }
  return Variant(std::move(a));
}

void Reader::expectEnd() const {
  if (left_ != 0) throw ProtocolError(QStringLiteral("%1 bytes too many in a message").arg(left_));
}

uint32_t frameLength(const uint8_t header[4]) {
  const uint32_t n = fromBig<uint32_t>(reinterpret_cast<const char *>(header));
  // A body has at least 5 bytes, the request number (4) and the code (1). The length does not
  // count its own four bytes, just as Writer::frame writes it.
  if (n < 5 || n > kMaxFrame)
    throw ProtocolError(QStringLiteral("a message of %1 bytes (at most %2)").arg(n).arg(kMaxFrame));
  return n;
}

}  // namespace norvik::io::wire
