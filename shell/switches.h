// Command-line switches and the switch window.
#pragma once

#include <string>
#include <vector>

extern const std::vector<std::string> SwitchNames;
// The separator line of the switch window: 200 underscores.
extern const std::string SwitchSeparatorLine;
std::string SwitchDescription(const std::string& name);
// The switch window's list in order for the given mode.
std::vector<std::string> SwitchWindowEntries(bool developerMode);
// The start-up pass over the arguments; a switch that ends the program leaves a quit
// request (status 0) and the pass stops there. Main thread.
void RunSwitches();
// Opens the switch window; returns when it is closed, or when "Run" started the
// program again and asked to quit. Main thread.
void ShowSwitchWindow();
// The port notice of the "port" switch.
void ShowPortNotice();
