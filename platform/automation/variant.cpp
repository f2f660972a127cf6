/*
 * Implements a copy-on-write array of one or two dimensions and a tagged value type that can hold
 * scalars, strings, object pointers or such arrays. Array copies share one reference-counted
 * block, and writers call detach first so that a change does not show in the other copies. A
 * per-type table of operations says how elements are built, copied and destroyed, so one block
 * type serves every element kind. Reads turn an element into a Variant, and writes go through the
 * Variant conversions, which raise a runtime error when a value does not fit. The functions at the
 * end name types and build Variants that hold whole arrays.
 */
#include "platform/automation/variant.h"
#include "platform/automation/errors.h"

#include "platform/runtime/runtime.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace norvik {

namespace {

// Being noreturn, this lets the conversion functions below end a switch branch with a raise and no
// return value.
[[noreturn]] void raise(int n) { throw ComError::runtime(n); }

// Valid OLE dates: 1 Jan 100 to 31 Dec 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958466.0;  // exclusive

}  // namespace

// ---------------------------------------------------------------------------------------------
// SafeArray

namespace {

using Storage = SafeArray::Storage;

// One table per storage kind. Where trivial is true the elements are plain bytes, so zeroed memory
// is already valid, the block may be moved by realloc, and construct and destroy do nothing.
struct ElemOps {
  Storage storage;
  size_t size;
  bool trivial;
  void (*construct)(void *p, size_t n);  // on zeroed memory
  void (*copy)(void *dst, const void *src, size_t n);
  void (*destroy)(void *p, size_t n);
};

template <class T>
constexpr ElemOps makeOps(Storage s) {
  if constexpr (std::is_trivially_copyable_v<T>) {
    return ElemOps{s,
                   sizeof(T),
                   true,
                   [](void *, size_t) {},
                   [](void *d, const void *src, size_t n) {
                     // A zero count may come with null pointers, which memcpy must not be given.
                     if (n) std::memcpy(d, src, n * sizeof(T));
                   },
                   [](void *, size_t) {}};
  } else {
    return ElemOps{
        s,
        sizeof(T),
        false,
        [](void *p, size_t n) { std::uninitialized_value_construct_n(static_cast<T *>(p), n); },
        [](void *d, const void *src, size_t n) {
          std::uninitialized_copy_n(static_cast<const T *>(src), n, static_cast<T *>(d));
        },
        [](void *p, size_t n) { std::destroy_n(static_cast<T *>(p), n); }};
  }
}

const ElemOps kU8 = makeOps<uint8_t>(Storage::U8);
const ElemOps kI16 = makeOps<int16_t>(Storage::I16);
const ElemOps kI32 = makeOps<int32_t>(Storage::I32);
const ElemOps kF32 = makeOps<float>(Storage::F32);
const ElemOps kF64 = makeOps<double>(Storage::F64);
const ElemOps kI64 = makeOps<int64_t>(Storage::I64);
const ElemOps kStr = makeOps<QString>(Storage::Str);
const ElemOps kBool = makeOps<bool>(Storage::Bool);
const ElemOps kVar = makeOps<Variant>(Storage::Var);
const ElemOps kObj = makeOps<ComPtr<IUnknown>>(Storage::Obj);

// Maps an element type to its table, or null for a type that cannot be an array element, such as
// Empty, Null or Error. Date shares the table of Double, so code that must tell them apart looks
// at Data::elem instead of the storage kind.
const ElemOps *opsOf(VarType elem) {
  switch (elem) {
    case VarType::Byte:
      return &kU8;
    case VarType::Integer:
      return &kI16;
    case VarType::Long:
      return &kI32;
    case VarType::Single:
      return &kF32;
    case VarType::Double:
    case VarType::Date:
      return &kF64;
    case VarType::Currency:
      return &kI64;
    case VarType::String:
      return &kStr;
    case VarType::Boolean:
      return &kBool;
    case VarType::Variant:
      return &kVar;
    case VarType::Object:
      return &kObj;
    default:
      return nullptr;
  }
}

const ElemOps &checkedOps(VarType elem) {
  const ElemOps *ops = opsOf(elem);
  if (!ops) raise(rterr::kTypeMismatch);
  return *ops;
}

}  // namespace

// The shared block behind one or more SafeArray handles. It starts with one reference, which
// belongs to whoever releases it from its unique_ptr. The buffer comes from the malloc family,
// since it is grown with realloc and given back with free. The first n elements are live and cap
// is the room allocated, so n must not exceed cap.
struct SafeArray::Data {
  std::atomic<int> refs{1};
  VarType elem = VarType::Variant;
  const ElemOps *ops = nullptr;
  int dims = 0;
  Bound bound[2]{};
  size_t n = 0;
  size_t cap = 0;  // elements allocated (more than n after resizeUninitialized asked for room)
  void *buf = nullptr;

  ~Data() {
    if (buf) {
      // Destroys just the n live elements, so n has to match what was really constructed before
      // this can run.
      ops->destroy(buf, n);
      std::free(buf);
    }
  }

  // Zeroed, constructed storage for n elements.
  void allocate(size_t count) {
    n = cap = count;
    // An empty array keeps a null buf, which the destructor accepts.
    if (count == 0) return;
    buf = std::calloc(count, ops->size);
    if (!buf) raise(rterr::kOutOfMemory);
    if (!ops->trivial) ops->construct(buf, count);
  }

