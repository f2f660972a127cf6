// Renders every tab of each build's capture dialog, connected to its simulated family, to PNG
// files under <build>/shots/scope_dialog. Run under xvfb-run to see the real window system.
#include "addins/scope/dialog/tests/dialog_rig.h"

#include <QDir>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace norvik::scope;
using namespace norvik::scope::test;

namespace {

TEST(CaptureDialogShots, EveryTabOfEveryBuild) {
  const QString dir = QStringLiteral(NORVIK_BINARY_DIR "/shots/scope_dialog");
  QDir().mkpath(dir);
  const std::pair<const Family &(*)(), const char *> builds[] = {
      {fenwyFamily, "fenwy"}, {lumarFamily, "lumar"}, {kestaFamily, "kesta"}};
  for (const auto &[family, sim] : builds) {
    DialogRig rig(family(), QString::fromLatin1(sim));
    rig.instrument->set("pod1disp", "1");
    rig.instrument->set("chan3disp", "1");
    rig.set(QStringLiteral("ActiveChannels"), QStringLiteral("CHAN1,CHAN3,POD1"));
    rig.show([&](QDialog &d) {
      auto *tabs = d.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
      ASSERT_TRUE(tabs);
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        d.adjustSize();
        const QString path = QStringLiteral("%1/%2_tab%3.png").arg(dir, d.objectName()).arg(i);
        EXPECT_TRUE(d.grab().save(path)) << qPrintable(path);
      }
      d.reject();
    });
  }
}

}  // namespace
