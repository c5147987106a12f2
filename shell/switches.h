// Command-line switches and the switch window. Everything here runs on the main thread.
#pragma once

#include <string>
#include <vector>

namespace shell {

// The switches in the order the switch window and the page's list show them; "-" and
// "--" are separators.
extern const std::vector<std::string> SwitchNames;
// The separator line of the switch window: 200 underscores.
extern const std::string SwitchSeparatorLine;
// The switch window's description of a switch; "" for none. Pure.
std::string SwitchDescription(const std::string& name);
// The switch window's list in order for the given mode. Pure.
std::vector<std::string> SwitchWindowEntries(bool developerMode);
// The start-up pass over every argument; a switch that ends the program leaves a quit
// request (status 0) and the pass stops there.
void RunSwitches();
// Opens the switch window; returns when it is closed, or when "Run" started the
// program again and asked to quit.
void ShowSwitchWindow();
// The port notice of the "port" switch: the port goes to the clipboard while the box
// shows; the user's clipboard text comes back after it.
void ShowPortNotice();

}  // namespace shell
