/*
 * Exercises the component registry through its public functions, and in some tests also reads or
 * rewrites the JSON file at registryPath() directly. That file is the state a test builds up: its
 * path follows XDG_CONFIG_HOME, and several tests count on starting with nothing registered.
 * Registrations go in first, then lookups by ProgID, CLSID and category show what was kept. The
 * parameterised test at the end points XDG_CONFIG_HOME at a small file system where the second
 * save must fail.
 */
#include "platform/components/components.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"
#include "testing/main/thrown.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

using namespace norvik;
using namespace norvik::components;

using norvik::test::readFile;

namespace {

const QUuid kScope{QStringLiteral("{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}")};
// A QUuid holds the binary value, so the lower-case 4f8e typed here is lost on parsing and must
// come back from clsidText() as 4F8E.
const QUuid kLocale{QStringLiteral("{8F826C34-D843-4f8e-BCE2-0CEFFEF61CE5}")};
const QUuid kIoCategory{QStringLiteral("{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}")};

// Returns a fresh value on each call, so a test may alter its copy and still compare against the
// original. The versioned ProgID comes second and the version-independent one last; both must lead
// to kScope.
ClassInfo scopeClass() {
  return ClassInfo{kScope,
                   QStringLiteral("QvrIONI488.GPIB.1"),
                   QStringLiteral("/opt/norvik/lib/QvrNI488.so"),
                   QStringLiteral("Both"),
                   QStringLiteral("QvrNI488 Class"),
                   QStringLiteral("QvrIONI488.GPIB")};
}

}  // namespace

TEST(RegistryTest, ClsidTextsAreBracedUpperCase) {
  EXPECT_EQ(clsidText(kLocale), QStringLiteral("{8F826C34-D843-4F8E-BCE2-0CEFFEF61CE5}"));
  EXPECT_EQ(parseClsid(u"{8f826c34-d843-4f8e-bce2-0ceffef61ce5}"), kLocale);
  // Each text breaks one rule: a plain word, nothing at all, no braces, one digit short in the
  // last group, '+' where '-' belongs, and last a text of the right length whose final GX are not
  // hex digits.
  for (const char16_t *bad :
       {u"abc", u"", u"8F826C34-D843-4f8e-BCE2-0CEFFEF61CE5",
        u"{8F826C34-D843-4f8e-BCE2-0CEFFEF61CE}", u"{8F826C34+D843-4f8e-BCE2-0CEFFEF61CE5}",
        u"{8F826C34-D843-4f8e-BCE2-0CEFFEF61CGX}"})
    EXPECT_FALSE(parseClsid(bad)) << QString::fromUtf16(bad).toStdString();
  EXPECT_TRUE(registryPath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                        QStringLiteral("/Quelvar/")));
}

TEST(RegistryTest, ClassesAreFoundByProgIdInAnyLetterCase) {
  EXPECT_FALSE(clsidFromProgId(u"QvrIONI488.GPIB"));
  registerClass(scopeClass());
  EXPECT_EQ(clsidFromProgId(u"qvrioni488.gpib.1"), kScope);
  EXPECT_EQ(clsidFromProgId(u"QVRIONI488.GPIB"), kScope);
  // kScope is registered at this point, yet its braced CLSID text is not accepted as a ProgID.
  EXPECT_FALSE(clsidFromProgId(u"{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}"));
  EXPECT_EQ(progIdFromClsid(kScope), QStringLiteral("QvrIONI488.GPIB.1"));
  // Compares the whole record, so a field lost on the way through the registry fails here.
  EXPECT_EQ(classInfo(kScope), scopeClass());

  const QByteArray text = readFile(registryPath());
  // These two checks pin the stored form: the CLSID key is braced upper case, and one space
  // follows the colon.
  EXPECT_TRUE(text.contains("\"{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}\"")) << text.constData();
  EXPECT_TRUE(text.contains("\"threadingModel\": \"Both\""));

  // Registering again with another ProgID drops the old one.
  ClassInfo renamed = scopeClass();
  // The new record has no version-independent name, so both names of the first registration must
  // stop resolving, not just the one that was replaced.
  renamed.progId = QStringLiteral("QvrIONI488.GPIB.2");
  renamed.versionIndependentProgId.clear();
  registerClass(renamed);
  EXPECT_FALSE(clsidFromProgId(u"QvrIONI488.GPIB.1"));
  EXPECT_FALSE(clsidFromProgId(u"QvrIONI488.GPIB"));
  EXPECT_EQ(clsidFromProgId(u"qvrioni488.gpib.2"), kScope);
}

