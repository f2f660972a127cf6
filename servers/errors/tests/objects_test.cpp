// ZKError, ErrorFormatting and the framework-exception object: what a program gets back from
// ThrowMessage (error information or a FrameworkException), the display gate and beeps, the
// wiring between the objects, prior errors, and the members by name.
#include "platform/automation/dispatch.h"
#include "platform/components/components.h"
#include "servers/errors/error_dialog.h"
#include "servers/errors/errors.h"
#include "testing/ui/scripted_ui.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::errors;

// Follows errors through the whole set of objects. A ZKError passes a report to its formatting
// object, which builds the texts, may show the dialog, and throws through the native exception it
// is wired to. That ends either in the thread's error information plus a returned code, or in a
// C++ FrameworkException. The tests read the outcome from there and from the dialogs, beeps,
// message boxes and launches that the scripted UI records. Later tests take a class away to see
// what still reaches the caller, and repeat the calls by name as a scripting program makes them.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// What E_FAIL with the description "Bad thing" gives when function, line, source file and help are
// left out; the blank line is the empty place for line and file. 0x80004005 less 2^32 is
// -2147467259. Tests with a prior error append their lines to this text.
const QString kFailDetails = QStringLiteral(
    "Error Number: -2147467259, (0x80004005)\r\nUnspecified error\r\nBad thing\r\n\r\nHelp File: , "
    "Context: 0\r\n");

class ErrorObjects : public ::testing::Test {
 protected:
  // Error information belongs to the thread, not to an object, so what one test leaves would still
  // be there in the next. The checks that no information was set depend on this.
  void SetUp() override { clearErrorInfo(); }

  // The interface returned belongs to the same object as zk, so holding it keeps the whole error
  // object alive; that is why a test can pass a temporary newZKError(). EXPECT is used because
  // ASSERT cannot leave a function that returns a value.
  ComPtr<ICOMError> comErrorOf(const ComPtr<IZKError> &zk) {
    ComPtr<ICOMError> com;
    EXPECT_EQ(zk->get_COMError(com), S_OK);
    return com;
  }

  // Picks the assertion boxes by title and keeps the text after the first line, since that line
  // holds the function and a changing line number.
  QStringList assertions() const {
    QStringList out;
    for (const auto &box : ui.messageBoxes)
      if (box.title == QLatin1String("ASSERT ZKStdError"))
        out << box.prompt.section(QLatin1Char('\n'), 1);
    return out;
  }

  // New for each test, so the absolute counts of beeps and dialogs below start at zero.
  norvik::test::ScopedScriptedUi ui;
};

// The runtime's error object as a program would pass it: answers its interface id and
// Source and Description by name.
class RuntimeErr : public Dispatchable<RuntimeErr> {
 public:
  // The table is built on the first call and shared by all instances; its handlers receive the
  // object they work on.
  static const DispatchTable<RuntimeErr> &dispatchTable() {
    static const auto table =
        DispatchTable<RuntimeErr>(QStringLiteral("ErrObject"))
            .get(QStringLiteral("Source"), [](RuntimeErr &) { return QStringLiteral("Capture"); })
            .get(QStringLiteral("Description"),
                 [](RuntimeErr &) { return QStringLiteral("Overflow"); });
    return table;
  }
  // The result is an untyped pointer, so the cast decides which base it points to; the caller will
  // use it as IDispatch to read Source and Description by name. Other interface ids go to the base
  // class.
  void *queryInterface(const QUuid &iid) override {
    if (iid == kRuntimeErrorObjectIid) return static_cast<IDispatch *>(this);
    return Dispatchable<RuntimeErr>::queryInterface(iid);
  }
};

TEST_F(ErrorObjects, ThrowMessageHandsBackTheCallersCodeWithTheDetails) {
  const auto zk = newZKError();
  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("Bad thing")), E_FAIL);
  auto info = getErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->hr, E_FAIL);
  EXPECT_EQ(info->source, "ZKError.ZKError.1");
  EXPECT_EQ(info->description, kFailDetails);
  // The details text has a help line even without a help file, but the separate help fields are
  // filled only when file and context are both given.
  EXPECT_EQ(info->helpFile, "");
  EXPECT_EQ(info->helpContext, 0);
  // EnableErrorMessageBox is 0: neither beep nor dialog.
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_TRUE(ui.modals.empty());
  EXPECT_TRUE(ui.messageBoxes.empty());

  // The rebuilt ComError is what the caller's runtime reports.
  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(hresult(0x80040501u), QStringLiteral("Timeout"),
                                         QStringLiteral("Read"), 0, {}, 1025,
                                         QStringLiteral("QvrIOUtils.hlp")),
            hresult(0x80040501u));
  try {
    // Takes the place of the caller's runtime: it gets only the code and has to find description
    // and help in the thread's error information.
    throwFromHresult(hresult(0x80040501u));
  } catch (const ComError &e) {
    EXPECT_EQ(e.number(), int32_t(0x80040501u));
    EXPECT_EQ(e.info().helpFile, "QvrIOUtils.hlp");
    EXPECT_EQ(e.info().helpContext, 1025);
    EXPECT_TRUE(
        e.description().endsWith(QStringLiteral("Help File: QvrIOUtils.hlp, Context: 1025\r\n")));
  }
}

