// Where the libraries imported on first use (platform/CMakeLists.txt) come from.
//
// The import helper would look for such a library by the ordinary search, which tries
// the program's folder and the current folder before the system's: a file put there
// under the library's name would run inside the program. Each is loaded from the
// system's folder only, after the side-by-side manifest (which picks version 6 of the
// common controls). One missing there ends the call with the helper's own "module not
// found" exception, as a missing import ends the start, instead of being looked for
// elsewhere.
#include <windows.h>
#include <delayimp.h>

namespace {
FARPROC WINAPI LoadFromSystemFolder(unsigned notice, PDelayLoadInfo info) {
  if (notice != dliNotePreLoadLibrary) return nullptr;
  HMODULE library = LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) {
    info->dwLastError = GetLastError();
    ULONG_PTR details = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &details);
  }
  return reinterpret_cast<FARPROC>(library);
}
}  // namespace

// The import helper's hooks, in place of the runtime library's empty ones.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;
PfnDliHook __pfnDliFailureHook2 = nullptr;
}
