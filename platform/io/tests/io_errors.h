#pragma once
// The I/O error a step of a test throws.
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "testing/main/thrown.h"

namespace norvik::io {

inline IoError errorOf(const std::function<void()> &f) {
  return norvik::test::thrownBy<IoError>(f, IoError(IoCode::Failure, {}));
}

// The message with which opening an address fails; empty when it opens.
inline QString openFailure(const QString &address) {
  try {
    Manager::instance().open(address, 300);
  } catch (const IoError &e) {
    return e.message();
  }
  return {};
}

}  // namespace norvik::io
