/*
 * Checks how an error keeps its details while it changes between a C++ exception and an HRESULT.
 * errorToHresult() returns the code and leaves the rest in a record of the current thread;
 * throwFromHresult() takes that record back if its code matches, and otherwise uses the standard
 * text of the code. Taking the record empties it, so the order of calls on a thread matters.
 */
#include "platform/automation/error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace norvik;

TEST(ErrorTest, RuntimeErrorsCarryTheirNumberAndStandardText) {
  // Number n is carried as the HRESULT 0x800A0000 + n, so 13 becomes 0x800A000D and number() gives
  // 13 back. 31999 shows the general text used for a number without one of its own.
  const struct {
    int n;
    const char *text;
  } cases[] = {
      {5, "Invalid procedure call or argument"},
      {6, "Overflow"},
      {9, "Subscript out of range"},
      {13, "Type mismatch"},
      {91, "Object variable or With block variable not set"},
      {94, "Invalid use of Null"},
      {429, "ActiveX component can't create object"},
      {438, "Object doesn't support this property or method"},
      {450, "Wrong number of arguments or invalid property assignment"},
      {457, "This key is already associated with an element of this collection"},
      {31999, "Application-defined or object-defined error"},
  };
  for (const auto &c : cases) {
    const ComError e = ComError::runtime(c.n);
    EXPECT_EQ(e.hr(), hresult(0x800A0000u + c.n)) << c.n;
    EXPECT_EQ(e.number(), c.n);
    EXPECT_EQ(e.description(), QString::fromUtf8(c.text));
    EXPECT_STREQ(e.what(), c.text);
  }
  EXPECT_EQ(ComError::runtime(5, QStringLiteral("Bad address")).description(),
            QStringLiteral("Bad address"));
}

// A code outside the runtime's range has no short number, so number() gives the whole HRESULT as a
// signed value. S_FALSE is a success code despite its name.
TEST(ErrorTest, OtherCodesKeepTheHresultAsNumber) {
  EXPECT_EQ(ErrorInfo{E_FAIL}.number(), int32_t(0x80004005u));
  EXPECT_EQ(ErrorInfo{hresult(0x80040500u)}.number(), int32_t(0x80040500u));
  EXPECT_EQ(ComError(E_FAIL).description(), QStringLiteral("Unspecified error"));
  EXPECT_EQ(ComError(REGDB_E_CLASSNOTREG).description(), QStringLiteral("Class not registered"));
  EXPECT_EQ(ComError(hresult(0x80040503u)).description(), QStringLiteral("Automation error"));
  EXPECT_TRUE(failed(E_FAIL));
  EXPECT_FALSE(failed(S_FALSE));
}

TEST(ErrorTest, ErrorCrossesTheHresultEdgeWithItsRecord) {
  const HRESULT hr = errorToHresult(std::make_exception_ptr(
      ComError(hresult(0x80040500u), QStringLiteral("Device not found"), QStringLiteral("QvrNI488"),
               QStringLiteral("QvrIOUtils.hlp"), 92)));
  EXPECT_EQ(hr, hresult(0x80040500u));
  try {
    throwFromHresult(hr);
    FAIL();
  } catch (const ComError &e) {
    EXPECT_EQ(e.info(),
              (ErrorInfo{hr, QStringLiteral("QvrNI488"), QStringLiteral("Device not found"),
                         QStringLiteral("QvrIOUtils.hlp"), 92}));
  }
  // The record was taken: the same code again comes back with its standard text only.
  try {
    throwFromHresult(hr);
  } catch (const ComError &e) {
    EXPECT_EQ(e.description(), QStringLiteral("Automation error"));
    EXPECT_TRUE(e.info().source.isEmpty());
  }
}

TEST(ErrorTest, RecordOfAnotherCodeIsNotUsed) {
  // Stands for a record left by an earlier failure. Its code differs from the one thrown below, so
  // its text must not be attached to the new error.
  setErrorInfo(ErrorInfo{E_FAIL, {}, QStringLiteral("stale")});
  try {
    throwFromHresult(E_INVALIDARG);
  } catch (const ComError &e) {
    EXPECT_EQ(e.hr(), E_INVALIDARG);
    EXPECT_EQ(e.description(), QStringLiteral("The parameter is incorrect."));
  }
}

TEST(ErrorTest, ForeignExceptionsBecomeHresults) {
  EXPECT_EQ(errorToHresult(std::make_exception_ptr(std::runtime_error("disk on fire"))), E_FAIL);
  // Reading takes the record away, so the check for an empty one further down does not see this
  // text.
  auto info = getErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, QStringLiteral("disk on fire"));
  EXPECT_EQ(errorToHresult(std::make_exception_ptr(std::bad_alloc())), E_OUTOFMEMORY);
  // A thrown value that is no std::exception has no text to keep, and so leaves no record.
  EXPECT_EQ(errorToHresult(std::make_exception_ptr(42)), E_UNEXPECTED);
  EXPECT_FALSE(getErrorInfo());
  EXPECT_EQ(errorToHresult(nullptr), S_OK);
}

TEST(ErrorTest, ErrorInfoBelongsToItsThread) {
  setErrorInfo(ErrorInfo{E_FAIL, {}, QStringLiteral("main")});
  // Starts out filled, so that finding it empty afterwards proves that the thread stored its own
  // empty answer.
  std::optional<ErrorInfo> seen = ErrorInfo{};
  std::thread([&] { seen = getErrorInfo(); }).join();
  EXPECT_FALSE(seen);
  ASSERT_TRUE(getErrorInfo());
}
