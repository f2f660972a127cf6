// The RS-232 settings control, created by ProgID in process as the discovery control does.
#include "controls/io/rs232_control.h"
#include "platform/components/components.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::io;

namespace {

TEST(Rs232Control, EditsTheSettingsAndShowsEnglishLabels) {
  registerRs232ControlClass();  // done when the library loads; calling it again changes nothing
  auto ctl = components::createObject(kRs232ControlProgId);
  auto ctlDispatch = query<IDispatch>(ctl);
  put(ctlDispatch, u"BaudRate", Variant(int32_t(110)));
  put(ctlDispatch, u"Handshake", Variant(int32_t(4)));
  EXPECT_EQ(get(ctlDispatch, u"BaudRate").toLong(), 110);
  EXPECT_EQ(get(ctlDispatch, u"Handshake").toLong(), 4);
  auto site = query<IRs232ControlSite>(ctl);
  ASSERT_TRUE(site && site->widget());
  const QList<QLabel *> labels = site->widget()->findChildren<QLabel *>();
  ASSERT_EQ(labels.size(), 4);
  EXPECT_EQ(labels[0]->text(), "Baud Rate:");
  EXPECT_EQ(get(ctlDispatch, u"CategoryId").toString(), "{A83D581A-7464-44c1-84F0-84CC109A7B99}");
}

// A language resource object as the localization modules hand it out, by member name.
class FakeResource : public Dispatchable<FakeResource> {
 public:
  static const DispatchTable<FakeResource> &dispatchTable() {
    static const auto t =
        DispatchTable<FakeResource>(QStringLiteral("FakeResource"))
            .method(QStringLiteral("LoadResString"),
                    [](FakeResource &, int32_t id) {
                      return id == 450 ? QStringLiteral("Baudrate:") : QString();
                    })
            .method(QStringLiteral("FontName"),
                    [](FakeResource &) { return QStringLiteral("Liberation Serif"); })
            .method(QStringLiteral("FontSize"), [](FakeResource &) { return int32_t(9); })
            .method(QStringLiteral("CountryCode"), [](FakeResource &) { return int32_t(81); });
    return t;
  }
};

TEST(Rs232Control, TakesTextsFromTheResourceObject) {
  auto ctl = components::createObject(kRs232ControlProgId);
  auto d = query<IDispatch>(ctl);
  auto site = query<IRs232ControlSite>(ctl);
  ASSERT_TRUE(d && site && site->widget());
  putRef(d, u"Resources", Variant(makeObject<FakeResource>()));
  const QList<QLabel *> labels = site->widget()->findChildren<QLabel *>();
  EXPECT_EQ(labels[0]->text(), "Baudrate:");
  EXPECT_EQ(labels[1]->text(), "Parity:");  // an id without text keeps the English one
  EXPECT_EQ(site->widget()->font().pointSize(), 9);
  EXPECT_EQ(get(d, u"CountryCode").toLong(), 81);
  call(d, u"LoadResources", {Variant(int32_t(0))});  // country 0: built-in English
  EXPECT_EQ(labels[0]->text(), "Baud Rate:");
  EXPECT_EQ(get(d, u"CountryCode").toLong(), 0);
  // What the user picks is what the settings read back.
  auto *handshake = site->widget()->findChild<QComboBox *>(QStringLiteral("handshakeCombo"));
  ASSERT_TRUE(handshake);
  handshake->setCurrentIndex(handshake->findData(3));
  EXPECT_EQ(get(d, u"Handshake").toLong(), 3);
  EXPECT_EQ(query<IRS232Settings>(ctl)->handshake(), 3);
}

}  // namespace
