#pragma once
// Errors of the instrument I/O library. Every failing operation throws IoError; its code is
// the HRESULT that a caller by name sees, its text says what went wrong and on which address.
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace norvik::io {

enum class IoCode : int32_t {
  Failure = int32_t(0x80040500),      // I/O or usage failure
  Timeout = int32_t(0x80040501),      // the instrument did not answer in time
  EventStatus = int32_t(0x80040502),  // reserved for the event-status check of GPIB sessions
  BadExpression = int32_t(0x80040503),
  InvalidArgument = int32_t(0x800A0005),  // runtime error 5
};

class IoError : public std::runtime_error {
 public:
  IoError(IoCode code, const QString &message, int32_t helpContext = 0);
  IoCode code() const { return code_; }
  int32_t hr() const { return int32_t(code_); }
  const QString &message() const { return message_; }
  int32_t helpContext() const { return helpContext_; }
  bool isTimeout() const { return code_ == IoCode::Timeout; }

 private:
  IoCode code_;
  QString message_;
  int32_t helpContext_;
};

[[noreturn]] void fail(const QString &message);
[[noreturn]] void failTimeout(const QString &message);
[[noreturn]] void failArgument(const QString &message);
// The text of errno `err`, as the system gives it.
QString systemText(int err);

}  // namespace norvik::io
