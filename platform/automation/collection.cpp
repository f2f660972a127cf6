/*
 * Keeps entries in order in a vector, with a hash beside it from case-folded key to 0-based
 * position. Lookup, removal and the before/after arguments all turn an index or key into a
 * position through one method. Because the hash stores positions, a change that shifts entries
 * must rebuild it before the next lookup. The dispatch table at the end offers these operations to
 * callers by name.
 */
#include "platform/automation/collection.h"

#include "platform/automation/errors.h"

namespace norvik {

namespace {
QString keyOf(QStringView key) { return key.toString().toCaseFolded(); }
}  // namespace

// Entries without a key are left out, so looking up an empty string finds nothing.
void Collection::reindex() {
  keys_.clear();
  for (size_t k = 0; k < entries_.size(); ++k)
    if (!entries_[k].key.isEmpty()) keys_.insert(keyOf(entries_[k].key), int(k));
}

size_t Collection::position(const Variant &indexOrKey) const {
  // A string is taken as a key even when it looks like a number: "2" does not mean the second
  // item.
  if (indexOrKey.isString()) {
    auto it = keys_.constFind(keyOf(*indexOrKey.stringData()));
    if (it == keys_.cend()) throw ComError::runtime(rterr::kInvalidCall);
    return size_t(*it);
  }
  if (indexOrKey.isObject()) return position(indexOrKey.toString());
  if (indexOrKey.isNull()) throw ComError::runtime(rterr::kInvalidUseOfNull);
  if (!indexOrKey.isNumeric() || indexOrKey.isEmpty())
    throw ComError::runtime(rterr::kTypeMismatch);
  const int32_t index = indexOrKey.toLong();
  if (index < 1 || index > count()) throw ComError::runtime(rterr::kInvalidCall);
  return size_t(index - 1);
}

void Collection::add(Variant item, QString key, const Variant &before, const Variant &after) {
  const bool hasBefore = !before.isEmpty() && !before.isMissing();
  const bool hasAfter = !after.isEmpty() && !after.isMissing();
  if (hasBefore && hasAfter) throw ComError::runtime(rterr::kInvalidCall);
  // The checks and lookups come before the insertion, so a refused call leaves the collection as
  // it was.
  if (!key.isEmpty() && keys_.contains(keyOf(key))) throw ComError::runtime(rterr::kDuplicateKey);
  size_t at = entries_.size();
  if (hasBefore)
    at = position(before);
  else if (hasAfter)
    at = position(after) + 1;
  entries_.insert(entries_.begin() + std::ptrdiff_t(at), Entry{std::move(item), std::move(key)});
  // An append shifts no entry, so one hash insertion is enough. With three items, after = 3 gives
  // at = 3 and lands here, while after = 1 gives at = 1 and needs the rebuild.
  if (at + 1 == entries_.size()) {
    if (!entries_.back().key.isEmpty()) keys_.insert(keyOf(entries_.back().key), int(at));
  } else {
    reindex();
  }
}

Variant Collection::item(const Variant &indexOrKey) const {
  return entries_[position(indexOrKey)].item;
}

void Collection::remove(const Variant &indexOrKey) {
  const size_t at = position(indexOrKey);
  entries_.erase(entries_.begin() + std::ptrdiff_t(at));
  reindex();
}

bool Collection::contains(QStringView key) const { return keys_.contains(keyOf(key)); }

void Collection::clear() {
  entries_.clear();
  keys_.clear();
}

const DispatchTable<Collection> &Collection::dispatchTable() {
  static const auto table =
      DispatchTable<Collection>(QStringLiteral("Collection"))
          .method(QStringLiteral("Add"),
                  [](Collection &c, const Variant &item, const Variant &key, const Variant &before,
                     const Variant &after) {
                    QString k;
                    if (!key.isMissing() && !key.isEmpty()) k = key.toString();
                    c.add(item, k, before, after);
                  },
                  {.defaults = {Variant::missing(), Variant::missing(), Variant::missing()}})
          .get(QStringLiteral("Item"), [](Collection &c, const Variant &i) { return c.item(i); },
               {.dispid = DISPID_VALUE})
          .get(QStringLiteral("Count"), [](Collection &c) { return c.count(); })
          .method(QStringLiteral("Remove"), [](Collection &c, const Variant &i) { c.remove(i); })
          .get(QStringLiteral("_NewEnum"),
               [](Collection &c) {
                 // The enumerator gets its own copy of the items, so adding or removing during a
                 // loop does not disturb it.
                 return Variant(makeEnumerator(std::vector<Variant>(c.begin(), c.end())));
               },
               {.dispid = DISPID_NEWENUM});
  return table;
}

}  // namespace norvik
