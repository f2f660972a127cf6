/*
 * Keeps objects by their IUnknown and checks only on the way out whether they are resources. Add
 * therefore accepts any object, while Item and NewEnum ask each entry for IQvrResource and hand it
 * out as IDispatch. Indexes are positions in entries_, so they shift when an entry is removed.
 */
#include "servers/locale/manager/resource_collection.h"

namespace norvik::locale {

namespace {

// The entry's resource interface as a dispatch object; null when it is no resource object.
ComPtr<IDispatch> resourceDispatch(const ComPtr<IUnknown> &entry) {
  // The inner query does the filtering: an object that has IDispatch but not IQvrResource must not
  // pass.
  return query<IDispatch>(query<IQvrResource>(entry));
}

}  // namespace

const DispatchTable<QvrResources> &QvrResources::dispatchTable() {
  // DISPID 0 makes Item the default member, and DISPID_NEWENUM is what For Each loops ask for.
  static const auto table =
      DispatchTable<QvrResources>(QStringLiteral("QvrResources"))
          .get(QStringLiteral("Item"),
               [](QvrResources &c, Variant &index) { return c.Item(index); }, {.dispid = 0})
          .get(QStringLiteral("Count"), [](QvrResources &c) { return c.Count(); }, {.dispid = 1})
          .method(QStringLiteral("Add"), [](QvrResources &c, Variant &item) { c.Add(item); },
                  {.dispid = 2})
          .method(QStringLiteral("Remove"), [](QvrResources &c, int32_t index) { c.Remove(index); },
                  {.dispid = 3})
          .get(QStringLiteral("_NewEnum"), [](QvrResources &c) { return Variant(c.NewEnum()); },
               {.dispid = DISPID_NEWENUM});
  return table;
}

Variant QvrResources::Item(const Variant &index) {
  int32_t i = 0;
  try {
    i = index.toLong();
  } catch (const ComError &) {
    // A value that does not convert to a number is reported like an index out of range.
    throw ComError(E_INVALIDARG);
  }
  if (i < 0 || i >= Count()) throw ComError(E_INVALIDARG);
  ComPtr<IDispatch> d = resourceDispatch(entries_[size_t(i)]);
  if (!d) throw ComError(E_NOINTERFACE);
  return Variant(d);
}

void QvrResources::Add(const Variant &resourceObject) {
  if (!resourceObject.isObject()) throw ComError(E_FAIL);
  ComPtr<IUnknown> entry = identity(resourceObject.toUnknown());
  if (!entry) throw ComError(E_POINTER);  // Nothing: no object to hold
  // Checked before the push, so the 256th entry still fits and the 257th is refused. Duplicates
  // are not looked for: an object added twice takes two places.
  if (Count() >= kCapacity)
    throw ComError(
        E_FAIL, QStringLiteral("The collection holds at most %1 resource objects").arg(kCapacity));
  entries_.push_back(std::move(entry));
}

void QvrResources::Remove(int32_t index) {
  if (index < 0 || index >= Count()) throw ComError(E_INVALIDARG);
  // Later entries move down: after Remove(0) the old entry 1 is entry 0, so a loop that removes
  // several should run from the end.
  entries_.erase(entries_.begin() + index);
}

// The enumerator gets its own list, so a later Add or Remove does not disturb a running loop.
ComPtr<IEnumVariant> QvrResources::NewEnum() {
  std::vector<Variant> items;
  items.reserve(entries_.size());
  for (const auto &entry : entries_) {
    ComPtr<IDispatch> d = resourceDispatch(entry);
    // Nothing keeps the place of an entry that is no resource, so the loop yields Count() items.
    items.push_back(d ? Variant(d) : Variant::nothing());
  }
  return makeEnumerator(std::move(items));
}

}  // namespace norvik::locale