  // Plain storage for `count` elements, room for `room`, not set (trivial elements only).
  void allocateRaw(size_t count, size_t room) {
    n = count;
    reallocate(std::max(count, room));
  }

  // Changes the room and leaves n to the caller. It moves elements as raw bytes, so it suits
  // trivial element types alone; the public paths that lead here check that first.
  void reallocate(size_t room) {
    if (room == cap && buf) return;
    // Dividing the limit, and not multiplying room by the element size, keeps the test itself from
    // overflowing.
    if (room > kMaxBytes / ops->size) raise(rterr::kOutOfMemory);
    if (room == 0) {
      std::free(std::exchange(buf, nullptr));
      cap = 0;
      return;
    }
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and buf must go on owning it.
    void *p = std::realloc(buf, room * ops->size);
    if (!p) raise(rterr::kOutOfMemory);
    buf = p;
    cap = room;
  }

  // Upper limit of one block, 2^40 bytes. For 8-byte elements that allows 2^37 of them.
  static constexpr uint64_t kMaxBytes = uint64_t(1) << 40;

  // An empty block of the shape given; its storage is left to the caller.
  static std::unique_ptr<Data> shaped(VarType elem, int dims, const Bound *b, uint64_t &total) {
    // Raises a type mismatch for an unsupported element type before anything is allocated.
    const ElemOps &ops = checkedOps(elem);
    total = 1;
    for (int k = 0; k < dims; ++k) {
      if (b[k].count < 0) raise(rterr::kSubscriptOutOfRange);
      // The highest index must fit in 32 bits, as ubound returns an int32_t. With a lower bound of
      // 2147483647 a count of 1 passes, while a count of 2 would need index 2147483648 and raises
      // overflow.
      if (int64_t(b[k].lbound) + b[k].count - 1 > std::numeric_limits<int32_t>::max())
        raise(rterr::kOverflow);
      // Each count is below 2^31 and there are at most two dimensions, so the 64-bit product
      // cannot wrap before the limit test.
      total *= uint64_t(b[k].count);
      if (total > kMaxBytes / ops.size) raise(rterr::kOutOfMemory);
    }
    auto d = std::make_unique<Data>();
    d->elem = elem;
    d->ops = &ops;
    d->dims = dims;
    for (int k = 0; k < dims; ++k) d->bound[k] = b[k];
    return d;
  }

  // Returns a block with its single reference, which the caller takes over.
  static Data *make(VarType elem, int dims, const Bound *b) {
    uint64_t total = 0;
    auto d = shaped(elem, dims, b, total);
    d->allocate(size_t(total));
    return d.release();
  }
};

// Makes an array without dimensions: there is no block yet, just the element type for a later
// redimPreserve or resizeUninitialized. An unsupported type is refused here and not at the first
// use.
SafeArray::SafeArray(VarType elem) : undimensionedType_(elem) { checkedOps(elem); }

SafeArray::SafeArray(VarType elem, int32_t count) : SafeArray(elem, Bound{0, count}) {}

SafeArray::SafeArray(VarType elem, Bound dim1) : undimensionedType_(elem) {
  d_ = Data::make(elem, 1, &dim1);
}

SafeArray::SafeArray(VarType elem, Bound dim1, Bound dim2) : undimensionedType_(elem) {
  const Bound b[2] = {dim1, dim2};
  d_ = Data::make(elem, 2, b);
}

SafeArray::SafeArray(const SafeArray &o) noexcept
    : d_(o.d_), undimensionedType_(o.undimensionedType_) {
  // Relaxed order is enough to add a reference, because the source already holds one and keeps the
  // block alive.
  if (d_) d_->refs.fetch_add(1, std::memory_order_relaxed);
}

SafeArray::SafeArray(SafeArray &&o) noexcept
    : d_(std::exchange(o.d_, nullptr)), undimensionedType_(o.undimensionedType_) {}

// The temporary takes its reference before the old block is let go, so self-assignment works. The
// old block is released when the temporary goes out of scope.
SafeArray &SafeArray::operator=(const SafeArray &o) noexcept {
  SafeArray tmp(o);
  std::swap(d_, tmp.d_);
  undimensionedType_ = o.undimensionedType_;
  return *this;
}

// Swaps the blocks, so the old one lives on in the source until that is destroyed or assigned
// again.
SafeArray &SafeArray::operator=(SafeArray &&o) noexcept {
  std::swap(d_, o.d_);
  undimensionedType_ = o.undimensionedType_;
  return *this;
}

