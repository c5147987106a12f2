// The web view control on WebView2.
//
// The environment and its controller are made through the loader (or a stand-in
// put in its place); creation waits, dispatching messages, until the controller
// is there. The bound function is a script run at the start of every top
// document: it posts the JSON text of its arguments, behind a random key of this
// run and a call number, as a web message; after the program's handler has run,
// a script marks the call done, so the answers the program sends by script reach
// the page before the call's promise resolves.
//
// The engine's event handlers only decide and return: work that shows a box or
// runs the program's handlers is posted to the view's own queue, run from the
// message loop one step after the other (a step's box holds the later steps back,
// so the bridge's answers keep their order), with the event's deferral held
// where the event offers one. What may load, new windows, downloads, permissions,
// the context menu and keys follow platform/common/web_policy.h. A navigation
// waits until the scripts added for every document are registered. When the
// engine's browser process ends, the view is made again in place (a few times in a
// run); a web process that ends is reported; one that does not respond is waited for.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/messages.h"
#include "base/quit.h"
#include "platform/common/bridge_key.h"
#include "platform/common/web_policy.h"
#include "platform/common/window/webview_state.h"
#include "platform/desktop.h"
#include "platform/regstore.h"
#include "platform/webview.h"
#include "platform/win32/window/com_handler.h"
#include "platform/win32/window/webview2_loader.h"