TEST_F(ErrorObjects, DisplayGateAndBeeps) {
  const auto zk = newZKError();
  const auto com = comErrorOf(zk);
  // Message shows the dialog whatever EnableErrorMessageBox says, and throws nothing.
  EXPECT_EQ(com->Message(E_FAIL, QStringLiteral("Bad thing")), S_OK);
  // Each dialog shown adds two beeps. The counts below therefore go 2, 4 and 6, with the silent
  // ThrowMessage between the last two adding none.
  EXPECT_EQ(ui.beeps, 2);
  ASSERT_EQ(ui.modals.size(), 1u);
  EXPECT_EQ(ui.modals[0].windowTitle, "ZK Error Utilities");
  EXPECT_EQ(ui.modals[0].result, ErrorDialog::kContinueResult);
  EXPECT_FALSE(getErrorInfo());

  // ThrowMessage shows it only when enabled, and throws all the same.
  ASSERT_EQ(zk->put_EnableErrorMessageBox(1), S_OK);
  ASSERT_EQ(zk->put_Title(QStringLiteral("Capture failed")), S_OK);
  EXPECT_EQ(com->ThrowMessage(E_FAIL, QStringLiteral("Bad thing")), E_FAIL);
  EXPECT_EQ(ui.beeps, 4);
  ASSERT_EQ(ui.modals.size(), 2u);
  EXPECT_EQ(ui.modals[1].windowTitle, "Capture failed");
  EXPECT_EQ(getErrorInfo()->description, kFailDetails);

  // The gate only held for that one ThrowMessage: a Message afterwards shows again.
  ASSERT_EQ(zk->put_EnableErrorMessageBox(0), S_OK);
  EXPECT_EQ(com->ThrowMessage(E_FAIL, QStringLiteral("x")), E_FAIL);
  EXPECT_EQ(com->Message(E_FAIL, QStringLiteral("y")), S_OK);
  // One dialog for the first Message, one for the enabled ThrowMessage and one for the last
  // Message.
  EXPECT_EQ(ui.modals.size(), 3u);
  EXPECT_EQ(ui.beeps, 6);
}

TEST_F(ErrorObjects, ThrowSetsErrorInformationByItsRules) {
  // The members up to file are what goes into Throw; those from result on are what must come out,
  // both as the return value and in the error information.
  struct Case {
    HRESULT code;
    const char *message;
    int32_t context;
    const char *file;
    HRESULT result;
    const char *description;
    const char *helpFile;
    int32_t helpContext;
  };
  // A help file without a context, or a context without a file, is dropped; only the row with 5
  // and a.hlp keeps both. Just the code 0 is replaced: S_FALSE is a success code as well, yet it
  // comes back unchanged and with error information set.
  const Case cases[] = {
      {E_FAIL, "m", 0, "a.hlp", E_FAIL, "m", "", 0},
      {E_FAIL, "m", 5, "", E_FAIL, "m", "", 0},
      {E_FAIL, "m", 5, "a.hlp", E_FAIL, "m", "a.hlp", 5},
      {E_FAIL, "", 0, "", E_FAIL, "Unknown Error", "", 0},
      {0, "m", 0, "", DISP_E_EXCEPTION, "m", "", 0},
      {0, "", 0, "", hresult(0x80040000u), "Unknown Error", "", 0},
      {S_FALSE, "m", 0, "", S_FALSE, "m", "", 0},
  };
  // The query result keeps the temporary ZKError alive. Throw is called on it directly, so no
  // formatting takes place and the description is the bare message.
  const auto native = query<INativeException>(newZKError());
  ASSERT_TRUE(native);
  for (const auto &c : cases) {
    const HRESULT hr =
        native->Throw(c.code, QString::fromUtf8(c.message), c.context, QString::fromUtf8(c.file));
    EXPECT_EQ(hr, c.result) << c.message;
    const auto info = getErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->hr, c.result);
    EXPECT_EQ(info->description, QString::fromUtf8(c.description));
    EXPECT_EQ(info->source, "ZKError.ZKError.1");
    EXPECT_EQ(info->helpFile, QString::fromUtf8(c.helpFile));
    EXPECT_EQ(info->helpContext, c.helpContext);
  }
}

