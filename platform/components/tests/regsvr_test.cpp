// regsvr runs as its own process (argument list, no shell) with this test's private
// XDG_CONFIG_HOME; this process then creates and calls what it registered.
#include "platform/automation/dispatch.h"
#include "platform/automation/tests/error_number.h"
#include "platform/components/components.h"
#include "testing/main/test_env.h"
#include "testing/modules/testmodule/testmodule.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::components;
using norvik::test::errorOf;
namespace mod = norvik::testmodule;

namespace {

const QString kRegsvr = QStringLiteral(NORVIK_BINARY_DIR "/bin/regsvr");
const QString kModule = QStringLiteral(NORVIK_BINARY_DIR "/tests/modules/norvik_testmodule.so");

// An exitCode of -1 stands for a run that did not end normally, and matches none of the codes
// expected below.
struct RegsvrRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs the tool to its end and collects its exit code and both output streams. The default
// environment is evaluated at each call, so the child gets the XDG_CONFIG_HOME in force at that
// moment.
RegsvrRun regsvr(const QStringList &args,
                 const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kRegsvr, args);
  RegsvrRun r;
  // The wait also returns false when the program could not be started. After kill() the second
  // wait lets the process end before p is destroyed.
  if (!p.waitForFinished(60000)) {
    ADD_FAILURE() << "regsvr did not finish: " << p.errorString().toStdString();
    p.kill();
    p.waitForFinished();
    return r;
  }
  // QProcess gives a meaningful exitCode() only after a normal exit, so a crash is mapped to -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

}  // namespace

TEST(RegsvrTest, RegisteredModuleIsCreatedAndCalledByName) {
  // This process looks before regsvr registers: the later lookups must see the new file.
  EXPECT_FALSE(clsidFromProgId(u"NorvikTest.Probe"));

  const RegsvrRun r = regsvr({QStringLiteral("/s"), kModule});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());

  // createObject() takes the version-independent ProgID, the versioned one in another letter case,
  // and a braced lower-case CLSID.
  for (const QString &name :
       {QStringLiteral("NorvikTest.Probe"), QStringLiteral("norvikTEST.probe.1"),
        QStringLiteral("{7c1d0e52-4b8a-4f0e-9c31-2a6b5d8e9f01}")})
    EXPECT_EQ(typeName(Variant(createObject<IDispatch>(name))), QStringLiteral("Probe"))
        << name.toStdString();
  ComPtr<IDispatch> probe = createObject<IDispatch>(mod::kProbeClsid);

  EXPECT_EQ(call(probe, u"IDENTIFY"), Variant("NORVIK,PROBE,0,1.0"));
  // The gain is kept in the object between calls: scale then gives 2.5 * 4 = 10.0.
  put(probe, u"gain", Variant(2.5));
  EXPECT_EQ(get(probe, u"GAIN"), Variant(2.5));
  EXPECT_EQ(call(probe, u"scale", {Variant(int16_t(4))}), Variant(10.0));
  // The argument array is passed by reference and receives the result, so 21 turns into 42 in
  // place.
  Variant byRef[] = {Variant(21)};
  callRef(probe, u"tWiCe", byRef);
  EXPECT_EQ(byRef[0], Variant(42));
  // The same property is reached by its number and by its name: 7 is put through the id and read
  // back as "Level".
  EXPECT_EQ(probe->dispIdOfName(u"level"), 0x68030005);
  Variant level[] = {Variant(7)};
  probe->invokeId(0x68030005, InvokeKind::PropertyPut, level);
  EXPECT_EQ(get(probe, u"Level"), Variant(7));

  // A missing member and a failing member give different errors.
  EXPECT_THROW(call(probe, u"Calibrate"), MemberNotFound);
  // The MemberNotFound handler stands first so that a missing member is told apart even if it
  // would also match ComError.
  try {
    call(probe, u"fail");
    FAIL();
  } catch (const MemberNotFound &) {
    FAIL() << "Fail exists; it failed";
  } catch (const ComError &e) {
    EXPECT_EQ(e.hr(), hresult(0x80040500u));
    EXPECT_EQ(e.description(), QStringLiteral("Probe failure"));
  }

  // What regsvr wrote.
  const auto info = classInfo(mod::kProbeClsid);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->modulePath, QFileInfo(kModule).absoluteFilePath());
  EXPECT_EQ(info->threadingModel, QStringLiteral("Both"));
  EXPECT_EQ(progIdFromClsid(mod::kProbeClsid), QStringLiteral("NorvikTest.Probe.1"));
  // The exact list also shows that the Broken class, created further down, is not a member of the
  // category.
  EXPECT_EQ(classesOfCategory(mod::kTestCategory),
            (std::vector<QUuid>{mod::kProbeClsid, mod::kCounterClsid}));
  EXPECT_EQ(categoryDescription(mod::kTestCategory),
            QString::fromLatin1(mod::kTestCategoryDescription));

  // Objects of one module are independent; a class that fails to construct says why.
  ComPtr<IDispatch> counter = createObject<IDispatch>(u"NorvikTest.Counter");
  // Each counter starts at its own 1; with shared state the second object would return 2.
  EXPECT_EQ(call(counter, u"Next"), Variant(1));
  EXPECT_EQ(call(createObject<IDispatch>(u"NorvikTest.Counter"), u"Next"), Variant(1));
  const ComError broken = errorOf([] { createObject(u"NorvikTest.Broken"); });
  EXPECT_EQ(broken.hr(), E_FAIL);
  EXPECT_EQ(broken.description(), QStringLiteral("Could not load the test driver."));
}