namespace platform {

namespace {
constexpr const char* kCallDone = "__quorinBridgeDone";
constexpr DWORD kCreationLimitMs = 60000;
constexpr int kEngineRestarts = 3;            // browser-process restarts in a run before the program gives up
constexpr UINT kUnresponsiveAskMs = 6000;     // a page this long without answer: the user is asked
constexpr UINT kRunWorkMessage = WM_APP + 0x57;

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
using PermissionRequested = ComHandler<ICoreWebView2PermissionRequestedEventHandler,
                                       &IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                       ICoreWebView2PermissionRequestedEventArgs*>;
using DownloadStarting = ComHandler<ICoreWebView2DownloadStartingEventHandler,
                                    &IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2DownloadStartingEventArgs*>;
using ContextMenuRequested = ComHandler<ICoreWebView2ContextMenuRequestedEventHandler,
                                        &IID_ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                        ICoreWebView2ContextMenuRequestedEventArgs*>;
using AcceleratorKeyPressed = ComHandler<ICoreWebView2AcceleratorKeyPressedEventHandler,
                                         &IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ScriptDone = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler,
                              &IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using ScriptAdded = ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                               LPCWSTR>;

struct WebViewRecord : WebViewState {
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;  // nullptr while the engine is made again
  std::vector<std::function<void()>> unsubscribe;
  RECT area{};  // where the program put it, in program pixels
  bool visible = false;
  bool developerMode = false;
  double zoom = 1.0;              // the last factor known, given to an engine made again
  std::string boundScript;        // the bound function, added to every engine
  int scriptsPending = 0;         // document scripts whose registration has not completed
  std::optional<std::string> pendingAddress;  // to load once they have
  std::string startAddress;       // the first address the program loaded
  int restarts = 0;
  UINT_PTR unresponsiveTimer = 0;
  uint64_t probe = 0;             // the script asking an unresponsive page for an answer; 0: none
};

std::map<WebViewHandle, WebViewRecord> views;
std::string programName;  // names the engine's data folder

WebViewRecord* Record(WebViewHandle view) {
  auto it = views.find(view);
  return it == views.end() ? nullptr : &it->second;
}

void Log(WebViewRecord& record, const std::string& text) { WriteWebViewLog(record, text); }

// A COM reference held by a step of work.
template <typename T>
std::shared_ptr<T> Hold(T* object) {
  if (object) object->AddRef();
  return std::shared_ptr<T>(object, [](T* held) {
    if (held) held->Release();
  });
}
template <typename T>
std::shared_ptr<T> Adopt(T* object) {  // one reference already ours
  return std::shared_ptr<T>(object, [](T* held) {
    if (held) held->Release();
  });
}

// ---------------------------------------------------------------------------
// The views' work, run from the message loop in order.
std::deque<std::function<void()>> work;
bool working = false;
HWND workWindow = nullptr;

void RunWork() {
  if (working) return;  // an earlier step's box is open: the steps after it wait for it
  working = true;
  while (!work.empty()) {
    std::function<void()> step = std::move(work.front());
    work.pop_front();
    step();
  }
  working = false;
}

LRESULT CALLBACK WorkProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunWorkMessage) {
    RunWork();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND WorkWindow() {
  if (workWindow) return workWindow;
  WNDCLASSW type{};
  type.lpfnWndProc = WorkProcedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"QuorinWebViewWork";
  RegisterClassW(&type);
  workWindow = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  return workWindow;
}

void PostWork(std::function<void()> step) {
  work.push_back(std::move(step));
  PostMessageW(WorkWindow(), kRunWorkMessage, 0, 0);
}

// ---------------------------------------------------------------------------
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

void RunScript(ICoreWebView2* view, const std::string& script,
               std::function<void(HRESULT)> then = nullptr) {
  ICoreWebView2ExecuteScriptCompletedHandler* done = ScriptDone::Make([then](HRESULT result, LPCWSTR) {
    if (then) then(result);
    return S_OK;
  });
  if (FAILED(view->ExecuteScript(Wide(script).c_str(), done)) && then) then(E_FAIL);
  done->Release();
}

HWND TopWindowOf(const WebViewRecord& record) { return WindowHwnd(record.window); }

// ---------------------------------------------------------------------------
// Navigation: only once the document scripts are registered.
void LoadPendingAddress(WebViewHandle handle) {
  WebViewRecord* record = Record(handle);
  if (!record || !record->view || record->scriptsPending > 0 || !record->pendingAddress) return;
  std::string address = *record->pendingAddress;
  record->pendingAddress.reset();
  record->view->Navigate(Wide(address).c_str());
}

void AddDocumentScript(WebViewHandle handle, WebViewRecord& record) {
  ++record.scriptsPending;
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* added =
      ScriptAdded::Make([handle, engine = record.view](HRESULT result, LPCWSTR) {
        WebViewRecord* done = Record(handle);
        if (!done || done->view != engine) return S_OK;  // meant for an engine that is gone
        --done->scriptsPending;
        if (FAILED(result)) Log(*done, "the bound function could not be added (" + std::to_string(result) + ")");
        LoadPendingAddress(handle);
        return S_OK;
      });
  if (FAILED(record.view->AddScriptToExecuteOnDocumentCreated(Wide(record.boundScript).c_str(), added))) {
    --record.scriptsPending;
    Log(record, "the bound function could not be added");
  }
  added->Release();
}

// ---------------------------------------------------------------------------
// The engine's events.
void AnswerCall(WebViewHandle handle, const std::string& call, const std::string& arguments, const std::string& origin) {
  WebViewRecord* record = Record(handle);
  if (!record || !record->handler || WindowingStopped()) return;
  record->handler(arguments, origin);
  record = Record(handle);  // the handler may have closed the window, and the view with it
  if (record && record->view)
    RunScript(record->view, "window." + std::string(kCallDone) + " && window." + kCallDone + "(" + call + ");");
}

HRESULT OnWebMessage(WebViewHandle handle, ICoreWebView2WebMessageReceivedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  if (!record || !record->handler || WindowingStopped()) return S_OK;
  LPWSTR message = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;  // not a text: not ours
  std::optional<std::pair<std::string, std::string>> call = KeyedCall(TakeCoText(message));
  if (!call) return S_OK;
  LPWSTR source = nullptr;
  std::string address = SUCCEEDED(args->get_Source(&source)) ? TakeCoText(source) : "";
  std::string origin = MayCallBridge(address, record->homeOrigin, true) ? OriginOfAddress(address) : "";
  PostWork([handle, call = *call, origin] { AnswerCall(handle, call.first, call.second, origin); });
  return S_OK;
}

// Documents of other origins never load in the view; links to them go to the user's
// browser. A frame of another origin (or a data:, blob: or srcdoc one) never loads.
HRESULT OnNavigationStarting(WebViewHandle handle, ICoreWebView2NavigationStartingEventArgs* args, bool frame) {
  WebViewRecord* record = Record(handle);
  LPWSTR uri = nullptr;
  if (!record || FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = TakeCoText(uri);
  BOOL userInitiated = FALSE;
  args->get_IsUserInitiated(&userInitiated);
  NavigationAction action = DecideNavigation(address, record->homeOrigin, userInitiated != FALSE, frame);
  if (action == NavigationAction::Load) return S_OK;
  args->put_Cancel(TRUE);
  if (action == NavigationAction::RefuseAndOpenInBrowser) PostWork([address] { OpenAddress(address); });
  return S_OK;
}

HRESULT OnNewWindowRequested(WebViewHandle handle, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // the view never opens a window of its own
  WebViewRecord* record = Record(handle);
  LPWSTR uri = nullptr;
  if (!record || FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = TakeCoText(uri);
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral))) deferral = nullptr;
  PostWork([handle, address, deferral = Adopt(deferral)] {
    WebViewRecord* record = Record(handle);
    NewWindowAction action = record ? DecideNewWindow(address, record->homeOrigin) : NewWindowAction::Drop;
    if (action == NewWindowAction::LoadInView) {
      record->pendingAddress = address;  // a new window of the application itself
      LoadPendingAddress(handle);
    } else if (action == NewWindowAction::OpenInBrowser) {
      OpenAddress(address);
    }
    if (deferral) deferral->Complete();
  });
  return S_OK;
}

// The page never writes a file by itself: "savefile", with its dialog, is the way.
HRESULT OnDownloadStarting(WebViewHandle handle, ICoreWebView2DownloadStartingEventArgs* args) {
  std::string address;
  ICoreWebView2DownloadOperation* operation = nullptr;
  if (SUCCEEDED(args->get_DownloadOperation(&operation)) && operation) {
    LPWSTR uri = nullptr;
    if (SUCCEEDED(operation->get_Uri(&uri))) address = TakeCoText(uri);
    operation->Release();
  }
  if (DownloadAllowed(address)) return S_OK;
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);  // and no download bubble
  if (WebViewRecord* record = Record(handle)) Log(*record, "a download was refused");
  return S_OK;
}