TEST_F(ErrorObjects, SwitchingToTheFrameworkExceptionAndBack) {
  const auto zk = newZKError();
  int32_t flag = -1;
  ASSERT_EQ(zk->get_ThrowUsingCOleDispatchException(flag), S_OK);
  EXPECT_EQ(flag, 0);
  // Nothing changes and nothing was ever wired.
  EXPECT_EQ(zk->put_ThrowUsingCOleDispatchException(0), E_FAIL);

  // A nonzero value such as -1, the True of Visual Basic, is stored as 1.
  EXPECT_EQ(zk->put_ThrowUsingCOleDispatchException(-1), S_OK);
  ASSERT_EQ(zk->get_ThrowUsingCOleDispatchException(flag), S_OK);
  EXPECT_EQ(flag, 1);
  ComPtr<IMFCException> mfc, again;
  ASSERT_EQ(zk->get_MFCException(mfc), S_OK);
  ASSERT_EQ(zk->get_MFCException(again), S_OK);
  // Both calls must give one object. A new one per call would not be the object that the
  // formatting object throws through.
  EXPECT_EQ(identity(mfc), identity(again));

  try {
    comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 4,
                                 QStringLiteral("app.hlp"));
    ADD_FAILURE() << "no framework exception";
  } catch (const FrameworkException &e) {
    EXPECT_EQ(e.hr(), E_FAIL);
    EXPECT_EQ(e.info().source, "ZKError.ZKError.1");
    EXPECT_EQ(e.info().helpFile, "app.hlp");
    EXPECT_EQ(e.info().helpContext, 4);
    // Replaces the help line in a copy of the constant, as replace() changes the string it is
    // called on.
    EXPECT_EQ(e.description(), QString(kFailDetails)
                                   .replace(QStringLiteral("Help File: , Context: 0"),
                                            QStringLiteral("Help File: app.hlp, Context: 4")));
  }
  // The framework exception carries its information itself, so nothing is left in the thread for a
  // later call to take for its own error.
  EXPECT_FALSE(getErrorInfo());

  // The same call failed on the fresh object above; it succeeds now because there is a switch to
  // undo.
  EXPECT_EQ(zk->put_ThrowUsingCOleDispatchException(0), S_OK);
  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("Bad thing")), E_FAIL);
  EXPECT_EQ(getErrorInfo()->description, kFailDetails);
  EXPECT_TRUE(assertions().isEmpty());
}

TEST_F(ErrorObjects, OneIdentityAndErrorInfoSupport) {
  const auto zk = newZKError();
  const auto com = comErrorOf(zk);
  ComPtr<INativeException> native;
  ASSERT_EQ(com->get_NativeException(native), S_OK);
  // identity() compares the objects behind the interfaces. A program may go from one interface to
  // another and must still be able to tell that it holds the same error object.
  EXPECT_EQ(identity(zk), identity(com));
  EXPECT_EQ(identity(zk), identity(native));
  EXPECT_EQ(identity(zk), identity(query<IDispatch>(zk)));

  const auto support = query<ISupportErrorInfo>(zk);
  ASSERT_TRUE(support);
  // A caller asks this before it relies on the thread's error information after a failed call. The
  // list covers the interfaces of the other error objects too, but not plain IDispatch.
  for (const QUuid &iid : {IZKError::iid(), INativeException::iid(), ICOMError::iid(),
                           IMFCException::iid(), IErrorFormatting::iid()})
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iid), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::iid()), S_FALSE);

  const auto formattingSupport = query<ISupportErrorInfo>(newErrorFormatting());
  ASSERT_TRUE(formattingSupport);
  EXPECT_EQ(formattingSupport->InterfaceSupportsErrorInfo(IErrorFormatting::iid()), S_OK);
  EXPECT_EQ(formattingSupport->InterfaceSupportsErrorInfo(INativeException::iid()), S_OK);
  // The formatting object answers from a list of its own, in which IZKError is missing.
  EXPECT_EQ(formattingSupport->InterfaceSupportsErrorInfo(IZKError::iid()), S_FALSE);
}

TEST_F(ErrorObjects, PropertiesForwardToTheFormattingObject) {
  const auto zk = newZKError();
  QString text;
  // Starts at a value that the getter must not return, so a getter that leaves it untouched fails
  // the test.
  int32_t value = -1;
  ASSERT_EQ(zk->get_Title(text), S_OK);
  EXPECT_EQ(text, "ZK Error Utilities");
  ASSERT_EQ(zk->get_DefaultHelpFile(text), S_OK);
  EXPECT_EQ(text, "");
  ASSERT_EQ(zk->get_DetailsIsDefault(value), S_OK);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(zk->get_EnableErrorMessageBox(value), S_OK);
  EXPECT_EQ(value, 0);

  ASSERT_EQ(zk->put_DetailsIsDefault(-1), S_OK);
  ASSERT_EQ(zk->get_DetailsIsDefault(value), S_OK);
  EXPECT_EQ(value, 1);
  // Flags are reduced to 0 or 1: 7 reads back as 1, as -1 did for DetailsIsDefault.
  ASSERT_EQ(zk->put_EnableErrorMessageBox(7), S_OK);
  ASSERT_EQ(zk->get_EnableErrorMessageBox(value), S_OK);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(zk->put_DefaultHelpFile(QStringLiteral("zk.hlp")), S_OK);
  ASSERT_EQ(zk->get_DefaultHelpFile(text), S_OK);
  EXPECT_EQ(text, "zk.hlp");

  // The default help file is the message's when it names none.
  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("x")), E_FAIL);
  EXPECT_TRUE(
      getErrorInfo()->description.endsWith(QStringLiteral("Help File: zk.hlp, Context: 0\r\n")));
}

