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
// The start-up pass over the arguments; returns when no switch ended the program.
void RunSwitches();
// Opens the switch window; returns when it is closed.
void ShowSwitchWindow();
// The port notice of the "port" switch.
void ShowPortNotice();