SafeArray::~SafeArray() {
  // The release half publishes this owner's writes and the acquire half lets the last owner see
  // those of the others before it deletes the block.
  if (d_ && d_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete d_;
}

VarType SafeArray::elementType() const { return d_ ? d_->elem : undimensionedType_; }
int SafeArray::dims() const { return d_ ? d_->dims : 0; }
size_t SafeArray::size() const { return d_ ? d_->n : 0; }

int32_t SafeArray::lbound(int dim) const {
  if (dim < 1 || dim > dims()) raise(rterr::kSubscriptOutOfRange);
  return d_->bound[dim - 1].lbound;
}

int32_t SafeArray::ubound(int dim) const {
  if (dim < 1 || dim > dims()) raise(rterr::kSubscriptOutOfRange);
  // An empty dimension yields one less than its lower bound: lower bound 0 and count 0 give -1.
  return d_->bound[dim - 1].lbound + d_->bound[dim - 1].count - 1;
}

int32_t SafeArray::count(int dim) const {
  if (dim < 1 || dim > dims()) raise(rterr::kSubscriptOutOfRange);
  return d_->bound[dim - 1].count;
}

// Turns an index into a position in the buffer. An array without dimensions has dims() of 0 and
// raises here, which is why getAt and setAt can use d_ without a null test.
size_t SafeArray::offset(int32_t i) const {
  if (dims() != 1) raise(rterr::kSubscriptOutOfRange);
  // The subtraction is done in 64 bits because the distance between two int32_t values may not fit
  // in 32. With lower bound 5, index 7 gives position 2.
  const int64_t k = int64_t(i) - d_->bound[0].lbound;
  if (k < 0 || k >= d_->bound[0].count) raise(rterr::kSubscriptOutOfRange);
  return size_t(k);
}

size_t SafeArray::offset(int32_t i, int32_t j) const {
  if (dims() != 2) raise(rterr::kSubscriptOutOfRange);
  const int64_t k0 = int64_t(i) - d_->bound[0].lbound;
  const int64_t k1 = int64_t(j) - d_->bound[1].lbound;
  if (k0 < 0 || k0 >= d_->bound[0].count || k1 < 0 || k1 >= d_->bound[1].count)
    raise(rterr::kSubscriptOutOfRange);
  // The first index varies fastest. In a 2 by 3 array with lower bounds 0, element (1, 2) lies at
  // 1 + 2 * 2 = 5. redimPreserve depends on this layout.
  return size_t(k0 + k1 * d_->bound[0].count);
}

// Gives this handle a block of its own before a write. A sole owner keeps its block, so repeated
// writes do not copy again. The copy has the same bounds, so a position computed earlier stays
// valid, but spare capacity is not carried over.
void SafeArray::detach() {
  if (!d_ || d_->refs.load(std::memory_order_acquire) == 1) return;
  auto copy = std::make_unique<Data>();
  copy->elem = d_->elem;
  copy->ops = d_->ops;
  copy->dims = d_->dims;
  copy->bound[0] = d_->bound[0];
  copy->bound[1] = d_->bound[1];
  if (d_->n) {
    copy->buf = std::malloc(d_->n * d_->ops->size);
    if (!copy->buf) raise(rterr::kOutOfMemory);
    d_->ops->copy(copy->buf, d_->buf, d_->n);
    // Set after the elements are copied. If a copy throws, n is still 0 and the destructor frees
    // the buffer without destroying elements that were not built.
    copy->n = copy->cap = d_->n;
  }
  // The old reference is dropped last, once the copy is complete. Another owner may have let go in
  // the meantime, so this can still be the final one.
  Data *old = std::exchange(d_, copy.release());
  if (old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete old;
}

// Checks the storage kind and not the exact type, so Date and Double elements can both be reached
// as double. Fetch the pointer again after the array has been copied: the block is then shared,
// and writes through the earlier pointer would show in both arrays.
void *SafeArray::mutableData(Storage s) {
  if (checkedOps(elementType()).storage != s) raise(rterr::kTypeMismatch);
  detach();
  return d_ ? d_->buf : nullptr;
}

const void *SafeArray::constData(Storage s) const {
  if (checkedOps(elementType()).storage != s) raise(rterr::kTypeMismatch);
  return d_ ? d_->buf : nullptr;
}

// Does no bounds check; k must come from offset or be below size().
Variant SafeArray::getAt(size_t k) const {
  const void *b = d_->buf;
  switch (d_->ops->storage) {
    case Storage::U8:
      return Variant(static_cast<const uint8_t *>(b)[k]);
    case Storage::I16:
      return Variant(static_cast<const int16_t *>(b)[k]);
    case Storage::I32:
      return Variant(static_cast<const int32_t *>(b)[k]);
    case Storage::F32:
      return Variant(static_cast<const float *>(b)[k]);
    case Storage::F64: {
      const double v = static_cast<const double *>(b)[k];
      // Both types are stored as double, so the tag has to be restored from the element type or a
      // date would come back as a plain number.
      return d_->elem == VarType::Date ? Variant::date(v) : Variant(v);
    }
    case Storage::I64:
      return Variant::currencyScaled(static_cast<const int64_t *>(b)[k]);
    case Storage::Str:
      return Variant(static_cast<const QString *>(b)[k]);
    case Storage::Bool:
      return Variant(static_cast<const bool *>(b)[k]);
    case Storage::Var:
      return static_cast<const Variant *>(b)[k];
    case Storage::Obj:
      return Variant(static_cast<const ComPtr<IUnknown> *>(b)[k]);
  }
  return {};
}

void SafeArray::setAt(size_t k, const Variant &v) {
  // Convert first: a value that does not fit leaves the array untouched and unshared.
  switch (d_->ops->storage) {
    case Storage::U8: {
      auto x = v.toByte();
      detach();
      static_cast<uint8_t *>(d_->buf)[k] = x;
      return;
    }
    case Storage::I16: {
      auto x = v.toInteger();
      detach();
      static_cast<int16_t *>(d_->buf)[k] = x;
      return;
    }
    case Storage::I32: {
      auto x = v.toLong();
      detach();
      static_cast<int32_t *>(d_->buf)[k] = x;
      return;
    }
    case Storage::F32: {
      auto x = v.toSingle();
      detach();
      static_cast<float *>(d_->buf)[k] = x;
      return;
    }
    case Storage::F64: {
      auto x = d_->elem == VarType::Date ? v.toDate() : v.toDouble();
      detach();
      static_cast<double *>(d_->buf)[k] = x;
      return;
    }
    case Storage::I64: {
      auto x = v.toCurrencyScaled();
      detach();
      static_cast<int64_t *>(d_->buf)[k] = x;
      return;
    }
    case Storage::Str: {
      auto x = v.toString();
      detach();
      static_cast<QString *>(d_->buf)[k] = std::move(x);
      return;
    }
    case Storage::Bool: {
      auto x = v.toBool();
      detach();
      static_cast<bool *>(d_->buf)[k] = x;
      return;
    }
    case Storage::Var: {
      // The value is stored with its own type and no conversion. The copy is made before detach
      // because v may refer to an element of this very array.
      Variant x = v;
      detach();
      static_cast<Variant *>(d_->buf)[k] = std::move(x);
      return;
    }
    case Storage::Obj: {
      auto x = v.toUnknown();
      detach();
      static_cast<ComPtr<IUnknown> *>(d_->buf)[k] = std::move(x);
      return;
    }
  }
}

Variant SafeArray::get(int32_t i) const { return getAt(offset(i)); }
Variant SafeArray::get(int32_t i, int32_t j) const { return getAt(offset(i, j)); }
void SafeArray::set(int32_t i, const Variant &v) { setAt(offset(i), v); }
void SafeArray::set(int32_t i, int32_t j, const Variant &v) { setAt(offset(i, j), v); }

// Changes the upper bound of the last dimension and keeps the elements that still fit. As the
// first index varies fastest, resizing the last dimension leaves the kept elements at their old
// positions, so one straight copy of the prefix is enough. Other handles keep the old block and
// its old bounds.
void SafeArray::redimPreserve(int32_t newUpper) {
  if (!d_) {
    const Bound b{0, 0};
    // Without dimensions the array gets lower bound 0, so an upper bound of 4 makes five elements
    // and -1 makes an empty array.
    if (int64_t(newUpper) + 1 < 0) raise(rterr::kSubscriptOutOfRange);
    *this = SafeArray(undimensionedType_, Bound{b.lbound, int32_t(int64_t(newUpper) + 1)});
    return;
  }
  const int last = d_->dims - 1;
  // With lower bound 1, a new upper bound of 10 gives 10 elements and 0 gives none. The lower
  // bound itself stays as it was.
  const int64_t newCount = int64_t(newUpper) - d_->bound[last].lbound + 1;
  if (newCount < 0 || newCount > std::numeric_limits<int32_t>::max())
    raise(rterr::kSubscriptOutOfRange);
  Bound b[2] = {d_->bound[0], d_->bound[1]};
  b[last].count = int32_t(newCount);
  std::unique_ptr<Data> grown(Data::make(d_->elem, d_->dims, b));
  // Growing keeps all the old elements and the added ones stay at their zero value; shrinking
  // keeps as many as the new block holds.
  const size_t keep = std::min(grown->n, d_->n);
  if (keep) {
    // Replace the zero-constructed prefix with the kept elements.
    d_->ops->destroy(grown->buf, keep);
    d_->ops->copy(grown->buf, d_->buf, keep);
  }
  Data *old = std::exchange(d_, grown.release());
  if (old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete old;
}

// Makes a one-dimensional block whose elements hold no set value, so the caller must write them
// before reading. Capacity counts elements, and one below the element count is raised to that
// count.
SafeArray SafeArray::uninitialized(VarType elem, Bound dim1, size_t capacity) {
  // Elements with constructors cannot be left unset, because destroying or assigning them would
  // read garbage.
  if (!checkedOps(elem).trivial) raise(rterr::kTypeMismatch);
  uint64_t total = 0;
  auto d = Data::shaped(elem, 1, &dim1, total);
  d->allocateRaw(size_t(total), capacity);
  SafeArray a(elem);
  a.d_ = d.release();
  return a;
}

// Takes over a block allocated with malloc that has room for count elements, without copying it.
// The lower bound is 0.
SafeArray SafeArray::adopt(VarType elem, void *block, int32_t count) {
  struct Free {
    void operator()(void *p) const noexcept { std::free(p); }
  };
  // Owns the block from the start, so it is freed if the type or the count is refused.
  std::unique_ptr<void, Free> owned(block);
  if (!checkedOps(elem).trivial) raise(rterr::kTypeMismatch);
  uint64_t total = 0;
  const Bound dim1{0, count};
  auto d = Data::shaped(elem, 1, &dim1, total);
  d->n = d->cap = size_t(total);
  // For a count of 0 the block is not kept and owned frees it on return.
  d->buf = total ? owned.release() : nullptr;
  SafeArray a(elem);
  a.d_ = d.release();
  return a;
}

// Sets the element count while keeping the existing prefix; elements added by growth are left
// unset. Works for one-dimensional arrays of trivial elements. Capacity reserves room for later
// growth: count 10 with capacity 100 allocates 100 places and shows 10.
void SafeArray::resizeUninitialized(int32_t count, size_t capacity) {
  if (!d_) {
    *this = uninitialized(undimensionedType_, Bound{0, count}, capacity);
    return;
  }
  if (!d_->ops->trivial) raise(rterr::kTypeMismatch);
  if (d_->dims != 1) raise(rterr::kSubscriptOutOfRange);
  if (count < 0) raise(rterr::kSubscriptOutOfRange);
  if (int64_t(d_->bound[0].lbound) + count - 1 > std::numeric_limits<int32_t>::max())
    raise(rterr::kOverflow);
  const size_t want = std::max(size_t(count), capacity);
  if (d_->refs.load(std::memory_order_acquire) > 1) {
    // Another array holds this block: a block of our own, with only the elements kept copied.
    auto own = std::make_unique<Data>();
    own->elem = d_->elem;
    own->ops = d_->ops;
    own->dims = 1;
    own->bound[0] = d_->bound[0];
    own->allocateRaw(size_t(count), want);
    const size_t keep = std::min(size_t(count), d_->n);
    if (keep) std::memcpy(own->buf, d_->buf, keep * d_->ops->size);
    own->bound[0].count = count;
    Data *old = std::exchange(d_, own.release());
    if (old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete old;
    return;
  }
  // A smaller count does not give memory back, so a later growth within cap needs no reallocation;
  // squeeze is what returns it. The count and bound are updated after the reallocation, so a
  // failure there leaves the array as it was.
  if (want > d_->cap) d_->reallocate(want);
  d_->n = size_t(count);
  d_->bound[0].count = count;
}

// Gives back spare capacity. It does nothing for non-trivial elements or when there is none to
// spare.
void SafeArray::squeeze() {
  if (!d_ || !d_->ops->trivial || d_->cap <= d_->n) return;
  // A shared block must not be moved under its other owners. If a copy is made here it already has
  // the exact size, and the next call finds little or nothing to do.
  detach();
  d_->reallocate(d_->n);
}

// Arrays are equal when element type, bounds and all elements match, so the same values under
// another lower bound compare as different.
bool SafeArray::operator==(const SafeArray &o) const {
  if (elementType() != o.elementType() || dims() != o.dims()) return false;
  for (int k = 1; k <= dims(); ++k)
    if (lbound(k) != o.lbound(k) || count(k) != o.count(k)) return false;
  // Also covers two arrays without dimensions, where both pointers are null.
  if (d_ == o.d_) return true;
  for (size_t k = 0; k < size(); ++k)
    if (!(getAt(k) == o.getAt(k))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Variant

Variant::Variant(QString v) noexcept : type_(VarType::String) { new (&u_.s) QString(std::move(v)); }

Variant::Variant(const char *utf8) : type_(VarType::String) {
  new (&u_.s) QString(QString::fromUtf8(utf8));
}

// The type is the Array flag combined with the element type. It is read in the initializer, before
// the array is moved into the union.
Variant::Variant(SafeArray a) noexcept : type_(VarType::Array | a.elementType()) {
  new (&u_.a) SafeArray(std::move(a));
}

Variant::Variant(ComPtr<IUnknown> obj) : type_(VarType::Object) {
  // An object that does not offer IDispatch is tagged Unknown. A null pointer stays Object, which
  // is how nothing() is represented. The query has to come before obj is moved away.
  if (obj && !obj->queryInterface(IDispatch::iid())) type_ = VarType::Unknown;
  new (&u_.o) ComPtr<IUnknown>(std::move(obj));
}

Variant Variant::null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

Variant Variant::date(double oleDate) {
  Variant v(oleDate);
  v.type_ = VarType::Date;
  return v;
}

Variant Variant::error(int32_t scode) {
  Variant v(scode);
  v.type_ = VarType::Error;
  return v;
}

Variant Variant::currencyScaled(int64_t tenThousandths) {
  Variant v;
  v.type_ = VarType::Currency;
  v.u_.i64 = tenThousandths;
  return v;
}

// Goes through toCurrencyScaled for rounding and the range check: 1.23456 is stored as 12346,
// meaning 1.2346.
Variant Variant::currency(double value) {
  return currencyScaled(Variant(value).toCurrencyScaled());
}

Variant Variant::nothing() { return Variant(ComPtr<IUnknown>()); }

// By COM convention an omitted optional argument is passed as an error value with this code.
Variant Variant::missing() { return error(DISP_E_PARAMNOTFOUND); }

bool Variant::isMissing() const {
  return type_ == VarType::Error && u_.i32 == DISP_E_PARAMNOTFOUND;
}

Variant::Variant(const Variant &o) : type_(VarType::Empty) { copyFrom(o); }
Variant::Variant(Variant &&o) noexcept : type_(VarType::Empty) { moveFrom(std::move(o)); }

// The copy is taken before destroy because o may live inside an array this value holds, and
// because a copy that throws then leaves the old value in place.
Variant &Variant::operator=(const Variant &o) {
  if (this != &o) {
    Variant tmp(o);
    destroy();
    moveFrom(std::move(tmp));
  }
  return *this;
}

Variant &Variant::operator=(Variant &&o) noexcept {
  if (this != &o) {
    destroy();
    moveFrom(std::move(o));
  }
  return *this;
}

// Ends the lifetime of the active owning member. Resetting the tag to Empty makes a second call
// harmless and leaves the union ready for copyFrom or moveFrom.
void Variant::destroy() noexcept {
  if (type_ == VarType::String)
    u_.s.~QString();
  else if (isObject())
    u_.o.~ComPtr<IUnknown>();
  else if (isArray())
    u_.a.~SafeArray();
  type_ = VarType::Empty;
}

// Expects this value to be Empty, since placement new would overwrite a live member without
// destroying it. Plain types are copied as the full 64 bits, whichever member is active.
void Variant::copyFrom(const Variant &o) {
  if (o.type_ == VarType::String)
    new (&u_.s) QString(o.u_.s);
  else if (o.isObject())
    new (&u_.o) ComPtr<IUnknown>(o.u_.o);
  else if (o.isArray())
    new (&u_.a) SafeArray(o.u_.a);
  else
    u_.i64 = o.u_.i64;
  // Set last, so that a copy that throws leaves the value Empty and not tagged with a member that
  // was not built.
  type_ = o.type_;
}

void Variant::moveFrom(Variant &&o) noexcept {
  if (o.type_ == VarType::String)
    new (&u_.s) QString(std::move(o.u_.s));
  else if (o.isObject())
    new (&u_.o) ComPtr<IUnknown>(std::move(o.u_.o));
  else if (o.isArray())
    new (&u_.a) SafeArray(std::move(o.u_.a));
  else
    u_.i64 = o.u_.i64;
  type_ = o.type_;
  // A moved-from member still needs its destructor; this also leaves the source Empty.
  o.destroy();
}

// Removes the Array flag, so an array of Long gives Long. A value that is not an array gives its
// own type.
VarType Variant::elementType() const {
  const auto t = static_cast<uint16_t>(type_);
  if (t & static_cast<uint16_t>(VarType::Array))
    return static_cast<VarType>(t & ~static_cast<uint16_t>(VarType::Array));
  return type_;
}

// The value of an object's default member (DISPID 0).
Variant Variant::defaultValue() const {
  if (!u_.o) raise(rterr::kObjectNotSet);
  auto disp = query<IDispatch>(u_.o);
  if (!disp) raise(rterr::kNoSuchMember);
  Variant v = disp->invokeId(DISPID_VALUE, InvokeKind::PropertyGet | InvokeKind::Method, {});
  // Refusing an object here means a conversion follows one default member at most and cannot chase
  // a chain of objects.
  if (v.isObject()) raise(rterr::kTypeMismatch);
  return v;
}

// The common numeric route for the other conversions. Empty counts as 0 and True as -1, while Null
// raises its own error. Arrays and error values end in a type mismatch.
double Variant::toDouble() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      raise(rterr::kInvalidUseOfNull);
    case VarType::Boolean:
      return u_.b ? -1 : 0;
    case VarType::Byte:
      return u_.u8;
    case VarType::Integer:
      return u_.i16;
    case VarType::Long:
      return u_.i32;
    case VarType::Single:
      return u_.f32;
    case VarType::Double:
    case VarType::Date:
      return u_.f64;
    case VarType::Currency:
      return double(u_.i64) / 10000.0;
    case VarType::String: {
      const rt::ParsedNumber n = rt::parseNumberEx(u_.s);
      // The parser's error value is used as the runtime error number, so different failures in the
      // text can raise different errors.
      if (!n) raise(static_cast<int>(n.error));
      return n.value;
    }
    case VarType::Object:
    case VarType::Unknown:
      return defaultValue().toDouble();
    default:
      raise(rterr::kTypeMismatch);
  }
}

// Converts to a narrower number type. An Integer of 200 fits a Byte and is returned at once; 300
// fails the range test and goes on as the double 300.0. An empty result from the runtime helper
// becomes an overflow error.
template <class To>
To Variant::convertNumber(const char *) const {
  // Integral values that already fit skip the floating-point road.
  switch (type_) {
    case VarType::Byte:
      if constexpr (std::is_integral_v<To>) {
        if (u_.u8 <= std::numeric_limits<To>::max()) return To(u_.u8);
      }
      break;
    case VarType::Integer:
      if constexpr (std::is_integral_v<To>) {
        if (u_.i16 >= std::numeric_limits<To>::min() && u_.i16 <= std::numeric_limits<To>::max())
          return To(u_.i16);
      }
      break;
    case VarType::Long:
      if constexpr (std::is_integral_v<To>) {
        if (u_.i32 >= std::numeric_limits<To>::min() && u_.i32 <= std::numeric_limits<To>::max())
          return To(u_.i32);
      }
      break;
    default:
      break;
  }
  const double d = toDouble();
  std::optional<To> r;
  if constexpr (std::is_same_v<To, uint8_t>)
    r = rt::toByte(d);
  else if constexpr (std::is_same_v<To, int16_t>)
    r = rt::toInteger(d);
  else if constexpr (std::is_same_v<To, int32_t>)
    r = rt::toLong(d);
  else
    r = rt::toSingle(d);
  if (!r) raise(rterr::kOverflow);
  return *r;
}

uint8_t Variant::toByte() const { return convertNumber<uint8_t>("CByte"); }
int16_t Variant::toInteger() const { return convertNumber<int16_t>("CInt"); }
int32_t Variant::toLong() const { return convertNumber<int32_t>("CLng"); }

float Variant::toSingle() const {
  // Returned as stored, which avoids a pointless trip through double and its range check.
  if (type_ == VarType::Single) return u_.f32;
  return convertNumber<float>("CSng");
}

// Gives the value in ten-thousandths. A Currency is returned unchanged, because a double cannot
// hold every 64-bit integer exactly.
int64_t Variant::toCurrencyScaled() const {
  if (type_ == VarType::Currency) return u_.i64;
  // Ties go to the even neighbour. The range test below is written as a negated "inside", so a
  // NaN, for which both comparisons are false, raises overflow and does not reach the integer
  // cast.
  const double scaled = rt::roundHalfEven(toDouble() * 10000.0);
  // The largest double below 2^63.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
    raise(rterr::kOverflow);
  return int64_t(scaled);
}

bool Variant::toBool() const {
  switch (type_) {
    case VarType::Empty:
      return false;
    case VarType::Null:
      raise(rterr::kInvalidUseOfNull);
    case VarType::Boolean:
      return u_.b;
    case VarType::String: {
      auto b = rt::parseBool(u_.s);
      if (!b) raise(rterr::kTypeMismatch);
      return *b;
    }
    case VarType::Object:
    case VarType::Unknown:
      return defaultValue().toBool();
    case VarType::Currency:
      // Tests the scaled integer directly, so even 0.0001, stored as 1, counts as true.
      return u_.i64 != 0;
    default:
      return toDouble() != 0;
  }
}

namespace {
// Tries date patterns alone, then each with a time after a space or a T, and finally a time by
// itself. The first match wins, so the order of the lists decides how ambiguous text is read.
// Returns no value when nothing matches, leaving the error to the caller.
std::optional<double> parseDateText(const QString &text) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return std::nullopt;
  // The regional short and long date and time patterns, and ISO forms.
  const rt::Regional &r = rt::regional();
  const QList<QString> dates = {r.shortDate, r.longDate, QStringLiteral("yyyy-MM-dd")};
  const QList<QString> times = {r.longTime, QStringLiteral("H:mm:ss"), QStringLiteral("h:mm AP"),
                                QStringLiteral("H:mm")};
  for (const QString &d : dates) {
    if (const QDate day = r.names.toDate(s, d); day.isValid())
      return rt::toOleDate(QDateTime(day, QTime(0, 0)));
    for (const QString &t : times) {
      for (const QString &sep : {QStringLiteral(" "), QStringLiteral("T")}) {
        const QDateTime at = r.names.toDateTime(s, d + sep + t);
        if (at.isValid()) return rt::toOleDate(at);
      }
    }
  }
  for (const QString &t : times) {
    if (const QTime time = r.names.toTime(s, t); time.isValid())
      return time.msecsSinceStartOfDay() / 86400000.0;
  }
  return std::nullopt;
}
}  // namespace

double Variant::toDate() const {
  double d;
  if (type_ == VarType::String) {
    if (auto t = parseDateText(u_.s))
      d = *t;
    else if (auto n = rt::parseNumber(u_.s))
      d = *n;
    else
      raise(rterr::kTypeMismatch);
  } else {
    d = toDouble();
  }
  // The negated form also turns away NaN.
  if (!(d >= kMinDate && d < kMaxDate)) raise(rterr::kOverflow);
  return d;
}

QString Variant::toString() const {
  switch (type_) {
    case VarType::Empty:
      return {};
    case VarType::Null:
      raise(rterr::kInvalidUseOfNull);
    case VarType::Boolean:
      return rt::boolText(u_.b);
    case VarType::Byte:
      return QString::number(u_.u8);
    case VarType::Integer:
      return QString::number(u_.i16);
    case VarType::Long:
      return QString::number(u_.i32);
    case VarType::Single:
      return rt::numberTextSingle(u_.f32);
    case VarType::Double:
      return rt::numberText(u_.f64);
    case VarType::Currency:
      // A stored 12345 is shown as the number 1.2345.
      return rt::numberText(double(u_.i64) / 10000.0);
    case VarType::Date:
      return rt::generalDate(u_.f64);
    case VarType::String:
      return u_.s;
    case VarType::Error:
      return QStringLiteral("Error ") + QString::number(ErrorInfo{u_.i32}.number());
    case VarType::Object:
    case VarType::Unknown:
      return defaultValue().toString();
    default:
      raise(rterr::kTypeMismatch);
  }
}

ComPtr<IUnknown> Variant::toUnknown() const {
  if (!isObject()) raise(rterr::kTypeMismatch);
  return u_.o;
}

// A null object gives a null pointer and no error, so callers must test the result before using
// it. An object without IDispatch raises a type mismatch.
ComPtr<IDispatch> Variant::toObject() const {
  if (!isObject()) raise(rterr::kTypeMismatch);
  if (!u_.o) return {};
  auto d = query<IDispatch>(u_.o);
  if (!d) raise(rterr::kTypeMismatch);
  return d;
}

int32_t Variant::errorCode() const {
  if (type_ != VarType::Error) raise(rterr::kTypeMismatch);
  return u_.i32;
}

const SafeArray &Variant::array() const {
  if (!isArray()) raise(rterr::kTypeMismatch);
  return u_.a;
}

SafeArray &Variant::array() {
  if (!isArray()) raise(rterr::kTypeMismatch);
  return u_.a;
}

bool Variant::isNumeric() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
      return true;
    case VarType::String:
      return rt::parseNumber(u_.s).has_value();
    default:
      return false;
  }
}

// Strict comparison without conversion: an Integer 1 and a Long 1 are different. Null equals Null,
// and objects are equal when they are the same pointer.
bool Variant::operator==(const Variant &o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case VarType::Empty:
    case VarType::Null:
      return true;
    case VarType::Boolean:
      return u_.b == o.u_.b;
    case VarType::Byte:
      return u_.u8 == o.u_.u8;
    case VarType::Integer:
      return u_.i16 == o.u_.i16;
    case VarType::Long:
    case VarType::Error:
      return u_.i32 == o.u_.i32;
    case VarType::Single:
      return u_.f32 == o.u_.f32;
    case VarType::Double:
    case VarType::Date:
      return u_.f64 == o.u_.f64;
    case VarType::Currency:
      return u_.i64 == o.u_.i64;
    case VarType::String:
      return u_.s == o.u_.s;
    case VarType::Object:
    case VarType::Unknown:
      return u_.o.get() == o.u_.o.get();
    default:
      return isArray() && u_.a == o.u_.a;
  }
}

