#pragma once
// Calls by member name. A class describes its members once in a static DispatchTable and
// derives from Dispatchable<T> to answer IDispatch from it:
//
//   class Probe : public Dispatchable<Probe> {
//   public:
//     static const DispatchTable<Probe> &dispatchTable() {
//       static const auto table = DispatchTable<Probe>(QStringLiteral("Probe"))
//           .property(QStringLiteral("Gain"), &Probe::gain_)                  // get + put of a field
//           .get(QStringLiteral("version"), [](Probe &) { return int16_t(3); })
//           .method(QStringLiteral("Scale"), &Probe::scale, {.dispid = 0x60030000})
//           .method(QStringLiteral("Execute"), [](Probe &p, int32_t action, Variant &arg) {...},
//                   {.defaults = {Variant()}})                              // optional last argument
//           .method(QStringLiteral("Raw"), [](Probe &p, std::span<Variant> args) {...});  // any arity
//       return table;
//     }
//   private:
//     double gain_ = 1;
//   };
//
// Member names are found without regard to letter case. Parameters are converted from the
// caller's Variants by the runtime's rules (bool, uint8_t, int16_t, int32_t, float, double,
// QString, SafeArray, ComPtr<IDispatch>, ComPtr<IUnknown>, Variant); a `Variant &` parameter
// is the caller's own argument (by reference). A put handler takes the new value as its last
// parameter, after any index parameters.
#include "platform/automation/error.h"
#include "platform/automation/idispatch.h"
#include "platform/automation/object.h"
#include "platform/automation/variant.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvik {

// Options of one member in a DispatchTable.
struct MemberOptions {
  std::optional<int32_t> dispid = std::nullopt;  // fixed DISPID (0 makes the default member)
  std::vector<Variant> defaults = {};            // values of the trailing optional parameters
};

namespace detail {

// Case-folded key of a member name.
QString memberKey(QStringView name);
[[noreturn]] void throwWrongArgCount();
[[noreturn]] void throwArgNotOptional();

template <class A>
struct ArgFrom {
  using D = std::remove_cvref_t<A>;
  static D get(Variant &v) {
    if constexpr (std::is_same_v<D, bool>)
      return v.toBool();
    else if constexpr (std::is_same_v<D, uint8_t>)
      return v.toByte();
    else if constexpr (std::is_same_v<D, int16_t>)
      return v.toInteger();
    else if constexpr (std::is_same_v<D, int32_t>)
      return v.toLong();
    else if constexpr (std::is_same_v<D, float>)
      return v.toSingle();
    else if constexpr (std::is_same_v<D, double>)
      return v.toDouble();
    else if constexpr (std::is_same_v<D, QString>)
      return v.toString();
    else if constexpr (std::is_same_v<D, SafeArray>)
      return v.array();
    else if constexpr (std::is_same_v<D, ComPtr<IDispatch>>)
      return v.toObject();
    else if constexpr (std::is_same_v<D, ComPtr<IUnknown>>)
      return v.toUnknown();
    else
      static_assert(sizeof(D) == 0, "unsupported parameter type in a dispatch member");
  }
};
template <>
struct ArgFrom<Variant &> {
  static Variant &get(Variant &v) { return v; }
};
template <>
struct ArgFrom<const Variant &> {
  static const Variant &get(Variant &v) { return v; }
};
template <>
struct ArgFrom<Variant> {
  static const Variant &get(Variant &v) { return v; }
};

template <class R>
Variant toResult(R &&r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, Variant>)
    return std::forward<R>(r);
  else
    return Variant(std::forward<R>(r));
}

template <class F>
struct CallTraits : CallTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallTraits<R (C::*)(A...) const> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct CallTraits<R (C::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct CallTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};

}  // namespace detail

template <class T>
class DispatchTable {
 public:
  using Handler = std::function<Variant(T &, std::span<Variant>)>;

  explicit DispatchTable(QString className = QStringLiteral("Object"))
      : className_(std::move(className)) {}