TEST(RegsvrTest, UnregisterRemovesTheModule) {
  RegsvrRun r = regsvr({kModule});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Without /s the success message goes to standard output, where the silent run above left it
  // empty.
  EXPECT_EQ(r.out.trimmed(), QStringLiteral("DllRegisterServer in %1 succeeded.").arg(kModule));
  // Creation must work here, so that the errors after /u are due to the unregistering.
  ASSERT_TRUE(createObject(u"NorvikTest.Probe"));

  r = regsvr({QStringLiteral("/u"), QStringLiteral("/s"), kModule});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(errorOf([] { createObject(u"NorvikTest.Probe"); }).number(), 429);
  EXPECT_EQ(errorOf([] { createObject(mod::kCounterClsid); }).number(), 429);
  EXPECT_TRUE(classesOfCategory(mod::kTestCategory).empty());
  EXPECT_TRUE(categoryDescription(mod::kTestCategory).has_value());  // the category stays

  // Unregistering what is not registered, and registering twice, both succeed.
  EXPECT_EQ(regsvr({QStringLiteral("/U"), QStringLiteral("/S"), kModule}).exitCode, 0);
  EXPECT_EQ(regsvr({QStringLiteral("-s"), kModule}).exitCode, 0);
  EXPECT_EQ(regsvr({QStringLiteral("-s"), kModule}).exitCode, 0);
  // Two registrations in a row leave two members, not four.
  EXPECT_EQ(classesOfCategory(mod::kTestCategory).size(), 2u);
}

TEST(RegsvrTest, FailuresExitNonZeroWithAMessage) {
  const QString dir = norvik::test::makeTempDir(QStringLiteral("regsvr"));
  QFile text(dir + QStringLiteral("/text.so"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("plain text");
  text.close();

  // The exit code tells the stage that failed: 1 for the command line, 3 for loading the module, 4
  // for a module that loads but lacks the entry point. Each message is searched for as a part of
  // standard error.
  const struct {
    QStringList args;
    int exitCode;
    const char *message;
  } cases[] = {
      {{}, 1, "Usage: regsvr"},
      {{QStringLiteral("/x"), kModule}, 1, "unknown option /x"},
      {{kModule, kModule}, 1, "only one module"},
      {{QStringLiteral("/s"), dir + QStringLiteral("/missing.so")}, 3, "failed to load"},
      {{QStringLiteral("/s"), text.fileName()}, 3, "failed to load"},
      {{QStringLiteral("/s"),
        QStringLiteral(NORVIK_BINARY_DIR "/lib/norvik/libnorvik_automation.so")},
       4,
       "the entry point DllRegisterServer was not found"},
  };
  for (const auto &c : cases) {
    const RegsvrRun r = regsvr(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    // Failures leave standard output empty with and without /s.
    EXPECT_TRUE(r.out.isEmpty());
  }

  // A registry that cannot be written: the module's DllRegisterServer fails and says why.
  QFile blocker(dir + QStringLiteral("/Quelvar"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The changed variable goes into a copy handed to the child; this process keeps its own setting.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);
  const RegsvrRun r = regsvr({QStringLiteral("/s"), kModule}, env);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.err.contains(QStringLiteral("DllRegisterServer failed with error code 0x80040151")))
      << r.err.toStdString();
  // The failed registration must not have replaced the blocking file with a folder.
  EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}
