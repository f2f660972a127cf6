// The add-in manager: scan, registration and retry, version check, table and Instrument menu.
#include "host/shell/satellite_mgr.h"
#include "host/shell/tests/shell_fixture.h"
#include "platform/automation/error.h"
#include "testing/main/test_env.h"
#include "testing/ui/scripted_ui.h"

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::host;
using namespace norvik::test;

namespace {

// A menu control array that keeps captions and visibility.
struct MenuArray : MenuControlArray {
  struct Entry {
    QString caption = QStringLiteral("design");
    bool visible = true;
  };
  // The array starts with one entry, so load() appends index 1 first. An entry that never gets a
  // caption shows up in captions() as "design".
  std::vector<Entry> entries{Entry{}};
  int count() const override { return int(entries.size()); }
  void load() override { entries.push_back(Entry{}); }
  // at() throws on an index that was never loaded, so a manager that sets a caption before calling
  // load() fails the test instead of growing the array unnoticed.
  void setCaption(int i, const QString &c) override { entries.at(i).caption = c; }
  void setVisible(int i, bool v) override { entries.at(i).visible = v; }
  // Visibility is ignored here: a hidden entry would still be listed.
  QStringList captions() const {
    QStringList l;
    for (const auto &e : entries) l << e.caption;
    return l;
  }
};

class SatelliteMgrTest : public ::testing::Test {
 protected:
  SatelliteMgrTest() : folder(makeTempDir(QStringLiteral("mgr"))) { ui.setTickStep(1); }

  // Add-ins must be put in the folder before this is called, because the scan, with its creations
  // and registrations, runs while the manager is constructed. The callbacks capture the fixture,
  // so the manager must not outlive it; the tests keep it as a local.
  CNorvikSatelliteMgr makeMgr() {
    CNorvikSatelliteMgr::Environment env;
    env.programDir = folder.root();
    env.create = [this](const QString &p) { return folder.create(p); };
    env.registerModule = [this](const QString &p) { folder.registerModule(p); };
    return CNorvikSatelliteMgr(env);
  }

  ScopedScriptedUi ui;
  AddInFolder folder;
};

TEST_F(SatelliteMgrTest, NoAddInsGivesTheSingleNoticeEntry) {
  // The directory itself goes, so the scan meets a missing path and not just an empty one.
  QDir(folder.addInDir()).removeRecursively();
  CNorvikSatelliteMgr mgr = makeMgr();
  MenuArray menu;
  EXPECT_FALSE(mgr.createInstrumentMenu(menu));
  // The notice takes over the entry that was already there; nothing is loaded for it, and no
  // add-in stands behind index 0.
  EXPECT_EQ(menu.captions(), QStringList{QStringLiteral("No Add-ins found")});
  EXPECT_EQ(mgr.count(), 0);
  EXPECT_FALSE(mgr.addInOfMenuIndex(0).has_value());
}

TEST_F(SatelliteMgrTest, FileNamesAreTestedWithoutRegardToCase) {
  folder.add(QStringLiteral("QVRNVX.SO"), addInScript(QStringLiteral("Upper")));
  folder.add(QStringLiteral("qvrnvlower.so"), addInScript(QStringLiteral("Lower")));
  // This name has the right extension but the wrong prefix, and the next has the right prefix but
  // the wrong extension. Both must be passed over.
  folder.add(QStringLiteral("other.so"), addInScript(QStringLiteral("Other")));
  folder.add(QStringLiteral("qvrNVtext.txt"), addInScript(QStringLiteral("Text")));
  CNorvikSatelliteMgr mgr = makeMgr();
  EXPECT_EQ(mgr.count(), 2);
  // The order ignores case too: "l" comes before "x", whereas a case-sensitive sort would put the
  // upper-case name first. The ProgID keeps the spelling of the file name.
  EXPECT_EQ(folder.creations,
            (QStringList{QStringLiteral("qvrnvlower.INorvik"), QStringLiteral("QVRNVX.INorvik")}));
  EXPECT_TRUE(folder.calls(QStringLiteral("other.so")).isEmpty());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(SatelliteMgrTest, VersionCheckRefusesAddInsOfTheNextMajorVersion) {
  folder.add(QStringLiteral("qvrNVNew.so"),
             addInScript(QStringLiteral("Quelvar New Series"), QStringLiteral("5.0.1")));
  folder.add(QStringLiteral("qvrNVOld.so"),
             addInScript(QStringLiteral("Quelvar Old Series"), QStringLiteral("4.9.9")));
  folder.add(QStringLiteral("qvrNVNone.so"), addInScript(QStringLiteral("Nuvra"), QString()));
  CNorvikSatelliteMgr mgr = makeMgr();

  // The refused add-in is scanned first but takes no slot, so the other two sit at 0 and 1 without
  // a gap. An empty version reads as 0 and is accepted.
  ASSERT_EQ(mgr.count(), 2);
  EXPECT_EQ(mgr.menuCaption(0), QStringLiteral("Nuvra"));
  EXPECT_EQ(mgr.menuCaption(1), QStringLiteral("Quelvar Old Series"));
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(
      ui.messageBoxes[0].prompt,
      QStringLiteral(
          "The Add-in is a newer version than this application. /nPlease update the application "
          "to use this Add-in.\r\n\r\nQuelvar New Series, 5.0.1"));
  EXPECT_EQ(ui.messageBoxes[0].style, 16);
  EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));

