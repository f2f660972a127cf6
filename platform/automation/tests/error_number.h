#pragma once
#include "platform/automation/error.h"

#include <functional>

namespace norvik::testing {

// The runtime error number that f raises (its ErrorInfo number), or 0 when it raises none.
inline int errorNumber(const std::function<void()> &f) {
  try {
    f();
  } catch (const ComError &e) {
    return e.number();
  }
  return 0;
}

}  // namespace norvik::testing
