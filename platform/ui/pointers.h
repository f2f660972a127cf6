#pragma once
// Mouse pointer ids of the windows' MousePointer (as the add-ins and documents pass them to the
// main window): the default arrow and the hourglass.
namespace norvik::ui {

inline constexpr int kDefaultPointer = 0;
inline constexpr int kHourglass = 11;

}  // namespace norvik::ui
