#pragma once
// The I/O error a step of a test throws.
#include "platform/io/io_error.h"
#include "testing/main/thrown.h"

namespace norvik::io {

inline IoError errorOf(const std::function<void()> &f) {
  return norvik::testsupport::thrownBy<IoError>(f, IoError(IoCode::Failure, {}));
}

}  // namespace norvik::io
