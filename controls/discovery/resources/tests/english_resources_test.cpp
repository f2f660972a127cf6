// The built-in English resource object.
#include "controls/discovery/resources/resources_default.h"
#include "platform/automation/tests/error_number.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::discovery;
using norvik::test::errorOf;

TEST(EnglishResourcesTest, AnswersTheBuiltInRecord) {
  auto r = CQvrResourcesDefault::create();
  EXPECT_EQ(r->FontName(), QStringLiteral("Arial"));
  EXPECT_EQ(r->FontSize(), 8);
  EXPECT_EQ(r->CodePage(), 1);
  EXPECT_EQ(r->Language(), QStringLiteral("English US"));
  EXPECT_EQ(r->CountryCode(), 0);
  EXPECT_EQ(r->PrimaryLanguageID(), 1);
  EXPECT_EQ(r->SecondaryLanguageID(), 0);
  EXPECT_EQ(r->Version(), QStringLiteral("1.0.0.0"));
  EXPECT_EQ(r->HelpfileName(), QStringLiteral(".\\Help\\QvrDiscovery.hlp"));
  // Mask is the one member without a built-in answer, and it throws for whatever id is passed.
  EXPECT_EQ(errorOf([&] { r->Mask(1); }).hr(), E_NOTIMPL);

  // The same by name, with the interface's DISPIDs.
  auto d = query<IDispatch>(r);
  EXPECT_EQ(typeName(Variant(d)), QStringLiteral("CQvrResourcesDefault"));
  // Names are matched without regard to case, so "fontname" reaches FontName.
  EXPECT_EQ(call(d, u"fontname"), Variant("Arial"));
  EXPECT_EQ(get(d, u"HelpfileName"), Variant(".\\Help\\QvrDiscovery.hlp"));
  // Callers may store the number instead of the name, so it must not change when members are
  // added.
  EXPECT_EQ(d->dispIdOfName(u"LoadResString"), 0x67);
  // The id goes in as a 16-bit value, and the dispatch layer widens it to the int32_t that
  // LoadResString takes.
  Variant id[] = {Variant(int16_t(313))};
  EXPECT_EQ(d->invokeId(0x67, InvokeKind::Method, id), Variant("Enter Name of Remote Host"));
}

TEST(EnglishResourcesTest, StringTableKeepsBlanksAndLineEnds) {
  auto r = CQvrResourcesDefault::create();
  EXPECT_EQ(r->LoadResString(101), QStringLiteral("&Cancel"));
  EXPECT_EQ(r->LoadResString(306), QStringLiteral("Identified Instruments on "));
  EXPECT_EQ(r->LoadResString(325), QStringLiteral("Failed to query COM ports\r\n"));
  EXPECT_EQ(r->LoadResString(327), QStringLiteral("Failed to query GPIB ports\r\n"));
  // Text 317 is joined from several literals. This checks the double blank inside one, and the
  // next line checks the seam between "must be " and "on the remote".
  EXPECT_TRUE(r->LoadResString(317).contains(QStringLiteral("ssh.  This")));
  EXPECT_TRUE(r->LoadResString(317).contains(QStringLiteral("norvik-iod must be on the remote")));
  EXPECT_FALSE(r->LoadResString(317).contains(QStringLiteral("dcomcnfg")));
  EXPECT_EQ(r->LoadResString(453), QStringLiteral("Handshake:"));
  // These ids lie around the edges of the table: below its first id 100, just after each run (106,
  // 332, 356, 454), and far outside.
  for (int32_t missing : {0, 99, 106, 332, 356, 454, 1000, -1})
    EXPECT_EQ(errorOf([&] { r->LoadResString(missing); }).hr(), E_FAIL) << missing;

  const auto &table = englishStrings();
  // The runs are 100 to 105, 300 to 331, 351 to 355 and 450 to 453: 6 + 32 + 5 + 4 = 47. Adding a
  // text means raising this number.
  EXPECT_EQ(table.size(), 47u);
  // This is the order that the bisection in LoadResString relies on.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; }));
}

TEST(EnglishResourcesTest, PicturesAndDataComeFromTheControlsResources) {
  auto r = CQvrResourcesDefault::create();
  // Id 7 exists both as a picture and as data; the two have separate paths, so their ids do not
  // clash.
  const QImage picture = r->LoadResPicture(7, 0);
  EXPECT_EQ(picture.size(), QSize(4, 2));
  EXPECT_EQ(toByteArray(r->LoadResData(7, 0)), QByteArray("resource data seven"));
  EXPECT_EQ(errorOf([&] { r->LoadResPicture(8, 0); }).hr(), E_FAIL);
  EXPECT_EQ(errorOf([&] { r->LoadResData(8, 0); }).hr(), E_FAIL);

  // By name the picture travels as PNG bytes.
  const QByteArray png =
      toByteArray(call(query<IDispatch>(r), u"LoadResPicture", {Variant(7), Variant(0)}));
  // Bytes that are not a PNG would give a null image of size 0 by 0, so the size also proves that
  // decoding worked.
  EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(4, 2));
}