WebPermission PermissionOf(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return WebPermission::Camera;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return WebPermission::Microphone;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return WebPermission::Location;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return WebPermission::Notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return WebPermission::ClipboardRead;
    default: return WebPermission::Other;
  }
}

HRESULT OnPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  args->put_State(PermissionGranted(PermissionOf(kind)) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                        : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

// Of the engine's menu only the editing items stay (all of it in developer mode).
HRESULT OnContextMenu(WebViewHandle handle, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  bool developer = record && record->developerMode;
  ICoreWebView2ContextMenuItemCollection* items = nullptr;
  if (FAILED(args->get_MenuItems(&items)) || !items) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  UINT32 count = 0;
  items->get_Count(&count);
  for (UINT32 i = count; i-- > 0;) {
    ICoreWebView2ContextMenuItem* item = nullptr;
    if (FAILED(items->GetValueAtIndex(i, &item)) || !item) continue;
    LPWSTR name = nullptr;
    std::string itemName = SUCCEEDED(item->get_Name(&name)) ? TakeCoText(name) : "";
    item->Release();
    if (!ContextMenuItemShown(itemName, developer)) items->RemoveValueAtIndex(i);
  }
  items->get_Count(&count);
  items->Release();
  if (count == 0) args->put_Handled(TRUE);  // nothing left: no menu
  return S_OK;
}

// ---------------------------------------------------------------------------
// Keys: the shared key table decides; the window's own keys go to the window.
WebKey WebKeyOf(UINT key) {
  switch (key) {
    case VK_OEM_PLUS: case VK_ADD: return WebKey::Plus;
    case VK_OEM_MINUS: case VK_SUBTRACT: return WebKey::Minus;
    case '0': case VK_NUMPAD0: return WebKey::Zero;
    case VK_SPACE: return WebKey::Space;
    case VK_F3: return WebKey::F3;
    case VK_F4: return WebKey::F4;
    case VK_F5: return WebKey::F5;
    case VK_F10: return WebKey::F10;
    case VK_F12: return WebKey::F12;
    case 'F': return WebKey::LetterF;
    case 'G': return WebKey::LetterG;
    case 'I': return WebKey::LetterI;
    case 'P': return WebKey::LetterP;
    case 'R': return WebKey::LetterR;
    case 'S': return WebKey::LetterS;
    default: return WebKey::Other;
  }
}

void Zoom(WebViewRecord& record, KeyAction action) {
  double factor = 1.0;
  if (FAILED(record.controller->get_ZoomFactor(&factor))) factor = record.zoom;
  if (action != KeyAction::ZoomReset) factor = NextZoomFactor(factor, action == KeyAction::ZoomIn);
  else factor = 1.0;
  record.zoom = factor;
  record.controller->put_ZoomFactor(factor);
}

HRESULT OnKey(WebViewHandle handle, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT key = 0;
  INT lParam = 0;
  if (!record || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  args->get_KeyEventLParam(&lParam);
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
  KeyChord chord{WebKeyOf(key), (GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0,
                 (lParam & (1 << 29)) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0};
  KeyAction action = DecideKey(chord, record->developerMode);
  HWND top = TopWindowOf(*record);
  switch (action) {
    case KeyAction::Page:
      return S_OK;
    case KeyAction::ZoomIn:
    case KeyAction::ZoomOut:
    case KeyAction::ZoomReset:
      Zoom(*record, action);
      break;
    case KeyAction::DevTools:
      if (record->view) record->view->OpenDevToolsWindow();
      break;
    case KeyAction::SystemMenu:
      PostMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
      break;
    case KeyAction::CloseWindow:
      PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case KeyAction::MenuKey:
      PostMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
      break;
  }
  args->put_Handled(TRUE);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The page's alert, confirm and prompt are the program's own boxes, titled like the
// program's window, never with the page's address (which carries the session token).
void AnswerScriptDialog(WebViewHandle handle, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  WebViewRecord* record = Record(handle);
  HWND owner = record ? TopWindowOf(*record) : nullptr;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  if (!owner || WindowingStopped()) return;  // nobody to ask: the answer is "no"
  wchar_t title[256] = L"";
  GetWindowTextW(owner, title, 256);
  bool rightToLeft = (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  UINT rtl = rightToLeft ? MB_RIGHT | MB_RTLREADING : 0;
  LPWSTR message = nullptr;
  std::string text = SUCCEEDED(args->get_Message(&message)) ? TakeCoText(message) : "";
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
    LPWSTR preset = nullptr;
    std::string start = SUCCEEDED(args->get_DefaultText(&preset)) ? TakeCoText(preset) : "";
    std::optional<std::string> answer = AskForText(NarrowText(title), text, start, rightToLeft);
    if (!answer) return;  // cancelled: null to the page
    args->put_ResultText(Wide(*answer).c_str());
    args->Accept();
    return;
  }
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)
    text = base::ScriptDialogWordsFor(rightToLeft).leaveQuestion;
  UINT buttons = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT ? MB_OK : MB_OKCANCEL;
  if (MessageBoxW(owner, Wide(text).c_str(), title, buttons | rtl) == IDOK) args->Accept();
}

HRESULT OnScriptDialog(WebViewHandle handle, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;  // the box could not wait: "no"
  PostWork([handle, args = Hold(args), deferral = Adopt(deferral)] {
    AnswerScriptDialog(handle, args.get());
    deferral->Complete();
  });
  return S_OK;
}

// ---------------------------------------------------------------------------
// Failures of the engine.
void Subscribe(WebViewHandle handle, WebViewRecord& record);
void Unsubscribe(WebViewRecord& record);
void StartAgain(WebViewHandle handle);

void ReportEndedProcess(WebViewHandle handle) {
  WebViewRecord* record = Record(handle);
  if (record && record->endedHandler && !WindowingStopped()) record->endedHandler(handle);
}

void CALLBACK AskAboutUnresponsivePage(HWND, UINT, UINT_PTR timer, DWORD);

void StopWaitingForAnswer(WebViewRecord& record) {
  if (record.unresponsiveTimer) KillTimer(nullptr, record.unresponsiveTimer);
  record.unresponsiveTimer = 0;
  record.probe = 0;
}

// A page busy with long work is waited for: a script asks it for an answer, and
// only when none comes for a while is the user asked whether to go on waiting.
void WaitForAnswer(WebViewHandle handle, WebViewRecord& record) {
  if (record.probe || !record.view) return;
  static uint64_t lastProbe = 0;
  uint64_t probe = record.probe = ++lastProbe;
  record.unresponsiveTimer = SetTimer(nullptr, 0, kUnresponsiveAskMs, AskAboutUnresponsivePage);
  RunScript(record.view, "0", [handle, probe](HRESULT) {
    WebViewRecord* answered = Record(handle);
    if (answered && answered->probe == probe) StopWaitingForAnswer(*answered);
  });
}

// Wait (Yes) or reload (No), unless the page answered while the box was open.
void AskWhetherToWait(WebViewHandle handle, uint64_t probe) {
  WebViewRecord* record = Record(handle);
  HWND owner = record ? TopWindowOf(*record) : nullptr;
  if (!record || record->probe != probe || !record->view || !owner || WindowingStopped()) return;
  Log(*record, "the page has not answered for " + std::to_string(kUnresponsiveAskMs / 1000) + " seconds");
  wchar_t title[256] = L"";
  GetWindowTextW(owner, title, 256);
  bool rightToLeft = (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  std::string text = base::ScriptDialogWordsFor(rightToLeft).busyQuestion;
  int choice = MessageBoxW(owner, Wide(text).c_str(), title,
                           MB_YESNO | MB_ICONWARNING | (rightToLeft ? MB_RIGHT | MB_RTLREADING : 0));
  record = Record(handle);
  if (!record || record->probe != probe || !record->view) return;
  StopWaitingForAnswer(*record);
  if (choice == IDNO) {
    Log(*record, "the page is reloaded");
    record->documentSerial = NewDocumentSerial();
    record->view->Reload();
  } else {
    WaitForAnswer(handle, *record);
  }
}

void CALLBACK AskAboutUnresponsivePage(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  for (auto& [handle, record] : views) {
    if (record.unresponsiveTimer != timer) continue;
    record.unresponsiveTimer = 0;
    PostWork([handle = handle, probe = record.probe] { AskWhetherToWait(handle, probe); });
    return;
  }
}

HRESULT OnProcessFailed(WebViewHandle handle, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  WebViewRecord* record = Record(handle);
  if (!record) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      Log(*record, "the engine's browser process ended");
      record->documentSerial = NewDocumentSerial();
      PostWork([handle] { StartAgain(handle); });
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      Log(*record, "the page's web process ended");
      record->documentSerial = NewDocumentSerial();
      StopWaitingForAnswer(*record);
      PostWork([handle] { ReportEndedProcess(handle); });  // the program loads its page again
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      Log(*record, "the page does not respond");
      WaitForAnswer(handle, *record);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      Log(*record, "a frame's web process ended");
      break;
    default:
      Log(*record, "a helper process of the engine ended (kind " + std::to_string(int(kind)) + ")");
      break;  // the engine makes it again by itself
  }
  return S_OK;
}

void ApplySettings(const WebViewRecord& record) {
  ICoreWebView2Settings* settings = nullptr;
  if (FAILED(record.view->get_Settings(&settings)) || !settings) return;
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_AreDevToolsEnabled(record.developerMode ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // The engine's menu, with what is left of it after OnContextMenu; an engine without
  // the event to trim it shows none outside developer mode.
  ICoreWebView2_11* menus = nullptr;
  bool trimmable = SUCCEEDED(record.view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(&menus)));
  if (menus) menus->Release();
  settings->put_AreDefaultContextMenusEnabled(record.developerMode || trimmable ? TRUE : FALSE);
  settings->put_IsZoomControlEnabled(TRUE);  // Ctrl+wheel; the zoom keys are the key table's
  // The browser's own keys (print, find, reload, ...) are not the program's.
  ICoreWebView2Settings3* more = nullptr;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&more))) && more) {
    more->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    more->Release();
  }
  settings->Release();
}

