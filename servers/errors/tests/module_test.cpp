// The module file ZKErrorUtilities: registration of both classes under their ProgIDs, creation
// through the registry by a program that does not link the library, and unregistration.
#include "platform/automation/dispatch.h"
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

  const auto zkInfo = components::classInfo(kZKErrorClsid);
  ASSERT_TRUE(zkInfo);
  EXPECT_EQ(zkInfo->progId, "ZKError.ZKError.1");
  EXPECT_EQ(zkInfo->versionIndependentProgId, "ZKError.ZKError");
  EXPECT_EQ(zkInfo->description, "ZKError Class");
  EXPECT_EQ(zkInfo->threadingModel, "Apartment");
  EXPECT_EQ(zkInfo->modulePath, QFileInfo(kModule).absoluteFilePath());
  const auto fmtInfo = components::classInfo(kErrorFormattingClsid);
  ASSERT_TRUE(fmtInfo);
  EXPECT_EQ(fmtInfo->progId, "ErrorFormatting.ErrorFormatting.1");
  EXPECT_EQ(fmtInfo->versionIndependentProgId, "ErrorFormatting.ErrorFormatting");
  EXPECT_EQ(fmtInfo->description, "ErrorFormatting Class");
  EXPECT_EQ(fmtInfo->threadingModel, "Apartment");

  // The version-independent ProgIDs name the classes through the registry.
  EXPECT_EQ(components::clsidFromProgId(u"ZKError.ZKError"), kZKErrorClsid);
  EXPECT_EQ(components::clsidFromProgId(u"ErrorFormatting.ErrorFormatting"), kErrorFormattingClsid);

  // This program does not link the library: the objects come from the module, and report
  // through the formatting object by name.
  const auto zk = components::createObject<IDispatch>(u"ZKError.ZKError");
  ASSERT_TRUE(query<IZKError>(zk));
  const auto fmt = components::createObject<IDispatch>(u"ErrorFormatting.ErrorFormatting");
  ASSERT_TRUE(query<IErrorFormatting>(fmt));
  putRef(fmt, u"NativeException", Variant(zk));
  try {
    call(fmt, u"ThrowMessage",
         {Variant(int32_t(0x80040501u)), Variant("Timeout"), Variant(""), Variant(int32_t(0)),
          Variant(""), Variant(int32_t(5)), Variant("QvrIOUtils.hlp")});
    ADD_FAILURE() << "no error";
  } catch (const ComError &e) {
    EXPECT_EQ(e.hr(), int32_t(0x80040501u));
    EXPECT_EQ(e.info().source, "ZKError.ZKError.1");
    EXPECT_EQ(e.info().helpFile, "QvrIOUtils.hlp");
    EXPECT_EQ(e.info().helpContext, 5);
    EXPECT_EQ(e.description(),
              "Error Number: -2147220223, (0x80040501)\r\nTimeout\r\n\r\nHelp File: "
              "QvrIOUtils.hlp, Context: 5\r\n");
  }

  // The module's own class object serves both classes.
  const QUuid factoryIid = components::IClassFactory::iid();
  for (const QUuid &clsid : {kZKErrorClsid, kErrorFormattingClsid}) {
    void *raw = nullptr;
    ASSERT_EQ(module.getClassObject(&clsid, &factoryIid, &raw), S_OK);
    auto factory =
        ComPtr<components::IClassFactory>::adopt(static_cast<components::IClassFactory *>(raw));
    EXPECT_TRUE(factory->createInstance(IDispatch::iid()));
  }

  ASSERT_EQ(module.unregisterServer(), S_OK);
  EXPECT_FALSE(components::classInfo(kZKErrorClsid));
  EXPECT_FALSE(components::classInfo(kErrorFormattingClsid));
  EXPECT_FALSE(components::clsidFromProgId(u"ZKError.ZKError"));
}

}  // namespace
