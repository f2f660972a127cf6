#include "shared/temp_file_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using norvik::modTempFileName::makeTempFileName;

TEST(TempFileName, CreatesAnExistingEmptyUniqueFileWithThePrefix) {
  const QString a = makeTempFileName("qvr");
  const QString b = makeTempFileName("qvrExtra");
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  EXPECT_NE(a, b);
  for (const QString &name : {a, b}) {
    const QFileInfo info(name);
    EXPECT_TRUE(info.isFile()) << name.toStdString();
    EXPECT_EQ(info.size(), 0);
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith("qvr")) << name.toStdString();
    // Only the first three characters of the prefix are used: "qvr" + six random + ".tmp".
    EXPECT_EQ(info.fileName().size(), 13) << name.toStdString();
    EXPECT_TRUE(info.fileName().endsWith(".tmp"));
  }
  QFile::remove(a);
  QFile::remove(b);
}

TEST(TempFileName, APrefixCannotLeaveTheTemporaryFolder) {
  const QString name = makeTempFileName("../x");
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
  QFile::remove(name);
}

TEST(TempFileName, FailureIsReportedNotAFixedSharedName) {
  const QByteArray saved = qgetenv("TMPDIR");
  qputenv("TMPDIR", "/nonexistent/norvik-no-such-folder");
  QString error;
  const QString name = makeTempFileName("qvr", &error);
  qputenv("TMPDIR", saved);
  EXPECT_TRUE(name.isEmpty());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(name.contains("~qvr"));
}