template <typename Handler, typename Add, typename Remove>
void Listen(WebViewRecord& record, Handler* handler, Add add, Remove remove) {
  EventRegistrationToken token{};
  if (SUCCEEDED(add(handler, &token))) record.unsubscribe.push_back([remove, token] { remove(token); });
  handler->Release();
}

void Subscribe(WebViewHandle handle, WebViewRecord& record) {
  ICoreWebView2* view = record.view;
  ICoreWebView2Controller* controller = record.controller;
  Listen(record, NavigationStarting::Make([handle](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
           return OnNavigationStarting(handle, args, false);
         }),
         [view](auto* h, auto* t) { return view->add_NavigationStarting(h, t); },
         [view](EventRegistrationToken t) { view->remove_NavigationStarting(t); });
  Listen(record, NavigationStarting::Make([handle](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
           return OnNavigationStarting(handle, args, true);
         }),
         [view](auto* h, auto* t) { return view->add_FrameNavigationStarting(h, t); },
         [view](EventRegistrationToken t) { view->remove_FrameNavigationStarting(t); });
  Listen(record, NewWindowRequested::Make([handle](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
           return OnNewWindowRequested(handle, args);
         }),
         [view](auto* h, auto* t) { return view->add_NewWindowRequested(h, t); },
         [view](EventRegistrationToken t) { view->remove_NewWindowRequested(t); });
  Listen(record, WebMessageReceived::Make([handle](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
           return OnWebMessage(handle, args);
         }),
         [view](auto* h, auto* t) { return view->add_WebMessageReceived(h, t); },
         [view](EventRegistrationToken t) { view->remove_WebMessageReceived(t); });
  // A new document begins: answers meant for the one before are not its own.
  Listen(record, ContentLoading::Make([handle](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
           if (WebViewRecord* loaded = Record(handle)) loaded->documentSerial = NewDocumentSerial();
           return S_OK;
         }),
         [view](auto* h, auto* t) { return view->add_ContentLoading(h, t); },
         [view](EventRegistrationToken t) { view->remove_ContentLoading(t); });
  Listen(record, ProcessFailed::Make([handle](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
           return OnProcessFailed(handle, args);
         }),
         [view](auto* h, auto* t) { return view->add_ProcessFailed(h, t); },
         [view](EventRegistrationToken t) { view->remove_ProcessFailed(t); });
  Listen(record, ScriptDialogOpening::Make([handle](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
           return OnScriptDialog(handle, args);
         }),
         [view](auto* h, auto* t) { return view->add_ScriptDialogOpening(h, t); },
         [view](EventRegistrationToken t) { view->remove_ScriptDialogOpening(t); });
  Listen(record, PermissionRequested::Make([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
           return OnPermissionRequested(args);
         }),
         [view](auto* h, auto* t) { return view->add_PermissionRequested(h, t); },
         [view](EventRegistrationToken t) { view->remove_PermissionRequested(t); });
  ICoreWebView2_4* view4 = nullptr;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&view4))) && view4) {
    record.unsubscribe.push_back([view4] { view4->Release(); });  // after the removal below
    Listen(record, DownloadStarting::Make([handle](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
             return OnDownloadStarting(handle, args);
           }),
           [view4](auto* h, auto* t) { return view4->add_DownloadStarting(h, t); },
           [view4](EventRegistrationToken t) { view4->remove_DownloadStarting(t); });
  } else {
    Log(record, "the engine cannot refuse downloads");
  }
  ICoreWebView2_11* view11 = nullptr;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(&view11))) && view11) {
    record.unsubscribe.push_back([view11] { view11->Release(); });  // after the removal below
    Listen(record, ContextMenuRequested::Make([handle](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
             return OnContextMenu(handle, args);
           }),
           [view11](auto* h, auto* t) { return view11->add_ContextMenuRequested(h, t); },
           [view11](EventRegistrationToken t) { view11->remove_ContextMenuRequested(t); });
  }
  // A zoom change wakes the main loop, whose next pass reads the new factor.
  Listen(record, ZoomChanged::Make([window = record.window](ICoreWebView2Controller*, IUnknown*) {
           if (HWND hwnd = WindowHwnd(window)) PostMessageW(hwnd, WM_NULL, 0, 0);
           return S_OK;
         }),
         [controller](auto* h, auto* t) { return controller->add_ZoomFactorChanged(h, t); },
         [controller](EventRegistrationToken t) { controller->remove_ZoomFactorChanged(t); });
  Listen(record, AcceleratorKeyPressed::Make([handle](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
           return OnKey(handle, args);
         }),
         [controller](auto* h, auto* t) { return controller->add_AcceleratorKeyPressed(h, t); },
         [controller](EventRegistrationToken t) { controller->remove_AcceleratorKeyPressed(t); });
}

