/*
 * Appends timed entries to Log.txt beside the executable while developer mode is on. Opening
 * stores the file handle, writing formats an entry with the session token masked and appends it,
 * and closing sets the handle back to -1. One mutex guards that handle in all three.
 */
#include "shell/devlog.h"

#include <cstdio>
#include <mutex>

#include "base/text.h"
#include "platform/os.h"
#include "platform/window.h"
#include "shell/shell_state.h"

namespace {
std::mutex logLock;
int logFile = -1;  // fixed at start-up; -1: no log for this run
}  // namespace

std::string FormatLogEntry(const std::string& text, const std::string& token, int hour, int minute,
                           int second) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d\r\n", hour, minute, second);
  // With token "AB12", "t=AB12" becomes "t=****"; an empty token leaves the text as it is.
  std::string masked = token.empty() ? text : ReplaceAll(text, token, std::string(token.size(), '*'));
  return clock + masked + "\r\n\r\n\r\n";
}

void OpenDeveloperLog() {
  std::lock_guard<std::mutex> hold(logLock);
  logFile = OsCreateLogFile(ExecutableFolder() + "Log.txt");
  if (logFile < 0) ShowMessageBox("Information", "may not create the Log File!");
}

void WriteDeveloperLog(const std::string& text) {
  if (!ShellState.DeveloperMode.load()) return;
  OsClock now = OsLocalTime();
  std::string entry = FormatLogEntry(text, ShellState.SessionToken, now.hour, now.minute, now.second);
  std::lock_guard<std::mutex> hold(logLock);
  // Entries written before opening, after closing or after a failed open are dropped.
  if (logFile >= 0) OsAppendToFile(logFile, entry);
}

void CloseDeveloperLog() {
  std::lock_guard<std::mutex> hold(logLock);
  OsCloseFile(logFile);
  logFile = -1;
}
