// The Find Instrument window with the discovery control, against simulated instruments on a
// test GPIB bus.
#include "addins/scope/panels/find_instrument.h"
#include "addins/scope/panels/tests/panels_rig.h"

#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/io/manager.h"
#include "testing/sim/test_gpib_bus.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

using namespace norvik;
using namespace norvik::scope;
using namespace norvik::scope::test;

namespace {

const QString kScopeAddress = QStringLiteral("GPIB0::7::INSTR");
const QString kOtherAddress = QStringLiteral("GPIB0::9::INSTR");

// Puts two simulated instruments on the bus: the rig's oscilloscope, which the add-in supports,
// and a second one that it must refuse. Tests open the window, identify one of them by address and
// check what the window hands back.
class FindInstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus->add(kScopeAddress, rig.server.listen(rig.instrument));
    other = std::make_shared<sim::Instrument>(sim::profile(QStringLiteral("scope")));
    // The identification reply names another maker and model, which is what sets this instrument
    // apart from a supported one.
    other->set("idn", "OTHERCO,METER 12,1,1.0");
    bus->add(kOtherAddress, rig.server.listen(other));
  }
  // Replaces the model table with one section holding the given comma-separated models. Call it
  // before constructing the window whose list is to be checked.
  void writeIni(const QByteArray &models) {
    QFile f(rig.module->utilities.iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Quelvar Fenwy Series]\nModel=" + models + "\n");
    // Closing writes out the buffered text, so the reload on the next line reads the complete
    // file.
    f.close();
    rig.module->utilities.loadModelTable();
  }
  // Identifies the instrument at `address` in the window's control and selects its row.
  static void identify(frmFindInstrument &f, const QString &address) {
    auto *list = f.findChild<QListWidget *>(QStringLiteral("availableAddressList"));
    // Drops a selection left by an earlier call, so that only the requested address is identified.
    // The OK test calls this twice on the same window.
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == address) list->item(i)->setSelected(true);
    f.QvrDiscoveryCtl1->identifySelected();
    auto *tree = f.findChild<QTreeWidget *>(QStringLiteral("instrListView"));
    // Making the row current stands for the user's click on it; OK then works on that instrument.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(discovery::kColAddress) == address)
        tree->setCurrentItem(tree->topLevelItem(i));
  }
  static QStringList models(const ComPtr<discovery::ICIOSettings> &s) {
    QStringList l;
    // These collections count from 1, so the last index equals the count.
    for (int32_t i = 1; i <= discovery::collectionCount(s->SupportedModels()); ++i)
      l << discovery::collectionItem(s->SupportedModels(), i).toString();
    return l;
  }

  // Declared before the bus and therefore destroyed after it, so the rig's server is still there
  // while the bus is taken down.
  PanelsRig rig;
  sim::ScopedTestGpibBus bus;
  std::shared_ptr<sim::Instrument> other;
};

TEST_F(FindInstrumentTest, HandsTheControlThisAddInsSettings) {
  // Opens the sessions first. Otherwise the null session checked below would prove nothing about
  // the window releasing it.
  rig.connect();
  frmFindInstrument f(*rig.module);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Find Instrument"));
  // The add-in holds no session while the control searches.
  EXPECT_EQ(rig.module->utilities.session(), nullptr);
  EXPECT_EQ(rig.ui.sleeps, std::vector<uint32_t>{500});
  // Before any OK the window already counts as cancelled and has no address, so a caller needs no
  // separate case for a window that was never confirmed.
  EXPECT_TRUE(f.Cancel());
  EXPECT_TRUE(f.ioAddress().isEmpty());
  EXPECT_FALSE(f.QvrDiscoveryCtl1->ConnectButtonsVisible());
  EXPECT_TRUE(f.QvrDiscoveryCtl1->SupportInstrumentsLabelVisible());
  auto *list = f.findChild<QListWidget *>(QStringLiteral("availableAddressList"));
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->findItems(kScopeAddress, Qt::MatchExactly).isEmpty());

  const ComPtr<discovery::ICIOSettings> s = f.QvrDiscoveryCtl1->IOSettingInfo();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->InstrumentClass(), QStringLiteral("Oscilloscope"));
  EXPECT_EQ(models(s), rig.module->utilities.modelList().split(','));
  EXPECT_TRUE(discovery::collectionHasKey(s->SupportedModels(), QStringLiteral("FW5504")));
  ASSERT_TRUE(discovery::collectionHasKey(s->IOConfigurationObjects(), QStringLiteral("RS232")));
  auto rs232 = query<io::IRS232Settings>(
      discovery::collectionItem(s->IOConfigurationObjects(), 1).toObject());
  ASSERT_TRUE(rs232);
  // The order is baud rate, data bits, handshake, parity.
  EXPECT_EQ((std::array{rs232->baudRate(), rs232->dataBits(), rs232->handshake(), rs232->parity()}),
            (std::array{9600, 8, 4, 1}));
}