TEST_F(ErrorObjects, PriorErrorsFromErrorInformationAndTheRuntimesErrorObject) {
  const auto com = comErrorOf(newZKError());
  // Filled by position: code, source, description. Source and description come back in the
  // prior-error lines; the code does not appear there.
  const auto prior =
      newErrorInfo({E_FAIL, QStringLiteral("QvrIONI488.GPIB.1"), QStringLiteral("Timeout")});
  EXPECT_EQ(com->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 0, {}, prior),
            E_FAIL);
  EXPECT_EQ(
      getErrorInfo()->description,
      kFailDetails +
          QStringLiteral("\r\nPrior Error:\r\nCOM Object:  QvrIONI488.GPIB.1\r\nTimeout\r\n"));

  // This object gives no error information. It is recognised by the extra interface id it answers,
  // and then read by name.
  EXPECT_EQ(com->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 0, {},
                              makeObject<RuntimeErr>()),
            E_FAIL);
  EXPECT_EQ(
      getErrorInfo()->description,
      kFailDetails + QStringLiteral("\r\nPrior Error:\r\nCOM Object:  Capture\r\nOverflow\r\n"));
  EXPECT_TRUE(assertions().isEmpty());

  // An object that is neither adds nothing, with an assertion box.
  EXPECT_EQ(com->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 0, {},
                              newErrorFormatting()),
            E_FAIL);
  // The report itself is not harmed by the unusable object: the details equal the constant, with
  // no empty "Prior Error" heading.
  EXPECT_EQ(getErrorInfo()->description, kFailDetails);
  EXPECT_EQ(assertions(),
            QStringList{QStringLiteral("QueryInterface failed for ErrorInfo and ErrorObject!")});
}

TEST_F(ErrorObjects, PriorErrorHelpReferencesTravelWithTheThrownDetails) {
  // A caught error's description handed to the next report brings its help reference along:
  // both entries reach the dialog, the earlier one first.
  const auto zk = newZKError();
  ASSERT_EQ(zk->put_EnableErrorMessageBox(1), S_OK);
  const auto com = comErrorOf(zk);
  // Meets the first dialog without a click, so the launches counted at the end come from the
  // second dialog alone.
  ui.onModal([](QDialog &) {});
  com->ThrowMessage(hresult(0x80040501u), QStringLiteral("Timeout"), {}, 0, {}, 12,
                    QStringLiteral("QvrIOUtils.hlp"));
  const QString first = getErrorInfo()->description;

  std::vector<HelpReference> help;
  ui.onModal([&](QDialog &d) {
    auto *dialog = qobject_cast<ErrorDialog *>(&d);
    ASSERT_TRUE(dialog);
    for (int i = 0; i < 2; ++i) dialog->helpButton()->click();
  });
  // The first description already ends with its own help line. The new details thus hold two,
  // QvrIOUtils.hlp with 12 inside the description and app.hlp with 3 at the end, and the parser
  // returns them in the order of the text.
  EXPECT_EQ(com->ThrowMessage(E_FAIL, first, QStringLiteral("Capture"), 0, {}, 3,
                              QStringLiteral("app.hlp")),
            E_FAIL);
  ASSERT_EQ(ui.launches.size(), 2u);
  EXPECT_EQ(ui.launches[0].target, "QvrIOUtils.hlp");
  EXPECT_EQ(ui.launches[0].context, 12);
  EXPECT_EQ(ui.launches[1].target, "app.hlp");
  EXPECT_EQ(ui.launches[1].context, 3);
}

TEST_F(ErrorObjects, FormattingObjectOnItsOwn) {
  const auto fmt = newErrorFormatting();
  // No native exception: an assertion box, and the error still goes back as error information.
  EXPECT_EQ(fmt->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 0, {}), E_FAIL);
  EXPECT_EQ(assertions(), QStringList{QStringLiteral("NULL native exception pointer!")});
  auto info = getErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, kFailDetails);
  EXPECT_EQ(info->source, "ZKError.ZKError.1");

  // An empty put is accepted with S_OK and only reported by a box, the second one after that of
  // ThrowMessage.
  EXPECT_EQ(fmt->put_NativeException({}), S_OK);
  EXPECT_EQ(assertions().size(), 2);
  EXPECT_EQ(assertions().last(), "NULL value for INativeException!");

  // A native exception put by the caller stays usable after the caller lets go of it.
  {
    // zk and the temporary interface are gone at the end of this block, so from then on only the
    // reference held by the formatting object keeps the ZKError alive.
    const auto zk = newZKError();
    ASSERT_EQ(fmt->put_NativeException(query<INativeException>(zk)), S_OK);
  }
  EXPECT_EQ(fmt->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 0, {}), E_FAIL);
  EXPECT_EQ(getErrorInfo()->description, kFailDetails);
}

