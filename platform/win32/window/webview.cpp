// The web view control on WebView2.
//
// The environment and its controller are made through the loader (or a stand-in
// put in its place); creation waits, dispatching messages, until the controller
// is there. The bound function is a script run at the start of every top
// document: it posts the JSON text of its arguments, behind a random key of this
// run and a call number, as a web message; after the program's handler has run,
// a script marks the call done, so the answers the program sends by script reach
// the page before the call's promise resolves.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "platform/common/bridge_key.h"
#include "platform/common/window/webview_state.h"
#include "platform/desktop.h"
#include "platform/regstore.h"
#include "platform/webview.h"
#include "platform/win32/window/com_handler.h"
#include "platform/win32/window/web_address.h"
#include "platform/win32/window/webview2_loader.h"

namespace platform {

namespace {
constexpr const char* kCallDone = "__quorinBridgeDone";
constexpr DWORD kCreationLimitMs = 60000;

using EnvironmentDone = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerDone = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>;
using NavigationStarting = ComHandler<ICoreWebView2NavigationStartingEventHandler,
                                      &IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = ComHandler<ICoreWebView2NewWindowRequestedEventHandler,
                                      &IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NewWindowRequestedEventArgs*>;
using WebMessageReceived = ComHandler<ICoreWebView2WebMessageReceivedEventHandler,
                                      &IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                      ICoreWebView2WebMessageReceivedEventArgs*>;
using ZoomChanged = ComHandler<ICoreWebView2ZoomFactorChangedEventHandler,
                               &IID_ICoreWebView2ZoomFactorChangedEventHandler, ICoreWebView2Controller*, IUnknown*>;
using ProcessFailed = ComHandler<ICoreWebView2ProcessFailedEventHandler, &IID_ICoreWebView2ProcessFailedEventHandler,
                                 ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptDialogOpening = ComHandler<ICoreWebView2ScriptDialogOpeningEventHandler,
                                       &IID_ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                                       ICoreWebView2ScriptDialogOpeningEventArgs*>;
using ContentLoading = ComHandler<ICoreWebView2ContentLoadingEventHandler, &IID_ICoreWebView2ContentLoadingEventHandler,
                                  ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using ScriptDone = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler,
                              &IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using ScriptAdded = ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                               LPCWSTR>;

struct WebViewRecord : WebViewState {
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;
  std::map<std::string, EventRegistrationToken> events;
  RECT area{};  // where the program put it, in program pixels
};

std::map<WebViewHandle, WebViewRecord> views;
std::map<UINT_PTR, WebViewHandle> endedReports;  // timers that report an ended web process

WebViewRecord* Record(WebViewHandle view) {
  auto it = views.find(view);
  return it == views.end() ? nullptr : &it->second;
}

std::string BindingScript(const std::string& name) {
  return "(function () {\n"
         "  if (window !== window.top) return;\n"
         "  const channel = window.chrome && window.chrome.webview;\n"
         "  if (!channel) return;\n"
         "  const post = channel.postMessage.bind(channel);\n"
         "  const key = " + JsonQuoted(BridgeKey()) + ";\n"
         "  const waiting = new Map();\n"
         "  let next = 0;\n"
         "  Object.defineProperty(window, " + JsonQuoted(kCallDone) + ", { value: function (call) {\n"
         "    const done = waiting.get(call);\n"
         "    waiting.delete(call);\n"
         "    if (done) done(undefined);\n"
         "  } });\n"
         "  window[" + JsonQuoted(name) + "] = function (...args) {\n"
         "    const call = ++next;\n"
         "    return new Promise(function (resolve) {\n"
         "      waiting.set(call, resolve);\n"
         "      post(key + call + ':' + JSON.stringify(args));\n"
         "    });\n"
         "  };\n"
         "})();\n";
}

// The call number and the arguments of a message that carries the key; nullopt
// for anyone else's.
std::optional<std::pair<std::string, std::string>> KeyedCall(const std::string& message) {
  const std::string& key = BridgeKey();
  if (key.empty() || message.compare(0, key.size(), key) != 0) return std::nullopt;
  size_t colon = message.find(':', key.size());
  if (colon == std::string::npos || colon == key.size() || colon - key.size() > 12) return std::nullopt;
  std::string call = message.substr(key.size(), colon - key.size());
  if (call.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::make_pair(call, message.substr(colon + 1));
}

std::string TakeCoText(LPWSTR text) {
  std::string result = NarrowText(text);
  CoTaskMemFree(text);
  return result;
}

void RunScript(ICoreWebView2* view, const std::string& script) {
  ICoreWebView2ExecuteScriptCompletedHandler* done = ScriptDone::Make([](HRESULT, LPCWSTR) { return S_OK; });
  view->ExecuteScript(Wide(script).c_str(), done);
  done->Release();
}

HRESULT OnWebMessage(WebViewHandle handle, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  if (!record || !record->handler || WindowingStopped()) return S_OK;
  LPWSTR message = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;  // not a text: not ours
  std::optional<std::pair<std::string, std::string>> call = KeyedCall(TakeCoText(message));
  if (!call) return S_OK;
  LPWSTR source = nullptr;
  std::string origin = SUCCEEDED(args->get_Source(&source)) ? OriginOfAddress(TakeCoText(source)) : "";
  sender->AddRef();  // the handler may close the window, and the view with it
  record->handler(call->second, origin);
  RunScript(sender, "window." + std::string(kCallDone) + " && window." + kCallDone + "(" + call->first + ");");
  sender->Release();
  return S_OK;
}

// Documents of other origins never load in the view; links to them, and new
// windows, go to the user's browser.
HRESULT OnNavigationStarting(WebViewHandle handle, ICoreWebView2NavigationStartingEventArgs* args) {
  WebViewRecord* record = Record(handle);
  LPWSTR uri = nullptr;
  if (!record || FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = TakeCoText(uri);
  if (StaysInWebView(address, record->homeOrigin)) return S_OK;
  args->put_Cancel(TRUE);
  BOOL userInitiated = FALSE;
  args->get_IsUserInitiated(&userInitiated);
  if (userInitiated && IsBrowserAddress(address)) OpenAddress(address);
  return S_OK;
}

HRESULT OnNewWindowRequested(WebViewHandle handle, ICoreWebView2NewWindowRequestedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  args->put_Handled(TRUE);  // the view never opens a window of its own
  LPWSTR uri = nullptr;
  if (!record || FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = TakeCoText(uri);
  if (StaysInWebView(address, record->homeOrigin))
    record->view->Navigate(Wide(address).c_str());  // a new window of the application itself
  else if (IsBrowserAddress(address))
    OpenAddress(address);
  return S_OK;
}

void CALLBACK ReportEndedProcess(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto it = endedReports.find(timer);
  if (it == endedReports.end()) return;
  WebViewHandle handle = it->second;
  endedReports.erase(it);
  WebViewRecord* record = Record(handle);
  if (record && record->endedHandler && !WindowingStopped()) record->endedHandler(handle);
}

HRESULT OnProcessFailed(WebViewHandle handle, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
    return S_OK;
  if (WebViewRecord* record = Record(handle)) record->documentSerial = NewDocumentSerial();
  // Reported outside the engine's own event.
  if (UINT_PTR timer = SetTimer(nullptr, 0, 0, ReportEndedProcess)) endedReports[timer] = handle;
  return S_OK;
}

// The page's alert, confirm and prompt are the program's own boxes, titled like the
// program's window, never with the page's address (which carries the session token).
HRESULT OnScriptDialog(WebViewHandle handle, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  WebViewRecord* record = Record(handle);
  HWND owner = record ? WindowHwnd(record->window) : nullptr;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  if (!owner || WindowingStopped()) return S_OK;  // nobody to ask: the answer is "no"
  wchar_t title[256] = L"";
  GetWindowTextW(owner, title, 256);
  bool rightToLeft = (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  UINT rtl = rightToLeft ? MB_RIGHT | MB_RTLREADING : 0;
  LPWSTR message = nullptr;
  std::string text = SUCCEEDED(args->get_Message(&message)) ? TakeCoText(message) : "";
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
    LPWSTR preset = nullptr;
    std::string start = SUCCEEDED(args->get_DefaultText(&preset)) ? TakeCoText(preset) : "";
    args->put_ResultText(Wide(ShowInputBox(NarrowText(title), text, start)).c_str());
    args->Accept();
    return S_OK;
  }
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)
    text = rightToLeft ? "از این صفحه خارج می‌شوید؟ تغییرهای ذخیره‌نشده از دست می‌روند."
                       : "Leave this page? Changes that were not saved will be lost.";
  UINT buttons = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT ? MB_OK : MB_OKCANCEL;
  if (MessageBoxW(owner, Wide(text).c_str(), title, buttons | rtl) == IDOK) args->Accept();
  return S_OK;
}

void ApplySettings(ICoreWebView2* view) {
  ICoreWebView2Settings* settings = nullptr;
  if (FAILED(view->get_Settings(&settings)) || !settings) return;
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsZoomControlEnabled(TRUE);  // Ctrl+wheel and Ctrl+plus/minus/0
  // The browser's own keys (print, find, reload, ...) are not the program's.
  ICoreWebView2Settings3* more = nullptr;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&more))) && more) {
    more->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    more->Release();
  }
  settings->Release();
}