void Unsubscribe(WebViewRecord& record) {
  // In reverse: a version's removal runs before its reference goes.
  for (auto it = record.unsubscribe.rbegin(); it != record.unsubscribe.rend(); ++it) (*it)();
  record.unsubscribe.clear();
}

void ReleaseEngine(WebViewRecord& record) {
  if (record.view && record.controller) Unsubscribe(record);
  record.unsubscribe.clear();
  if (record.controller) record.controller->Close();
  StopWaitingForAnswer(record);
  ReleaseCom(record.view);
  ReleaseCom(record.controller);
  ReleaseCom(record.environment);
  record.scriptsPending = 0;
}

// The page's stored data belongs to the user alone, in the local application data,
// in a folder of the program's own name.
std::wstring FolderName(std::string name) {
  if (name.empty()) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string file = length && length < MAX_PATH ? NarrowText(path) : "";
    file = file.substr(file.find_last_of("\\/") + 1);
    size_t dot = file.rfind('.');
    name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  }
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::string("<>:\"/\\|?*").find(c) != std::string::npos) c = '_';
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "_" + name;
  return Wide(name);
}

std::wstring UserDataFolder() {
  wchar_t folder[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"";
  return std::wstring(folder, length) + L"\\Quorin\\" + FolderName(programName) + L"\\WebView2";
}

struct Creation {
  bool done = false;
  HRESULT failure = S_OK;
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  std::function<void()> then;  // called once done
  void Finish(HRESULT result) {
    if (done) return;
    done = true;
    failure = result;
    std::function<void()> next = std::move(then);  // which may hold this creation
    then = nullptr;
    if (next) next();
  }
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
      creation->Finish(FAILED(result) ? result : E_FAIL);
      return S_OK;
    }
    environment->AddRef();
    creation->environment = environment;
    auto* controllerDone = ControllerDone::Make([creation](HRESULT made, ICoreWebView2Controller* controller) {
      if (SUCCEEDED(made) && controller) {
        controller->AddRef();
        creation->controller = controller;
      }
      creation->Finish(FAILED(made) ? made : controller ? S_OK : E_FAIL);
      return S_OK;
    });
    HRESULT started = environment->CreateCoreWebView2Controller(parent, controllerDone);
    if (FAILED(started)) creation->Finish(started);
    controllerDone->Release();
    return S_OK;
  });
  std::wstring folder = UserDataFolder();
  HRESULT started = factory(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, environmentDone);
  environmentDone->Release();
  if (FAILED(started)) creation->Finish(started);
  return true;
}