TEST_F(ErrorObjects, FrameworkExceptionObjectOnItsOwnAndShared) {
  // Works without a ZKError: it can show a dialog and throw with a formatting object of its own.
  const auto mfc = newFrameworkExceptionObject();
  EXPECT_EQ(mfc->Message(E_FAIL, QStringLiteral("Bad thing")), S_OK);
  EXPECT_EQ(ui.modals.size(), 1u);
  EXPECT_THROW(mfc->ThrowMessage(E_FAIL, QStringLiteral("Bad thing")), FrameworkException);
  // A ZKError is not a formatting object, although it has properties of the same names, and is
  // refused.
  EXPECT_EQ(mfc->put__ErrorFormatting(ComPtr<IUnknown>(newZKError())), E_NOINTERFACE);

  // Through a ZKError it uses the ZKError's formatting object and settings; the ZKError's own
  // throwing mode is left alone.
  const auto zk = newZKError();
  ASSERT_EQ(zk->put_Title(QStringLiteral("Shared")), S_OK);
  ASSERT_EQ(zk->put_EnableErrorMessageBox(1), S_OK);
  ComPtr<IMFCException> shared;
  // Fetching the object creates it but does not switch the ZKError over, unlike
  // put_ThrowUsingCOleDispatchException.
  ASSERT_EQ(zk->get_MFCException(shared), S_OK);
  EXPECT_THROW(shared->ThrowMessage(E_FAIL, QStringLiteral("x")), FrameworkException);
  EXPECT_EQ(ui.modals.back().windowTitle, "Shared");
  // The shared object has just thrown through the same formatting object. If that had rewired it,
  // this call would throw a FrameworkException instead of returning E_FAIL.
  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("Bad thing")), E_FAIL);
  EXPECT_EQ(getErrorInfo()->description, kFailDetails);

  // The framework-exception object outlives the ZKError that made it.
  ComPtr<IMFCException> survivor;
  {
    ComPtr<IZKError> owner = newZKError();
    // The switch wires the formatting object to the framework-exception object, so this covers the
    // harder case: both still have to work together once their ZKError is gone.
    ASSERT_EQ(owner->put_ThrowUsingCOleDispatchException(1), S_OK);
    ASSERT_EQ(owner->get_MFCException(survivor), S_OK);
  }
  EXPECT_THROW(survivor->ThrowMessage(E_FAIL, QStringLiteral("x")), FrameworkException);
  // An assertion here would mean that one of the throws above met a missing native exception or
  // formatting object.
  EXPECT_TRUE(assertions().isEmpty());
}

// Replaces the in-process class of a CLSID for the life of the object, then puts the library's back.
class BrokenClass {
 public:
  // The caller passes the working factory in, because the constructor does not read it from the
  // registry before it replaces it.
  BrokenClass(QUuid clsid, QString progId, components::Factory original)
      : clsid_(clsid), progId_(std::move(progId)), original_(std::move(original)) {
    // The class stays registered but its factory returns null, so creation fails at the object and
    // not at the lookup of the class.
    components::registerInProcessClass(clsid_, progId_, [] { return ComPtr<IUnknown>(); });
  }
  // Done in the destructor so that the class is restored even when a failed ASSERT leaves the test
  // early; the registration is shared by the tests that follow.
  ~BrokenClass() { components::registerInProcessClass(clsid_, progId_, original_); }

 private:
  QUuid clsid_;
  QString progId_;
  components::Factory original_;
};

