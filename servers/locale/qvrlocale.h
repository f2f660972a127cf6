#pragma once
// Localized resources of components.
//
// A component that shows texts asks the resource manager (QvrLocale.ResourceManager) for the
// language resource object of its resource category and the user's country code, and takes its
// texts, font and character set from it. Language modules file their resource classes under
// the client's category; the manager finds them there. A country code is the international
// telephone code (81 Japan, 886 Taiwan, 86 China); 0 and 1 mean English, the fall-back.
//
// The interfaces are dual: typed C++ calls inside one program, and the same members by name
// (with their fixed DISPIDs) for callers across a module boundary. Members throw ComError with
// the bare HRESULT of a failure (E_NOTIMPL, E_FAIL, E_INVALIDARG ...).
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/automation/variant.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace norvik::locale {

// ---- Interfaces -----------------------------------------------------------------------------

// A language resource object.
class IQvrResource : public virtual IUnknown {
 public:
  static QUuid iid() {
    return QUuid(0x695B0F0D, 0x9880, 0x11D3, 0x8E, 0xDB, 0x00, 0x10, 0x83, 0x01, 0xAE, 0x36);
  }
  virtual QString FontName() = 0;                 // face of the language's font
  virtual int32_t FontSize() = 0;                 // its size in points
  virtual int32_t CodePage() = 0;                 // its character set (128, 136, 134, 0 ...)
  virtual QString LoadResString(int32_t id) = 0;  // the text with that string id
  virtual QImage LoadResPicture(int32_t id, int32_t format) = 0;
  virtual Variant LoadResData(int32_t id, int32_t format) = 0;  // a Byte() array
  virtual QString Mask(int32_t id) = 0;                         // an input mask
  virtual QString Language() = 0;                               // the language's name in English
  virtual int32_t CountryCode() = 0;                            // the country the object serves
  virtual int16_t PrimaryLanguageID() = 0;
  virtual int16_t SecondaryLanguageID() = 0;
  virtual QString Version() = 0;       // version of the resource data
  virtual QString HelpfileName() = 0;  // help file of the language
};

// A collection of resource objects. Indexes count from 0.
class IQvrResources : public virtual IUnknown {
 public:
  static QUuid iid() {
    return QUuid(0x695B0F0E, 0x9880, 0x11D3, 0x8E, 0xDB, 0x00, 0x10, 0x83, 0x01, 0xAE, 0x36);
  }
  // The entry's IQvrResource as a dispatch object. A bad index is E_INVALIDARG; an entry that is
  // no resource object E_NOINTERFACE.
  virtual Variant Item(const Variant &index) = 0;
  virtual int32_t Count() = 0;
  // Takes an object (its IUnknown); any other value is E_FAIL.
  virtual void Add(const Variant &resourceObject) = 0;
  virtual void Remove(int32_t index) = 0;
  // An enumerator over the entries, each a dispatch object (Nothing for one that is no resource).
  virtual ComPtr<IEnumVariant> NewEnum() = 0;
};

class IQvrResourceManager : public virtual IUnknown {
 public:
  static QUuid iid() {
    return QUuid(0x695B0F0F, 0x9880, 0x11D3, 0x8E, 0xDB, 0x00, 0x10, 0x83, 0x01, 0xAE, 0x36);
  }
  // The resource object of the category (CLSID text in braces, any letter case) whose country
  // code is `countryCode`; else the English one (country code 0 or 1) of the category. A
  // malformed category is CO_E_CLASSSTRING; neither match nor English is E_FAIL.
  virtual ComPtr<IQvrResource> Resource(const QString &catId, int32_t countryCode) = 0;
  // Every object of the category that can be created, in an IQvrResources collection.
  virtual ComPtr<IUnknown> Resources(const QString &catId) = 0;
  // Whether a font of that name (any letter case) can be shown on this machine.
  virtual bool IsFontAvailable(const QString &fontName) = 0;
};

// A component that takes its texts from the resource manager.
class IQvrResourceClient : public virtual IUnknown {
 public:
  static QUuid iid() {
    return QUuid(0x9A648DD9, 0x10FD, 0x44A2, 0x8E, 0xDD, 0xA7, 0x8D, 0x05, 0x9B, 0x0F, 0x1A);
  }
  virtual QString CategoryId() = 0;           // the client's resource category
  virtual int32_t CountryCode() = 0;          // the country it shows
  virtual ComPtr<IDispatch> Resources() = 0;  // the resource object in use
  virtual void putref_Resources(const ComPtr<IDispatch> &resource) = 0;  // a container's own
  virtual void LoadResources(int32_t countryCode) = 0;  // fetch and apply that country's
};

// ---- Identities -----------------------------------------------------------------------------

inline const QUuid kQvrLocaleLibId{QStringLiteral("{ACBE0779-987E-11D3-8EDB-00108301AE36}")};

inline const QUuid kResourceManagerClsid{QStringLiteral("{ACBE0788-987E-11D3-8EDB-00108301AE36}")};
inline const QUuid kResourcesClsid{QStringLiteral("{4785DE2C-9945-11D3-8EDC-00108301AE36}")};
inline const QUuid kResourceClsid{QStringLiteral("{36BCCC5A-9E01-11D3-8EDE-00108301AE36}")};
inline const QUuid kResourceClientClsid{QStringLiteral("{8F826C34-D843-4F8E-BCE2-0CEFFEF61CE5}")};

inline const QString kResourceManagerProgId = QStringLiteral("QvrLocale.ResourceManager");
inline const QString kResourcesProgId = QStringLiteral("QvrLocale.Resources");
inline const QString kResourceProgId = QStringLiteral("QvrLocale.QvrResource");
inline const QString kResourceClientProgId = QStringLiteral("QvrLocale.QvrResourceClient");

// The discovery control's resource category, as the control writes it, and as a CLSID.
inline const QString kDiscoveryCategoryText =
    QStringLiteral("{A83D581A-7464-44c1-84F0-84CC109A7B99}");
inline const QUuid kDiscoveryCategory{QStringLiteral("{A83D581A-7464-44C1-84F0-84CC109A7B99}")};
inline const QString kDiscoveryCategoryDescription =
    QStringLiteral("Quelvar Instrument Discovery Control Localization Resources");
// The general purpose I/O control's resource category (no module serves it).
inline const QString kIoControlCategoryText =
    QStringLiteral("{1B9308BC-FA99-11D3-98C1-00108301CB39}");

// Country codes.
constexpr int32_t kCountryEnglish = 0;
constexpr int32_t kCountryEnglishAlt = 1;
constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryTaiwan = 886;
constexpr int32_t kCountryChina = 86;

// Character sets of fonts.
constexpr int32_t kCharsetDefault = 1;
constexpr int32_t kCharsetShiftJis = 128;
constexpr int32_t kCharsetChineseBig5 = 136;
constexpr int32_t kCharsetGb2312 = 134;

// ---- Members by name ------------------------------------------------------------------------

// PNG bytes of a picture as a Byte() array.
Variant pictureBytes(const QImage &picture);

// Adds the IQvrResource members with their DISPIDs to a class's dispatch table. By name,
// LoadResPicture answers the picture as PNG bytes in a Byte() array.
template <class T>
DispatchTable<T> &addResourceMembers(DispatchTable<T> &t) {
  t.method(QStringLiteral("FontName"), [](T &r) { return r.FontName(); }, {.dispid = 0x64})
      .method(QStringLiteral("FontSize"), [](T &r) { return r.FontSize(); }, {.dispid = 0x65})
      .method(QStringLiteral("CodePage"), [](T &r) { return r.CodePage(); }, {.dispid = 0x66})
      .method(QStringLiteral("LoadResString"), [](T &r, int32_t id) { return r.LoadResString(id); },
              {.dispid = 0x67})
      .method(QStringLiteral("LoadResPicture"),
              [](T &r, int32_t id, int32_t format) {
                return pictureBytes(r.LoadResPicture(id, format));
              },
              {.dispid = 0x68})
      .method(QStringLiteral("LoadResData"),
              [](T &r, int32_t id, int32_t format) { return r.LoadResData(id, format); },
              {.dispid = 0x69})
      .method(QStringLiteral("Mask"), [](T &r, int32_t id) { return r.Mask(id); }, {.dispid = 0x6a})
      .method(QStringLiteral("Language"), [](T &r) { return r.Language(); }, {.dispid = 0x6b})
      .method(QStringLiteral("CountryCode"), [](T &r) { return r.CountryCode(); }, {.dispid = 0x6c})
      .method(QStringLiteral("PrimaryLanguageID"), [](T &r) { return r.PrimaryLanguageID(); },
              {.dispid = 0x6d})
      .method(QStringLiteral("SecondaryLanguageID"), [](T &r) { return r.SecondaryLanguageID(); },
              {.dispid = 0x6e})
      .method(QStringLiteral("Version"), [](T &r) { return r.Version(); }, {.dispid = 0x6f})
      .get(QStringLiteral("HelpfileName"), [](T &r) { return r.HelpfileName(); }, {.dispid = 0x70});
  return t;
}

// Adds the IQvrResourceClient members with their DISPIDs.
template <class T>
DispatchTable<T> &addResourceClientMembers(DispatchTable<T> &t) {
  t.get(QStringLiteral("CategoryId"), [](T &c) { return c.CategoryId(); }, {.dispid = 1})
      .get(QStringLiteral("CountryCode"), [](T &c) { return c.CountryCode(); }, {.dispid = 2})
      .get(QStringLiteral("Resources"), [](T &c) { return Variant(c.Resources()); }, {.dispid = 3})
      .putRef(QStringLiteral("Resources"), [](T &c, ComPtr<IDispatch> r) { c.putref_Resources(r); })
      .method(QStringLiteral("LoadResources"),
              [](T &c, int32_t countryCode) { c.LoadResources(countryCode); }, {.dispid = 4});
  return t;
}

}  // namespace norvik::locale
