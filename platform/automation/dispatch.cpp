/*
 * Carries calls by member name from C++ code to an object's IDispatch. Each helper refuses a null
 * object, lays its arguments out as a writable span and picks the invoke kind that selects the
 * handler. Enumeration builds on the same calls: forEach asks the object for an enumerator and
 * drains it, and makeEnumerator supplies one over a fixed list of values.
 */
#include "platform/automation/dispatch.h"

#include "platform/automation/errors.h"

namespace norvik {

namespace detail {

// Tables use this both to store and to look up names, so the folding must stay the same on both
// sides.
QString memberKey(QStringView name) { return name.toString().toCaseFolded(); }

void throwWrongArgCount() { throw ComError::runtime(rterr::kWrongArgCount); }
void throwArgNotOptional() { throw ComError::runtime(rterr::kArgNotOptional); }

}  // namespace detail

namespace {

IDispatch &checked(const ComPtr<IDispatch> &obj) {
  if (!obj) throw ComError::runtime(rterr::kObjectNotSet);
  return *obj;
}

using ArgBuffer = QVarLengthArray<Variant, 8>;

// Elements of an initializer_list are const, but invoke needs writable Variants. A member that
// assigns to a `Variant &` parameter changes this copy, which ends with the call; callRef passes
// the caller's own span instead.
ArgBuffer copyArgs(std::initializer_list<Variant> args) {
  ArgBuffer buf;
  buf.reserve(qsizetype(args.size()));
  for (const Variant &a : args) buf.push_back(a);
  return buf;
}

std::span<Variant> spanOf(ArgBuffer &buf) { return {buf.data(), size_t(buf.size())}; }

}  // namespace

Variant call(const ComPtr<IDispatch> &obj, QStringView name, std::initializer_list<Variant> args) {
  ArgBuffer buf = copyArgs(args);
  // With both kinds set, a DispatchTable tries the property get first and then the method.
  return checked(obj).invoke(name, InvokeKind::Method | InvokeKind::PropertyGet, spanOf(buf));
}

Variant callRef(const ComPtr<IDispatch> &obj, QStringView name, std::span<Variant> args) {
  return checked(obj).invoke(name, InvokeKind::Method | InvokeKind::PropertyGet, args);
}

Variant get(const ComPtr<IDispatch> &obj, QStringView name, std::initializer_list<Variant> args) {
  ArgBuffer buf = copyArgs(args);
  return checked(obj).invoke(name, InvokeKind::PropertyGet, spanOf(buf));
}

void put(const ComPtr<IDispatch> &obj, QStringView name, Variant value) {
  checked(obj).invoke(name, InvokeKind::PropertyPut, std::span<Variant>(&value, 1));
}

void putRef(const ComPtr<IDispatch> &obj, QStringView name, Variant value) {
  checked(obj).invoke(name, InvokeKind::PropertyPutRef, std::span<Variant>(&value, 1));
}

void putIndexed(const ComPtr<IDispatch> &obj, QStringView name,
                std::initializer_list<Variant> args) {
  ArgBuffer buf = copyArgs(args);
  checked(obj).invoke(name, InvokeKind::PropertyPut, spanOf(buf));
}

bool hasMember(const ComPtr<IDispatch> &obj, QStringView name) {
  return checked(obj).dispIdOfName(name).has_value();
}

namespace {

class SnapshotEnumerator final : public Implements<IEnumVariant> {
 public:
  explicit SnapshotEnumerator(std::vector<Variant> items) : items_(std::move(items)) {}
  bool next(Variant &out) override {
    // At the end `out` keeps its last value, so callers must go by the result.
    if (pos_ >= items_.size()) return false;
    out = items_[pos_++];
    return true;
  }
  void reset() override { pos_ = 0; }

 private:
  std::vector<Variant> items_;
  size_t pos_ = 0;
};

}  // namespace

ComPtr<IEnumVariant> makeEnumerator(std::vector<Variant> items) {
  return makeObject<SnapshotEnumerator>(std::move(items));
}

void forEach(const ComPtr<IDispatch> &obj, const std::function<void(const Variant &)> &fn) {
  IDispatch &d = checked(obj);
  Variant e;
  try {
    e = d.invokeId(DISPID_NEWENUM, InvokeKind::PropertyGet | InvokeKind::Method, {});
  } catch (const MemberNotFound &) {
    // Objects that don't know the fixed DISPID get a second try by name. A DispatchTable turns a
    // MemberNotFound raised inside a handler into a plain ComError, so such a failure does not
    // lead here.
    e = d.invoke(u"_NewEnum", InvokeKind::PropertyGet | InvokeKind::Method, {});
  }
  auto en = query<IEnumVariant>(e.toUnknown());
  if (!en) throw ComError::runtime(rterr::kNoSuchMember);
  // One Variant is reused for the whole loop, so `fn` must copy an item it wants to keep.
  Variant item;
  while (en->next(item)) fn(item);
}

}  // namespace norvik
