// Desktop services of the window library: clipboard, opening addresses and
// programs. Backends: platform/gtk and platform/fake.
#pragma once

#include <string>

// The text on the clipboard; `hasText` false when it holds no text.
std::string GetClipboardText(bool* hasText);
void SetClipboardText(const std::string& text);
// Opens an address in the default web browser without waiting; false on failure.
bool OpenAddress(const std::string& address);
// Opens the desktop's date and time settings; false on failure.
bool OpenDateTimeSettings();
// Starts a program with an argument text (split at blanks into arguments) and a
// working folder, without waiting; false when it could not be started.
bool StartProgram(const std::string& path, const std::string& argumentText, const std::string& folder);
