/*
 * Exercises the settings store through its public functions and, where the file itself matters, by
 * reading or writing settings.json directly. The store is found through XDG_CONFIG_HOME, which
 * some tests redirect. Several tests compare the full content of a section, so they count on
 * finding no entries left by another test. The concurrency test starts this same program again as
 * child processes that run a single test.
 */
#include "platform/settings/settings.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace norvik::settings;

namespace {

// Three key segments, since "\" separates levels.
const QString kHost = QStringLiteral("Quelvar\\Brevane\\Norvik");
// Holds "/" and blanks but no "\", so it stays a single segment when used in a key and can equally
// serve as a value name.
const QString kFamily = QStringLiteral("Quelvar Marsk/Pellin Tessel-Series");

// One row of the table below; `what` is printed when the row fails.
struct RoundTrip {
  const char *what;
  QString appKey, section, key, value;
};

}  // namespace

TEST(SettingsRoundTrip, KeysNamesAndValuesKeepEveryCharacter) {
  // Four segments: the family becomes a child level of Norvik, beside sections such as "Settings".
  const QString addinKey = kHost + QStringLiteral("\\") + kFamily;
  const std::vector<RoundTrip> table = {
      {"plain", kHost, "Settings", "Top", "1200"},
      {"leading blank value", kHost, "Settings", "Width", " 100"},
      {"trailing blanks", kHost, "Settings", "Caption", "Waveform 1  "},
      {"family as value name", kHost, "Menu Selection", kFamily, "True"},
      {"family as key segment", addinKey, "Settings", "Address", "GPIB0::7::INSTR"},
      {"backslash in value name", kHost, "Settings", "C:\\dir\\name", "x"},
      {"slash and blanks in name", kHost, "Comments", " a/b c ", "y"},
      {"value with CR LF and tab", kHost, "Comments", "Text", "line1\r\nline2\tend"},
      {"value with quotes and braces", kHost, "Comments", "Json", "{\"a\": [1, 2]}\\"},
      {"non-ASCII", kHost, QString::fromUtf8("Réglages"), QString::fromUtf8("Größe µs"),
       QString::fromUtf8("日本語 – ±5 µV")},
      {"empty value", kHost, "Settings", "Empty", ""},
      {"only blanks", kHost, "Settings", "Blanks", "   "},
  };
  // All rows are saved before the first is read back, so a row that overwrote another one would
  // show up.
  for (const auto &r : table)
    ASSERT_TRUE(saveSetting(r.appKey, r.section, r.key, r.value)) << r.what;
  for (const auto &r : table) {
    EXPECT_EQ(getSetting(r.appKey, r.section, r.key, "<default>"), r.value) << r.what;
  }
  // The add-in's key below the host key does not disturb the host's sections.
  EXPECT_EQ(getSetting(kHost, "Settings", "Address", "<none>"), "<none>");
}

TEST(SettingsRoundTrip, MissingEntriesGiveTheDefault) {
  saveSetting(kHost, "Settings", "Top", "5");
  EXPECT_EQ(getSetting(kHost, "Settings", "Left", "7"), "7");
  EXPECT_EQ(getSetting(kHost, "Nothing", "Top", "7"), "7");
  // With no default passed, a missing value reads as the empty string.
  EXPECT_EQ(getSetting("Quelvar\\Other", "Settings", "Top"), "");
  // An empty application key gives the default without a look at the store.
  EXPECT_EQ(getSetting("", "Settings", "Top", "d"), "d");
  EXPECT_FALSE(saveSetting(kHost, "", "Top", "1"));
  EXPECT_FALSE(saveSetting(kHost, "Settings", "", "1"));
}

TEST(SettingsRoundTrip, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  saveSetting(kHost, "Settings", "WindowState", "2");
  // Each level and the value name differ in case from the first call, so this must replace "2"
  // rather than build a second branch.
  saveSetting("quelvar\\brevane\\NORVIK", "settings", "windowstate", "0");
  EXPECT_EQ(getSetting(kHost, "Settings", "WindowState"), "0");
  const auto all = getAllSettings(kHost, "SETTINGS");
  // ASSERT, because the next line indexes the first element.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "WindowState");
}