TEST(RegistryTest, UnregisteringRemovesProgIdsAndMembershipsButNotCategories) {
  registerClass(scopeClass());
  registerClass(ClassInfo{kLocale, QStringLiteral("QvrLocale.QvrResourceClient"),
                          QStringLiteral("/x/QvrLocale.so")});
  registerCategory(kIoCategory, QStringLiteral("ActiveX I/O for Instruments"));
  addToCategory(kScope, kIoCategory);
  addToCategory(kLocale, kIoCategory);
  addToCategory(kScope, kIoCategory);  // once is enough
  // Members come back in the order they were added, with the repeated kScope listed once. Sorting
  // by CLSID text would put kLocale first, as {8F82 sorts before {AFF8.
  EXPECT_EQ(classesOfCategory(kIoCategory), (std::vector<QUuid>{kScope, kLocale}));

  unregisterClass(kScope);
  unregisterClass(kScope);  // not registered any more: nothing to do
  EXPECT_FALSE(classInfo(kScope));
  EXPECT_FALSE(clsidFromProgId(u"QvrIONI488.GPIB"));
  EXPECT_EQ(classesOfCategory(kIoCategory), (std::vector<QUuid>{kLocale}));
  EXPECT_EQ(categoryDescription(kIoCategory), QStringLiteral("ActiveX I/O for Instruments"));

  removeFromCategory(kLocale, kIoCategory);
  EXPECT_TRUE(classesOfCategory(kIoCategory).empty());
  // An emptied category still has its description. The member list alone cannot tell it from an
  // unknown category, since both give an empty list; the missing description can.
  EXPECT_TRUE(categoryDescription(kIoCategory).has_value());
  EXPECT_TRUE(classesOfCategory(QUuid::createUuid()).empty());
  EXPECT_FALSE(categoryDescription(QUuid::createUuid()));

  // A second registration of the same category replaces its description, and the 200 characters
  // given are cut to 127.
  registerCategory(kIoCategory, QString(200, u'x'));
  EXPECT_EQ(categoryDescription(kIoCategory)->size(), 127);
}

TEST(RegistryTest, ChangesByAnotherWriterAreSeen) {
  registerClass(scopeClass());
  // This lookup makes the process read the registry once before the file changes behind its back.
  ASSERT_EQ(clsidFromProgId(u"QvrIONI488.GPIB"), kScope);
  const QString path = registryPath();

  // Another program replaces the file.
  QByteArray text = readFile(path);
  // The replacement has the same length and hits each occurrence, so the class record and the
  // ProgID index stay in step. The version-independent name has no trailing .1 and is left alone.
  text.replace("QvrIONI488.GPIB.1", "QvrIONI488.GPIB.7");
  {
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    ASSERT_TRUE(f.commit());
  }
  EXPECT_EQ(clsidFromProgId(u"QvrIONI488.GPIB.7"), kScope);

  // A change in place that keeps size and time stamp is still found: a miss re-reads the file.
  struct stat before {};
  // The times are taken before the rewrite so that they can be put back after it.
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  text.replace("QvrIONI488.GPIB.7", "QvrIONI488.GPIB.8");
  {
    QFile f(path);
    // ReadWrite opens without truncating, so writing the same number of bytes from the start
    // overwrites the file in place. The file closes at the end of this block, before the times are
    // restored; a later flush would set a new modification time.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(text);
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  // The name ending in .8 was in no earlier contents, so this lookup misses first and succeeds
  // only after the re-read.
  EXPECT_EQ(clsidFromProgId(u"QvrIONI488.GPIB.8"), kScope);
}

TEST(RegistryTest, DamagedFileReadsAsEmptyAndIsKeptAside) {
  const QString path = registryPath();
  // Nothing has been registered yet, so the folder for the hand-written file may not exist.
  QDir().mkpath(QFileInfo(path).absolutePath());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The JSON breaks off inside a key, so the text as a whole cannot be parsed.
    f.write("{\"classes\": {\"{AFF8D8E9-CE0D-11D3-");
  }
  EXPECT_FALSE(classInfo(kScope));
  registerClass(scopeClass());
  EXPECT_EQ(clsidFromProgId(u"QvrIONI488.GPIB"), kScope);
  // The first write after the damage keeps the unreadable bytes unchanged under a second name.
  EXPECT_EQ(readFile(path + QStringLiteral(".damaged")),
            QByteArray("{\"classes\": {\"{AFF8D8E9-CE0D-11D3-"));
  // Writes leave no temporary or lock files behind.
  EXPECT_EQ(
      QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
      (QStringList{QStringLiteral("registry.json"), QStringLiteral("registry.json.damaged")}));
}

