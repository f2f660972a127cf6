// Saves onto a full disk and a read-only one fail and keep the old file; a save that fits
// replaces it whole.
#include "platform/files/safe_save.h"

#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::readFile;
using norvik::test::SmallFileSystem;

namespace {

const QByteArray kOld = "the old contents\n";

// Only the target (and the filler) stay in the folder: no temporary file is left behind.
QStringList leftovers(const QString &dir) {
  QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  names.removeAll(QStringLiteral(".filler"));
  names.removeAll(QStringLiteral("target.bin"));
  return names;
}

struct Case {
  const char *name;
  qsizetype bytes;  // size of the new contents
  bool readOnly;    // the file system is read-only (else full)
};

class SafeSaveOnto : public ::testing::TestWithParam<Case> {};

TEST_P(SafeSaveOnto, FailsAndKeepsTheOldFile) {
  SmallFileSystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString target = fs.path() + QStringLiteral("/target.bin");
  norvik::test::writeFile(target, kOld);
  if (GetParam().readOnly)
    fs.setReadOnly(true);
  else
    fs.fill();

  const QByteArray contents(GetParam().bytes, 'n');
  const QString error = files::saveFile(target, contents);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(error.contains(target)) << error.toStdString();
  EXPECT_EQ(readFile(target), kOld);
  EXPECT_TRUE(leftovers(fs.path()).isEmpty()) << leftovers(fs.path()).join(u' ').toStdString();

  // Once there is room again, the same save goes through.
  if (GetParam().readOnly)
    fs.setReadOnly(false);
  else
    fs.free();
  EXPECT_EQ(files::saveFile(target, contents), QString());
  EXPECT_EQ(readFile(target), contents);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeSaveOnto,
                         ::testing::Values(Case{"SmallSaveOntoFullDisk", 100, false},
                                           Case{"LargeSaveOntoFullDisk", 300000, false},
                                           Case{"SaveOntoReadOnlyDisk", 100, true}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.name);
                         });

TEST(SafeSave, RefusesContentsItsCheckRejects) {
  const QString dir = norvik::test::makeTempDir(QStringLiteral("check"));
  const QString target = dir + QStringLiteral("/store.json");
  norvik::test::writeFile(target, kOld);
  const auto nonEmpty = [](QByteArrayView b) {
    return b.isEmpty() ? QStringLiteral("nothing to save") : QString();
  };
  EXPECT_TRUE(files::saveFile(target, {}, nonEmpty).contains(u"nothing to save"));
  EXPECT_EQ(readFile(target), kOld);
  EXPECT_EQ(files::saveFile(target, "{}", nonEmpty), QString());
  EXPECT_EQ(readFile(target), "{}");
}

// A writer that goes through the device (pictures) is checked the same way.
TEST(SafeSave, WritesThroughTheDeviceAreChecked) {
  SmallFileSystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString target = fs.path() + QStringLiteral("/target.bin");
  norvik::test::writeFile(target, kOld);
  fs.fill();
  files::SafeSave save(target);
  ASSERT_TRUE(save.open());
  save.device()->write("0123456789");
  EXPECT_FALSE(save.commit());
  EXPECT_FALSE(save.errorString().isEmpty());
  EXPECT_EQ(readFile(target), kOld);
}

}  // namespace
