/*
 * Exposes the control's widget to Automation containers. A table maps member names and DISPIDs to
 * small functions that convert the arguments and forward to the widget through ctl(), which raises
 * an error once the widget is gone. The object either owns the widget, as one made by createWendra
 * does, or merely refers to it, as one made by about does. The widget may be destroyed first in
 * both cases, so it is held by a pointer that Qt clears.
 */
#include "controls/wendra/control/wendra_object.h"
#include "controls/wendra/log.h"
#include "platform/automation/errors.h"

#include "controls/wendra/control/pages.h"

namespace norvik::wendra {

namespace {

// Turns an Automation argument into a session. Missing, Nothing and Empty all mean "no session"
// and give an empty pointer; an object that is not a session is a type mismatch, so a wrong object
// is not mistaken for a request to clear.
ComPtr<io::IIO> sessionArg(const Variant &v) {
  if (v.isMissing() || v.isNothing() || v.isEmpty()) return {};
  ComPtr<io::IIO> s = query<io::IIO>(v.toUnknown());
  if (!s) throw ComError::runtime(rterr::kTypeMismatch);
  return s;
}

}  // namespace

WendraObject::WendraObject(QvrWendra *widget, bool owns) : ctl_(widget), owns_(owns) {}

WendraObject::~WendraObject() {
  // If the container, or a Qt parent it gave the widget, has already deleted it, the pointer is
  // null and the delete does nothing. That prevents a double delete.
  if (owns_) delete ctl_.data();
}

// Passes false for ownership, so releasing this object leaves the widget alive.
ComPtr<IDispatch> WendraObject::about(QvrWendra *widget) {
  return ComPtr<IDispatch>(makeObject<WendraObject>(widget, false));
}

void *WendraObject::queryInterface(const QUuid &iid) {
  if (iid == kWendraInterfaceIid) return static_cast<IDispatch *>(this);
  return Dispatchable::queryInterface(iid);
}

// The members in the dispatch table reach the widget through here, so a call after its deletion
// ends in an Automation error instead of a dangling access. widget() differs: it returns null.
QvrWendra &WendraObject::ctl() const {
  if (!ctl_) throw ComError::runtime(rterr::kObjectNotSet);
  return *ctl_;
}

std::vector<QUuid> WendraObject::propertyPages() {
  return {kSessionPropertiesClsid, kInstrumentCommPageClsid};
}

QUuid WendraObject::pageOfProperty(const QString &name) {
  // Automation names ignore case, so "timeout" finds the session page just as "Timeout" does. A
  // name outside this list, such as "CountryCode", gets the null id.
  for (const char *bound : {"Address", "ReadWriteTerminator", "Timeout"})
    if (name.compare(QLatin1String(bound), Qt::CaseInsensitive) == 0)
      return kSessionPropertiesClsid;
  return {};
}

const DispatchTable<WendraObject> &WendraObject::dispatchTable() {
  using O = WendraObject;
  // Built once and shared by all instances. That works because the functions capture nothing and
  // receive the object as their first argument.
  static const auto table =
      DispatchTable<O>(QStringLiteral("QvrWendra"))
          .property(
              QStringLiteral("OnSRQEnabled"), [](O &o) { return o.ctl().OnSRQEnabled(); },
              [](O &o, bool v) { o.ctl().setOnSRQEnabled(v); }, {.dispid = 0x68030000})
          .property(
              QStringLiteral("CountryCode"), [](O &o) { return o.ctl().CountryCode(); },
              [](O &o, int32_t v) { o.ctl().setCountryCode(v); }, {.dispid = 0x68030001})
          .get(QStringLiteral("IsConnected"), [](O &o) { return o.ctl().IsConnected(); },
               {.dispid = 0x68030002})
          .get(QStringLiteral("IO"),
               [](O &o) -> Variant {
                 const ComPtr<io::IIO> s = o.ctl().IO();
                 // No session is reported as Nothing, so a script can test it with "Is Nothing".
                 // Both forms of assignment below go through sessionArg, so assigning Nothing
                 // hands setIO an empty pointer.
                 return s ? Variant(ComPtr<IDispatch>(s)) : Variant::nothing();
               },
               {.dispid = 0x68030003})
          .putRef(QStringLiteral("IO"),
                  [](O &o, const Variant &v) { o.ctl().setIO(sessionArg(v)); })
          .put(QStringLiteral("IO"), [](O &o, const Variant &v) { o.ctl().setIO(sessionArg(v)); })
          .property(
              QStringLiteral("Timeout"), [](O &o) { return o.ctl().Timeout(); },
              [](O &o, const Variant &v) { o.ctl().setTimeout(v); }, {.dispid = 0x68030004})
          .property(
              QStringLiteral("ReadWriteTerminator"),
              [](O &o) { return o.ctl().ReadWriteTerminator(); },
              [](O &o, const Variant &v) { o.ctl().setReadWriteTerminator(v); },
              {.dispid = 0x68030005})
          .property(
              QStringLiteral("Address"), [](O &o) { return o.ctl().Address(); },
              [](O &o, const QString &v) { o.ctl().setAddress(v); }, {.dispid = 0x68030006})
          .method(QStringLiteral("Enter"),
                  [](O &o, Variant &result, Variant &format) {
                    // `result` is passed on by reference for Enter to fill. An omitted format
                    // arrives as the registered default "K".
                    o.ctl().Enter(result, format.toString());
                  },
                  {.dispid = 0x60030007, .defaults = {Variant(QStringLiteral("K"))}})
          .method(QStringLiteral("Output"), [](O &o, const QString &text) { o.ctl().Output(text); },
                  {.dispid = 0x60030008})
          .method(QStringLiteral("Disconnect"), [](O &o) { o.ctl().Disconnect(); },
                  {.dispid = 0x60030009})
          .method(QStringLiteral("ShowConnectDialog"), [](O &o) { o.ctl().ShowConnectDialog(); },
                  {.dispid = 0x6003000a})
          .method(QStringLiteral("ShowInstrumentCommDialog"),
                  [](O &o, Variant &ioobj) { o.ctl().ShowInstrumentCommDialog(sessionArg(ioobj)); },
                  {.dispid = 0x6003000b, .defaults = {Variant::missing()}})
          .method(QStringLiteral("ReadBytes"),
                  [](O &o, int32_t count) { return o.ctl().ReadBytes(count); },
                  {.dispid = 0x6003000c})
          .method(QStringLiteral("WriteBytes"),
                  [](O &o, Variant &data) { o.ctl().WriteBytes(data); }, {.dispid = 0x6003000d})
          .method(QStringLiteral("Connect"),
                  [](O &o, Variant &address) {
                    // An omitted address and an Empty variant both become a null string, so
                    // Connect sees one form of "no address given". Other values are converted to
                    // text.
                    o.ctl().Connect(address.isMissing() || address.isEmpty() ? QString()
                                                                             : address.toString());
                  },
                  {.dispid = 0x60030011, .defaults = {Variant::missing()}})
          .method(QStringLiteral("About"), [](O &o) { o.ctl().About(); }, {.dispid = -552})
          .method(QStringLiteral("FindInstrumentAddresses"),
                  [](O &o, const QString &expression) {
                    return Variant(ComPtr<IDispatch>(o.ctl().FindInstrumentAddresses(expression)));
                  },
                  {.dispid = 0x60030013})
          .method(QStringLiteral("WriteIEEEBlock"),
                  [](O &o, const QString &command, const Variant &array, int32_t byteOrder,
                     Variant &dataSize) {
                    // The size comes in as a variant and is converted to a Long here, so a value
                    // that cannot be converted fails before the widget is called.
                    o.ctl().WriteIEEEBlock(command, array, byteOrder, dataSize.toLong());
                  },
                  {.dispid = 0x60030015})
          .method(QStringLiteral("ReadIEEEBlock"),
                  [](O &o, Variant &result, int32_t byteOrder, int32_t dataSize) {
                    o.ctl().ReadIEEEBlock(result, byteOrder, dataSize);
                  },
                  {.dispid = 0x60030016});
  return table;
}

// The widget starts without a parent, so the new object is its owner and deletes it on release
// unless a container has done so before.
ComPtr<IUnknown> createWendra() {
  return ComPtr<IUnknown>(makeObject<WendraObject>(new QvrWendra, true));
}

}  // namespace norvik::wendra
