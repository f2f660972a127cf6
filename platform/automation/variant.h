#pragma once
// Variant: the automation value (Empty, Null, numbers, Date, String, Object, Error, arrays).
// SafeArray: a typed one- or two-dimensional array with lower bounds. Elements lie contiguous
// in their own type (a Double array is a block of doubles) and the block is shared between
// copies until one of them writes (copy-on-write), so handing a million samples around costs
// nothing.
#include "platform/automation/error.h"
#include "platform/automation/idispatch.h"
#include "platform/automation/object.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace norvik {

enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,
  Long = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,
  Unknown = 13,  // an object without a dispatch interface
  Byte = 17,
  Array = 0x2000,  // flag: type() of an array is Array | element type
};
constexpr VarType operator|(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}

class Variant;

// One dimension of an array: lower bound and element count (upper bound = lbound + count - 1).
struct Bound {
  int32_t lbound = 0;
  int32_t count = 0;
};

class SafeArray {
 public:
  // No dimensions yet (a dynamic array before its ReDim); element type Variant unless given.
  SafeArray() noexcept = default;
  explicit SafeArray(VarType elem);
  // One dimension with lower bound 0, or with the bound given; two dimensions.
  // Elements start as 0, "", False, Empty or Nothing. Element types: Byte, Integer, Long,
  // Single, Double, Currency, Date, String, Boolean, Variant, Object (else runtime 13).
  SafeArray(VarType elem, int32_t count);
  SafeArray(VarType elem, Bound dim1);
  SafeArray(VarType elem, Bound dim1, Bound dim2);
  SafeArray(const SafeArray &o) noexcept;
  SafeArray(SafeArray &&o) noexcept;
  SafeArray &operator=(const SafeArray &o) noexcept;
  SafeArray &operator=(SafeArray &&o) noexcept;
  ~SafeArray();

  VarType elementType() const;
  int dims() const;  // 0 before the array is dimensioned
  // Dimensions are numbered from 1 as in LBound(a, 1); a dimension that is not there is
  // runtime error 9.
  int32_t lbound(int dim = 1) const;
  int32_t ubound(int dim = 1) const;
  int32_t count(int dim = 1) const;
  size_t size() const;  // all elements
  bool isEmpty() const { return size() == 0; }

  // Element access converting to and from Variant; an index out of bounds is runtime 9,
  // a value that does not fit the element type runtime 6 or 13.
  Variant get(int32_t i) const;
  Variant get(int32_t i, int32_t j) const;
  void set(int32_t i, const Variant &v);
  void set(int32_t i, int32_t j, const Variant &v);

  // The elements in storage order (first index fastest) as their own type:
  // Byte uint8_t, Integer int16_t, Long int32_t, Single float, Double and Date double,
  // Currency int64_t (value * 10000), String QString, Boolean bool, Variant Variant,
  // Object ComPtr<IUnknown>. Another type is runtime error 13. The writable form makes
  // this array's block its own first.
  template <class T>
  std::span<T> data() {
    static_assert(!std::is_const_v<T>, "use the const overload for read-only access");
    return {static_cast<T *>(mutableData(storageOf<T>())), size()};
  }
  template <class T>
  std::span<const T> data() const {
    using U = std::remove_const_t<T>;
    return {static_cast<const U *>(constData(storageOf<U>())), size()};
  }
  // Read-only view without choosing an overload: a.cdata<double>().
  template <class T>
  std::span<const T> cdata() const {
    return data<T>();
  }

  // ReDim Preserve: new upper bound of the last dimension, elements kept.
  void redimPreserve(int32_t newUpper);

