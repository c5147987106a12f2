#include "shell/switches.h"
const std::vector<std::string> SwitchNames;
const std::string SwitchSeparatorLine(200, '_');
std::string SwitchDescription(const std::string&) { return ""; }
std::vector<std::string> SwitchWindowEntries(bool) { return {}; }
void RunSwitches() {}
void ShowSwitchWindow() {}
void ShowPortNotice() {}