// The view's bounds in the window's device pixels. An edge on the client area's edge
// stays there, whatever the rounding at the window's dots per inch.
void PlaceView(const WebViewRecord& record) {
  HWND parent = WindowHwnd(record.window);
  int dpi = WindowDpi(record.window);
  RECT client{};
  if (!record.controller || !parent || !GetClientRect(parent, &client)) return;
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

// Takes what `creation` made into `record`; false (and nothing taken) without a view.
bool TakeEngine(WebViewRecord& record, Creation& creation) {
  ICoreWebView2* view = nullptr;
  if (!creation.done || !creation.controller || !WindowExists(record.window) ||
      FAILED(creation.controller->get_CoreWebView2(&view)) || !view) {
    if (creation.controller) creation.controller->Close();
    ReleaseCom(creation.controller);
    ReleaseCom(creation.environment);
    return false;
  }
  record.environment = creation.environment;
  record.controller = creation.controller;
  record.view = view;
  creation.environment = nullptr;
  creation.controller = nullptr;
  return true;
}

// The engine made again after its browser process ended: the same settings, events,
// bound function, zoom, place and visibility, and then the start page.
void RestoreEngine(WebViewHandle handle, WebViewRecord& record) {
  ApplySettings(record);
  Subscribe(handle, record);
  if (!record.boundScript.empty()) AddDocumentScript(handle, record);
  record.controller->put_ZoomFactor(record.zoom);
  PlaceView(record);
  record.controller->put_IsVisible(record.visible ? TRUE : FALSE);
  record.documentSerial = NewDocumentSerial();
  if (!record.startAddress.empty()) record.pendingAddress = record.startAddress;
  LoadPendingAddress(handle);
}

void GiveUp(WebViewHandle handle, const std::string& what) {
  WebViewRecord* record = Record(handle);
  if (!record) return;
  Log(*record, what + "; the program ends");
  ShowMessageBox(base::ErrorTitle, std::string(base::WebViewFailedText) + "\n\n" + what + ".", BoxErrorIcon);
  base::RequestQuit(0);
}

void StartAgain(WebViewHandle handle) {
  WebViewRecord* record = Record(handle);
  if (!record || WindowingStopped()) return;
  ReleaseEngine(*record);
  if (record->restarts >= kEngineRestarts)
    return GiveUp(handle, "The web view's engine stopped " + std::to_string(record->restarts + 1) +
                              " times and was not started again");
  ++record->restarts;
  Log(*record, "the engine is started again (" + std::to_string(record->restarts) + " of " +
                   std::to_string(kEngineRestarts) + ")");
  auto creation = std::make_shared<Creation>();
  creation->then = [handle, creation] {
    PostWork([handle, creation] {
      WebViewRecord* record = Record(handle);
      if (!record) {
        if (creation->controller) creation->controller->Close();
        ReleaseCom(creation->controller);
        ReleaseCom(creation->environment);
        return;
      }
      if (TakeEngine(*record, *creation)) return RestoreEngine(handle, *record);
      Log(*record, "the engine could not be started again (" + std::to_string(creation->failure) + ")");
      StartAgain(handle);
    });
  };
  if (!StartCreation(TopWindowOf(*record), creation))
    GiveUp(handle, "The web view's engine stopped and its loader is gone");
}
}  // namespace

