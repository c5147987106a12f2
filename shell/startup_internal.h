// Start-up's single steps, for its own file and its tests.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/dispatcher.h"
#include "shell/startup.h"

namespace shell {

// The start page's address on the served port: the administration page in
// superadmin mode, else "index.html". Pure.
std::string StartAddress(int64_t port, bool superadmin);
// The session token from 16 random bytes as 32 upper-case hexadecimal digits, or
// from `fallback` (0..2147483647) when the bytes could not be had (`bytes` null). Pure.
std::string SessionTokenFrom(const uint8_t* bytes, uint32_t fallback);
// A token from 16 strong random bytes; when the system has none, shows why and ends
// the program (no weaker token is ever made). Main thread.
std::string MakeSessionToken();
// One zoom poll of the main loop: stores the factor in "WindowZoom" when it changed
// and its percentage lies in 25..500. Main thread.
void PollZoomFactor(double currentFactor);
// The percentage of a zoom factor (single precision, rounded). Pure.
int ZoomPercent(double factor);
// The run's facts when our server serves on `servedPort` (0: none serves), from the
// run's values as they are now: the token, developer mode, and the start address
// (the administration page in superadmin mode) with its origin. Main thread.
base::RunFacts RunFactsOf(int64_t servedPort);
// The bridge's context: the run's facts, the main window and web view, the title,
// the switches, the settings window and developer mode. Main thread.
bridge::BridgeContext MakeBridgeContext(const base::RunFacts& run);

}  // namespace shell