TEST_F(FindInstrumentTest, OkTakesTheAddressOfASupportedInstrumentOnly) {
  frmFindInstrument f(*rig.module);
  bool stayedOpen = false;
  // The script runs while runModal shows the window, and walks through three OK clicks: no
  // instrument, an unsupported one, a supported one. Only the last may close it.
  rig.ui.onModal([&](QDialog &d) {
    auto &w = static_cast<frmFindInstrument &>(d);
    w.cmdOK->click();  // nothing chosen
    identify(w, kOtherAddress);
    w.cmdOK->click();  // not supported
    // Read after the two refused clicks and before the good one; later the window is closed and
    // Cancel has changed.
    stayedOpen = w.isVisible() && w.Cancel();
    identify(w, kScopeAddress);
    w.cmdOK->click();
  });
  EXPECT_EQ(ui::services().runModal(f), QDialog::Accepted);
  EXPECT_TRUE(stayedOpen);
  // The message names the program that adds instruments the search does not list.
  const QString noConnection = QStringLiteral("No connection.\r\n\r\n") + io::configurationHint();
  // Exactly two messages, one for each refused click; the accepted one adds none.
  EXPECT_EQ(rig.prompts(), QStringList(2, noConnection));
  EXPECT_TRUE(noConnection.contains(QStringLiteral("norvik-ioconfig add ")));
  EXPECT_FALSE(f.Cancel());
  EXPECT_EQ(f.ioAddress(), kScopeAddress);
}

TEST_F(FindInstrumentTest, CancelAndCloseBoxLeaveNoAddress) {
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox);
    frmFindInstrument f(*rig.module);
    rig.ui.onModal([&](QDialog &d) {
      auto &w = static_cast<frmFindInstrument &>(d);
      // A supported instrument is selected before leaving, so the empty address below shows that
      // selecting alone does not hand it over.
      identify(w, kScopeAddress);
      if (closeBox)
        w.close();
      else
        w.cmdCancel->click();
    });
    EXPECT_EQ(ui::services().runModal(f), QDialog::Rejected);
    EXPECT_TRUE(f.Cancel());
    EXPECT_TRUE(f.ioAddress().isEmpty());
  }
}

// Each case writes its own model table and builds a new window from it. In the first, four entries
// shrink to two: "fw5504" repeats "FW5504" apart from case, and the blank entry is skipped.
TEST_F(FindInstrumentTest, ModelListsFromAnOverrideFile) {
  struct Case {
    QByteArray models;
    QStringList listed;
    bool found;
  } cases[] = {
      // A model named twice is listed once, and the search still runs.
      {"FW5504,fw5504,,OTHER", {"FW5504", "OTHER"}, true},
      // No model: nothing is supported and OK finds no instrument.
      {"", {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.models.toStdString());
    writeIni(c.models);
    // The scripted UI keeps collecting messages across cases, so the list is emptied before each
    // one.
    rig.ui.messageBoxes.clear();
    frmFindInstrument f(*rig.module);
    EXPECT_EQ(models(f.QvrDiscoveryCtl1->IOSettingInfo()), c.listed);
    identify(f, kScopeAddress);
    // The window is not run modally here; the click alone sets Cancel and the address. With an
    // empty model list Cancel stays true, the address stays empty and one message appears.
    f.cmdOK->click();
    EXPECT_EQ(f.Cancel(), !c.found);
    EXPECT_EQ(f.ioAddress(), c.found ? kScopeAddress : QString());
    EXPECT_EQ(rig.prompts(), c.found ? QStringList()
                                     : QStringList{QStringLiteral("No connection.\r\n\r\n") +
                                                   io::configurationHint()});
  }
}

}  // namespace
