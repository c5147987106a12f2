// The developer log: "Log.txt" beside the executable, in developer mode only.
#pragma once

#include <string>

// Creates the log file (start-up, developer mode only); shows "may not create the
// Log File!" when it cannot.
void OpenDeveloperLog();
// Appends one entry (time line, text with the token masked, two empty lines) when
// developer mode is on and a log is open. Safe from any thread.
void WriteDeveloperLog(const std::string& text);
void CloseDeveloperLog();
// The entry for `text` at hh:mm:ss with every `token` masked, as it is written.
std::string FormatLogEntry(const std::string& text, const std::string& token, int hour, int minute,
                           int second);
