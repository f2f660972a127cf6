#pragma once
#include "platform/automation/error.h"
#include "testing/main/thrown.h"

#include <functional>

#include <gtest/gtest.h>

namespace norvik::test {

// The runtime error number that f raises (its ErrorInfo number), or 0 when it raises none.
inline int errorNumber(const std::function<void()> &f) {
  try {
    f();
  } catch (const ComError &e) {
    return e.number();
  }
  return 0;
}

// The ComError that f throws (a test failure when it throws none).
inline ComError errorOf(const std::function<void()> &f) {
  return norvik::test::thrownBy<ComError>(f, ComError(S_OK));
}

}  // namespace norvik::test
