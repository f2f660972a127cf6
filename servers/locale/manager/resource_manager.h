#pragma once
// QvrLocale.ResourceManager: finds the resource object of a component category for a country
// code among the classes filed under the category, with the English one as fall-back.
#include "servers/locale/qvrlocale.h"

#include <QStringList>

#include <optional>

namespace norvik::locale {

class QvrResourceManager : public Dispatchable<QvrResourceManager, IQvrResourceManager> {
 public:
  static const DispatchTable<QvrResourceManager> &dispatchTable();

  ComPtr<IQvrResource> Resource(const QString &catId, int32_t countryCode) override;
  ComPtr<IUnknown> Resources(const QString &catId) override;
  // The font names are collected once per manager: fonts installed later are not seen by it.
  bool IsFontAvailable(const QString &fontName) override;

 private:
  std::optional<QStringList> fonts_;
};

}  // namespace norvik::locale