  template <class F>
  DispatchTable &method(const QString &name, F &&fn, MemberOptions opt = {}) {
    return add(name, kMethod, std::forward<F>(fn), std::move(opt));
  }
  template <class F>
  DispatchTable &get(const QString &name, F &&fn, MemberOptions opt = {}) {
    return add(name, kGet, std::forward<F>(fn), std::move(opt));
  }
  template <class F>
  DispatchTable &put(const QString &name, F &&fn, MemberOptions opt = {}) {
    return add(name, kPut, std::forward<F>(fn), std::move(opt));
  }
  template <class F>
  DispatchTable &putRef(const QString &name, F &&fn, MemberOptions opt = {}) {
    return add(name, kPutRef, std::forward<F>(fn), std::move(opt));
  }
  template <class G, class S>
  DispatchTable &property(const QString &name, G &&getter, S &&setter, MemberOptions opt = {}) {
    add(name, kGet, std::forward<G>(getter), opt);
    return add(name, kPut, std::forward<S>(setter), std::move(opt));
  }
  // A field read and written as a property.
  template <class M>
  DispatchTable &property(const QString &name, M T::*field, MemberOptions opt = {}) {
    add(
        name, kGet, [field](T &self) -> Variant { return detail::toResult(self.*field); }, opt);
    return add(
        name, kPut, [field](T &self, Variant &v) { self.*field = detail::ArgFrom<M>::get(v); },
        std::move(opt));
  }
  // A field read as a property.
  template <class M>
  DispatchTable &readOnly(const QString &name, M T::*field, MemberOptions opt = {}) {
    return add(
        name, kGet, [field](T &self) -> Variant { return detail::toResult(self.*field); },
        std::move(opt));
  }

  // Takes every member of a base class's table; members added later replace them per kind.
  template <class B>
  DispatchTable &inherit(const DispatchTable<B> &base) {
    static_assert(std::is_base_of_v<B, T>);
    for (const auto &m : base.members_) {
      for (int k = 0; k < kKinds; ++k) {
        if (!m.handlers[k]) continue;
        auto h = m.handlers[k];
        Member &mine =
            member(m.name, m.explicitDispid ? std::optional<int32_t>(m.dispid) : std::nullopt);
        mine.handlers[k] = [h](T &self, std::span<Variant> args) {
          return h(static_cast<B &>(self), args);
        };
      }
    }
    return *this;
  }

  const QString &className() const { return className_; }

  std::optional<int32_t> dispIdOfName(QStringView name) const {
    auto it = byName_.constFind(detail::memberKey(name));
    if (it == byName_.cend()) return std::nullopt;
    return members_[size_t(*it)].dispid;
  }
  // The member's name as the table spells it; empty when there is none.
  QString nameOfDispId(int32_t dispid) const {
    auto it = byId_.constFind(dispid);
    return it == byId_.cend() ? QString() : members_[size_t(*it)].name;
  }
  bool hasMember(QStringView name) const { return byName_.contains(detail::memberKey(name)); }
  std::vector<QString> memberNames() const {
    std::vector<QString> out;
    for (const auto &m : members_) out.push_back(m.name);
    return out;
  }

  Variant invoke(T &self, QStringView name, InvokeKind kind, std::span<Variant> args) const {
    auto it = byName_.constFind(detail::memberKey(name));
    if (it == byName_.cend()) throw MemberNotFound(name.toString());
    return call(self, members_[size_t(*it)], kind, args);
  }
  Variant invokeId(T &self, int32_t dispid, InvokeKind kind, std::span<Variant> args) const {
    auto it = byId_.constFind(dispid);
    if (it == byId_.cend()) throw MemberNotFound(QStringLiteral("#") + QString::number(dispid));
    return call(self, members_[size_t(*it)], kind, args);
  }

 private:
  template <class>
  friend class DispatchTable;

  enum { kMethod = 0, kGet = 1, kPut = 2, kPutRef = 3, kKinds = 4 };
  static constexpr int32_t kAutoDispIdBase = 0x7F000000;

  struct Member {
    QString name;
    int32_t dispid = 0;
    bool explicitDispid = false;
    Handler handlers[kKinds];
  };

  Member &member(const QString &name, std::optional<int32_t> dispid) {
    const QString key = detail::memberKey(name);
    auto it = byName_.constFind(key);
    size_t index;
    if (it == byName_.cend()) {
      index = members_.size();
      Member m;
      m.name = name;
      m.dispid = kAutoDispIdBase + int32_t(index);
      members_.push_back(std::move(m));
      byName_.insert(key, int(index));
      byId_.insert(members_.back().dispid, int(index));
    } else {
      index = size_t(*it);
    }
    Member &m = members_[index];
    if (dispid && (!m.explicitDispid || m.dispid != *dispid)) {
      if (m.explicitDispid) throw std::logic_error("dispatch member given two DISPIDs");
      auto clash = byId_.constFind(*dispid);
      if (clash != byId_.cend() && size_t(*clash) != index)
        throw std::logic_error("two dispatch members with one DISPID");
      byId_.remove(m.dispid);
      m.dispid = *dispid;
      m.explicitDispid = true;
      byId_.insert(m.dispid, int(index));
    }
    return m;
  }

