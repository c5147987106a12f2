// Win32 backend of platform/os.h.
#include "platform/os.h"

#include <windows.h>
#include <bcrypt.h>
#include <tlhelp32.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "platform/common/copy_hook.h"
#include "platform/regstore.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// Closes a kernel handle when it goes out of scope.
struct Handle {
  HANDLE value = nullptr;
  explicit Handle(HANDLE handle) : value(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (value) CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return value != nullptr; }
};

// A path with a NUL byte names some other file than the text says: refused.
bool IsWholePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool WriteAll(HANDLE file, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size), written = 0;
    if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

bool OsRandomBytes(void* buffer, size_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    ULONG chunk = count > 0x40000000 ? 0x40000000 : ULONG(count);
    if (BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) return false;
    out += chunk;
    count -= chunk;
  }
  return true;
}

std::string OsExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return "";
    if (length < path.size()) return Narrow(path.data(), length);
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

OsClock OsLocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wHour, now.wMinute, now.wSecond};
}

void OsPause(int milliseconds) {
  if (milliseconds > 0) Sleep(DWORD(milliseconds));
}

void OsReturnFreeMemory() { _heapmin(); }

// Nothing to set: a new file takes the access of its folder, which under the user's
// profile is the user's own.
void OsSetUpProcess(bool) {}

void OsExitProcess(int code) {
  std::fflush(nullptr);
  _exit(code);
}

namespace {
void (*interruptHandler)() = nullptr;

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (interruptHandler) interruptHandler();
    return TRUE;
  }
  // The console closes, the user logs off or the system shuts down.
  _exit(1);
  return TRUE;
}
}  // namespace

void OsHandleTermination(void (*onInterrupt)()) {
  // Another copy's "end" is TerminateProcess with exit code 1, which needs nothing
  // here; a write to a closed pipe is an error result on Windows, never a signal.
  interruptHandler = onInterrupt;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::string OsGetEnvironment(const std::string& name, bool* isSet) {
  std::wstring wideName = Wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), DWORD(value.size()));
    if (length == 0) {
      bool set = !name.empty() && name.find('=') == std::string::npos && GetLastError() != ERROR_ENVVAR_NOT_FOUND;
      if (isSet) *isSet = set;
      return "";
    }
    if (length < value.size()) {
      if (isSet) *isSet = true;
      return Narrow(value.data(), length);
    }
    value.resize(length);
  }
}

std::string OsApplicationDataFolder() {
  std::string folder = OsGetEnvironment("APPDATA");
  if (!folder.empty()) return folder;
  std::string profile = OsGetEnvironment("USERPROFILE");
  return profile.empty() ? "" : profile + "\\AppData\\Roaming";
}

int64_t OsFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!IsWholePath(path) || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &info)) return -1;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -2;
  return int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