// ---------------------------------------------------------------------------------------------

namespace {
QString scalarTypeName(VarType t) {
  switch (t) {
    case VarType::Empty:
      return QStringLiteral("Empty");
    case VarType::Null:
      return QStringLiteral("Null");
    case VarType::Integer:
      return QStringLiteral("Integer");
    case VarType::Long:
      return QStringLiteral("Long");
    case VarType::Single:
      return QStringLiteral("Single");
    case VarType::Double:
      return QStringLiteral("Double");
    case VarType::Currency:
      return QStringLiteral("Currency");
    case VarType::Date:
      return QStringLiteral("Date");
    case VarType::String:
      return QStringLiteral("String");
    case VarType::Object:
      return QStringLiteral("Object");
    case VarType::Error:
      return QStringLiteral("Error");
    case VarType::Boolean:
      return QStringLiteral("Boolean");
    case VarType::Variant:
      return QStringLiteral("Variant");
    case VarType::Unknown:
      return QStringLiteral("Unknown");
    case VarType::Byte:
      return QStringLiteral("Byte");
    default:
      return QStringLiteral("Unknown");
  }
}
}  // namespace

QString typeName(const Variant &v) {
  if (v.isArray()) return scalarTypeName(v.elementType()) + QStringLiteral("()");
  if (v.isObject()) {
    // Tested before toObject, which returns a null pointer for Nothing that could not be followed
    // below.
    if (v.isNothing()) return QStringLiteral("Nothing");
    // Answered here because toObject would raise for an object without IDispatch.
    if (v.type() == VarType::Unknown) return QStringLiteral("Unknown");
    return v.toObject()->typeName();
  }
  return scalarTypeName(v.type());
}