  template <class F>
  DispatchTable &add(const QString &name, int kind, F &&fn, MemberOptions opt) {
    Member &m = member(name, opt.dispid);
    m.handlers[kind] = makeHandler(std::forward<F>(fn), std::move(opt.defaults));
    return *this;
  }

  template <class F>
  static Handler makeHandler(F &&fn, std::vector<Variant> defaults) {
    using D = std::decay_t<F>;
    if constexpr (std::is_member_function_pointer_v<D>) {
      return fromMemberFn(fn, std::move(defaults));
    } else if constexpr (std::is_invocable_v<D &, T &, std::span<Variant>>) {
      // Raw form: every argument as passed, any number of them.
      return [f = D(std::forward<F>(fn))](T &self, std::span<Variant> args) mutable -> Variant {
        if constexpr (std::is_void_v<std::invoke_result_t<D &, T &, std::span<Variant>>>) {
          f(self, args);
          return Variant();
        } else {
          return detail::toResult(f(self, args));
        }
      };
    } else {
      using Traits = detail::CallTraits<D>;
      return fromTyped<D>(D(std::forward<F>(fn)), std::move(defaults),
                          static_cast<typename Traits::Args *>(nullptr));
    }
  }

  template <class R, class C, class... A>
  static Handler fromMemberFn(R (C::*pm)(A...), std::vector<Variant> defaults) {
    auto f = [pm](T &self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
    return fromTyped<decltype(f)>(std::move(f), std::move(defaults),
                                  static_cast<std::tuple<T &, A...> *>(nullptr));
  }
  template <class R, class C, class... A>
  static Handler fromMemberFn(R (C::*pm)(A...) const, std::vector<Variant> defaults) {
    auto f = [pm](T &self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
    return fromTyped<decltype(f)>(std::move(f), std::move(defaults),
                                  static_cast<std::tuple<T &, A...> *>(nullptr));
  }

  template <class F, class Self, class... A>
  static Handler fromTyped(F f, std::vector<Variant> defaults, std::tuple<Self, A...> *) {
    static_assert(std::is_same_v<std::remove_cvref_t<Self>, T> ||
                      std::is_base_of_v<std::remove_cvref_t<Self>, T>,
                  "the first parameter of a dispatch member is the object (T &)");
    constexpr size_t N = sizeof...(A);
    if (defaults.size() > N) throw std::logic_error("more defaults than parameters");
    const size_t required = N - defaults.size();
    return [f = std::move(f), defaults = std::move(defaults), required](
               T &self, std::span<Variant> args) mutable -> Variant {
      if (args.size() < required || args.size() > N) detail::throwWrongArgCount();
      std::array<Variant, N> fill;
      std::array<Variant *, N> slot{};
      for (size_t i = 0; i < N; ++i) {
        if (i < args.size() && !args[i].isMissing()) {
          slot[i] = &args[i];
        } else if (i >= required) {
          fill[i] = defaults[i - required];
          slot[i] = &fill[i];
        } else {
          detail::throwArgNotOptional();
        }
      }
      return callWith<A...>(f, self, slot, std::index_sequence_for<A...>{});
    };
  }

  template <class... A, class F, size_t N, size_t... I>
  static Variant callWith(F &f, T &self, std::array<Variant *, N> &slot,
                          std::index_sequence<I...>) {
    using R = decltype(f(self, detail::ArgFrom<A>::get(*slot[I])...));
    if constexpr (std::is_void_v<R>) {
      f(self, detail::ArgFrom<A>::get(*slot[I])...);
      return Variant();
    } else {
      return detail::toResult(f(self, detail::ArgFrom<A>::get(*slot[I])...));
    }
  }

  static const Handler *pick(const Member &m, InvokeKind kind) {
    auto have = [&](int k) { return m.handlers[k] ? &m.handlers[k] : nullptr; };
    // A call or a read reaches a method or a property get; a write either form of put.
    if (hasKind(kind, InvokeKind::Method | InvokeKind::PropertyGet)) {
      const bool read = hasKind(kind, InvokeKind::PropertyGet);
      if (const Handler *h = have(read ? kGet : kMethod)) return h;
      return have(read ? kMethod : kGet);
    }
    if (hasKind(kind, InvokeKind::PropertyPut | InvokeKind::PropertyPutRef)) {
      const bool ref = hasKind(kind, InvokeKind::PropertyPutRef);
      if (const Handler *h = have(ref ? kPutRef : kPut)) return h;
      return have(ref ? kPut : kPutRef);
    }
    return nullptr;
  }

  Variant call(T &self, const Member &m, InvokeKind kind, std::span<Variant> args) const {
    const Handler *h = pick(m, kind);
    if (!h) throw MemberNotFound(m.name);
    try {
      return (*h)(self, args);
    } catch (const MemberNotFound &inner) {
      // A missing member met inside this member's body is this member's failure.
      throw ComError(inner.info());
    }
  }

  QString className_;
  std::vector<Member> members_;
  QHash<QString, int> byName_;
  QHash<int32_t, int> byId_;
};

// Object implementing IDispatch (and the interfaces I...) from T::dispatchTable(), a public
// static function returning a const DispatchTable<T>&.
template <class T, class... I>
class Dispatchable : public Implements<IDispatch, I...> {
 public:
  Variant invoke(QStringView name, InvokeKind kind, std::span<Variant> args) override {
    return T::dispatchTable().invoke(static_cast<T &>(*this), name, kind, args);
  }
  std::optional<int32_t> dispIdOfName(QStringView name) override {
    return T::dispatchTable().dispIdOfName(name);
  }
  Variant invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) override {
    return T::dispatchTable().invokeId(static_cast<T &>(*this), dispid, kind, args);
  }
  QString typeName() override { return T::dispatchTable().className(); }
};

// A class derived from a Dispatchable Base that answers from its own table T::dispatchTable()
// (build it with .inherit(Base::dispatchTable()) to keep the base's members).
template <class T, class Base>
class DispatchableFrom : public Base {
 public:
  using Base::Base;
  Variant invoke(QStringView name, InvokeKind kind, std::span<Variant> args) override {
    return T::dispatchTable().invoke(static_cast<T &>(*this), name, kind, args);
  }
  std::optional<int32_t> dispIdOfName(QStringView name) override {
    return T::dispatchTable().dispIdOfName(name);
  }
  Variant invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) override {
    return T::dispatchTable().invokeId(static_cast<T &>(*this), dispid, kind, args);
  }
  QString typeName() override { return T::dispatchTable().className(); }
};

