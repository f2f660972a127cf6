#pragma once
// Step-by-step work of the emulator: a failing step is passed over and the next one runs.
#include <exception>

namespace norvik::plotter::detail {

// Runs one step; a command failure (a std::exception) is passed over. A stopped replay, which is
// no std::exception, goes on unwinding.
template <class F>
void attempt(F &&f) {
  try {
    f();
  } catch (const std::exception &) {
  }
}

}  // namespace norvik::plotter::detail
