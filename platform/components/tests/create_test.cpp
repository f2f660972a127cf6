/*
 * Creates objects through createObject() and checks both what comes back and how failures are
 * reported. Classes come from two places: factories registered in this process, and registry
 * entries that name a module file. When the class cannot be reached, the caller sees error 429
 * with the cause in its text; an error thrown by the class's own factory passes through unchanged.
 * The in-process registrations are shared by the whole program, so each test that needs kManager
 * registers it first. Entries made with registerClass() go to the registry file under
 * XDG_CONFIG_HOME.
 */
#include "platform/automation/collection.h"
#include "platform/automation/tests/error_number.h"
#include "platform/components/components.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::components;
using norvik::test::errorOf;

namespace {

const QUuid kManager{QStringLiteral("{DB8CBF1C-D6D3-11D4-AA51-00A024EE30BD}")};
const QUuid kIoCategory{QStringLiteral("{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}")};

}  // namespace

TEST(CreateTest, InProcessClassIsCreatedByProgIdAndClsid) {
  int made = 0;
  registerInProcessClass(kManager, QStringLiteral("QvrIOUtils.IOManager"),
                         [&] {
                           ++made;
                           return ComPtr<IUnknown>(Collection::create());
                         },
                         {kIoCategory});

  auto byProgId = createObject<IDispatch>(u"qvrioutils.iomanager");
  EXPECT_EQ(typeName(Variant(byProgId)), QStringLiteral("Collection"));
  // CLSID text is accepted with blanks around it and in lower case.
  EXPECT_TRUE(createObject(u" {db8cbf1c-d6d3-11d4-aa51-00a024ee30bd} "));
  EXPECT_TRUE(createObject(kManager));
  // One factory call for each of the three creations: by ProgID, by CLSID text and by QUuid.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(clsidFromProgId(u"QVRIOUTILS.IOMANAGER"), kManager);
  EXPECT_EQ(progIdFromClsid(kManager), QStringLiteral("QvrIOUtils.IOManager"));
  const auto members = classesOfCategory(kIoCategory);
  EXPECT_EQ(std::count(members.begin(), members.end(), kManager), 1);

  struct INone : virtual IUnknown {
    static QUuid iid() { return QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}")); }
  };
  // Collection does not answer INone, so the class is found but the interface is refused.
  EXPECT_EQ(errorOf([] { createObject<INone>(u"QvrIOUtils.IOManager"); }).hr(), E_NOINTERFACE);
}

TEST(CreateTest, ClassesThatCannotBeMadeAreError429WithTheCause) {
  const QString dir = QDir::tempPath();
  // A file that exists but cannot be loaded, to tell that failure from a missing file.
  QFile text(dir + QStringLiteral("/notamodule.so"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an ELF file");
  text.close();

  // Fresh CLSIDs, so entries left in the registry file by an earlier run do not match them.
  const QUuid missingFile = QUuid::createUuid(), notElf = QUuid::createUuid(),
              noExports = QUuid::createUuid(), relative = QUuid::createUuid();
  registerClass(
      {missingFile, QStringLiteral("Test.MissingFile"), dir + QStringLiteral("/gone.so")});
  registerClass({notElf, QStringLiteral("Test.NotElf"), text.fileName()});
  registerClass({noExports, QStringLiteral("Test.NoExports"),
                 QStringLiteral(NORVIK_BINARY_DIR "/lib/norvik/libnorvik_automation.so")});
  // A relative path is never looked up from the current folder (where a file of that name lies).
  registerClass({relative, QStringLiteral("Test.Relative"), QStringLiteral("notamodule.so")});
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir);

  // Each case stops at a different step. "{not-a-clsid}" has 13 characters where a CLSID has 38; a
  // well-formed but unknown CLSID gets a different code. Then come a missing file, a file that is
  // no module, and a library without the exports.
  const struct {
    QString name;
    const char *cause;
  } cases[] = {
      {QStringLiteral("Nobody.Home"), "Invalid class string (0x800401f3)"},
      {QStringLiteral("{not-a-clsid}"), "Invalid class string (0x800401f3)"},
      {clsidText(QUuid::createUuid()), "Class not registered (0x80040154)"},
      {QStringLiteral("test.missingfile"), "(0x8007007e)"},
      {QStringLiteral("Test.NotElf"), "(0x800401f9)"},
      {QStringLiteral("Test.NoExports"), "(0x8007007f)"},
      {QStringLiteral("Test.Relative"), "is not named by an absolute path"},
  };
  for (const auto &c : cases) {
    const ComError e = errorOf([&] { createObject(c.name); });
    EXPECT_EQ(e.number(), 429) << c.name.toStdString();
    // The message repeats the name as the caller wrote it, "test.missingfile" included, not as it
    // was registered.
    EXPECT_TRUE(e.description().startsWith(
        QStringLiteral("ActiveX component can't create object \"%1\"").arg(c.name)))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(QString::fromLatin1(c.cause)))
        << e.description().toStdString();
  }
  // The current folder belongs to the whole process, so later tests would inherit the change.
  QDir::setCurrent(before);
}

namespace {
// Registered while the program loads, as a library linked into it does.
const QUuid kSerial{QStringLiteral("{6E1B3A20-5C4D-4E8F-9A0B-1C2D3E4F5A6B}")};
// Must stay below kSerial: within one source file, static objects are built in order of
// definition, and this constructor reads it.
const InProcessClass serialRegistration{kSerial, QStringLiteral("QvrIOUtils.SerialSession"),
                                        factoryOf<Collection>()};
}  // namespace

TEST(CreateTest, ClassRegisteredAtLoadIsCreatable) {
  EXPECT_EQ(typeName(Variant(createObject<IDispatch>(u"QvrIOUtils.SerialSession"))),
            QStringLiteral("Collection"));
  EXPECT_EQ(clsidFromProgId(u"qvrioutils.serialsession"), kSerial);
}

TEST(CreateTest, ErrorRaisedByTheClassComesOutAsRaised) {
  registerInProcessClass(kManager, QStringLiteral("Test.Failing"), []() -> ComPtr<IUnknown> {
    throw ComError(E_FAIL, QStringLiteral("Could not load NI-488.2 Library."), {}, {}, 3);
  });
  const ComError e = errorOf([] { createObject(u"Test.Failing"); });
  // The factory's own code, not the 429 wrapping; its description and help context survive too.
  EXPECT_EQ(e.hr(), E_FAIL);
  EXPECT_EQ(e.description(), QStringLiteral("Could not load NI-488.2 Library."));
  EXPECT_EQ(e.info().helpContext, 3);
}
