/*
 * Writes timestamped entries to one process-wide log file. FormatLogEntry builds the text, and
 * WriteDeveloperLog appends it under logLock, which also guards the file handle and the token to
 * mask. The atomic logOpen lets writers leave without the lock while no log is open.
 */
#include "devlog/devlog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/messages.h"
#include "base/text.h"
#include "platform/os.h"
#include "platform/window.h"

namespace devlog {

namespace {
std::mutex logLock;
int logFile = -1;  // -1: no log for this run
std::string maskedToken;
std::atomic<bool> logOpen{false};
}  // namespace

std::string FormatLogEntry(const std::string& text, const std::string& token, int hour, int minute,
                           int second) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d\r\n", hour, minute, second);
  // Each masked occurrence keeps its length: with token "abc", "id=abc" becomes "id=***". An empty
  // token leaves the text unchanged.
  std::string masked = token.empty() ? text : base::ReplaceAll(text, token, std::string(token.size(), '*'));
  return clock + masked + "\r\n\r\n\r\n";
}

bool OpenDeveloperLog(const std::string& path, const std::string& token) {
  {
    std::lock_guard<std::mutex> hold(logLock);
    platform::OsCloseFile(logFile);
    logFile = platform::OsCreateLogFile(path);
    maskedToken = token;
    logOpen = logFile >= 0;
    if (logOpen) return true;
  }
  // Shown after the lock's scope ends, so an open box does not hold up other threads.
  platform::ShowMessageBox(base::InformationTitle, base::LogFileFailedText);
  return false;
}

bool DeveloperLogOpen() { return logOpen.load(); }

void WriteDeveloperLog(const std::string& text) {
  if (!logOpen.load()) return;
  platform::OsClock now = platform::OsLocalTime();
  std::lock_guard<std::mutex> hold(logLock);
  // Checked again under the lock, since the log may have closed after the first test.
  if (logFile >= 0) platform::OsAppendToFile(logFile, FormatLogEntry(text, maskedToken, now.hour, now.minute, now.second));
}

void CloseDeveloperLog() {
  std::lock_guard<std::mutex> hold(logLock);
  platform::OsCloseFile(logFile);
  logFile = -1;
  logOpen = false;
}

}  // namespace devlog
