// The web view's engine events, its bound function and the in-order work queue.
//
// The bound function is a script run at the start of every top document: it posts
// the JSON text of its arguments, behind a random key of this run and a call number,
// as a web message; after the program's handler has run, a script marks the call
// done, so the answers the program sends by script reach the page before the call's
// promise resolves.
//
// The engine's event handlers only decide and return: work that shows a box or
// runs the program's handlers is posted to the view's own queue, run from a
// message-only window one step after the other (a step's box holds the later steps
// back, so the bridge's answers keep their order), with the event's deferral held
// where the event offers one. A navigation waits until the scripts added for every
// document are registered.
#include <deque>
#include <functional>
#include <optional>

#include "platform/common/bridge_key.h"
#include "platform/common/web_policy.h"
#include "platform/win32/window/com_handler.h"
#include "platform/win32/window/webview_internal.h"

namespace platform {

namespace {
// BindingScript defines this function in the page and AnswerCall calls it; both take the name from
// here so that they cannot drift apart.
constexpr const char* kCallDone = "__quorinBridgeDone";
// Lies in the WM_APP range, which Windows leaves to programs, so it does not clash with system
// messages.
constexpr UINT kRunWorkMessage = WM_APP + 0x57;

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

// ---------------------------------------------------------------------------
// The views' work, run from the message loop in order.
std::deque<std::function<void()>> work;
// True while RunWork is inside a step. A step that opens a box runs a nested message loop, through
// which another work message can reach RunWork again.
bool working = false;
HWND workWindow = nullptr;

void RunWork() {
  if (working) return;  // an earlier step's box is open: the steps after it wait for it
  working = true;
  // Runs until the queue is empty, including steps queued meanwhile. Three posts send three
  // messages: the first may run all three steps, and the other two then find nothing to do.
  while (!work.empty()) {
    // The step is moved out and popped before it runs, because it may itself call PostWork and
    // change the queue. The local copy keeps its captures alive until it returns.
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
  // Made on first use and kept. If making it failed, the next call tries again.
  if (!workWindow) workWindow = MakeMessageWindow(L"QuorinWebViewWork", WorkProcedure);
  return workWindow;
}
}  // namespace

void PostWork(std::function<void()> step) {
  work.push_back(std::move(step));
  // The message carries no data and only wakes the loop; the step itself waits in the queue. Even
  // a call made from within a step returns before the new step runs.
  PostMessageW(WorkWindow(), kRunWorkMessage, 0, 0);
}

// ---------------------------------------------------------------------------
// The bound function.
std::string BindingScript(const std::string& name) {
  // Builds the page's half of the bridge. Frames and pages without the web message channel leave
  // at once. The key and the map of waiting promises live inside the closure, not on window. For
  // the name "ask", a first call ask(1, "x") posts the key followed by 1:[1,"x"] and keeps its
  // resolve function under 1. The done function removes that entry before resolving, so the map
  // does not grow and an unknown number does nothing. Both names and the key go in through
  // JsonQuoted, which makes them string literals.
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

namespace {
// The call number and the arguments of a message that carries the key; nullopt
// for anyone else's.
std::optional<std::pair<std::string, std::string>> KeyedCall(const std::string& message) {
  const std::string& key = BridgeKey();
  // An empty key is refused because an empty prefix would match any message.
  if (key.empty() || message.compare(0, key.size(), key) != 0) return std::nullopt;
  // The search starts behind the key, so a colon within the key would not count as the separator.
  size_t colon = message.find(':', key.size());
  // The number must have 1 to 12 characters: a colon straight after the key, or one 13 or more
  // places behind it, refuses the message.
  if (colon == std::string::npos || colon == key.size() || colon - key.size() > 12) return std::nullopt;
  std::string call = message.substr(key.size(), colon - key.size());
  // Digits only, since AnswerCall later puts this text unquoted into a script. After the key,
  // 7:[1] gives "7" and "[1]", while 7a:[1] is refused.
  if (call.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // The rest is passed on unparsed; colons within the arguments do no harm, as only the first one
  // separates.
  return std::make_pair(call, message.substr(colon + 1));
}
}  // namespace

std::string TakeCoText(LPWSTR text) {
  // The text is copied before it is freed; the caller must not use the pointer afterwards.
  std::string result = NarrowText(text);
  CoTaskMemFree(text);
  return result;
}

void RunScript(ICoreWebView2* view, const std::string& script, std::function<void(HRESULT)> then) {
  // The callback is captured by copy because the result arrives after this function has returned.
  ICoreWebView2ExecuteScriptCompletedHandler* done = ScriptDone::Make([then](HRESULT result, LPCWSTR) {
    if (then) then(result);
    return S_OK;
  });
  // When the script cannot be started no result will follow, so the callback is told here, before
  // RunScript returns.
  if (FAILED(view->ExecuteScript(Wide(script).c_str(), done)) && then) then(E_FAIL);
  // Gives up this function's own reference; the engine keeps one for as long as it still needs the
  // handler.
  done->Release();
}

// ---------------------------------------------------------------------------
// Navigation: only once the document scripts are registered.
void LoadPendingAddress(WebViewHandle handle) {
  WebViewRecord* record = Record(handle);
  // Giving up here does not lose the address: it stays in the record, and each completed
  // registration calls this function again.
  if (!record || !record->view || record->scriptsPending > 0 || !record->pendingAddress) return;
  std::string address = *record->pendingAddress;
  // Emptied before navigating, so further calls for the same address find nothing and do not load
  // the page again.
  record->pendingAddress.reset();
  record->view->Navigate(Wide(address).c_str());
}

void AddDocumentScript(WebViewHandle handle, WebViewRecord& record) {
  // Counted before the request, so the completion has something to take back. With two scripts
  // waiting, the first completion goes from 2 to 1 and loads nothing; the second reaches 0 and
  // lets the address load.
  ++record.scriptsPending;
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* added =
      ScriptAdded::Make([handle, engine = record.view](HRESULT result, LPCWSTR) {
        WebViewRecord* done = Record(handle);
        if (!done || done->view != engine) return S_OK;  // meant for an engine that is gone
        --done->scriptsPending;
        if (FAILED(result)) Log(*done, "the bound function could not be added (" + std::to_string(result) + ")");
        // Also reached after a failed registration: the page then loads without the bound function
        // instead of waiting forever.
        LoadPendingAddress(handle);
        return S_OK;
      });
  if (FAILED(record.view->AddScriptToExecuteOnDocumentCreated(Wide(record.boundScript).c_str(), added))) {
    // The request was refused outright, so no completion will lower the count; left raised, it
    // would block every later navigation of this engine.
    --record.scriptsPending;
    Log(record, "the bound function could not be added");
  }
  added->Release();
}

// ---------------------------------------------------------------------------
// The engine's events.
namespace {
void AnswerCall(WebViewHandle handle, const std::string& call, const std::string& arguments, const std::string& origin) {
  WebViewRecord* record = Record(handle);
  // Checked again although OnWebMessage did so: this runs later from the queue, and the view may
  // have gone or windowing stopped in between.
  if (!record || !record->handler || WindowingStopped()) return;
  record->handler(arguments, origin);
  record = Record(handle);  // the handler may have closed the window, and the view with it
  // For call 7 the script tests that the done function exists and then calls it with 7, so a
  // document without the binding does nothing. It is sent after the handler returns, behind the
  // scripts the handler itself sent.
  if (record && record->view)
    RunScript(record->view, "window." + std::string(kCallDone) + " && window." + kCallDone + "(" + call + ");");
}

HRESULT OnWebMessage(WebViewHandle handle, ICoreWebView2WebMessageReceivedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  // Without a handler the message is dropped before it is read. Each refusal here still returns
  // S_OK, as an ignored message is no error to the engine.
  if (!record || !record->handler || WindowingStopped()) return S_OK;
  LPWSTR message = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;  // not a text: not ours
  std::optional<std::pair<std::string, std::string>> call = KeyedCall(TakeCoText(message));
  if (!call) return S_OK;
  LPWSTR source = nullptr;
  // The sender's address is read now, while the event's arguments are at hand; the queued step
  // gets only copies.
  std::string address = SUCCEEDED(args->get_Source(&source)) ? TakeCoText(source) : "";
  // An address that may not call the bridge yields an empty origin. The call is still queued, and
  // the handler sees that empty origin.
  std::string origin = MayCallBridge(address, record->homeOrigin, true) ? OriginOfAddress(address) : "";
  // Captures the handle and not the record, which may be erased before the step runs.
  PostWork([handle, call = *call, origin] { AnswerCall(handle, call.first, call.second, origin); });
  return S_OK;
}

// Registers one handler and stores how to remove it again. It takes over the caller's reference
// and releases it whether or not the registration worked. A failed registration stores no removal,
// so Unsubscribe never uses a token that was not given out.
template <typename Handler, typename Add, typename Remove>
void Listen(WebViewRecord& record, Handler* handler, Add add, Remove remove) {
  EventRegistrationToken token{};
  if (SUCCEEDED(add(handler, &token))) record.unsubscribe.push_back([remove, token] { remove(token); });
  handler->Release();
}
}  // namespace

// Ties one engine to its record. The handlers capture the handle and look the record up at each
// event, so a late event for a view that is gone finds nothing. The removals capture the raw view
// and controller, so Unsubscribe must run before those are released.
void Subscribe(WebViewHandle handle, WebViewRecord& record) {
  ICoreWebView2* view = record.view;
  ICoreWebView2Controller* controller = record.controller;
  // Navigations of the top document; the false at the end tells the shared handler so.
  Listen(record, NavigationStarting::Make([handle](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
           return OnNavigationStarting(handle, args, false);
         }),
         [view](auto* h, auto* t) { return view->add_NavigationStarting(h, t); },
         [view](EventRegistrationToken t) { view->remove_NavigationStarting(t); });
  // The same handler for navigations inside frames, marked by true, so the policy can tell the two
  // apart.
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
  // Captures no handle: the answer depends on the event's arguments alone, not on the view's
  // record.
  Listen(record, PermissionRequested::Make([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
           return OnPermissionRequested(args);
         }),
         [view](auto* h, auto* t) { return view->add_PermissionRequested(h, t); },
         [view](EventRegistrationToken t) { view->remove_PermissionRequested(t); });
  // Downloads are reported by a later interface that an older runtime may lack. QueryInterface
  // adds a reference, which the first entry below gives back; the removal captured by Listen
  // relies on it until then.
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
  // Handled like the interface above, but without it the view simply goes on without this handler
  // and logs nothing.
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
  // Keys pressed while the page has the focus go to the engine and not to the program's window, so
  // this event is how the program gets to see them.
  Listen(record, AcceleratorKeyPressed::Make([handle](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
           return OnKey(handle, args);
         }),
         [controller](auto* h, auto* t) { return controller->add_AcceleratorKeyPressed(h, t); },
         [controller](EventRegistrationToken t) { controller->remove_AcceleratorKeyPressed(t); });
}

void Unsubscribe(WebViewRecord& record) {
  // In reverse: a version's removal runs before its reference goes.
  for (auto it = record.unsubscribe.rbegin(); it != record.unsubscribe.rend(); ++it) (*it)();
  // Emptying the list makes a second call harmless and leaves the record ready for the next
  // Subscribe.
  record.unsubscribe.clear();
}

}  // namespace platform