  // A one-dimensional array of plain elements (numbers, dates, Booleans; a String, Variant or
  // Object element is runtime error 13) whose elements are not set: for data written over whole
  // right after, such as a block read straight into it. Room for `capacity` elements is kept.
  static SafeArray uninitialized(VarType elem, Bound dim1, size_t capacity = 0);
  // The element count of such a one-dimensional array of plain elements, elements kept and new
  // ones not set; room for at least `capacity` elements is kept. Growing within the room kept
  // moves nothing; beyond it the block is reallocated (a large block's pages are remapped by the
  // system, not copied).
  void resizeUninitialized(int32_t count, size_t capacity = 0);
  // Gives back the room kept beyond the elements.
  void squeeze();
  // A one-dimensional array of plain elements with lower bound 0 that takes over `block`, `count`
  // elements allocated with malloc or posix_memalign: a reader's array becomes the array's
  // storage without a copy. The block is freed with free once no array holds it, also when
  // this raises (an element type that is not plain is runtime error 13).
  static SafeArray adopt(VarType elem, void *block, int32_t count);
  // Whether another array shares this one's block (for tests of copy-on-write).
  bool sharesDataWith(const SafeArray &o) const { return d_ != nullptr && d_ == o.d_; }

  bool operator==(const SafeArray &o) const;

  // Element storage kinds; internal, exposed for data<T>().
  enum class Storage : uint8_t { U8, I16, I32, F32, F64, I64, Str, Bool, Var, Obj };

 private:
  struct Data;
  template <class T>
  static constexpr Storage storageOf();
  void *mutableData(Storage s);
  const void *constData(Storage s) const;
  size_t offset(int32_t i) const;
  size_t offset(int32_t i, int32_t j) const;
  Variant getAt(size_t k) const;
  void setAt(size_t k, const Variant &v);
  void detach();

  Data *d_ = nullptr;
  VarType undimensionedType_ = VarType::Variant;
};

class Variant {
 public:
  Variant() noexcept : type_(VarType::Empty) {}
  Variant(bool v) noexcept : type_(VarType::Boolean) { u_.b = v; }
  Variant(uint8_t v) noexcept : type_(VarType::Byte) { u_.u8 = v; }
  Variant(int16_t v) noexcept : type_(VarType::Integer) { u_.i16 = v; }
  Variant(int32_t v) noexcept : type_(VarType::Long) { u_.i32 = v; }
  Variant(float v) noexcept : type_(VarType::Single) { u_.f32 = v; }
  Variant(double v) noexcept : type_(VarType::Double) { u_.f64 = v; }
  Variant(QString v) noexcept;
  Variant(const char *utf8);
  Variant(const char16_t *text) : Variant(QString::fromUtf16(text)) {}
  Variant(QStringView text) : Variant(text.toString()) {}
  // Bytes are an array (bytes()), not a text.
  Variant(const QByteArray &) = delete;
  Variant(SafeArray a) noexcept;
  template <class T, class = std::enable_if_t<std::is_convertible_v<T *, IUnknown *>>>
  Variant(const ComPtr<T> &obj) : Variant(ComPtr<IUnknown>(obj)) {}
  Variant(ComPtr<IUnknown> obj);
  // A pointer would otherwise turn into a Boolean; Nothing is Variant::nothing().
  template <class P>
  Variant(P *) = delete;
  Variant(std::nullptr_t) = delete;

  static Variant null();
  static Variant date(double oleDate);
  static Variant error(int32_t scode);
  static Variant currency(double value);  // rounded half to even to 4 decimals; 6 out of range
  static Variant currencyScaled(int64_t tenThousandths);
  static Variant nothing();  // an Object variable set to Nothing
  static Variant missing();  // an omitted optional argument (Error DISP_E_PARAMNOTFOUND)

  Variant(const Variant &o);
  Variant(Variant &&o) noexcept;
  Variant &operator=(const Variant &o);
  Variant &operator=(Variant &&o) noexcept;
  ~Variant() { destroy(); }

  // Array | element type for arrays.
  VarType type() const { return type_; }
  int varType() const { return static_cast<int>(type_); }
  bool isArray() const { return type_ == (VarType::Array | elementType()); }
  VarType elementType() const;  // element type of an array, else type()
  bool isEmpty() const { return type_ == VarType::Empty; }
  bool isNull() const { return type_ == VarType::Null; }
  bool isObject() const { return type_ == VarType::Object || type_ == VarType::Unknown; }
  bool isNothing() const { return isObject() && !u_.o; }
  bool isString() const { return type_ == VarType::String; }
  bool isError() const { return type_ == VarType::Error; }
  bool isMissing() const;
  bool isDate() const { return type_ == VarType::Date; }
  // The runtime's IsNumeric: numbers, Boolean and Empty, and texts that read as a number.
  bool isNumeric() const;