// ---- Calling by name ------------------------------------------------------------------------
// A null object is runtime error 91. Errors come out as the member raised them; a missing
// member as MemberNotFound.

// obj.name(args...): a method call or a property read.
Variant call(const ComPtr<IDispatch> &obj, QStringView name,
             std::initializer_list<Variant> args = {});
// The same with by-reference arguments: what the member writes into args stays there.
Variant callRef(const ComPtr<IDispatch> &obj, QStringView name, std::span<Variant> args);
// Property read, with index arguments if any.
Variant get(const ComPtr<IDispatch> &obj, QStringView name,
            std::initializer_list<Variant> args = {});
// Property write (obj.name = value) and Set obj.name = value.
void put(const ComPtr<IDispatch> &obj, QStringView name, Variant value);
void putRef(const ComPtr<IDispatch> &obj, QStringView name, Variant value);
// Indexed property write: obj.name(index...) = value; `args` ends with the value.
void putIndexed(const ComPtr<IDispatch> &obj, QStringView name,
                std::initializer_list<Variant> args);
// Whether the object has a member of that name.
bool hasMember(const ComPtr<IDispatch> &obj, QStringView name);

// ---- Enumeration (For Each) -----------------------------------------------------------------

class IEnumVariant : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(0x00020404, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46); }
  // The next element into `out`; false at the end.
  virtual bool next(Variant &out) = 0;
  virtual void reset() = 0;
};

// An enumerator over a snapshot of values, for a "_NewEnum" member.
ComPtr<IEnumVariant> makeEnumerator(std::vector<Variant> items);
// For Each item In obj: through its "_NewEnum" member (DISPID -4). Runtime 438 when it has none.
void forEach(const ComPtr<IDispatch> &obj, const std::function<void(const Variant &)> &fn);

}  // namespace norvik
