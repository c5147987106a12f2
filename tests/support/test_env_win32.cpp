#include "tests/support/test_env.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The attempt number is spread over all 32 bits, so after a name clash the next tries move to
    // other names even while the tick count stands still.
    unsigned value = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (unsigned(attempt) * 2654435761u);
    std::filesystem::path folder = base / (prefix + std::to_string(value));
    if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) return folder.string();
    // Only a taken name is worth another try; other errors would come back each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}

namespace {
std::wstring Wide(const std::string& text) {
  // The first call only measures. The length is passed in, so no terminator is counted, and empty
  // text gives 0 and an empty result.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}
}  // namespace

// Text is UTF-8; the C run-time's copy and the system's environment both change.
void SetEnvironment(const std::string& name, const std::string& value) {
  _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}
// An empty value removes the variable, so SetEnvironment with "" does the same here, unlike setenv
// on Linux.
void UnsetEnvironment(const std::string& name) { _wputenv_s(Wide(name).c_str(), L""); }

// Settings live in the registry of the test's own Wine prefix; the data folder is
// APPDATA.
void UsePrivateFolders(const std::string& root) {
  SetEnvironment("APPDATA", root + "\\data");
  UnsetEnvironment("USERPROFILE");
}

namespace {
// Deleting keys is only for Wine's throw-away prefixes, never a real user's registry.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool DeleteTree(HKEY root, const wchar_t* path, REGSAM view) {
  HKEY key = nullptr;
  LSTATUS opened = RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS | view, &key);
  // A key that does not exist is already fresh, so it counts as success.
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW then
  // removes.
  LSTATUS deleted = RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  if (deleted != ERROR_SUCCESS) return false;
  return RegDeleteKeyExW(root, path, view, 0) == ERROR_SUCCESS;
}
}  // namespace

bool UseFreshSettingsStore(const std::string&) {
  if (!UnderWine()) return false;
  bool ok = true;
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    // The call stands before "&& ok", so one failed deletion does not skip the rest.
    ok = DeleteTree(HKEY_CURRENT_USER, L"SOFTWARE\\Quorin", view) && ok;
    ok = DeleteTree(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate", view) && ok;
    ok = DeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate", view) && ok;
    ok = DeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate", view) && ok;
  }
  return ok;
}

bool MakeSettingsUnwritable(const std::string& folder) {
  if (!UseFreshSettingsStore(folder)) return false;
  bool ok = true;
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    ok = RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Quorin", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS | view,
                         nullptr, &key, nullptr) == ERROR_SUCCESS && ok;
    if (key) RegCloseKey(key);
  }
  return ok;
}

bool UseOwnLoopbackNetwork() { return false; }

StoreBehaviour SettingsStoreBehaviour() {
  StoreBehaviour behaviour;
  if (UnderWine()) {
    behaviour.enumeratesInCreationOrder = false;
    behaviour.refusesEmptyKeyPathPart = false;
  }
  return behaviour;
}
