#pragma once
// Reference-counted objects that ask each other for interfaces by IID.
//
// An interface is an abstract class that derives virtually from IUnknown (or from another
// interface, again virtually) and has `static QUuid iid()`. A class implements interfaces by
// deriving from Implements<I...> (or Dispatchable<T, I...>, see dispatch.h) and is made with
// makeObject<T>(...), which hands out the first ComPtr; the object is deleted when the last
// ComPtr lets go. Counting is thread-safe.
#include <QUuid>

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace norvik {

class IUnknown {
 public:
  static QUuid iid() { return QUuid(0x00000000, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46); }
  virtual void addRef() = 0;
  virtual void release() = 0;
  // The object's pointer for interface `iid` (to be cast to that interface's type), or nullptr.
  // It adds no reference: the pointer is valid while the caller holds one (query() takes one).
  virtual void *queryInterface(const QUuid &iid) = 0;

 protected:
  virtual ~IUnknown() = default;
};

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  explicit ComPtr(T *p) noexcept : p_(p) {
    if (p_) p_->addRef();
  }
  ComPtr(const ComPtr &o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  ComPtr(const ComPtr<U> &o) noexcept : ComPtr(static_cast<T *>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  ComPtr(ComPtr<U> &&o) noexcept : p_(o.detach()) {}
  ~ComPtr() { reset(); }

  ComPtr &operator=(const ComPtr &o) noexcept {
    ComPtr(o).swap(*this);
    return *this;
  }
  ComPtr &operator=(ComPtr &&o) noexcept {
    ComPtr(std::move(o)).swap(*this);
    return *this;
  }
  ComPtr &operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Adopts p without adding a reference (p comes with one).
  static ComPtr adopt(T *p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  void attach(T *p) noexcept {
    reset();
    p_ = p;
  }
  // Gives up the pointer with its reference.
  T *detach() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept {
    if (T *p = std::exchange(p_, nullptr)) p->release();
  }
  void swap(ComPtr &o) noexcept { std::swap(p_, o.p_); }

  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  T &operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const ComPtr &a, const ComPtr &b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr &a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T *p_ = nullptr;
};

// Asks the object behind `from` for interface T; a null ComPtr when it does not support it.
template <class T, class U>
ComPtr<T> query(const ComPtr<U> &from) {
  if (!from) return {};
  void *p = from->queryInterface(T::iid());
  return p ? ComPtr<T>(static_cast<T *>(p)) : ComPtr<T>();
}
template <class T, class U>
ComPtr<T> query(U *from) {
  if (!from) return {};
  void *p = from->queryInterface(T::iid());
  return p ? ComPtr<T>(static_cast<T *>(p)) : ComPtr<T>();
}

// The identity of an object: its IUnknown, equal for every interface pointer of one object.
template <class U>
ComPtr<IUnknown> identity(const ComPtr<U> &from) {
  return query<IUnknown>(from);
}

// Base of every object: a thread-safe reference count. A derived class answers more interfaces
// by overriding queryInterface (Implements<> does that from its list).
class Object : public virtual IUnknown {
 public:
  Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  void addRef() override;
  void release() override;
  void *queryInterface(const QUuid &iid) override;

  // Number of references held (for diagnostics and tests).
  int32_t refCount() const { return refs_.load(std::memory_order_relaxed); }

 protected:
  ~Object() override;

 private:
  std::atomic<int32_t> refs_{0};
};

namespace detail {
template <class Self, class... I>
void *findInterface(Self *self, const QUuid &iid) {
  void *p = nullptr;
  ((p == nullptr && iid == I::iid() ? void(p = static_cast<I *>(self)) : void()), ...);
  return p;
}
}  // namespace detail

// Object implementing the interfaces I...; queryInterface answers each of them and IUnknown.
// List every interface that callers may ask for (also the bases of a derived interface).
template <class... I>
class Implements : public Object, public virtual I... {
 public:
  void *queryInterface(const QUuid &iid) override {
    if (void *p = detail::findInterface<Implements, I...>(this, iid)) return p;
    return Object::queryInterface(iid);
  }
};

// Makes an object; the ComPtr holds its first reference.
template <class T, class... A>
ComPtr<T> makeObject(A &&...args) {
  return ComPtr<T>(new T(std::forward<A>(args)...));
}

}  // namespace norvik
