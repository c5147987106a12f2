// The developer log: "Log.txt" beside the executable, kept in developer mode only.
// Entries carry the time and the text with the session token masked.
#pragma once

#include <string>

namespace devlog {

// Creates the log file at `path` anew (empty, the user's alone, never through a link)
// and masks `token` in every later entry; on failure shows "may not create the Log
// File!" and returns false. Main thread (start-up).
bool OpenDeveloperLog(const std::string& path, const std::string& token);
// True while a log is open. Any thread.
bool DeveloperLogOpen();
// Appends one entry when a log is open; nothing otherwise. Any thread.
void WriteDeveloperLog(const std::string& text);
// Closes the log; later entries are dropped. Any thread.
void CloseDeveloperLog();
// The entry for `text` at hh:mm:ss with every `token` masked, as it is written. Pure.
std::string FormatLogEntry(const std::string& text, const std::string& token, int hour, int minute,
                           int second);

}  // namespace devlog
