// The web view runtime check and its prompt.
#pragma once

#include <string>

// Whether one registration place counts as installed ("pv" not empty and not
// "0.0.0.0", or else "name" not empty).
bool RuntimePlaceCounts(const std::string& pv, const std::string& name);
// True when one of the three registry places counts as installed.
bool RuntimeRegistered();
// Shows the runtime prompt when no place counts and the platform has no web engine.
// Main thread.
void CheckWebViewRuntime();
// The prompt; following one of its links opens the address and asks to quit
// (status 0). Returns when it is closed or a quit was asked for. Main thread.
void ShowRuntimePrompt();
