#pragma once
// The runtime's keyed Collection: items in order, optionally under a text key (any letter case
// finds it). By name: Add(Item, [Key], [Before], [After]), Item(IndexOrKey) (default member),
// Count, Remove(IndexOrKey), _NewEnum. Indexes count from 1.
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

#include <QHash>
#include <QString>

#include <vector>

namespace norvik {

class Collection : public Dispatchable<Collection> {
  struct Entry {
    Variant item;
    QString key;
  };

 public:
  static ComPtr<Collection> create() { return makeObject<Collection>(); }

  // A key already present (in any letter case) is runtime 457; an empty key means none.
  // `before` / `after` (an index or a key; at most one of them) place the item.
  void add(Variant item, QString key = {}, const Variant &before = Variant(),
           const Variant &after = Variant());
  // By index (1 to count) or by key; anything else is runtime 5.
  Variant item(const Variant &indexOrKey) const;
  void remove(const Variant &indexOrKey);
  int32_t count() const { return int32_t(entries_.size()); }
  bool contains(QStringView key) const;
  void clear();

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Variant;
    using difference_type = std::ptrdiff_t;
    using pointer = const Variant *;
    using reference = const Variant &;
    const_iterator() = default;
    explicit const_iterator(std::vector<Entry>::const_iterator it) : it_(it) {}
    const Variant &operator*() const { return it_->item; }
    const Variant *operator->() const { return &it_->item; }
    const_iterator &operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++it_;
      return old;
    }
    bool operator==(const const_iterator &o) const { return it_ == o.it_; }

   private:
    std::vector<Entry>::const_iterator it_;
  };
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }

  static const DispatchTable<Collection> &dispatchTable();

 private:
  // Position (0-based) of an index or key; runtime 5 when there is none.
  size_t position(const Variant &indexOrKey) const;
  void reindex();

  std::vector<Entry> entries_;
  QHash<QString, int> keys_;  // case-folded key -> position
};

}  // namespace norvik
