// Start-up in its fixed order and the main loop.
#pragma once

#include <cstdint>
#include <string>

// Runs start-up steps 2 to 27 and the main loop until a quit is requested, then
// releases the platform's objects (the orderly end) and returns the requested exit
// status. Main thread.
int RunShell();
// The session token from 16 random bytes, or from `fallback` (0..2147483647) when
// the bytes could not be had (`bytes` null).
std::string SessionTokenFrom(const uint8_t* bytes, uint32_t fallback);
// A token from 16 strong random bytes; when the system has none, shows why, asks to
// quit with status 0 and returns "" (no weaker token is ever made).
std::string MakeSessionToken();
// Decodes the embedded logo picture (baseline JPEG, 480 x 267).
bool DecodeLogoImage();
// One zoom poll of the main loop: stores the factor in "WindowZoom" when it changed
// and its percentage lies in 25..500.
void PollZoomFactor(double currentFactor);
// The percentage text of a zoom factor (single precision, rounded).
int ZoomPercent(double factor);
