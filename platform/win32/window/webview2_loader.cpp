/*
 * Loads the WebView2 loader DLL on first need and hands out its entry points as typed function
 * pointers. A replacement, when set, wins over the DLL for the environment factory but not for the
 * version query.
 */
#include "platform/win32/window/webview2_loader.h"

#include <string>

namespace platform {

namespace {
CreateWebViewEnvironment replacement = nullptr;
DWORD loadError = 0;

// The loader from the program's own folder only, never from the search path.
HMODULE Loader() {
  // The static runs this once, so a failed load is remembered too and not tried again.
  static HMODULE loader = [] {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return HMODULE(nullptr);
    std::wstring folder(path, length);
    // Keeps the last separator: C:\App\run.exe becomes C:\App\, ready for the DLL's name.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    HMODULE module = LoadLibraryExW((folder + L"WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) loadError = GetLastError();
    return module;
  }();
  return loader;
}

template <typename Function>
Function LoaderFunction(const char* name) {
  HMODULE loader = Loader();
  return loader ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loader, name))) : nullptr;
}
}  // namespace

CreateWebViewEnvironment WebViewEnvironmentFactory() {
  if (replacement) return replacement;
  return LoaderFunction<CreateWebViewEnvironment>("CreateCoreWebView2EnvironmentWithOptions");
}

DWORD WebViewLoaderError() {
  // The error is set by the load attempt, so that must have happened first.
  Loader();
  return loadError;
}

void SetWebViewEnvironmentFactory(CreateWebViewEnvironment factory) { replacement = factory; }

QueryBrowserVersion WebViewVersionQuery() {
  return LoaderFunction<QueryBrowserVersion>("GetAvailableCoreWebView2BrowserVersionString");
}

}  // namespace platform
