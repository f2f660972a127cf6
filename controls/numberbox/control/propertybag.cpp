/*
 * Implements an in-memory property bag as a linear search over an ordered list of key and value
 * pairs, matching keys without regard to case.
 */
#include "controls/numberbox/control/propertybag.h"

#include <algorithm>

namespace norvik::numberbox {

QVariant MemoryPropertyBag::read(const QString &key) const {
  for (const auto &[k, v] : entries_)
    if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
  // No entry matched: the invalid QVariant makes contains() answer false.
  return {};
}

void MemoryPropertyBag::write(const QString &key, const QVariant &value) {
  for (auto &[k, v] : entries_) {
    if (k.compare(key, Qt::CaseInsensitive) == 0) {
      v = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

void MemoryPropertyBag::remove(const QString &key) {
  std::erase_if(entries_,
                [&](const auto &e) { return e.first.compare(key, Qt::CaseInsensitive) == 0; });
}

}  // namespace norvik::numberbox