void Subscribe(WebViewHandle handle, WebViewRecord& record) {
  ICoreWebView2* view = record.view;
  EventRegistrationToken token{};
  auto* navigation = NavigationStarting::Make(
      [handle](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return OnNavigationStarting(handle, args); });
  if (SUCCEEDED(view->add_NavigationStarting(navigation, &token))) record.events["navigation"] = token;
  navigation->Release();
  auto* newWindow = NewWindowRequested::Make(
      [handle](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return OnNewWindowRequested(handle, args); });
  if (SUCCEEDED(view->add_NewWindowRequested(newWindow, &token))) record.events["newWindow"] = token;
  newWindow->Release();
  auto* message = WebMessageReceived::Make(
      [handle](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) { return OnWebMessage(handle, sender, args); });
  if (SUCCEEDED(view->add_WebMessageReceived(message, &token))) record.events["message"] = token;
  message->Release();
  // A new document begins: answers meant for the one before are not its own.
  auto* loading = ContentLoading::Make([handle](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
    if (WebViewRecord* loaded = Record(handle)) loaded->documentSerial = NewDocumentSerial();
    return S_OK;
  });
  if (SUCCEEDED(view->add_ContentLoading(loading, &token))) record.events["loading"] = token;
  loading->Release();
  auto* failed = ProcessFailed::Make(
      [handle](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return OnProcessFailed(handle, args); });
  if (SUCCEEDED(view->add_ProcessFailed(failed, &token))) record.events["failed"] = token;
  failed->Release();
  auto* dialog = ScriptDialogOpening::Make(
      [handle](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) { return OnScriptDialog(handle, args); });
  if (SUCCEEDED(view->add_ScriptDialogOpening(dialog, &token))) record.events["dialog"] = token;
  dialog->Release();
  // A zoom change wakes the main loop, whose next pass reads the new factor.
  auto* zoom = ZoomChanged::Make([window = record.window](ICoreWebView2Controller*, IUnknown*) {
    if (HWND hwnd = WindowHwnd(window)) PostMessageW(hwnd, WM_NULL, 0, 0);
    return S_OK;
  });
  if (SUCCEEDED(record.controller->add_ZoomFactorChanged(zoom, &token))) record.events["zoom"] = token;
  zoom->Release();
}