TEST_F(ErrorObjects, WithoutAFormattingObjectTheCallersErrorStillGoesBack) {
  ComPtr<IZKError> zk;
  {
    BrokenClass broken(kErrorFormattingClsid, kErrorFormattingProgId,
                       [] { return ComPtr<IUnknown>(newErrorFormatting()); });
    // The formatting object is asked for while the ZKError is made. The class works again after
    // this block, yet zk stays without a formatting object, which the rest of the test depends on.
    zk = newZKError();
  }
  // Both boxes come from creating the object; no member has been called so far.
  EXPECT_EQ(assertions(),
            QStringList(2, QStringLiteral("Error QueryInterface for IErrorFormatting pointer!")));
  // Lets the count below stand for the three member calls alone, one box for each.
  ui.messageBoxes.clear();

  QString title;
  EXPECT_EQ(zk->get_Title(title), E_FAIL);
  EXPECT_EQ(zk->put_EnableErrorMessageBox(1), E_FAIL);
  EXPECT_EQ(comErrorOf(zk)->Message(E_FAIL, QStringLiteral("Bad thing")), E_FAIL);
  ASSERT_EQ(ui.messageBoxes.size(), 3u);
  EXPECT_TRUE(
      ui.messageBoxes[0].prompt.startsWith(QStringLiteral("Function: CZKError::get_Title,")));
  EXPECT_EQ(assertions()[0], "m_perrorformatting object is NULL!");
  ui.messageBoxes.clear();

  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("Bad thing"), {}, 0, {}, 3,
                                         QStringLiteral("a.hlp")),
            E_FAIL);
  const auto info = getErrorInfo();
  ASSERT_TRUE(info);
  // Without a formatting object there is nobody to build the details, so the bare description goes
  // back. Code and help reference still reach the caller, and no dialog is shown.
  EXPECT_EQ(info->description, "Bad thing");
  EXPECT_EQ(info->helpFile, "a.hlp");
  EXPECT_TRUE(ui.modals.empty());
  EXPECT_TRUE(assertions().contains(QStringLiteral("m_perrorformatting object is NULL!")));
}

TEST_F(ErrorObjects, WithoutTheFrameworkExceptionClassTheSwitchFails) {
  const auto zk = newZKError();
  // Stays in force until the end of the test, so the second attempt in ThrowMessage fails as well.
  // The class is registered here without a ProgID.
  BrokenClass broken(kFrameworkExceptionClsid, {},
                     [] { return ComPtr<IUnknown>(newFrameworkExceptionObject()); });
  EXPECT_EQ(zk->put_ThrowUsingCOleDispatchException(1), E_FAIL);
  // One call leaves this chain, in this order: the creation fails, its result is reported, the
  // interface is found to be null, and that null is then put into the formatting object. The last
  // step explains why ThrowMessage ends below with a missing native exception.
  EXPECT_EQ(assertions(), (QStringList{QStringLiteral("Could not create MFC Exception object!"),
                                       QStringLiteral("Error hresult!"),
                                       QStringLiteral("NULL MFCException interface pointer!"),
                                       QStringLiteral("NULL value for INativeException!")}));
  ComPtr<IMFCException> mfc;
  EXPECT_EQ(zk->get_MFCException(mfc), E_FAIL);
  // A failed getter must leave the pointer empty, so that a caller who ignores the code does not
  // use it as an object.
  EXPECT_FALSE(mfc);

  // ThrowMessage tries again, and without a native exception hands the error back as error
  // information.
  ui.messageBoxes.clear();
  EXPECT_EQ(comErrorOf(zk)->ThrowMessage(E_FAIL, QStringLiteral("Bad thing")), E_FAIL);
  EXPECT_EQ(getErrorInfo()->description, kFailDetails);
  EXPECT_EQ(assertions().last(), "NULL native exception pointer!");
}