  // Only the leading number counts: "4.2.13" stops at the second dot and gives 4.2, leading blanks
  // are skipped, and text without a number gives 0.
  const struct {
    const char *text;
    double number;
  } versions[] = {{"4.2.13", 4.2}, {"5", 5}, {"abc", 0}, {"", 0}, {" 4.9.9", 4.9}};
  for (const auto &v : versions)
    EXPECT_DOUBLE_EQ(CNorvikSatelliteMgr::versionNumber(QString::fromLatin1(v.text)), v.number)
        << v.text;
}

TEST_F(SatelliteMgrTest, UnregisteredAddInIsRegisteredAndTriedOnceMore) {
  folder.add(QStringLiteral("qvrNVLate.so"), addInScript(QStringLiteral("Late")), false);
  folder.add(QStringLiteral("qvrNVBroken.so"), addInScript(QStringLiteral("Broken")), false);
  folder.makeUnregistrable(QStringLiteral("qvrNVBroken.so"));
  CNorvikSatelliteMgr mgr = makeMgr();

  // Each module is registered once, by full path and in scan order. The one that still cannot be
  // created is not tried again.
  EXPECT_EQ(folder.registrations,
            (QStringList{folder.addInDir() + QStringLiteral("/qvrNVBroken.so"),
                         folder.addInDir() + QStringLiteral("/qvrNVLate.so")}));
  // The add-in that failed is dropped without a message and leaves no empty slot, so the later one
  // lands at 0.
  ASSERT_EQ(mgr.count(), 1);
  EXPECT_EQ(mgr.table()[0].progId, QStringLiteral("qvrNVLate.INorvik"));
  // Each registration is followed by a 500 ms wait on the clock.
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(SatelliteMgrTest, MenuPlacesTesselSeriesThenQuelvarThenTheRest) {
  // Scan order gives these three table indexes 0, 1 and 2; the menu order below is the reverse.
  folder.add(QStringLiteral("qvrNVa.so"), addInScript(QStringLiteral("Nuvra")));
  folder.add(QStringLiteral("qvrNVb.so"), addInScript(QStringLiteral("Quelvar Fenwy Series")));
  folder.add(QStringLiteral("qvrNVc.so"),
             addInScript(QStringLiteral("Quelvar Dravo Tessel-Series")));
  CNorvikSatelliteMgr mgr = makeMgr();
  MenuArray menu;
  EXPECT_TRUE(mgr.createInstrumentMenu(menu));
  EXPECT_EQ(menu.captions(),
            (QStringList{QStringLiteral("Quelvar Dravo Tessel-Series"), QStringLiteral("-"),
                         QStringLiteral("Quelvar Fenwy Series"), QStringLiteral("-"),
                         QStringLiteral("Nuvra")}));
  EXPECT_EQ(mgr.getIndexFromGroupSatelliteList(0), 2);
  // A separator yields 0, which is also the valid index of the first add-in: entries 1 and 3 are
  // separators, while entry 4 really means add-in 0. Only addInOfMenuIndex() tells them apart.
  EXPECT_EQ(mgr.getIndexFromGroupSatelliteList(1), 0);
  EXPECT_EQ(mgr.getIndexFromGroupSatelliteList(2), 1);
  EXPECT_EQ(mgr.getIndexFromGroupSatelliteList(3), 0);
  EXPECT_EQ(mgr.getIndexFromGroupSatelliteList(4), 0);
  // Separators have no add-in behind them.
  EXPECT_EQ(mgr.addInOfMenuIndex(0), 2);
  EXPECT_FALSE(mgr.addInOfMenuIndex(1).has_value());
  EXPECT_FALSE(mgr.addInOfMenuIndex(3).has_value());
  EXPECT_EQ(mgr.addInOfMenuIndex(4), 0);
  // Index 20 is still inside the initial table of 21 slots, so it is merely empty; 21 is outside
  // and throws. Captions follow the same rule, with an empty string for an unfilled slot.
  EXPECT_FALSE(mgr.addInOfMenuIndex(20).has_value());
  EXPECT_THROW(mgr.getIndexFromGroupSatelliteList(21), ComError);
  EXPECT_THROW(mgr.menuCaption(21), ComError);
  EXPECT_EQ(mgr.menuCaption(5), QString());
}

TEST_F(SatelliteMgrTest, SeparatorsFollowThePassesThatPlacedSomething) {
  struct Case {
    QStringList names;
    QStringList menu;
  };
  // The menus fit a separator after each of the first two passes once the menu holds anything. A
  // lone Tessel-Series entry therefore gets two, a lone Quelvar entry one, and the rest alone
  // none.
  const Case cases[] = {
      {{QStringLiteral("Nuvra"), QStringLiteral("Ostel")},
       {QStringLiteral("Nuvra"), QStringLiteral("Ostel")}},
      {{QStringLiteral("Quelvar Pellin Tessel-Series")},
       {QStringLiteral("Quelvar Pellin Tessel-Series"), QStringLiteral("-"), QStringLiteral("-")}},
      {{QStringLiteral("Quelvar Fenwy Series")},
       {QStringLiteral("Quelvar Fenwy Series"), QStringLiteral("-")}},
  };
  int run = 0;
  for (const Case &c : cases) {
    // A folder per case keeps the add-ins of one case out of the next scan. It is declared before
    // the manager, whose callback refers to it.
    AddInFolder f(makeTempDir(QStringLiteral("sep%1").arg(run++)));
    int i = 0;
    for (const QString &n : c.names) f.add(QStringLiteral("qvrNV%1.so").arg(i++), addInScript(n));
    // No add-in here needs registering, so registerModule stays unset.
    CNorvikSatelliteMgr::Environment env;
    env.programDir = f.root();
    env.create = [&f](const QString &p) { return f.create(p); };
    CNorvikSatelliteMgr mgr(env);
    MenuArray menu;
    mgr.createInstrumentMenu(menu);
    EXPECT_EQ(menu.captions(), c.menu);
  }
}

TEST_F(SatelliteMgrTest, MoreThan21AddInsGrowTheTableAndTheMenu) {
  // Two-digit padding makes name order match numeric order; unpadded, "10" would sort before "2"
  // and slot 24 would hold another add-in. All captions fall into the last pass, so no separators
  // shift the menu and menu index equals table index.
  for (int i = 0; i < 25; ++i)
    folder.add(QStringLiteral("qvrNV%1.so").arg(i, 2, 10, QLatin1Char('0')),
               addInScript(QStringLiteral("Nuvra %1").arg(i)));
  CNorvikSatelliteMgr mgr = makeMgr();
  MenuArray menu;
  mgr.createInstrumentMenu(menu);
  EXPECT_EQ(mgr.count(), 25);
  ASSERT_EQ(menu.count(), 25);
  EXPECT_EQ(menu.entries[24].caption, QStringLiteral("Nuvra 24"));
  EXPECT_EQ(mgr.addInOfMenuIndex(24), 24);
  EXPECT_EQ(mgr.table()[24].progId, QStringLiteral("qvrNV24.INorvik"));
}

TEST_F(SatelliteMgrTest, GetSatelliteHandsTheAddInTheHostKey) {
  folder.add(QStringLiteral("qvrNVa.so"), addInScript(QStringLiteral("Nuvra")));
  CNorvikSatelliteMgr mgr = makeMgr();
  // Drops the calls made during the scan, so the list below shows only what getSatellite() does:
  // it creates the add-in anew, then sets the key.
  folder.clearCalls(QStringLiteral("qvrNVa.so"));
  ComPtr<IDispatch> addIn = mgr.getSatellite(0);
  ASSERT_TRUE(addIn);
  EXPECT_EQ(folder.calls(QStringLiteral("qvrNVa.so")),
            (QStringList{QStringLiteral("create"),
                         QStringLiteral("put RegistryKey=Quelvar\\Brevane\\Norvik")}));
  // Outside the table and inside it but unfilled both end in the same error type.
  EXPECT_THROW(mgr.getSatellite(21), ComError);
  EXPECT_THROW(mgr.getSatellite(1), ComError);  // an entry never filled cannot be created
}

}  // namespace