void Unsubscribe(WebViewRecord& record) {
  for (auto& [name, token] : record.events) {
    if (name == "zoom")
      record.controller->remove_ZoomFactorChanged(token);
    else if (name == "navigation")
      record.view->remove_NavigationStarting(token);
    else if (name == "newWindow")
      record.view->remove_NewWindowRequested(token);
    else if (name == "message")
      record.view->remove_WebMessageReceived(token);
    else if (name == "loading")
      record.view->remove_ContentLoading(token);
    else if (name == "failed")
      record.view->remove_ProcessFailed(token);
    else if (name == "dialog")
      record.view->remove_ScriptDialogOpening(token);
  }
  record.events.clear();
}

void Release(WebViewRecord& record) {
  if (record.view && record.controller) Unsubscribe(record);
  if (record.controller) record.controller->Close();
  ReleaseCom(record.view);
  ReleaseCom(record.controller);
  ReleaseCom(record.environment);
}

// The page's stored data belongs to the user alone, in the local application data.
std::wstring UserDataFolder() {
  wchar_t folder[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"";
  return std::wstring(folder, length) + L"\\Quorin\\WebView2";
}

struct Creation {
  bool done = false;
  HRESULT result = S_OK;  // the first failure of the environment or the controller
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
};

// The reason the view could not be made, for the shell's help: "what failed: the
// system's message (code)".
void NoteCreationFailure(HRESULT code, const std::string& what) {
  std::string message = RegStoreMessageText(int32_t(code));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  NoteWebViewFailure(uint32_t(code), what + ": " + (message.empty() ? std::string("no system message") : message) +
                                         " (" + hex + ")");
}

// Starts the environment and its controller in `parent`; the answer arrives in
// `creation` while messages are dispatched.
bool StartCreation(HWND parent, const std::shared_ptr<Creation>& creation) {
  CreateWebViewEnvironment factory = WebViewEnvironmentFactory();
  if (!factory) {
    DWORD error = WebViewLoaderError();
    HRESULT code = error ? HRESULT_FROM_WIN32(error) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    NoteCreationFailure(code, "WebView2Loader.dll could not be loaded from the program's folder");
    return false;
  }
  auto* environmentDone = EnvironmentDone::Make([parent, creation](HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment || !IsWindow(parent)) {
      creation->result = FAILED(result) ? result : E_FAIL;
      creation->done = true;
      return S_OK;
    }
    environment->AddRef();
    creation->environment = environment;
    auto* controllerDone = ControllerDone::Make([creation](HRESULT made, ICoreWebView2Controller* controller) {
      if (SUCCEEDED(made) && controller) {
        controller->AddRef();
        creation->controller = controller;
      } else {
        creation->result = FAILED(made) ? made : E_FAIL;
      }
      creation->done = true;
      return S_OK;
    });
    if (FAILED(environment->CreateCoreWebView2Controller(parent, controllerDone))) creation->done = true;
    controllerDone->Release();
    return S_OK;
  });
  std::wstring folder = UserDataFolder();
  HRESULT started = factory(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, environmentDone);
  environmentDone->Release();
  if (FAILED(started)) {
    creation->result = started;
    creation->done = true;
  }
  return true;
}