bool OsIsFolder(const std::string& path) {
  if (!IsWholePath(path)) return false;
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool OsCreateFolder(const std::string& path) {
  return IsWholePath(path) &&
         (CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

namespace {
// The system's text for the code, without its line end, into `failure` when asked
// for; false.
bool Failed(DWORD code, std::string* failure) {
  if (failure) {
    *failure = RegStoreMessageText(int32_t(code));
    while (!failure->empty() && (failure->back() == '\n' || failure->back() == '\r')) failure->pop_back();
    if (failure->empty()) *failure = "Error " + std::to_string(code);
  }
  return false;
}
}  // namespace

bool OsCreateFolders(const std::string& path, std::string* failure) {
  if (!IsWholePath(path)) return Failed(ERROR_INVALID_NAME, failure);
  // Each level from the first separator after a drive ("C:\") or a share
  // ("\\server\share\") on; levels that are there are passed over.
  size_t from = 0;
  if (path.size() >= 2 && path[1] == ':') from = 2;
  if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
    size_t server = path.find_first_of("/\\", 2);
    from = server == std::string::npos ? path.size() : path.find_first_of("/\\", server + 1);
    if (from == std::string::npos) from = path.size();
  }
  for (size_t at = path.find_first_of("/\\", from + 1); at != std::string::npos;
       at = path.find_first_of("/\\", at + 1)) {
    std::string level = path.substr(0, at);
    if (!OsIsFolder(level)) OsCreateFolder(level);
  }
  if (!OsCreateFolder(path)) return Failed(GetLastError(), failure);
  return OsIsFolder(path) || Failed(ERROR_DIRECTORY, failure);
}

bool OsWriteFile(const std::string& path, const void* data, size_t size) {
  if (!IsWholePath(path)) return false;
  Handle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  return file && WriteAll(file.value, data, size);
}

namespace {
// Removes the partial copies "<target>.part-<id>" that no copy holds open any more:
// one that runs keeps its own open without sharing, so only leftovers of a copy
// ended half-way can be deleted.
void RemoveStalePartialCopies(const std::string& target) {
  size_t slash = target.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Wide(target + ".part-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((Wide(folder) + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
}  // namespace

bool OsCopyFileReplacing(const std::string& source, const std::string& target, std::string* failure,
                         const std::atomic<bool>* abandon) {
  auto abandoned = [abandon] { return abandon && abandon->load(); };
  if (!IsWholePath(source) || !IsWholePath(target)) return Failed(ERROR_INVALID_NAME, failure);
  Handle in(CreateFileW(Wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return Failed(GetLastError(), failure);
  if (GetFileType(in.value) != FILE_TYPE_DISK) return Failed(ERROR_INVALID_FUNCTION, failure);
  RemoveStalePartialCopies(target);
  std::wstring temporary = Wide(target + ".part-" + std::to_string(GetCurrentProcessId()));
  DeleteFileW(temporary.c_str());
  DWORD error = ERROR_SUCCESS;
  {
    // A fresh file of our own, never one that someone put there before us.
    Handle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return Failed(GetLastError(), failure);
    static thread_local char buffer[1 << 16];
    for (;;) {
      detail::RunCopyPieceHook(abandon);
      if (abandoned()) {
        error = ERROR_OPERATION_ABORTED;
        break;
      }
      DWORD got = 0;
      if (!ReadFile(in.value, buffer, sizeof buffer, &got, nullptr)) error = GetLastError();
      if (error || got == 0) break;
      if (!WriteAll(out.value, buffer, got)) {
        error = GetLastError();
        break;
      }
    }
    if (!error && !FlushFileBuffers(out.value)) error = GetLastError();
  }
  if (!error && abandoned()) error = ERROR_OPERATION_ABORTED;  // not even the last step
  if (!error && MoveFileExW(temporary.c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  if (!error) error = GetLastError();
  DeleteFileW(temporary.c_str());
  return Failed(error ? error : ERROR_WRITE_FAULT, failure);
}

// Kernel handles fit in 32 bits (the system keeps them so for 32-bit peers), so a
// log file's handle travels as the int of the header.
int OsCreateFreshFile(const std::string& path) {
  if (!IsWholePath(path)) return -1;
  DeleteFileW(Wide(path).c_str());
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  return int(reinterpret_cast<intptr_t>(file));
}

bool OsRenameReplacing(const std::string& from, const std::string& to) {
  return IsWholePath(from) && IsWholePath(to) &&
         MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool OsRemoveFile(const std::string& path) { return IsWholePath(path) && DeleteFileW(Wide(path).c_str()) != 0; }

int OsCreateLogFile(const std::string& path) {
  if (!IsWholePath(path)) return -1;
  // Replaced fresh each run; append-only access keeps each entry's single write whole.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  return int(reinterpret_cast<intptr_t>(file));
}

bool OsAppendToFile(int file, const std::string& bytes) {
  if (file < 0) return false;
  return WriteAll(reinterpret_cast<HANDLE>(intptr_t(file)), bytes.data(), bytes.size());
}

void OsCloseFile(int file) {
  if (file >= 0) CloseHandle(reinterpret_cast<HANDLE>(intptr_t(file)));
}

namespace {

// The user a token belongs to, as a SID's bytes; empty when it cannot be had.
std::string ProcessUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return "";
  Handle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size)) return "";
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return "";
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

const std::string& OwnUser() {
  static const std::string user = ProcessUser(GetCurrentProcess());
  return user;
}

uint64_t CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool HasEnded(HANDLE process) {
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

}  // namespace

std::vector<OsProcess> OsListProcesses(bool* ok, const std::string& namedOnly) {
  std::vector<OsProcess> list;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (ok) *ok = bool(snapshot);
  if (!snapshot) return list;
  const std::string wanted = base::AsciiUpper(namedOnly);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.value, &entry); more; more = Process32NextW(snapshot.value, &entry)) {
    OsProcess process;
    process.id = entry.th32ProcessID;
    process.fileName = Narrow(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
    if (!wanted.empty() && base::AsciiUpper(process.fileName) != wanted) continue;
    // A process this user may not look into is not this user's.
    Handle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (opened) {
      if (HasEnded(opened.value)) continue;
      process.sameUser = !OwnUser().empty() && ProcessUser(opened.value) == OwnUser();
      process.startTime = CreationTime(opened.value);
    }
    if (!process.fileName.empty()) list.push_back(process);
  }
  return list;
}

uint32_t OsCurrentProcessId() { return GetCurrentProcessId(); }

bool OsTerminateProcess(uint32_t id, int exitCode, uint64_t startTime) {
  Handle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
  if (!process) return false;
  if (startTime != 0 && CreationTime(process.value) != startTime) return false;  // the id names another process now
  if (HasEnded(process.value)) return true;
  if (!TerminateProcess(process.value, UINT(exitCode))) return HasEnded(process.value);
  // Ended means gone: the caller may look for it right after.
  WaitForSingleObject(process.value, 5000);
  return true;
}

}  // namespace platform