TEST(SettingsAllAndDelete, GetAllKeepsWriteOrder) {
  saveSetting(kHost, "Comments", "c", "3");
  saveSetting(kHost, "Comments", "a", " 1");
  saveSetting(kHost, "Comments", "b", "2");
  // Saving "c" again changes its text but not its place, so it is still expected first, with "33".
  saveSetting(kHost, "Comments", "c", "33");
  const auto all = getAllSettings(kHost, "Comments");
  const std::vector<std::pair<QString, QString>> want = {{"c", "33"}, {"a", " 1"}, {"b", "2"}};
  EXPECT_EQ(all, want);
  EXPECT_TRUE(getAllSettings(kHost, "None").empty());
}

TEST(SettingsAllAndDelete, DeleteValueSectionAndKey) {
  const QString addinKey = kHost + QStringLiteral("\\") + kFamily;
  saveSetting(kHost, "Settings", "A", "1");
  saveSetting(kHost, "Settings", "B", "2");
  saveSetting(kHost, "Appearance", "Pen1", "255");
  saveSetting(addinKey, "Settings", "Address", "GPIB::7");

  // The lower-case "a" has to remove the value stored as "A".
  EXPECT_TRUE(deleteSetting(kHost, "Settings", "a"));
  EXPECT_EQ(getSetting(kHost, "Settings", "A", "gone"), "gone");
  EXPECT_EQ(getSetting(kHost, "Settings", "B"), "2");
  EXPECT_FALSE(deleteSetting(kHost, "Settings", "A"));  // nothing left to delete

  // With no value name the whole section goes, taking "B" along, while its sibling "Appearance"
  // stays.
  EXPECT_TRUE(deleteSetting(kHost, "Settings"));
  EXPECT_EQ(getSetting(kHost, "Settings", "B", "gone"), "gone");
  EXPECT_EQ(getSetting(kHost, "Appearance", "Pen1"), "255");

  // With only a key given, the last segment is removed from its parent: the family level goes and
  // Norvik keeps its own sections.
  EXPECT_TRUE(deleteSetting(addinKey));
  EXPECT_EQ(getSetting(addinKey, "Settings", "Address", "gone"), "gone");
  EXPECT_EQ(getSetting(kHost, "Appearance", "Pen1"), "255");

  EXPECT_TRUE(deleteSetting(kHost));  // the whole key, sub-keys included
  EXPECT_EQ(getSetting(kHost, "Appearance", "Pen1", "gone"), "gone");
}

TEST(SettingsStore, LivesUnderTheConfigFolderAndChangesAreSeen) {
  saveSetting(kHost, "Settings", "Top", "1");
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  EXPECT_EQ(storePath(), config + "/Quelvar/settings.json");
  ASSERT_TRUE(QFile::exists(storePath()));

  // Another program replaces the file: the next read sees its content.
  QSaveFile other(storePath());
  // QSaveFile writes a new file and renames it into place on commit(), so the inode in the cached
  // stamp no longer matches.
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  // The layout on disk, written out by hand: one "keys" object per level down to Settings, whose
  // texts sit in "values".
  other.write(R"({"keys":{"Quelvar":{"keys":{"Brevane":{"keys":{"Norvik":{"keys":{"Settings":)"
              R"({"values":{"Top":"99","Left":" 4"}}}}}}}}}})");
  ASSERT_TRUE(other.commit());
  EXPECT_EQ(getSetting(kHost, "Settings", "Top"), "99");
  // A write merges with what the other program wrote.
  saveSetting(kHost, "Settings", "Width", "640");
  // "Left" was never saved through this process; it survives because the write starts from the
  // file's current content.
  EXPECT_EQ(getSetting(kHost, "Settings", "Left"), " 4");
  EXPECT_EQ(getSetting(kHost, "Settings", "Width"), "640");
}

