// Command-line switches and the switch window. Everything here runs on the main thread.
#pragma once

#include <string>
#include <vector>

namespace shell {

// One table (switches.cpp) gives every switch its names, parameters, description,
// whether it needs a display, and its action; the functions below read it.

// The names in the order the switch window and the page's list ("showswitches")
// show them, "-" and "--" for separators. Pure.
std::vector<std::string> SwitchListNames();
// The separator line of the switch window: 200 underscores.
extern const std::string SwitchSeparatorLine;
// The switch window's description of a listed switch; "" for any other text. Pure.
std::string SwitchDescription(const std::string& name);
// The switch window's list in order for the given mode. Pure.
std::vector<std::string> SwitchWindowEntries(bool developerMode);
// Whether the switch (its lower-case word) opens a window or a box or uses the
// clipboard; false for words that are no switch. Pure.
bool SwitchNeedsDisplay(const std::string& word);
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