// Each item is converted to the element type by set, so one that does not convert raises and no
// array is returned. With lower bound 1, three items get the indexes 1 to 3.
Variant makeArray(VarType elem, const std::vector<Variant> &items, int32_t lbound) {
  SafeArray a(elem, Bound{lbound, int32_t(items.size())});
  for (size_t k = 0; k < items.size(); ++k) a.set(lbound + int32_t(k), items[k]);
  return Variant(std::move(a));
}

// Moves the items straight into the elements, with no conversion and no bounds check per item, as
// makeArray would have.
Variant variants(std::vector<Variant> items, int32_t lbound) {
  SafeArray a(VarType::Variant, Bound{lbound, int32_t(items.size())});
  auto out = a.data<Variant>();
  for (size_t k = 0; k < items.size(); ++k) out[k] = std::move(items[k]);
  return Variant(std::move(a));
}

namespace {
template <class T>
Variant typedArray(VarType elem, std::span<const T> v, int32_t lbound) {
  // Checked before the size is narrowed to int32_t, where a larger one would change its value.
  if (v.size() > size_t(std::numeric_limits<int32_t>::max())) raise(rterr::kOutOfMemory);
  SafeArray a(elem, Bound{lbound, int32_t(v.size())});
  // An empty span may have a null pointer, which must not be passed to memcpy. T has to match the
  // storage of elem, as the bytes are copied unconverted.
  if (!v.empty()) std::memcpy(a.data<T>().data(), v.data(), v.size() * sizeof(T));
  return Variant(std::move(a));
}
}  // namespace

