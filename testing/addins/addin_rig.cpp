#include "testing/addins/addin_rig.h"

#include "platform/components/components.h"
#include "testing/main/test_env.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

namespace norvik::test {

namespace {

const QString kBuildBin = QStringLiteral(NORVIK_BINARY_DIR "/bin");

// The build tree's bin/ laid out again in this test's folder: the program, its data files and the
// add-ins as hard links (copies where a link cannot be made), so that what the host and the
// add-ins write beside themselves (their support logs) stays in the test's folder. The host
// loads only add-ins whose real path lies in its Add_ins, which a symbolic link would not give.
// Logs that earlier runs left in the build tree are not taken over: a hard link to one would
// write through to it. lib/ beside bin/ is a link to the build tree's, where the modules' run
// path finds their libraries.
QString mirrorProgram() {
  const QString root = makeTempDir(QStringLiteral("program"));
  const QString bin = root + QStringLiteral("/bin");
  const QDir from(kBuildBin);
  QDirIterator it(kBuildBin, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    const QFileInfo info = it.fileInfo();
    if (info.fileName().startsWith(QLatin1String("Error")) &&
        info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0)
      continue;
    const QString target = bin + QLatin1Char('/') + from.relativeFilePath(source);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 &&
        !QFile::copy(source, target))
      ADD_FAILURE() << "cannot place " << source.toStdString() << " in " << bin.toStdString();
  }
  if (!QFile::link(QStringLiteral(NORVIK_BINARY_DIR "/lib"), root + QStringLiteral("/lib")))
    ADD_FAILURE() << "cannot link the build tree's lib/ into " << root.toStdString();
  return bin;
}

}  // namespace

QString programDir() {
  static const QString dir = mirrorProgram();
  return dir;
}

QString addInDir() { return programDir() + QStringLiteral("/Add_ins/"); }

ComPtr<IDispatch> createAddIn(const QString &deliverable, const QString &className) {
  const auto &module = components::loadModule(addInDir() + deliverable + QStringLiteral(".so"));
  EXPECT_EQ(module.registerServer(), S_OK);
  return components::createObject<IDispatch>(deliverable + QLatin1Char('.') + className);
}

std::unique_ptr<host::MainWindow> openHost(host::DocumentFactory &documents, QStringList &menu,
                                           const QRect &geometry) {
  host::HostEnvironment env;
  env.programDir = programDir();
  env.regsvrPath = programDir() + QStringLiteral("/regsvr");
  env.documents = &documents;
  auto w = std::make_unique<host::MainWindow>(env);
  if (geometry.isValid()) w->setGeometry(geometry);
  w->show();
  for (QAction *a : w->instrumentEntries()) menu << a->text();
  return w;
}

QList<QWidget *> captureFrom(host::MainWindow &window, const QStringList &menu,
                             const QString &entry, bool dialog) {
  const int index = int(menu.indexOf(entry));
  EXPECT_GE(index, 0) << qPrintable(entry + QStringLiteral(" not in ") + menu.join(u'|'));
  const auto before = window.documents().size();
  window.getAvailableDataFromSatellite(index, dialog);
  return window.documents().mid(before);
}

QByteArray smallBmp(const QColor &colour) {
  QImage image(kSmallBmpSize, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bmp;
}

}  // namespace norvik::test