// The view's bounds in the window's device pixels. An edge on the client area's edge
// stays there, whatever the rounding at the window's dots per inch.
void PlaceView(const WebViewRecord& record) {
  HWND parent = WindowHwnd(record.window);
  int dpi = WindowDpi(record.window);
  RECT client{};
  if (!parent || !GetClientRect(parent, &client)) return;
  RECT bounds{DevicePixels(record.area.left, dpi), DevicePixels(record.area.top, dpi),
              DevicePixels(record.area.right, dpi), DevicePixels(record.area.bottom, dpi)};
  if (record.area.right == ProgramPixels(client.right, dpi)) bounds.right = client.right;
  if (record.area.bottom == ProgramPixels(client.bottom, dpi)) bounds.bottom = client.bottom;
  record.controller->put_Bounds(bounds);
}

void WaitForCreation(const Creation& creation) {
  ULONGLONG start = GetTickCount64();
  while (!creation.done) {
    ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= kCreationLimitMs) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(kCreationLimitMs - elapsed), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (!creation.done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}
}  // namespace

WebViewState* WebViewStateOf(WebViewHandle view) { return Record(view); }

void LayOutWebViewsAgain(WindowHandle window) {
  for (auto& [handle, record] : views)
    if (record.window == window) PlaceView(record);
}

void ForgetWebViews(WindowHandle window) {
  for (auto it = views.begin(); it != views.end();) {
    if (window != 0 && it->second.window != window) {
      ++it;
      continue;
    }
    Release(it->second);
    it = views.erase(it);
  }
}

