/*
 * Serves a resource object whose answers come from a plain struct, so a test names only the values
 * it cares about and takes defaults for the rest. Calls through the interface and calls by name
 * end in the same overrides, the latter by way of the dispatch table. Pictures, data and masks are
 * refused with E_NOTIMPL.
 */
#pragma once
// A resource object with a chosen country, font and texts, for tests that need a language the
// modules do not serve (English of country 1, a font this machine lacks, ...).
#include "servers/locale/qvrlocale.h"

#include <QMap>

namespace norvik::test {

class FakeResource : public Dispatchable<FakeResource, locale::IQvrResource> {
 public:
  struct Setup {
    int32_t countryCode = 1;
    QString fontName = QStringLiteral("Liberation Sans");
    int32_t fontSize = 8;
    QMap<int32_t, QString> strings = {};
  };
  explicit FakeResource(Setup s) : s_(std::move(s)) {}

  // The table holds no per-object state, so one static instance, built on first use, serves all
  // objects.
  static const DispatchTable<FakeResource> &dispatchTable() {
    static const auto table = [] {
      DispatchTable<FakeResource> t(QStringLiteral("FakeResource"));
      return locale::addResourceMembers(t);
    }();
    return table;
  }

  QString FontName() override { return s_.fontName; }
  int32_t FontSize() override { return s_.fontSize; }
  int32_t CodePage() override { return 0; }
  QString LoadResString(int32_t id) override {
    // An id absent from the map fails instead of giving an empty string, so a stored empty text
    // stays distinguishable from a missing one.
    if (!s_.strings.contains(id)) throw ComError(E_FAIL);
    return s_.strings.value(id);
  }
  QImage LoadResPicture(int32_t, int32_t) override { throw ComError(E_NOTIMPL); }
  Variant LoadResData(int32_t, int32_t) override { throw ComError(E_NOTIMPL); }
  QString Mask(int32_t) override { throw ComError(E_NOTIMPL); }
  QString Language() override { return QStringLiteral("Fake"); }
  int32_t CountryCode() override { return s_.countryCode; }
  int16_t PrimaryLanguageID() override { return 9; }
  int16_t SecondaryLanguageID() override { return 1; }
  QString Version() override { return QStringLiteral("0.0.0.1"); }
  QString HelpfileName() override { return {}; }

 private:
  Setup s_;
};

inline ComPtr<IUnknown> makeFakeResource(FakeResource::Setup s) {
  return ComPtr<IUnknown>(makeObject<FakeResource>(std::move(s)));
}

}  // namespace norvik::test
