// A stand-in for the web view's loader DLL, put beside a test copy of the program so
// that the program, unchanged, loads it from its own folder: the environment it makes
// is the stand-in's, with the host's Chromium behind it (chromium_engine.h), reached
// at the port in QUORIN_REAL_ENGINE_PORT.
#include "tests/windows/real_engine/chromium_engine.h"
#include "tests/windows/webview2_stand_in.h"

namespace {
LPWSTR CoText(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return copy;
}
}  // namespace

// What the runtime's loader answers: the environment, asynchronously; the version of
// the browser it found.
STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  int port = real_engine::DriverPort();
  if (!port) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  SetStandInEngineFactory([port] { return real_engine::MakeChromiumEngine(port); });
  return StandInCreateEnvironment(browserFolder, userDataFolder, options, done);
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  std::string version = real_engine::AskBrowserVersion(real_engine::DriverPort());
  if (version.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *versionInfo = CoText(std::wstring(version.begin(), version.end()));
  return *versionInfo ? S_OK : E_OUTOFMEMORY;
}
