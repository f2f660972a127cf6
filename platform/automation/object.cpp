/*
 * Implements the reference count that deletes an object when its last reference goes.
 */
#include "platform/automation/object.h"

namespace norvik {

Object::~Object() = default;

void Object::addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }

void Object::release() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void *Object::queryInterface(const QUuid &iid) {
  if (iid == IUnknown::iid()) return static_cast<IUnknown *>(this);
  return nullptr;
}

}  // namespace norvik
