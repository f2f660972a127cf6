#pragma once
// Where a call was written: the calling function, file and line, taken as default arguments
// like std::source_location, through the compiler built-ins that GCC and Clang 14 both have
// (Clang 14 cannot compile libstdc++'s std::source_location).
namespace norvik {

struct SourceLocation {
  static constexpr SourceLocation current(const char *function = __builtin_FUNCTION(),
                                          const char *file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return {function, file, line};
  }
  constexpr const char *function_name() const noexcept { return function_; }
  constexpr const char *file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

  const char *function_ = "";
  const char *file_ = "";
  unsigned line_ = 0;
};

}  // namespace norvik
