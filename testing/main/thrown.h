#pragma once
// The exception that a step of a test throws.
#include <functional>

#include <gtest/gtest.h>

namespace norvik::test {

// The E that f throws; a test failure, and `none`, when it throws none.
template <class E>
E thrownBy(const std::function<void()> &f, E none) {
  try {
    f();
  } catch (const E &e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return none;
}

}  // namespace norvik::test
