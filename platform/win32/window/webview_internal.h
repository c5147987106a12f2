// What the files of the WebView2 web view share (webview.cpp: the views' records,
// making the engine and making it again, the program's name for its data folder;
// webview_events.cpp: the engine's events, the bound function and the in-order work
// queue; webview_policy.cpp: what may load, open, download, ask and show;
// webview_script_dialogs.cpp: the page's boxes; webview_calls.cpp: the other calls of
// platform/webview.h and the window layer's). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/window/webview_state.h"
#include "platform/webview.h"
#include "platform/win32/window/webview2_loader.h"

namespace platform {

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

// The views by handle.
extern std::map<WebViewHandle, WebViewRecord> views;

// The record of a view; nullptr for one not (or no longer) there.
WebViewRecord* Record(WebViewHandle view);
// Writes a line of the view's log.
void Log(WebViewRecord& record, const std::string& text);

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

// The window holding the view; nullptr once it is gone.
inline HWND TopWindowOf(const WebViewRecord& record) { return WindowHwnd(record.window); }

// ---------------------------------------------------------------------------
// The engine's events and the work queue (webview_events.cpp).

// Queues a step of work, run from the message loop after the steps queued before it
// (a step's box holds the later steps back). Returns at once.
void PostWork(std::function<void()> step);
// A text the engine gave (and the caller owns) as UTF-8; frees it.
std::string TakeCoText(LPWSTR text);
// Runs a script in the view's document; `then`, if given, gets the result later from
// the message loop (E_FAIL at once when the script could not be started).
void RunScript(ICoreWebView2* view, const std::string& script, std::function<void(HRESULT)> then = nullptr);
// Loads the view's pending address once no document script is waiting to be
// registered; does nothing otherwise.
void LoadPendingAddress(WebViewHandle handle);
// Registers the bound function as a script of every document of the view's engine;
// the pending address loads once that is done.
void AddDocumentScript(WebViewHandle handle, WebViewRecord& record);
// The script of the bound function `name`.
std::string BindingScript(const std::string& name);
// Adds the view's handlers to the engine's events; Unsubscribe removes them again.
void Subscribe(WebViewHandle handle, WebViewRecord& record);
void Unsubscribe(WebViewRecord& record);

// ---------------------------------------------------------------------------
// The policy-driven handlers (webview_policy.cpp). Each decides and returns S_OK;
// work that shows a box or opens a browser is posted.
HRESULT OnNavigationStarting(WebViewHandle handle, ICoreWebView2NavigationStartingEventArgs* args, bool frame);
HRESULT OnNewWindowRequested(WebViewHandle handle, ICoreWebView2NewWindowRequestedEventArgs* args);
HRESULT OnDownloadStarting(WebViewHandle handle, ICoreWebView2DownloadStartingEventArgs* args);
HRESULT OnPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
HRESULT OnContextMenu(WebViewHandle handle, ICoreWebView2ContextMenuRequestedEventArgs* args);
HRESULT OnKey(WebViewHandle handle, ICoreWebView2AcceleratorKeyPressedEventArgs* args);
// Puts the engine's settings (script boxes, developer tools, menus, zoom, the
// browser's keys) as the record's developer mode says.
void ApplySettings(const WebViewRecord& record);

// The page's alert, confirm and prompt (webview_script_dialogs.cpp): the box is
// posted, with the event's deferral held until it is answered. Returns S_OK.
HRESULT OnScriptDialog(WebViewHandle handle, ICoreWebView2ScriptDialogOpeningEventArgs* args);

// ---------------------------------------------------------------------------
// Making the engine, its failures and making it again (webview.cpp).

// A process of the engine ended or does not respond: the engine is made again, the
// program told or the page waited for. Returns S_OK.
HRESULT OnProcessFailed(WebViewHandle handle, ICoreWebView2ProcessFailedEventArgs* args);
// Removes the handlers, closes the controller and releases the engine of `record`.
void ReleaseEngine(WebViewRecord& record);
// Places the view in its window, in the window's device pixels.
void PlaceView(const WebViewRecord& record);

// The making of an engine: its environment and controller, and what to do once both
// are there (or the making failed).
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

// Notes the reason the view could not be made, for the shell's help: "what failed:
// the system's message (code)".
void NoteCreationFailure(HRESULT code, const std::string& what);

// Starts the environment and its controller in `parent`; the answer arrives in
// `creation` while messages are dispatched. False (the failure noted) when the
// loader is missing.
bool StartCreation(HWND parent, const std::shared_ptr<Creation>& creation);
// Dispatches messages until `creation` is done or the creation limit has passed.
void WaitForCreation(const Creation& creation);
// Takes what `creation` made into `record`; false (and nothing taken) without a view.
bool TakeEngine(WebViewRecord& record, Creation& creation);

}  // namespace platform