Variant bytes(std::span<const uint8_t> v, int32_t lbound) {
  return typedArray(VarType::Byte, v, lbound);
}
Variant bytes(QByteArrayView v, int32_t lbound) {
  return bytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(v.data()), size_t(v.size())),
      lbound);
}
Variant integers(std::span<const int16_t> v, int32_t lbound) {
  return typedArray(VarType::Integer, v, lbound);
}
Variant longs(std::span<const int32_t> v, int32_t lbound) {
  return typedArray(VarType::Long, v, lbound);
}
Variant singles(std::span<const float> v, int32_t lbound) {
  return typedArray(VarType::Single, v, lbound);
}
Variant doubles(std::span<const double> v, int32_t lbound) {
  return typedArray(VarType::Double, v, lbound);
}

Variant strings(const QStringList &v, int32_t lbound) {
  SafeArray a(VarType::String, Bound{lbound, int32_t(v.size())});
  auto out = a.data<QString>();
  for (qsizetype k = 0; k < v.size(); ++k) out[size_t(k)] = v[k];
  return Variant(std::move(a));
}

// Raises a type mismatch if v is not an array. The QByteArray makes its own copy of the bytes, so
// it remains valid after v is gone.
QByteArray toByteArray(const Variant &v) {
  auto b = v.array().data<uint8_t>();
  return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

}  // namespace norvik
