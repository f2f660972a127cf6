// The module file: registration under the two ProgIDs, creation by name, the control's events
// reaching a sink bound by member name, and its resource-client members.
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/components/components.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::discovery;

namespace {

const QString kModule = QStringLiteral(DISCOVERY_MODULE_PATH);

class Sink : public Dispatchable<Sink> {
 public:
  static const DispatchTable<Sink> &dispatchTable() {
    static const auto t =
        DispatchTable<Sink>(QStringLiteral("Sink"))
            .method(QStringLiteral("Disconnect"), [](Sink &s) { ++s.disconnects; });
    return t;
  }
  int disconnects = 0;
};

class Resource : public Dispatchable<Resource> {
 public:
  static const DispatchTable<Resource> &dispatchTable() {
    static const auto t = DispatchTable<Resource>(QStringLiteral("NotAResource"));
    return t;
  }
};

TEST(DiscoveryModule, RegistersAndCreatesByProgId) {
  const auto &module = components::loadModule(kModule);
  ASSERT_TRUE(module.registerServer);
  ASSERT_EQ(module.registerServer(), S_OK);
  EXPECT_EQ(components::clsidFromProgId(u"QvrDiscovery.QvrDiscoveryCtl"), kDiscoveryCtlClsid);
  EXPECT_EQ(components::clsidFromProgId(u"QvrDiscovery.CIOSettings"), kIOSettingsClsid);

  ComPtr<IDispatch> ctl = components::createObject<IDispatch>(u"QvrDiscovery.QvrDiscoveryCtl");
  ASSERT_TRUE(ctl);
  auto sink = makeObject<Sink>();
  auto site = query<IDiscoveryControlSite>(ctl);
  ASSERT_TRUE(site);
  site->advise(ComPtr<IDispatch>(sink));
  site->widget()->disconnectSelected();
  EXPECT_EQ(sink->disconnects, 1);

  // Resource client: English built in; a missing country falls back to it; an object that is no
  // resource is refused and changes nothing.
  EXPECT_EQ(get(ctl, u"QvrResourceClient_CountryCode").toLong(), 0);
  call(ctl, u"QvrResourceClient_LoadResources", {Variant(int32_t(999))});
  EXPECT_EQ(get(ctl, u"QvrResourceClient_CountryCode").toLong(), 0);
  ComPtr<IDispatch> before = get(ctl, u"QvrResourceClient_Resources").toObject();
  EXPECT_THROW(putRef(ctl, u"QvrResourceClient_Resources",
                      Variant(ComPtr<IDispatch>(makeObject<Resource>()))),
               ComError);
  EXPECT_EQ(get(ctl, u"QvrResourceClient_Resources").toObject(), before);
  EXPECT_EQ(myComputer(), QStringLiteral("My Computer"));

  ASSERT_EQ(module.unregisterServer(), S_OK);
  EXPECT_FALSE(components::clsidFromProgId(u"QvrDiscovery.QvrDiscoveryCtl"));
  delete site->widget();
}

}  // namespace