WebViewState* WebViewStateOf(WebViewHandle view) { return Record(view); }

void LayOutWebViewsAgain(WindowHandle window) {
  for (auto& [handle, record] : views)
    if (record.window == window) PlaceView(record);
}

bool FocusWindowsWebView(WindowHandle window) {
  for (auto& [handle, record] : views) {
    if (record.window != window || !record.controller || !record.visible) continue;
    record.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return true;
  }
  return false;
}

void NoteWindowMoved(WindowHandle window) {
  for (auto& [handle, record] : views)
    if (record.window == window && record.controller) record.controller->NotifyParentWindowPositionChanged();
}

void ForgetWebViews(WindowHandle window) {
  for (auto it = views.begin(); it != views.end();) {
    if (window != 0 && it->second.window != window) {
      ++it;
      continue;
    }
    ReleaseEngine(it->second);
    it = views.erase(it);
  }
}

void SetWebViewProgramName(const std::string& name) { programName = name; }

WebViewHandle CreateWebView(WindowHandle window, int x, int y, int width, int height) {
  HWND parent = WindowHwnd(window);
  if (!parent || WindowingStopped()) return 0;
  auto creation = std::make_shared<Creation>();
  if (!StartCreation(parent, creation)) return 0;
  WaitForCreation(*creation);
  NoteWebViewFailure(0, "");
  if (!creation->done) NoteCreationFailure(HRESULT_FROM_WIN32(ERROR_TIMEOUT), "The WebView2 Runtime did not answer");
  else if (FAILED(creation->failure)) NoteCreationFailure(creation->failure, "The WebView2 Runtime could not be started");
  WebViewRecord made;
  made.window = window;
  if (!TakeEngine(made, *creation)) return 0;
  WebViewHandle handle = NewPlatformHandle();
  WebViewRecord& record = views[handle] = std::move(made);
  record.documentSerial = NewDocumentSerial();
  ApplySettings(record);
  Subscribe(handle, record);
  MoveWebView(handle, x, y, width, height);
  record.controller->put_IsVisible(FALSE);  // shown when the program says so
  return handle;
}

