#pragma once
// Error information of failed calls: the exception C++ code throws (ComError) and the
// per-thread error record that travels beside an HRESULT across a call boundary.
#include "platform/automation/hresult.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace norvik {

struct ErrorInfo {
  HRESULT hr = S_OK;
  QString source = {};
  QString description = {};
  QString helpFile = {};
  int32_t helpContext = 0;

  // The runtime's Err.Number: n for 0x800A0000 + n, otherwise the HRESULT itself.
  int32_t number() const;
  bool operator==(const ErrorInfo &) const = default;
};

// Standard text of runtime error n ("Overflow", "Type mismatch", ...), or
// "Application-defined or object-defined error" for a number without one.
QString runtimeErrorText(int n);
// Standard text of an HRESULT: the runtime text for 0x800A00nn, the system text of well-known
// codes ("Unspecified error", "Class not registered", ...), else "Automation error".
QString hresultText(HRESULT hr);

class ComError : public std::exception {
 public:
  // An empty description takes the standard text of the code.
  explicit ComError(HRESULT hr, QString description = {}, QString source = {},
                    QString helpFile = {}, int32_t helpContext = 0);
  explicit ComError(ErrorInfo info);
  ~ComError() override;

  // Runtime error n (HRESULT 0x800A0000 + n) with its standard text unless one is given.
  static ComError runtime(int n, QString description = {});

  HRESULT hr() const { return info_.hr; }
  int32_t number() const { return info_.number(); }
  const ErrorInfo &info() const { return info_; }
  QString description() const { return info_.description; }
  const char *what() const noexcept override;

 private:
  ErrorInfo info_;
  std::string what_;
};

// A call by name found no member of that name (or none of that kind). Its code is runtime
// error 438 like any other "Object doesn't support this property or method", but it is its own
// type so that a caller can tell a missing member from a member that failed: an error of this
// type never comes out of a member's body (the dispatch edge turns those into plain ComError).
class MemberNotFound : public ComError {
 public:
  explicit MemberNotFound(QString member);
  const QString &member() const { return member_; }

 private:
  QString member_;
};

// Error record of the calling thread, as the platform keeps it beside a failed HRESULT.
void setErrorInfo(ErrorInfo info);
std::optional<ErrorInfo> getErrorInfo();  // takes the record: a second call answers nullopt
void clearErrorInfo();

// The edge where an exception becomes an HRESULT: ComError -> its hr with its record set as the
// thread's error info; std::bad_alloc -> E_OUTOFMEMORY; another std::exception -> E_FAIL with
// its text; anything else -> E_UNEXPECTED.
HRESULT errorToHresult(std::exception_ptr error);
// The way back: throws ComError for hr with the thread's error info when it belongs to hr.
[[noreturn]] void throwFromHresult(HRESULT hr);
// Throws through throwFromHresult when hr failed.
inline void checkHresult(HRESULT hr) {
  if (failed(hr)) throwFromHresult(hr);
}

}  // namespace norvik