TEST_F(ErrorObjects, MembersByName) {
  // Created by ProgID and used through IDispatch from here on, the way a scripting program reaches
  // it.
  const auto zk = components::createObject<IDispatch>(u"ZKError.ZKError.1");
  ASSERT_TRUE(query<IZKError>(zk));
  // The numbers are part of the interface: a program that stored them earlier calls members by
  // number, so a renumbered member would make it reach the wrong one.
  const std::pair<const char16_t *, int32_t> ids[] = {{u"COMError", 1},
                                                      {u"MFCException", 2},
                                                      {u"DefaultHelpFile", 3},
                                                      {u"DetailsIsDefault", 4},
                                                      {u"EnableErrorMessageBox", 5},
                                                      {u"ThrowUsingCOleDispatchException", 6},
                                                      {u"Title", 7}};
  for (const auto &[name, id] : ids) EXPECT_EQ(zk->dispIdOfName(QStringView(name)), id);
  EXPECT_EQ(identity(get(zk, u"COMError").toUnknown()), identity(zk));
  // Written in lower case and read back in its own spelling: member names are looked up without
  // regard to case.
  put(zk, u"title", Variant("Mine"));
  EXPECT_EQ(get(zk, u"Title").toString(), "Mine");
  // A Boolean is accepted for this Long property and reads back as 1.
  put(zk, u"DetailsIsDefault", Variant(true));
  EXPECT_EQ(get(zk, u"DetailsIsDefault").toLong(), 1);
  try {
    // The typed member returns E_FAIL on a fresh object. By name there is no return code to look
    // at, so the dispatch handler turns it into a ComError.
    put(zk, u"ThrowUsingCOleDispatchException", Variant(int32_t(0)));
    ADD_FAILURE() << "no error";
  } catch (const ComError &e) {
    EXPECT_EQ(e.hr(), E_FAIL);
  }

  const auto fmt = components::createObject<IDispatch>(u"ErrorFormatting.ErrorFormatting.1");
  const std::pair<const char16_t *, int32_t> fmtIds[] = {{u"NativeException", 1},
                                                         {u"Message", 2},
                                                         {u"ThrowMessage", 3},
                                                         {u"DetailsIsDefault", 4},
                                                         {u"DefaultHelpFile", 5},
                                                         {u"EnableErrorMessageBox", 6},
                                                         {u"Title", 7}};
  for (const auto &[name, id] : fmtIds) EXPECT_EQ(fmt->dispIdOfName(QStringView(name)), id);
  putRef(fmt, u"NativeException", Variant(zk));
  // Seven arguments; the eighth, the object of a prior error, is optional and left out.
  const auto args = {
      Variant(int32_t(E_FAIL)), Variant("Bad thing"), Variant(""), Variant(int32_t(0)), Variant(""),
      Variant(int32_t(0)),      Variant("")};
  // Message has no result, hence the empty Variant. The display setting is still off, but Message
  // shows its dialog regardless.
  EXPECT_TRUE(call(fmt, u"Message", args).isEmpty());
  EXPECT_EQ(ui.modals.size(), 1u);
  try {
    call(fmt, u"ThrowMessage", args);
    ADD_FAILURE() << "no error";
  } catch (const ComError &e) {
    EXPECT_EQ(e.hr(), E_FAIL);
    EXPECT_EQ(e.info().source, "ZKError.ZKError.1");
    EXPECT_EQ(e.description(), kFailDetails);
  }
  // The formatting object is not a native exception itself, so the assignment is refused with an
  // exception, not accepted as an empty one.
  EXPECT_THROW(putRef(fmt, u"NativeException", Variant(fmt)), ComError);

  const auto mfc = get(zk, u"MFCException").toObject();
  ASSERT_TRUE(mfc);
  EXPECT_EQ(mfc->dispIdOfName(u"_ErrorFormatting"), 4);
  // The framework-exception object is its own native exception, as the ZKError is for error
  // information.
  EXPECT_EQ(identity(get(mfc, u"NativeException").toUnknown()), identity(mfc));
  try {
    // Only code and description are given; the others are optional here and take the values that
    // lead to the constant details.
    call(mfc, u"ThrowMessage", {Variant(int32_t(E_FAIL)), Variant("Bad thing")});
    // The exception has to come through the call by name in its own type. Were it turned into
    // error information on the way, the two variants could not be told apart.
    ADD_FAILURE() << "no error";
  } catch (const FrameworkException &e) {
    EXPECT_EQ(e.hr(), E_FAIL);
    EXPECT_EQ(e.description(), kFailDetails);
  }
}

