#pragma once
// The program's start: refuse a second instance, show the main window, then the welcome
// dialog unless the user switched it off.
#include "host/shell/main_window.h"

#include <memory>

namespace norvik::host {

class SingleInstance;

// Returns the shown main window, or nullptr when another instance runs (that one was asked to
// come forward after the notice; nothing else ran and nothing was saved).
std::unique_ptr<MainWindow> startHost(SingleInstance &guard, HostEnvironment env);

// True when "Settings"/"Do not show msg" reads as true (missing or unreadable: false).
bool welcomeSwitchedOff();

}  // namespace norvik::host
