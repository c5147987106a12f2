// Where the WebView2 environment comes from: the SDK's WebView2Loader.dll beside
// the program, or, in tests, a stand-in put in its place. Main thread.
#pragma once

#include "platform/win32/window/win32_internal.h"

#include <WebView2.h>

namespace platform {

using CreateWebViewEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                          ICoreWebView2EnvironmentOptions* options,
                                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
using QueryBrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

// The loader's CreateCoreWebView2EnvironmentWithOptions; nullptr when the loader
// cannot be had.
CreateWebViewEnvironment WebViewEnvironmentFactory();
// The system's error code of loading WebView2Loader.dll; 0 when it loaded.
DWORD WebViewLoaderError();
// Puts `factory` in the loader's place (tests); nullptr goes back to the loader.
void SetWebViewEnvironmentFactory(CreateWebViewEnvironment factory);
// The loader's GetAvailableCoreWebView2BrowserVersionString; nullptr without a loader.
QueryBrowserVersion WebViewVersionQuery();

}  // namespace platform
