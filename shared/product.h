#pragma once
// The application title on the message boxes and windows of the host and of every add-in.
namespace norvik {

inline constexpr const char *kProgramTitle = "Quelvar Norvik";

}  // namespace norvik
