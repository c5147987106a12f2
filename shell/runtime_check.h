// The web view runtime check and its prompt.
#pragma once

#include <string>

// Whether one registration place counts as installed ("pv" not empty and not
// "0.0.0.0", or else "name" not empty).
bool RuntimePlaceCounts(const std::string& pv, const std::string& name);
// True when one of the three registry places counts as installed.
bool RuntimeRegistered();
void CheckWebViewRuntime();
void ShowRuntimePrompt();