TEST(RegistryTest, MalformedEntriesAreSkipped) {
  const QString path = registryPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The JSON itself is valid; only single entries are wrong. A bad key, a class given as text, a
    // ProgID leading to "zzz" or to a number, and the members 7 and "nope" are dropped one by one,
    // while their good neighbours stay.
    f.write(R"({"classes": {"not a clsid": {"module": "/a.so"},
                            "{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}": {"module": 5, "progId": ["x"]},
                            "{8F826C34-D843-4F8E-BCE2-0CEFFEF61CE5}": "text"},
                "progIds": {"Good.One": "{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}", "Bad.One": "zzz", "Num": 3},
                "categories": {"{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}": {"description": 1,
                               "classes": ["{AFF8D8E9-CE0D-11D3-98BB-00108301CB39}", 7, "nope"]}}})");
  }
  // A class whose fields have the wrong type still counts as registered; the number given as its
  // module reads as an empty path.
  ASSERT_TRUE(classInfo(kScope));
  EXPECT_TRUE(classInfo(kScope)->modulePath.isEmpty());
  EXPECT_FALSE(classInfo(kLocale));
  EXPECT_EQ(clsidFromProgId(u"good.one"), kScope);
  EXPECT_FALSE(clsidFromProgId(u"Bad.One"));
  EXPECT_EQ(classesOfCategory(kIoCategory), (std::vector<QUuid>{kScope}));
}

// A registration onto a full or read-only disk fails, says why and keeps every registration
// there was.
enum class Disk { FullButTheLock, Full, ReadOnly };

class RegistryOnto : public ::testing::TestWithParam<Disk> {};

TEST_P(RegistryOnto, ASaveThatFailsKeepsTheRegistry) {
  norvik::test::SmallFileSystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // Saved after the skip check, so a skipped run leaves the environment as it was.
  const QByteArray home = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(fs.path()));
  registerClass(scopeClass());
  // The first registration must reach the disk before the disk is filled or made read-only, as
  // these bytes are what the failed save has to leave alone.
  const QByteArray before = readFile(registryPath());
  ASSERT_FALSE(before.isEmpty());
  if (GetParam() == Disk::ReadOnly)
    fs.setReadOnly(true);
  else
    fs.fill(GetParam() == Disk::FullButTheLock ? 4096 : 0);

  const ComError e = norvik::test::thrownBy<ComError>(
      [] {
        registerClass(ClassInfo{kLocale, QStringLiteral("QvrLocale.QvrResourceClient"),
                                QStringLiteral("/opt/norvik/lib/QvrLocale.so"),
                                QStringLiteral("Apartment"), QStringLiteral("Locale"),
                                QStringLiteral("QvrLocale.QvrResourceClient")});
      },
      ComError(S_OK));
  EXPECT_EQ(e.hr(), REGDB_E_WRITEREGDB);
  // The message names the real cause: no lock is held by anyone.
  EXPECT_FALSE(e.description().contains(u"locked by another program"))
      << e.description().toStdString();
  // A read-only file system refuses for a different reason than lack of space, so the ENOSPC text
  // is expected just for the two full disks.
  if (GetParam() != Disk::ReadOnly) {
    EXPECT_TRUE(e.description().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << e.description().toStdString();
  }
  EXPECT_EQ(readFile(registryPath()), before);
  // Besides the file, the lookups must match the old state: the class whose save failed may not be
  // found in this process either.
  EXPECT_EQ(clsidFromProgId(u"QvrIONI488.GPIB"), kScope);
  EXPECT_FALSE(clsidFromProgId(u"QvrLocale.QvrResourceClient"));
  qputenv("XDG_CONFIG_HOME", home);
}

INSTANTIATE_TEST_SUITE_P(Disk, RegistryOnto,
                         ::testing::Values(Disk::FullButTheLock, Disk::Full, Disk::ReadOnly),
                         [](const ::testing::TestParamInfo<Disk> &i) {
                           switch (i.param) {
                             case Disk::FullButTheLock:
                               return std::string("FullButTheLock");
                             case Disk::Full:
                               return std::string("Full");
                             case Disk::ReadOnly:
                               return std::string("ReadOnly");
                           }
                           // The three enumerators return above; this gives the lambda a result on
                           // the remaining path.
                           return std::string();
                         });
