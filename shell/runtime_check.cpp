#include "shell/runtime_check.h"
bool RuntimePlaceCounts(const std::string&, const std::string&) { return true; }
bool RuntimeRegistered() { return true; }
void CheckWebViewRuntime() {}
void ShowRuntimePrompt() {}