// The texts a user sees and a program gets back, for errors of components and programs, through
// error information (the native exception of ZKError) and through the framework exception.
TEST_F(ErrorObjects, TextsOfComponentErrorsThroughBothVariants) {
  struct Case {
    const char *name;
    HRESULT code;
    const char *description;
    const char *function;
    int32_t line;
    const char *file;
    int32_t context;
    const char *helpFile;
    const char *shortMessage;
    const char *details;  // as thrown
    const char *shown;    // as the dialog shows the details
    std::vector<HelpReference> help;
  };
  // The first case brings its own help file; the other two leave it empty and must end up with
  // zk.hlp, the default set below. The second gives line and source file, so its blank line is
  // replaced by "Line: 120,   File: frmMain.frm". In each case shown equals details without the
  // help line.
  const Case cases[] = {
      {"GPIB server time-out",
       hresult(0x80040501u),
       "Timeout expired before operation completed.",
       "IIOGpib::ReadString",
       0,
       "",
       1025,
       "QvrIOUtils.hlp",
       "Timeout expired before operation completed.\r\nFunction: IIOGpib::ReadString\r\n",
       "Error Number: -2147220223, (0x80040501)\r\nTimeout expired before operation completed.\r\n"
       "Function: IIOGpib::ReadString\r\n\r\nHelp File: QvrIOUtils.hlp, Context: 1025\r\n",
       "Error Number: -2147220223, (0x80040501)\r\nTimeout expired before operation completed.\r\n"
       "Function: IIOGpib::ReadString\r\n\r\n",
       {{"QvrIOUtils.hlp", 1025}}},
      {"program's runtime error with line and file",
       hresult(0x800A01ADu),
       "Cannot load the add-in",
       "Form_Load",
       120,
       "frmMain.frm",
       0,
       "",
       "Cannot load the add-in\r\nFunction: Form_Load\r\n",
       "Error Number: -2146827859, (0x800a01ad)\r\nActiveX component can't create object\r\nCannot "
       "load the add-in\r\n"
       "Function: Form_Load\r\nLine: 120,   File: frmMain.frm\r\nHelp File: zk.hlp, Context: 0\r\n",
       "Error Number: -2146827859, (0x800a01ad)\r\nActiveX component can't create object\r\nCannot "
       "load the add-in\r\n"
       "Function: Form_Load\r\nLine: 120,   File: frmMain.frm\r\n",
       {{"zk.hlp", 0}}},
      {"discovery control member not supported",
       E_NOTIMPL,
       "Remote hosts are not supported",
       "",
       0,
       "",
       0,
       "",
       "Remote hosts are not supported\r\n",
       "Error Number: -2147467263, (0x80004001)\r\nNot implemented\r\nRemote hosts are not "
       "supported\r\n\r\n"
       "Help File: zk.hlp, Context: 0\r\n",
       "Error Number: -2147467263, (0x80004001)\r\nNot implemented\r\nRemote hosts are not "
       "supported\r\n\r\n",
       {{"zk.hlp", 0}}},
  };

  // 0 runs the cases through error information, 1 through the framework exception. The expected
  // texts are the same for both.
  for (int framework = 0; framework < 2; ++framework) {
    for (const auto &c : cases) {
      const auto zk = newZKError();
      ASSERT_EQ(zk->put_EnableErrorMessageBox(1), S_OK);
      ASSERT_EQ(zk->put_DefaultHelpFile(QStringLiteral("zk.hlp")), S_OK);
      // On a fresh object a switch to 0 has nothing to undo and returns E_FAIL, which is expected
      // here and leaves the object throwing by error information.
      ASSERT_EQ(zk->put_ThrowUsingCOleDispatchException(framework), framework ? S_OK : E_FAIL);
      // The callback writes to these by reference while ThrowMessage runs; they are read only
      // after it has ended.
      QString shortShown, detailsShown;
      bool helpEnabled = false;
      ui.onModal([&](QDialog &d) {
        auto *dialog = qobject_cast<ErrorDialog *>(&d);
        ASSERT_TRUE(dialog);
        shortShown = dialog->shownText();
        // The short message has to be read before this click, because the details take its place
        // in the same text field.
        dialog->detailsButton()->click();
        detailsShown = dialog->shownText();
        helpEnabled = dialog->helpButton()->isEnabled();
        // As many clicks as expected references, so each is opened once and the cycle does not
        // start again.
        for (size_t i = 0; i < c.help.size(); ++i) dialog->helpButton()->click();
        dialog->continueButton()->click();
      });
      // One recorder serves all six runs; without this the launches of earlier runs would be
      // counted too.
      ui.launches.clear();

      const auto com = comErrorOf(zk);
      ErrorInfo thrown;
      try {
        const HRESULT hr = com->ThrowMessage(
            c.code, QString::fromUtf8(c.description), QString::fromUtf8(c.function), c.line,
            QString::fromUtf8(c.file), c.context, QString::fromUtf8(c.helpFile));
        // Getting here means that nothing was thrown, which is right only in the first round; the
        // handler below checks the opposite.
        EXPECT_FALSE(framework) << c.name;
        EXPECT_EQ(hr, c.code) << c.name;
        // Falls back to empty information, so a missing one shows up as failed comparisons below
        // and does not stop the test program.
        thrown = getErrorInfo().value_or(ErrorInfo{});
      } catch (const FrameworkException &e) {
        EXPECT_TRUE(framework) << c.name;
        thrown = e.info();
      }
      EXPECT_EQ(thrown.hr, c.code) << c.name;
      EXPECT_EQ(thrown.description, QString::fromUtf8(c.details)) << c.name;
      EXPECT_EQ(thrown.source, "ZKError.ZKError.1") << c.name;
      // The expected texts are written with CR LF, as they are thrown. displayForm brings them
      // into the form the dialog shows, so one constant style serves both checks.
      EXPECT_EQ(shortShown, ErrorDialog::displayForm(QString::fromUtf8(c.shortMessage))) << c.name;
      EXPECT_EQ(detailsShown, ErrorDialog::displayForm(QString::fromUtf8(c.shown))) << c.name;
      EXPECT_TRUE(helpEnabled) << c.name;
      // ASSERT, because the loop below indexes the launches by the number of expected references.
      ASSERT_EQ(ui.launches.size(), c.help.size()) << c.name;
      for (size_t i = 0; i < c.help.size(); ++i) {
        EXPECT_EQ(ui.launches[i].kind, norvik::test::ScriptedUi::LaunchCall::Help);
        EXPECT_EQ(ui.launches[i].target, c.help[i].helpFile) << c.name;
        EXPECT_EQ(ui.launches[i].context, c.help[i].helpContext) << c.name;
      }
    }
  }
  EXPECT_TRUE(assertions().isEmpty());
  EXPECT_TRUE(ui.unanswered.isEmpty()) << ui.unanswered.join(u'\n').toStdString();
}

}  // namespace
