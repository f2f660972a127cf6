/*
 * Holds what a host form and the discovery control pass to one another, and saves it to and
 * restores it from a property bag. The dispatch table opens the same fields to callers by member
 * name, turning Variants into typed pointers on the way in and back on the way out.
 * WriteProperties stores the host, the address of the open session and the list of hosts under
 * fixed keys. ReadProperties takes the same keys, gets the host's I/O manager, opens the address
 * and probes it, and keeps the session once the probe has been answered.
 */
#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/log.h"
#include "platform/io/scoped_settings.h"
#include "platform/automation/errors.h"

#include "controls/discovery/control/globals.h"
#include "platform/automation/collection.h"

namespace norvik::discovery {

namespace {
// Empty and Null both give a null pointer, so a caller clears a collection by assigning either of
// them.
ComPtr<IDispatch> objectOrNothing(const Variant &v) {
  if (v.isEmpty() || v.isNull()) return {};
  return v.toObject();
}
Variant objectVariant(const ComPtr<IDispatch> &o) {
  return o ? Variant(o) : Variant(ComPtr<IDispatch>());
}

// Nothing clears; an object without the session interface is a type mismatch.
ComPtr<io::IIO> sessionOf(const Variant &v) {
  ComPtr<IDispatch> o = objectOrNothing(v);
  if (!o) return {};
  ComPtr<io::IIO> s = query<io::IIO>(o);
  if (!s) throw ComError::runtime(rterr::kTypeMismatch);
  return s;
}
}  // namespace

ComPtr<ICIOSettings> CIOSettings::create() { return makeObject<CIOSettings>(); }

const DispatchTable<CIOSettings> &CIOSettings::dispatchTable() {
  using S = CIOSettings;
  // These two adapters wrap a member function in the form the table calls. The member pointer is
  // captured by value because the wrapped function outlives this call.
  auto objGet = [](ComPtr<IDispatch> (S::*g)()) {
    return [g](S &s) { return objectVariant((s.*g)()); };
  };
  auto objPut = [](void (S::*p)(const ComPtr<IDispatch> &)) {
    return [p](S &s, const Variant &v) { (s.*p)(objectOrNothing(v)); };
  };
  // Built on the first call and shared by all objects of the class, which is why the handlers get
  // their object as an argument and capture none.
  static const auto t =
      DispatchTable<S>(QStringLiteral("CIOSettings"))
          .get(QStringLiteral("SupportedModels"), objGet(&S::SupportedModels),
               {.dispid = 0x68030006})
          .put(QStringLiteral("SupportedModels"), objPut(&S::setSupportedModels))
          .putRef(QStringLiteral("SupportedModels"), objPut(&S::setSupportedModels))
          .property(QStringLiteral("AutomationServerVersion"), &S::serverVersion_,
                    {.dispid = 0x68030005})
          .property(QStringLiteral("InstrumentClass"), &S::instrumentClass_, {.dispid = 0x68030004})
          .get(QStringLiteral("Hosts"), objGet(&S::Hosts), {.dispid = 0x68030003})
          .put(QStringLiteral("Hosts"), objPut(&S::setHosts))
          .putRef(QStringLiteral("Hosts"), objPut(&S::setHosts))
          .get(QStringLiteral("IOObject"),
               [](S &s) {
                 return s.session_ ? Variant(ComPtr<IDispatch>(s.session_))
                                   : Variant(ComPtr<IDispatch>());
               },
               {.dispid = 0x68030002})
          .put(QStringLiteral("IOObject"),
               [](S &s, const Variant &v) { s.session_ = sessionOf(v); })
          .putRef(QStringLiteral("IOObject"),
                  [](S &s, const Variant &v) { s.session_ = sessionOf(v); })
          .get(QStringLiteral("SelectedHost"), [](S &s) { return Variant(s.selectedHost_); },
               {.dispid = 0x68030001})
          .put(QStringLiteral("SelectedHost"),
               [](S &s, const Variant &v) { s.selectedHost_ = v.toString(); })
          .get(QStringLiteral("IOConfigurationObjects"), objGet(&S::IOConfigurationObjects),
               {.dispid = 0x68030000})
          .put(QStringLiteral("IOConfigurationObjects"), objPut(&S::setIOConfigurationObjects))
          .putRef(QStringLiteral("IOConfigurationObjects"), objPut(&S::setIOConfigurationObjects))
          .method(QStringLiteral("ReadProperties"),
                  [](S &s, const ComPtr<IDispatch> &b) { s.ReadProperties(b); },
                  {.dispid = 0x60030007})
          .method(QStringLiteral("WriteProperties"),
                  [](S &s, const ComPtr<IDispatch> &b) { s.WriteProperties(b); },
                  {.dispid = 0x60030008});
  return t;
}

// With hosts "A" and "B" the bag receives a count of 2, then IOSettingHost1 = "A" and
// IOSettingHost2 = "B". ReadProperties relies on this numbering from 1.
void CIOSettings::WriteProperties(const ComPtr<IDispatch> &bag) {
  if (!session_) return;
  auto write = [&](const QString &name, const Variant &v) {
    call(bag, u"WriteProperty", {Variant(name), v});
  };
  write(QStringLiteral("IOSettingSelectedHost"),
        Variant(selectedHost_.isEmpty() ? myComputer() : selectedHost_));
  write(QStringLiteral("IOSettingConnectionName"), Variant(session_->address()));
  // Without a collection the count is still written, as 0, so a reader skips the numbered keys.
  if (!hosts_) {
    write(QStringLiteral("IOSettingNumHosts"), Variant(int16_t(0)));
    return;
  }
  const int32_t n = collectionCount(hosts_);
  write(QStringLiteral("IOSettingNumHosts"), Variant(n));
  for (int32_t i = 1; i <= n; ++i)
    write(QStringLiteral("IOSettingHost") + QString::number(i),
          Variant(collectionItem(hosts_, i).toString()));
}

// The host list comes first and does not depend on the session: it stays even if opening the
// session fails. Without a saved address the method returns early and leaves selectedHost_ and
// session_ as they were.
void CIOSettings::ReadProperties(const ComPtr<IDispatch> &bag) {
  // Reading without a default makes the key compulsory: PropertyBag then throws for a missing
  // name, and the handler below ends the restore.
  auto read = [&](const QString &name, std::optional<Variant> def = std::nullopt) {
    return def ? call(bag, u"ReadProperty", {Variant(name), *def})
               : call(bag, u"ReadProperty", {Variant(name)});
  };
  try {
    const int16_t n = read(QStringLiteral("IOSettingNumHosts"), Variant(int16_t(0))).toInteger();
    if (n > 0) {
      auto hosts = Collection::create();
      // hosts_ refers to the collection before it is filled, so the hosts read before a missing
      // numbered key remain in it.
      hosts_ = ComPtr<IDispatch>(hosts);
      for (int i = 1; i <= n; ++i) {
        const QString h = read(QStringLiteral("IOSettingHost") + QString::number(i)).toString();
        hosts->add(Variant(h), h);
      }
    }
    const QString connection =
        read(QStringLiteral("IOSettingConnectionName"), Variant(QString())).toString();
    if (connection.isEmpty()) return;
    selectedHost_ = read(QStringLiteral("IOSettingSelectedHost")).toString();
    ComPtr<io::IIOManager> manager = managerForHost(selectedHost_);
    // The session stays in a local variable until the probe succeeds; one that opens but does not
    // answer is not handed to callers of IOObject.
    ComPtr<io::IIO> session = manager->open(connection);
    {
      // The short probe time-out is set through this guard, whose life ends with the block, before
      // session_ takes the session over.
      io::ScopedSettings kept(*session);
      kept.setTimeout(kProbeTimeoutMs);
      Variant reply;
      session->query(Variant(QStringLiteral("*IDN?")), reply);
    }
    session_ = session;
  } catch (const std::exception &) {
    logFailure();
    selectedHost_ = myComputer();
    session_ = nullptr;
  }
}

}  // namespace norvik::discovery
