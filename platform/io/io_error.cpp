/*
 * Raises the library's failures: the fail helpers differ only in the code they put on the IoError.
 */
#include "platform/io/io_error.h"

#include <cstring>

namespace norvik::io {

// The text is kept twice, as UTF-8 for what() and as the QString that message() returns.
IoError::IoError(IoCode code, const QString &message, int32_t helpContext)
    : std::runtime_error(message.toStdString()),
      code_(code),
      message_(message),
      helpContext_(helpContext) {}

void fail(const QString &message) { throw IoError(IoCode::Failure, message); }
void failTimeout(const QString &message) { throw IoError(IoCode::Timeout, message); }
void failArgument(const QString &message) { throw IoError(IoCode::InvalidArgument, message); }

QString systemText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char *text = strerror_r(err, buf, sizeof buf);
  return QString::fromLocal8Bit(text);
}

}  // namespace norvik::io
