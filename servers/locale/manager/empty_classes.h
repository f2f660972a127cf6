/*
 * Implements the resource and client interfaces with no data behind them. Both classes fill their
 * dispatch tables with the shared helpers of qvrlocale.h, so calls by name end in the same
 * overrides as typed calls. They differ in how they answer: the resource throws, the client
 * returns empty values.
 */
#pragma once
// The empty classes of QvrLocale: a resource object whose every member is E_NOTIMPL, and a
// resource client whose every member succeeds and does nothing.
#include "servers/locale/qvrlocale.h"

namespace norvik::locale {

class QvrResource : public Dispatchable<QvrResource, IQvrResource> {
 public:
  static const DispatchTable<QvrResource> &dispatchTable();

  QString FontName() override { notImplemented(); }
  int32_t FontSize() override { notImplemented(); }
  int32_t CodePage() override { notImplemented(); }
  QString LoadResString(int32_t) override { notImplemented(); }
  // By name, the throw comes before pictureBytes runs, so the caller sees E_NOTIMPL and not the
  // E_FAIL of a null picture.
  QImage LoadResPicture(int32_t, int32_t) override { notImplemented(); }
  Variant LoadResData(int32_t, int32_t) override { notImplemented(); }
  QString Mask(int32_t) override { notImplemented(); }
  QString Language() override { notImplemented(); }
  int32_t CountryCode() override { notImplemented(); }
  int16_t PrimaryLanguageID() override { notImplemented(); }
  int16_t SecondaryLanguageID() override { notImplemented(); }
  QString Version() override { notImplemented(); }
  QString HelpfileName() override { notImplemented(); }

 private:
  // [[noreturn]] lets the overrides with a result type call this without a return statement.
  [[noreturn]] static void notImplemented() { throw ComError(E_NOTIMPL); }
};

class QvrResourceClient : public Dispatchable<QvrResourceClient, IQvrResourceClient> {
 public:
  static const DispatchTable<QvrResourceClient> &dispatchTable();

  QString CategoryId() override { return {}; }
  int32_t CountryCode() override { return 0; }
  ComPtr<IDispatch> Resources() override { return {}; }
  // The object is dropped: Resources() still answers null afterwards.
  void putref_Resources(const ComPtr<IDispatch> &) override {}
  void LoadResources(int32_t) override {}
};

}  // namespace norvik::locale