  // Conversions by the runtime's rules (CBool, CByte, CInt, CLng, CSng, CDbl, CCur, CDate,
  // CStr): Empty is 0 / "" / False; Null is runtime error 94; a text that is no number is 13;
  // a value out of range is 6; an object is converted through its default member (91 when
  // Nothing); an array is 13.
  bool toBool() const;
  uint8_t toByte() const;
  int16_t toInteger() const;
  int32_t toLong() const;
  float toSingle() const;
  double toDouble() const;
  int64_t toCurrencyScaled() const;  // value * 10000
  double toDate() const;             // OLE date (days since 30 Dec 1899)
  QString toString() const;
  // The object; Nothing gives a null ComPtr, another value runtime 13. toObject() answers the
  // dispatch interface (runtime 13 for an object without one).
  ComPtr<IDispatch> toObject() const;
  ComPtr<IUnknown> toUnknown() const;
  int32_t errorCode() const;  // the code of an Error value (13 for other types)

  const SafeArray &array() const;  // runtime 13 when not an array
  SafeArray &array();

  // Direct, non-converting read of a String value (nullptr for other types).
  const QString *stringData() const { return type_ == VarType::String ? &u_.s : nullptr; }

  // Same type and same value; arrays element by element, objects by identity.
  bool operator==(const Variant &o) const;

 private:
  void destroy() noexcept;
  void copyFrom(const Variant &o);
  void moveFrom(Variant &&o) noexcept;
  template <class To>
  To convertNumber(const char *what) const;
  Variant defaultValue() const;

  VarType type_;
  union U {
    U() {}
    ~U() {}
    bool b;
    uint8_t u8;
    int16_t i16;
    int32_t i32;
    float f32;
    double f64;
    int64_t i64;
    QString s;
    ComPtr<IUnknown> o;
    SafeArray a;
  } u_;
};

// The runtime's TypeName: "Empty", "Null", "Integer", "Long", "Single", "Double", "Currency",
// "Date", "String", "Boolean", "Byte", "Error", "Nothing", the class name of an object
// ("Object" when it tells none, "Unknown" without a dispatch interface), and for arrays the
// element's name followed by "()" ("Byte()", "Double()", "Variant()").
QString typeName(const Variant &v);

// Arrays made from C++ data, lower bound 0 unless given.
Variant makeArray(VarType elem, const std::vector<Variant> &items, int32_t lbound = 0);
Variant variants(std::vector<Variant> items, int32_t lbound = 0);
Variant bytes(std::span<const uint8_t> v, int32_t lbound = 0);
Variant bytes(QByteArrayView v, int32_t lbound = 0);
Variant integers(std::span<const int16_t> v, int32_t lbound = 0);
Variant longs(std::span<const int32_t> v, int32_t lbound = 0);
Variant singles(std::span<const float> v, int32_t lbound = 0);
Variant doubles(std::span<const double> v, int32_t lbound = 0);
Variant strings(const QStringList &v, int32_t lbound = 0);
// The bytes of a Byte array (runtime 13 for anything else).
QByteArray toByteArray(const Variant &v);

template <class T>
constexpr SafeArray::Storage SafeArray::storageOf() {
  if constexpr (std::is_same_v<T, uint8_t>)
    return Storage::U8;
  else if constexpr (std::is_same_v<T, int16_t>)
    return Storage::I16;
  else if constexpr (std::is_same_v<T, int32_t>)
    return Storage::I32;
  else if constexpr (std::is_same_v<T, float>)
    return Storage::F32;
  else if constexpr (std::is_same_v<T, double>)
    return Storage::F64;
  else if constexpr (std::is_same_v<T, int64_t>)
    return Storage::I64;
  else if constexpr (std::is_same_v<T, QString>)
    return Storage::Str;
  else if constexpr (std::is_same_v<T, bool>)
    return Storage::Bool;
  else if constexpr (std::is_same_v<T, Variant>)
    return Storage::Var;
  else if constexpr (std::is_same_v<T, ComPtr<IUnknown>>)
    return Storage::Obj;
  else
    static_assert(sizeof(T) == 0, "not an element type of SafeArray");
}

}  // namespace norvik
