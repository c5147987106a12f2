// The web view control on WebView2: the views' records, making the engine and
// making it again.
//
// The environment and its controller are made through the loader (or a stand-in
// put in its place); creation waits, dispatching messages, until the controller
// is there. When the engine's browser process ends, the view is made again in place
// (a few times in a run); a web process that ends is reported; one that does not
// respond is waited for.
#include <cstdio>
#include <memory>

#include "base/messages.h"
#include "base/quit.h"
#include "platform/desktop.h"
#include "platform/regstore.h"
#include "platform/win32/window/com_handler.h"
#include "platform/win32/window/webview_internal.h"

namespace platform {

namespace {
constexpr DWORD kCreationLimitMs = 60000;
constexpr int kEngineRestarts = 3;            // browser-process restarts in a run before the program gives up
constexpr UINT kUnresponsiveAskMs = 6000;     // a page this long without answer: the user is asked

using EnvironmentDone = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerDone = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>;

std::string programName;  // names the engine's data folder
}  // namespace

std::map<WebViewHandle, WebViewRecord> views;

WebViewRecord* Record(WebViewHandle view) {
  auto it = views.find(view);
  return it == views.end() ? nullptr : &it->second;
}

void Log(WebViewRecord& record, const std::string& text) { WriteWebViewLog(record, text); }

// ---------------------------------------------------------------------------
// Failures of the engine.
namespace {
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
  UseCommonControls();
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
}  // namespace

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

// ---------------------------------------------------------------------------
// Making the engine, and letting it go.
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

namespace {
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
}  // namespace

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

namespace {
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

// A call of platform/webview.h kept here, beside the data folder it names.
void SetWebViewProgramName(const std::string& name) { programName = name; }

}  // namespace platform
