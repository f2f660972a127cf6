// The setup file: header length rule, round trips, compatibility and damaged files.
#include "addins/common/setup_file.h"
#include "addins/scope/core/scope_addin.h"
#include "platform/automation/error.h"
#include "testing/main/small_fs.h"
#include "testing/main/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::scope;
using norvik::test::makeTempDir;

namespace {

// Writes setup files into temporary directories, through CSetupFile or byte by byte, then compares
// the raw bytes and the parsed fields. Its two helpers bypass CSetupFile, so the layout on disk is
// checked apart from the reader, and damaged files can be built by hand. An unreadable file comes
// back from fileBytes as an empty array, just like an empty one. The last test repeats the writes
// on a small file system that refuses them.
QByteArray fileBytes(const QString &p) {
  QFile f(p);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE leaves only this helper, which must therefore return void; the calling test carries
// on after the recorded failure.
void writeBytes(const QString &p, const QByteArray &b) {
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(b);
}

TEST(ScopeSetupFile, HeaderLengthAndRoundTrip) {
  // The argument counts the header without its length field and that field's separator; the result
  // includes both. 95 + 1 + 2 digits gives 98, but 97 + 1 + 2 reaches 100, whose third digit makes
  // it 101.
  EXPECT_EQ(CSetupFile::headerLength(95), 98);
  EXPECT_EQ(CSetupFile::headerLength(97), 101);
  EXPECT_EQ(CSetupFile::headerLength(996), 1001);
  EXPECT_EQ(CSetupFile::headerLength(68), 71);

  const QString dir = makeTempDir(QStringLiteral("scp"));
  CSetupFile s;
  s.Model = QStringLiteral("MODEL");
  s.Manufacturer = QStringLiteral("MAKER");
  s.version = QStringLiteral("1.0");
  s.LearnString = QByteArray(1200, '\x07');
  s.writeTo(dir + QStringLiteral("/a.scp"));
  const QByteArray a = fileBytes(dir + QStringLiteral("/a.scp"));
  // The text up to the bar after 1200 is 71 characters, 68 of them behind "71|", which agrees with
  // headerLength(68) above.
  EXPECT_TRUE(
      a.startsWith("71|scp|1|MODEL|MAKER||1.0||YOV Standard Setup File, Version: 1||||1200|\x07"));
  EXPECT_EQ(a.size(), 71 + 1200);

  for (const std::optional<QByteArray> &learn :
       {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray("x"))}) {
    CSetupFile w;
    w.Model = QStringLiteral("FW5504");
    w.UserComments = QString(29, QLatin1Char('c'));  // brings the header to 101 characters
    w.LearnString = learn;
    w.writeTo(dir + QStringLiteral("/b.scp"));
    EXPECT_TRUE(CSetupFile::isACompatibleFile(dir + QStringLiteral("/b.scp")));
    CSetupFile r;
    // The old value must go in both rounds: a file written without a learn string reads back as
    // nullopt, not as "old".
    r.LearnString = QByteArray("old");
    r.readFrom(dir + QStringLiteral("/b.scp"));
    EXPECT_EQ(r.Model, QStringLiteral("FW5504"));
    EXPECT_EQ(r.UserComments, w.UserComments);
    EXPECT_EQ(r.LearnString, learn);
  }
}

TEST(ScopeSetupFile, CompatibilityAndDamagedFiles) {
  const QString dir = makeTempDir(QStringLiteral("scp2"));
  const QString p = dir + QStringLiteral("/f.scp");
  // The texts are 8 characters or fewer although they declare 9, so the check does not depend on
  // the declared length. The bar after the version is required.
  const std::pair<const char *, bool> headers[] = {{"9|SCP|1|", true},  {"9|sCp|1|", true},
                                                   {"9|scp|2|", false}, {"9|scp|1", false},
                                                   {"9|txt|1|", false}, {"", false}};
  for (const auto &[text, ok] : headers) {
    writeBytes(p, QByteArray(text));
    EXPECT_EQ(CSetupFile::isACompatibleFile(p), ok) << text;
  }
  EXPECT_FALSE(CSetupFile::isACompatibleFile(dir + QStringLiteral("/none.scp")));

  CSetupFile good;
  good.LearnString = QByteArray("#15ABCDE");
  good.writeTo(p);
  const QByteArray whole = fileBytes(p);
  // Declared length beyond the bytes there: no learn string; a header one character longer
  // than its length field: no learn string; extra bytes after the learn string are ignored.
  const QByteArray variants[] = {whole.left(whole.size() - 1),
                                 QByteArray(whole).insert(whole.indexOf("YOV"), 'x')};
  for (const QByteArray &v : variants) {
    writeBytes(p, v);
    CSetupFile r;
    r.LearnString = QByteArray("old");
    // Damage is not reported by an exception here; the previous learn string simply stays.
    r.readFrom(p);
    EXPECT_EQ(r.LearnString, QByteArray("old"));
  }
  writeBytes(p, whole + "extra");
  CSetupFile r;
  r.readFrom(p);
  EXPECT_EQ(r.LearnString, QByteArray("#15ABCDE"));

  // A missing file makes readFrom throw, whereas isACompatibleFile above just answers false.
  EXPECT_THROW(r.readFrom(dir + QStringLiteral("/none.scp")), ComError);
  EXPECT_THROW(good.writeTo(dir + QStringLiteral("/no/such/dir/x.scp")), ComError);
}

// Setups and screen pictures saved onto a full or read-only disk fail and keep the old file.
TEST(ScopeSaves, OntoAFullOrReadOnlyDiskKeepTheOldFile) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    norvik::test::SmallFileSystem fs;
    if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
    const QString setup = fs.path() + QStringLiteral("/a.scp");
    const QString picture = fs.path() + QStringLiteral("/a.tif");
    // The old files must exist before the disk is filled or locked, since nothing could be written
    // afterwards.
    writeBytes(setup, "old setup");
    writeBytes(picture, "old picture");
    if (readOnly)
      fs.setReadOnly(true);
    else
      fs.fill();

    CSetupFile s;
    s.Model = QStringLiteral("SIM-1");
    s.LearnString = QByteArray("#15ABCDE");
    EXPECT_THROW(s.writeTo(setup), ComError);
    EXPECT_EQ(fileBytes(setup), "old setup");

    // WriteBytesToFile reports failure through this flag, unlike writeTo, which throws.
    bool error = false;
    CScope::WriteBytesToFile(picture, QByteArray(600, 'p'), error);
    EXPECT_TRUE(error);
    EXPECT_EQ(fileBytes(picture), "old picture");
  }
}

}  // namespace
