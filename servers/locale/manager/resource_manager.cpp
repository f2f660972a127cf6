/*
 * Finds resource objects by creating the classes filed under a category and asking each for its
 * country code. Resource picks one object and Resources collects all that can be created; both go
 * through tryCreate, so one broken class does not end the search. IsFontAvailable is separate and
 * answers from a font list kept in the manager.
 */
#include "servers/locale/manager/resource_manager.h"
#include "servers/locale/log.h"

#include "platform/components/components.h"
#include "servers/locale/fonts.h"
#include "servers/locale/manager/resource_collection.h"

namespace norvik::locale {

namespace {

// A class of the category, created in process; null when it cannot be created.
ComPtr<IUnknown> tryCreate(const QUuid &clsid) {
  try {
    return components::createObject(clsid);
  } catch (const std::exception &) {
    logFailure();
    return {};
  }
}

}  // namespace

const DispatchTable<QvrResourceManager> &QvrResourceManager::dispatchTable() {
  static const auto table =
      DispatchTable<QvrResourceManager>(QStringLiteral("QvrResourceManager"))
          .method(QStringLiteral("Resource"),
                  [](QvrResourceManager &m, QString catId, int32_t countryCode) {
                    return Variant(query<IDispatch>(m.Resource(catId, countryCode)));
                  },
                  {.dispid = 0x64})
          .method(QStringLiteral("Resources"),
                  [](QvrResourceManager &m, QString catId) { return Variant(m.Resources(catId)); },
                  {.dispid = 0x65})
          .method(
              QStringLiteral("IsFontAvailable"),
              [](QvrResourceManager &m, QString fontName) { return m.IsFontAvailable(fontName); },
              {.dispid = 0x66});
  return table;
}

ComPtr<IQvrResource> QvrResourceManager::Resource(const QString &catId, int32_t countryCode) {
  const std::optional<QUuid> catid = components::parseClsid(catId);
  if (!catid) throw ComError(CO_E_CLASSSTRING);
  // Holds the English object while the search goes on, since an exact match may still follow.
  ComPtr<IQvrResource> fallback;
  for (const QUuid &clsid : components::classesOfCategory(*catid)) {
    ComPtr<IQvrResource> r = query<IQvrResource>(tryCreate(clsid));
    if (!r) continue;
    int32_t code = 0;
    try {
      code = r->CountryCode();
    } catch (const std::exception &) {
      logFailure();
      continue;  // an object that cannot tell its country serves none
    }
    // An exact match ends the search, and the remaining classes are not created. With codes 1, 81
    // and 86 in that order, a request for 81 returns the second object and a request for 49
    // returns the first.
    if (code == countryCode) return r;
    // With several English objects the last one found is kept.
    if (code == kCountryEnglish || code == kCountryEnglishAlt) fallback = r;
  }
  if (!fallback) throw ComError(E_FAIL);
  return fallback;
}

ComPtr<IUnknown> QvrResourceManager::Resources(const QString &catId) {
  const std::optional<QUuid> catid = components::parseClsid(catId);
  // Malformed category text is E_FAIL here, but CO_E_CLASSSTRING in Resource().
  if (!catid) throw ComError(E_FAIL);
  auto collection = makeObject<QvrResources>();
  for (const QUuid &clsid : components::classesOfCategory(*catid)) {
    // Add throws once the collection is full, so a category with more than 256 creatable objects
    // fails as a whole.
    if (ComPtr<IUnknown> obj = tryCreate(clsid)) collection->Add(Variant(obj));
  }
  return ComPtr<IUnknown>(static_cast<IQvrResources *>(collection.get()));
}

bool QvrResourceManager::IsFontAvailable(const QString &fontName) {
  // An empty list is not taken as final: availableFontNames() is empty while there is no
  // QGuiApplication, so the next call asks again. The first list with names is kept.
  if (!fonts_ || fonts_->isEmpty()) fonts_ = availableFontNames();
  return fonts_->contains(fontName, Qt::CaseInsensitive);
}

}  // namespace norvik::locale
