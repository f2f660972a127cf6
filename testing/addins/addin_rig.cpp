#include "testing/addins/addin_rig.h"

#include "platform/components/components.h"

#include <QAction>

#include <gtest/gtest.h>

namespace norvik::test {

QString programDir() { return QStringLiteral(NORVIK_BINARY_DIR "/bin"); }
QString addInDir() { return programDir() + QStringLiteral("/Add_ins/"); }

ComPtr<IDispatch> createAddIn(const QString &deliverable, const QString &className) {
  const auto &module = components::loadModule(addInDir() + deliverable + QStringLiteral(".so"));
  EXPECT_EQ(module.registerServer(), S_OK);
  return components::createObject<IDispatch>(deliverable + QLatin1Char('.') + className);
}

std::unique_ptr<host::MainWindow> openHost(host::DocumentFactory &documents, QStringList &menu) {
  host::HostEnvironment env;
  env.programDir = programDir();
  env.regsvrPath = programDir() + QStringLiteral("/regsvr");
  env.documents = &documents;
  auto w = std::make_unique<host::MainWindow>(env);
  w->show();
  for (QAction *a : w->instrumentEntries()) menu << a->text();
  return w;
}

QList<QWidget *> captureFrom(host::MainWindow &window, const QStringList &menu,
                             const QString &entry, bool dialog) {
  const int index = int(menu.indexOf(entry));
  EXPECT_GE(index, 0) << qPrintable(entry + QStringLiteral(" not in ") + menu.join(u'|'));
  const auto before = window.documents().size();
  window.GetAvailableDataFromSatellite(index, dialog);
  return window.documents().mid(before);
}

}  // namespace norvik::test
