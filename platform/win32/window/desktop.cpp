// Desktop services on Win32: the clipboard, the default browser, the date and time
// control panel item and starting programs.
#include "platform/desktop.h"

#include "platform/common/argument_text.h"

#include "platform/win32/window/win32_internal.h"

#include <shellapi.h>

namespace platform {

namespace {
// Tries ten times with 10 ms between, so a clipboard that stays taken costs about 100 ms. After
// true the caller must call CloseClipboard.
bool OpenClipboardOfProgram() {
  // Another program may hold the clipboard for a moment.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(BoxOwner())) return true;
    Sleep(10);
  }
  return false;
}

bool CreateProcessFor(const std::wstring& commandLine, const std::wstring& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine;  // CreateProcessW may write into it
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return false;
  // Closing the handles does not end the program; it only gives up the means to wait for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
}  // namespace

std::string GetClipboardText(bool* hasText) {
  if (hasText) *hasText = false;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboardOfProgram()) return "";
  std::string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block may be larger than its text or lack a terminator, so the search for the end
      // stops at the block's size.
      text = Narrow(std::wstring(wide, wcsnlen(wide, GlobalSize(data) / sizeof(wchar_t))));
      GlobalUnlock(data);
      if (hasText) *hasText = true;
    }
  }
  CloseClipboard();
  return text;
}

bool SetClipboardText(const std::string& text) {
  std::wstring wide = Wide(text);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (!memory) return false;
  if (auto* target = static_cast<wchar_t*>(GlobalLock(memory))) {
    memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
  }
  if (!OpenClipboardOfProgram()) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  if (!taken) GlobalFree(memory);  // once taken, the system owns it
  CloseClipboard();
  return taken;
}

// The system keeps clipboard text after its program ends.
void HandOverClipboard(int) {}
void EndClipboardServer() {}

bool OpenAddress(const std::string& address) {
  if (address.empty()) return false;
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32, not as a real handle.
  return result > 32;
}

bool OpenDateTimeSettings() {
  if (CreateProcessFor(L"control.exe timedate.cpl", L"")) return true;
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"timedate.cpl", nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

// The argument text is split as the Linux program splits it, and each argument is
// quoted for the new program's start-up code, so both give it the same arguments.
bool StartProgram(const std::string& path, const std::string& argumentText, const std::string& folder) {
  if (path.empty()) return false;
  std::string commandLine = "\"" + path + "\"";
  for (const std::string& argument : ArgumentsOfText(argumentText)) commandLine += " " + WindowsCommandLineArgument(argument);
  return CreateProcessFor(Wide(commandLine), Wide(folder));
}

}  // namespace platform
