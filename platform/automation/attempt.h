#pragma once
// Procedures whose steps each run even when an earlier step failed.
#include <exception>
#include <utility>

namespace norvik {

// Runs one step; a failure (a std::exception) is passed over and reported as false. Anything
// else, such as a deliberate unwind that is no std::exception, goes on unwinding.
template <class F>
bool attempt(F &&f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

}  // namespace norvik
