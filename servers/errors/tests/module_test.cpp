// The module file ZKErrorUtilities: registration of both classes under their ProgIDs, creation
// through the registry, and unregistration.
#include "platform/components/components.h"
#include "platform/components/module.h"
#include "servers/errors/errors.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::errors;

void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kModule = QStringLiteral(ZKERRORS_MODULE_PATH);

TEST(ZKErrorUtilitiesModule, RegistersBothClassesAndUnregisters) {
  const auto &module = components::loadModule(kModule);
  ASSERT_TRUE(module.registerServer);
  ASSERT_EQ(module.registerServer(), S_OK);

  const auto zk = components::classInfo(kZKErrorClsid);
  ASSERT_TRUE(zk);
  EXPECT_EQ(zk->progId, "ZKError.ZKError.1");
  EXPECT_EQ(zk->versionIndependentProgId, "ZKError.ZKError");
  EXPECT_EQ(zk->description, "ZKError Class");
  EXPECT_EQ(zk->threadingModel, "Apartment");
  EXPECT_EQ(zk->modulePath, QFileInfo(kModule).absoluteFilePath());
  const auto fmt = components::classInfo(kErrorFormattingClsid);
  ASSERT_TRUE(fmt);
  EXPECT_EQ(fmt->progId, "ErrorFormatting.ErrorFormatting.1");
  EXPECT_EQ(fmt->versionIndependentProgId, "ErrorFormatting.ErrorFormatting");
  EXPECT_EQ(fmt->description, "ErrorFormatting Class");
  EXPECT_EQ(fmt->threadingModel, "Apartment");

  // The version-independent ProgIDs name the classes through the registry.
  EXPECT_EQ(components::clsidFromProgId(u"ZKError.ZKError"), kZKErrorClsid);
  EXPECT_EQ(components::clsidFromProgId(u"ErrorFormatting.ErrorFormatting"), kErrorFormattingClsid);
  EXPECT_TRUE(components::createObject<IZKError>(u"ZKError.ZKError"));
  EXPECT_TRUE(components::createObject<IErrorFormatting>(u"ErrorFormatting.ErrorFormatting"));
  EXPECT_EQ(errorSource(), "ZKError.ZKError.1");

  // The module's own class object serves both classes.
  const QUuid factoryIid = components::IClassFactory::iid();
  for (const QUuid &clsid : {kZKErrorClsid, kErrorFormattingClsid}) {
    void *raw = nullptr;
    ASSERT_EQ(module.getClassObject(&clsid, &factoryIid, &raw), S_OK);
    auto factory = ComPtr<components::IClassFactory>::adopt(static_cast<components::IClassFactory *>(raw));
    EXPECT_TRUE(factory->createInstance(IDispatch::iid()));
  }

  ASSERT_EQ(module.unregisterServer(), S_OK);
  EXPECT_FALSE(components::classInfo(kZKErrorClsid));
  EXPECT_FALSE(components::classInfo(kErrorFormattingClsid));
  EXPECT_FALSE(components::clsidFromProgId(u"ZKError.ZKError"));
}

}  // namespace