void ShowWebView(WebViewHandle view, bool visible) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->visible = visible;
  if (record->controller) record->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void MoveWebView(WebViewHandle view, int x, int y, int width, int height) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->area = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  PlaceView(*record);
}

void FocusWebView(WebViewHandle view) {
  WebViewRecord* record = Record(view);
  if (record && record->controller) record->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// The address loads from the message loop, once the scripts added for every
// document are registered.
void NavigateWebView(WebViewHandle view, const std::string& url) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  if (record->startAddress.empty()) record->startAddress = url;
  record->pendingAddress = url;
  PostWork([view] { LoadPendingAddress(view); });
}

void RunWebViewScript(WebViewHandle view, const std::string& script) {
  WebViewRecord* record = Record(view);
  if (record && record->view) RunScript(record->view, script);
}

void BindWebViewFunction(WebViewHandle view, const std::string& name, WebViewCallHandler handler) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->handler = handler;
  record->boundScript = BindingScript(name);
  if (!record->view) return;  // the engine being made again gets it
  AddDocumentScript(view, *record);
  RunScript(record->view, record->boundScript);  // the document already there gets it too
}

void SetWebViewHomeOrigin(WebViewHandle view, const std::string& origin) {
  if (WebViewRecord* record = Record(view)) record->homeOrigin = HomeOriginOf(origin);
}

void EnableWebViewInspector(WebViewHandle view, bool enabled) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->developerMode = enabled;
  if (record->view) ApplySettings(*record);
}

double GetWebViewZoom(WebViewHandle view) {
  WebViewRecord* record = Record(view);
  if (!record) return 1.0;
  double factor = 1.0;
  if (record->controller && SUCCEEDED(record->controller->get_ZoomFactor(&factor)) && std::isfinite(factor) &&
      factor > 0)
    record->zoom = factor;
  return record->zoom;
}

void PutWebViewZoom(WebViewHandle view, double factor) {
  WebViewRecord* record = Record(view);
  if (!record || !std::isfinite(factor) || factor <= 0) return;
  record->zoom = factor;
  if (record->controller) record->controller->put_ZoomFactor(factor);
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