TEST(SettingsStore, AnUnreadableStoreIsKeptAside) {
  // Nothing has been saved yet in this test, so the folder may not exist.
  QDir().mkpath(QFileInfo(storePath()).path());
  {
    // The inner block closes the file, which flushes the text before the store is read.
    QFile f(storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
  }
  // Reading a broken store gives the default and leaves the file alone; only the save below makes
  // the .bad copy.
  EXPECT_EQ(getSetting(kHost, "Settings", "Top", "d"), "d");
  // The save starts from an empty store once the broken one has been copied.
  EXPECT_TRUE(saveSetting(kHost, "Settings", "Top", "1"));
  EXPECT_EQ(getSetting(kHost, "Settings", "Top"), "1");
  QFile aside(storePath() + ".bad");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
}

// Child side of the concurrency test: writes its values into the store named by the parent.
TEST(SettingsConcurrency, WriterChild) {
  const QString dir = qEnvironmentVariable("NORVIK_SETTINGS_CHILD_CONFIG");
  // In an ordinary run the variable is not set and the test skips itself.
  if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of WritersInTwoProcessesLoseNothing";
  // Set before the first save, so that storePath() in the child leads to the parent's store.
  qputenv("XDG_CONFIG_HOME", dir.toLocal8Bit());
  const QString tag = qEnvironmentVariable("NORVIK_SETTINGS_CHILD_TAG");
  // The tag keeps names apart between children: a0 to a39, b0 to b39, c0 to c39.
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(saveSetting(kHost, "Concurrent", tag + QString::number(i), QString::number(i)));
}

TEST(SettingsConcurrency, WritersInTwoProcessesLoseNothing) {
  std::vector<std::unique_ptr<QProcess>> children;
  for (const char *tag : {"a", "b", "c"}) {
    auto p = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("NORVIK_SETTINGS_CHILD_CONFIG", qEnvironmentVariable("XDG_CONFIG_HOME"));
    env.insert("NORVIK_SETTINGS_CHILD_TAG", tag);
    p->setProcessEnvironment(env);
    // start() does not wait for the child to finish, so the children and the parent's loop below
    // compete for the same lock.
    p->start(QCoreApplication::applicationFilePath(),
             {"--gtest_filter=SettingsConcurrency.WriterChild"});
    children.push_back(std::move(p));
  }
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(saveSetting(kHost, "Concurrent", "p" + QString::number(i), "x"));
  for (auto &p : children) {
    // In milliseconds, well above the 10 seconds a single save may wait for the lock.
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
  }
  // Three children and the parent with 40 values each: 4 * 40 = 160. A writer working from an
  // outdated copy would drop some of them.
  EXPECT_EQ(getAllSettings(kHost, "Concurrent").size(), 160u);
}

// A setting saved onto a full or read-only disk is reported as not saved, and the store keeps
// what it held.
class SettingsOnto : public ::testing::TestWithParam<bool> {};

TEST_P(SettingsOnto, ASaveThatFailsKeepsTheStore) {
  norvik::test::SmallFileSystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QByteArray home = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(fs.path()));
  // Saved while the disk still has room and is writable, so there is a store to compare with
  // afterwards.
  ASSERT_TRUE(saveSetting(kHost, "Settings", "Top", "1"));
  const QByteArray before = norvik::test::readFile(storePath());
  ASSERT_FALSE(before.isEmpty());
  if (GetParam())
    fs.setReadOnly(true);
  else
    fs.fill(4096);  // room for the lock file only

  EXPECT_FALSE(saveSetting(kHost, "Settings", "Top", "2"));
  // Compared byte for byte, so a truncated or partly written file fails as well.
  EXPECT_EQ(norvik::test::readFile(storePath()), before);
  // The cache must not have taken over the "2" that was never saved.
  EXPECT_EQ(getSetting(kHost, "Settings", "Top"), "1");
  // Puts the variable back, so that later code in this process does not look for its store on the
  // small file system.
  qputenv("XDG_CONFIG_HOME", home);
}

// false fills the disk and true makes it read-only; the lambda turns these into the test name
// endings Full and ReadOnly.
INSTANTIATE_TEST_SUITE_P(Disk, SettingsOnto, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "ReadOnly" : "Full");
                         });
