// The libraries that the program imports on first use come from the system's folder,
// also where files of their names lie beside the program (this test program has
// look-alikes beside it, which refuse to load).
#include <gtest/gtest.h>

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <commctrl.h>
#include <winhttp.h>

#include <cwctype>
#include <string>

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towlower(c));
  return text;
}

std::wstring FolderOf(const std::wstring& path) { return Lower(path.substr(0, path.find_last_of(L"\\/") + 1)); }

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = L"";
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring ProgramFolder() { return FolderOf(ModulePath(nullptr)); }

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = L"";
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  return Lower(std::wstring(path, length)) + L"\\";
}

bool LiesBesideProgram(const wchar_t* fileName) {
  return GetFileAttributesW((ProgramFolder() + fileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(DelayLoad, LibrariesComeFromTheSystemsFolderNotThePrograms) {
  ASSERT_TRUE(LiesBesideProgram(L"winhttp.dll")) << "the look-alike is missing: the test proves nothing";
  ASSERT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr) << "loaded at start: not imported on first use";
  HINTERNET session = WinHttpOpen(L"delay-load-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  ASSERT_NE(session, nullptr);
  WinHttpCloseHandle(session);
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  ASSERT_NE(winhttp, nullptr);
  EXPECT_EQ(FolderOf(ModulePath(winhttp)), SystemFolder());
}

TEST(DelayLoad, CommonControlsComeFromTheSystemNotTheProgramsFolder) {
  // This program has no manifest asking for version 6: the system folder's own.
  ASSERT_TRUE(LiesBesideProgram(L"comctl32.dll")) << "the look-alike is missing: the test proves nothing";
  ASSERT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr) << "loaded at start: not imported on first use";
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  HMODULE comctl32 = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(comctl32, nullptr);
  EXPECT_NE(FolderOf(ModulePath(comctl32)), ProgramFolder());
}

}  // namespace
