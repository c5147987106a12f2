// Operating-system services: random bytes, paths, time, files, environment and
// processes. Backends: platform/posix, platform/win32.
// Threads: any thread; OsRandomBytes, the file calls and the process list keep no
// shared state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Fills `buffer` from the kernel's random generator (the system call, or else the
// random device); false when neither gives bytes.
bool OsRandomBytes(void* buffer, size_t count);
// The executable's full path ("/opt/quorin/quorin"); after the file was replaced
// while the program runs, the path of the new file.
std::string OsExecutablePath();
struct OsClock {
  int hour = 0;
  int minute = 0;
  int second = 0;
};
OsClock OsLocalTime();
void OsPause(int milliseconds);
// Hands the free pages of the memory allocator's heaps back to the system; what is
// still in use stays where it is. Worth a call after a burst of short-lived
// allocations (the start-up) that leaves the heaps large but mostly free. Any
// thread; it takes the allocator's locks one after another, so other threads'
// allocations wait for a moment.
void OsReturnFreeMemory();
// Process set-up, the first call of each of our programs (StartWindowing makes it
// for the shell; quorin-reg), before it makes a file: every file and folder the process makes is its user's
// alone (files 0600, folders 0700: the settings store and the page's stored data
// hold the gateway key); the web engine's inspector servers, which would let any
// local user read and drive the page, are taken out of the environment; and a run
// under WebDriver (`automation`) keeps them and ends when the process that started
// it ends. Main thread, once, before other threads start.
void OsSetUpProcess(bool automation);
[[noreturn]] void OsExitProcess(int code);
// From now on a request to end the process (another copy's "end") ends it at once
// with exit status 1; an interrupt (Ctrl+C) calls `onInterrupt`, which runs in
// signal context and may only set an atomic flag; a closed pipe is no error.
// Main thread, once at start.
void OsHandleTermination(void (*onInterrupt)());
// The folder of the user's application data: APPDATA when set, else
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (on Windows: else %USERPROFILE%\AppData\Roaming);
// "" when none is known. Any thread.
std::string OsApplicationDataFolder();
// The environment variable's value; `isSet` false when it is not set.
std::string OsGetEnvironment(const std::string& name, bool* isSet = nullptr);

// Size of a file in bytes; -1 when missing, -2 for a folder.
int64_t OsFileSize(const std::string& path);
bool OsIsFolder(const std::string& path);
bool OsCreateFolder(const std::string& path);  // one level
// Creates every missing level of the path, owner-only; true when the folder is there.
// On failure `failure` (when given) receives the system's text for the reason.
bool OsCreateFolders(const std::string& path, std::string* failure = nullptr);
// Creates or replaces the file with the bytes; false on failure.
bool OsWriteFile(const std::string& path, const void* data, size_t size);
// Copies to a temporary file beside `target` ("<target>.part-<process id>") and
// renames it over `target`, so a failed copy never leaves a half-written target.
// Partial copies of the same target that a copy ended half-way left behind (their
// process no longer runs) are removed first. On failure `failure` (when given)
// receives the system's text for the reason. When *abandon turns true the copy stops
// between two pieces, removes its temporary file and fails (the target is left as
// it was). Slow for a large file or a slow disk: never on the main thread.
bool OsCopyFileReplacing(const std::string& source, const std::string& target, std::string* failure = nullptr,
                         const std::atomic<bool>* abandon = nullptr);

// A fresh file for writing in pieces with OsAppendToFile, closed with OsCloseFile: a
// file or link of that name is removed first, never written through. -1 on failure.
int OsCreateFreshFile(const std::string& path);
// Renames `from` to `to`, replacing a file of that name; false on failure.
bool OsRenameReplacing(const std::string& from, const std::string& to);
// Removes the file; false when it could not be removed (or was not there).
bool OsRemoveFile(const std::string& path);
// An append-only shared file (the developer log). -1 when it cannot be had.
int OsCreateLogFile(const std::string& path);
// Writes all bytes in one call; false when they were not all written.
bool OsAppendToFile(int file, const std::string& bytes);
void OsCloseFile(int file);

struct OsProcess {
  uint32_t id = 0;
  std::string fileName;     // executable file name without folder
  bool sameUser = false;    // run by this process's (real) user
  uint64_t startTime = 0;   // when it started, in the system's own units: tells a reused id apart
};
// Every running process of the machine with its executable file name; processes
// that have ended but are not yet reaped are left out. `ok` false when the list
// cannot be had. With `namedOnly`, only the processes whose executable file name
// equals it, ASCII letter case ignored (the others are not looked into further).
std::vector<OsProcess> OsListProcesses(bool* ok = nullptr, const std::string& namedOnly = "");
uint32_t OsCurrentProcessId();
// Ends the process with the exit status; false when it may not be ended. With a
// `startTime` from OsListProcesses, only the process that started then is ended
// (never a later one that got the same id).
bool OsTerminateProcess(uint32_t id, int exitCode, uint64_t startTime = 0);

namespace detail {
// For tests only: runs on the copying thread before each piece that
// OsCopyFileReplacing writes into its temporary file, with the copy's abandon flag
// (null when it has none), so that a test can hold a copy half-way. An empty
// function removes it. Any thread.
void SetCopyPieceHook(std::function<void(const std::atomic<bool>* abandon)> hook);
}  // namespace detail

}  // namespace platform
