#pragma once
// Procedures whose steps each run even when an earlier step failed, and the trace such a step
// leaves: its name (or the function and line it runs at) and the error, at info level in the
// logging category of its component. The categories are off unless turned on, e.g.
// QT_LOGGING_RULES="norvik.*=true".
//
// Each component declares its category once, in its log.h, with NORVIK_COMPONENT_LOG(category)
// inside its namespace; code of the component then writes
//   attempt([&] { ... });                  // logged with the calling function and line
//   attempt("read the settings", [&] { ... });
//   catch (...) { logFailure("read the settings"); }
#include "platform/automation/source_location.h"

#include <QLoggingCategory>

#include <exception>
#include <utility>

namespace norvik {

// Logs the exception being handled (call it inside a catch block) as the failure of a step.
void logFailure(const QLoggingCategory &category, const char *step) noexcept;
void logFailure(const QLoggingCategory &category, const SourceLocation &where) noexcept;

// Runs one step; a failure (a std::exception) is logged and reported as false. Anything else,
// such as a deliberate unwind that is no std::exception, goes on unwinding.
template <class Step, class F>
bool attempt(const QLoggingCategory &category, const Step &step, F &&f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::exception &) {
    logFailure(category, step);
    return false;
  }
}

}  // namespace norvik

// The component's attempt() and logFailure() on its category (a function declared by
// Q_DECLARE_LOGGING_CATEGORY), for the namespace it is written in.
#define NORVIK_COMPONENT_LOG(category)                                                           \
  template <class F>                                                                             \
  bool attempt(F &&f, ::norvik::SourceLocation where = ::norvik::SourceLocation::current()) {    \
    return ::norvik::attempt(category(), where, std::forward<F>(f));                             \
  }                                                                                              \
  template <class F>                                                                             \
  bool attempt(const char *step, F &&f) {                                                        \
    return ::norvik::attempt(category(), step, std::forward<F>(f));                              \
  }                                                                                              \
  inline void logFailure(const char *step) noexcept { ::norvik::logFailure(category(), step); }  \
  inline void logFailure(::norvik::SourceLocation where = ::norvik::SourceLocation::current()) { \
    ::norvik::logFailure(category(), where);                                                     \
  }
