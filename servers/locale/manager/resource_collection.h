#pragma once
// QvrLocale.Resources: a collection of up to 256 resource objects, indexed from 0.
#include "servers/locale/qvrlocale.h"

#include <vector>

namespace norvik::locale {

class QvrResources : public Dispatchable<QvrResources, IQvrResources> {
 public:
  static constexpr int32_t kCapacity = 256;

  static const DispatchTable<QvrResources> &dispatchTable();

  Variant Item(const Variant &index) override;
  int32_t Count() override { return int32_t(entries_.size()); }
  // A full collection refuses the entry with E_FAIL.
  void Add(const Variant &resourceObject) override;
  void Remove(int32_t index) override;
  ComPtr<IEnumVariant> NewEnum() override;

 private:
  std::vector<ComPtr<IUnknown>> entries_;
};

}  // namespace norvik::locale
