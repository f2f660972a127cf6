#pragma once
// Errors of the instrument I/O library. Every failing operation throws IoError; its code is
// the HRESULT that a caller by name sees, its text says what went wrong and on which address.
#include <QByteArray>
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

// Output that stopped before its end (a time-out, a silence, a closed connection): how much of
// it arrived, of how much where the output declared it. Such output is never delivered as
// whole; `data()` holds what arrived where the read kept it, for the log.
class CutOutput : public IoError {
 public:
  CutOutput(IoCode code, const QString &message, uint64_t received, uint64_t expected,
            QByteArray data = {})
      : IoError(code, message), received_(received), expected_(expected), data_(std::move(data)) {}
  uint64_t received() const { return received_; }
  uint64_t expected() const { return expected_; }  // 0: not known
  const QByteArray &data() const { return data_; }

 private:
  uint64_t received_;
  uint64_t expected_;
  QByteArray data_;
};

[[noreturn]] void fail(const QString &message);
[[noreturn]] void failTimeout(const QString &message);
[[noreturn]] void failArgument(const QString &message);
// The text of errno `err`, as the system gives it.
QString systemText(int err);

}  // namespace norvik::io