WebViewHandle CreateWebView(WindowHandle window, int x, int y, int width, int height) {
  HWND parent = WindowHwnd(window);
  if (!parent || WindowingStopped()) return 0;
  auto creation = std::make_shared<Creation>();
  if (!StartCreation(parent, creation)) return 0;
  WaitForCreation(*creation);
  ICoreWebView2* view = nullptr;
  NoteWebViewFailure(0, "");
  if (!creation->done) NoteCreationFailure(HRESULT_FROM_WIN32(ERROR_TIMEOUT), "The WebView2 Runtime did not answer");
  else if (FAILED(creation->result)) NoteCreationFailure(creation->result, "The WebView2 Runtime could not be started");
  if (!creation->done || !creation->controller || !WindowExists(window) ||
      FAILED(creation->controller->get_CoreWebView2(&view)) || !view) {
    if (creation->controller) creation->controller->Close();
    ReleaseCom(creation->controller);
    ReleaseCom(creation->environment);
    return 0;
  }
  WebViewHandle handle = NewPlatformHandle();
  WebViewRecord& record = views[handle];
  record.window = window;
  record.environment = creation->environment;
  record.controller = creation->controller;
  record.view = view;
  record.documentSerial = NewDocumentSerial();
  creation->environment = nullptr;
  creation->controller = nullptr;
  ApplySettings(view);
  Subscribe(handle, record);
  MoveWebView(handle, x, y, width, height);
  record.controller->put_IsVisible(FALSE);  // shown when the program says so
  return handle;
}

void ShowWebView(WebViewHandle view, bool visible) {
  if (WebViewRecord* record = Record(view)) record->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void MoveWebView(WebViewHandle view, int x, int y, int width, int height) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->area = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  PlaceView(*record);
}

void FocusWebView(WebViewHandle view) {
  if (WebViewRecord* record = Record(view))
    record->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void NavigateWebView(WebViewHandle view, const std::string& url) {
  if (WebViewRecord* record = Record(view)) record->view->Navigate(Wide(url).c_str());
}

void RunWebViewScript(WebViewHandle view, const std::string& script) {
  if (WebViewRecord* record = Record(view)) RunScript(record->view, script);
}

void BindWebViewFunction(WebViewHandle view, const std::string& name, WebViewCallHandler handler) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->handler = handler;
  std::string script = BindingScript(name);
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* added =
      ScriptAdded::Make([](HRESULT, LPCWSTR) { return S_OK; });
  record->view->AddScriptToExecuteOnDocumentCreated(Wide(script).c_str(), added);
  added->Release();
  RunScript(record->view, script);  // the document already there gets it too
}

void SetWebViewHomeOrigin(WebViewHandle view, const std::string& origin) {
  if (WebViewRecord* record = Record(view)) record->homeOrigin = OriginOfAddress(origin);
}

void EnableWebViewInspector(WebViewHandle view, bool enabled) {
  WebViewRecord* record = Record(view);
  ICoreWebView2Settings* settings = nullptr;
  if (!record || FAILED(record->view->get_Settings(&settings)) || !settings) return;
  settings->put_AreDevToolsEnabled(enabled ? TRUE : FALSE);
  settings->Release();
}

double GetWebViewZoom(WebViewHandle view) {
  WebViewRecord* record = Record(view);
  double factor = 1.0;
  if (record && FAILED(record->controller->get_ZoomFactor(&factor))) factor = 1.0;
  return factor;
}

void PutWebViewZoom(WebViewHandle view, double factor) {
  WebViewRecord* record = Record(view);
  if (record && std::isfinite(factor) && factor > 0) record->controller->put_ZoomFactor(factor);
}

// A runtime the loader can find (the registry places of an installed runtime).
bool WebEngineInstalled() {
  QueryBrowserVersion query = WebViewVersionQuery();
  LPWSTR version = nullptr;
  if (!query || FAILED(query(nullptr, &version)) || !version) return false;
  CoTaskMemFree(version);
  return true;
}

}  // namespace platform
