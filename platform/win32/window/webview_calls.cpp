// The web view's calls of platform/webview.h and the window layer's calls about
// the views of a window.
#include <algorithm>
#include <cmath>

#include "platform/common/web_policy.h"
#include "platform/win32/window/webview_internal.h"

namespace platform {

WebViewState* WebViewStateOf(WebViewHandle view) { return Record(view); }

void LayOutWebViewsAgain(WindowHandle window) {
  // Hidden views are placed too, so a view shown later already sits where it belongs.
  for (auto& [handle, record] : views)
    if (record.window == window) PlaceView(record);
}

bool FocusWindowsWebView(WindowHandle window) {
  for (auto& [handle, record] : views) {
    // Views that are hidden or have no controller cannot take the focus. The first one left, in
    // handle order, gets it and ends the search.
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
    // Window 0 stands for all windows: with it no record is skipped and the map ends up empty.
    if (window != 0 && it->second.window != window) {
      ++it;
      continue;
    }
    // The record holds raw engine pointers and has no destructor of its own, so the engine must be
    // released before the entry is erased. The iterator that erase returns keeps the loop valid.
    ReleaseEngine(it->second);
    it = views.erase(it);
  }
}

WebViewHandle CreateWebView(WindowHandle window, int x, int y, int width, int height) {
  HWND parent = WindowHwnd(window);
  if (!parent || WindowingStopped()) return 0;
  // Shared ownership lets the creation outlive this call if the wait ends before the answer
  // arrives.
  auto creation = std::make_shared<Creation>();
  if (!StartCreation(parent, creation)) return 0;
  WaitForCreation(*creation);
  NoteWebViewFailure(0, "");
  // Tests done first, because failure stays S_OK until Finish runs: a making that timed out would
  // otherwise look like a success.
  if (!creation->done) NoteCreationFailure(HRESULT_FROM_WIN32(ERROR_TIMEOUT), "The WebView2 Runtime did not answer");
  else if (FAILED(creation->failure)) NoteCreationFailure(creation->failure, "The WebView2 Runtime could not be started");
  WebViewRecord made;
  made.window = window;
  // Nothing has been put into the map yet, so giving up here leaves no half-made view behind.
  if (!TakeEngine(made, *creation)) return 0;
  WebViewHandle handle = NewPlatformHandle();
  // The record must be in the map before the calls below: the event handlers and MoveWebView find
  // it by its handle. A std::map does not move its elements, so the reference stays good when
  // other views are added.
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
  // Stored even without a controller, so the program's wish is not lost while there is no engine.
  record->visible = visible;
  if (record->controller) record->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void MoveWebView(WebViewHandle view, int x, int y, int width, int height) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  // Negative sizes count as 0: x = 10 with width = -5 gives left = right = 10, an empty area
  // rather than an inverted one.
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
  // Only the first address is kept as the start address; later calls change the pending one alone.
  // Two calls before the queue runs, first A and then B, load B once: the first step takes B and
  // empties the slot, the second finds nothing.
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
  // This registration serves the documents still to come and holds back a pending address until it
  // completes.
  AddDocumentScript(view, *record);
  RunScript(record->view, record->boundScript);  // the document already there gets it too
}

void SetWebViewHomeOrigin(WebViewHandle view, const std::string& origin) {
  if (WebViewRecord* record = Record(view)) record->homeOrigin = HomeOriginOf(origin);
}

void EnableWebViewInspector(WebViewHandle view, bool enabled) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  // Remembered without a view as well, since ApplySettings reads it from the record.
  record->developerMode = enabled;
  if (record->view) ApplySettings(*record);
}

double GetWebViewZoom(WebViewHandle view) {
  WebViewRecord* record = Record(view);
  if (!record) return 1.0;
  double factor = 1.0;
  // A failed read or an unusable factor leaves the last known zoom in place, and that is what the
  // caller gets.
  if (record->controller && SUCCEEDED(record->controller->get_ZoomFactor(&factor)) && std::isfinite(factor) &&
      factor > 0)
    record->zoom = factor;
  return record->zoom;
}

void PutWebViewZoom(WebViewHandle view, double factor) {
  WebViewRecord* record = Record(view);
  // The finite test is needed beside the comparison: NaN <= 0 is false, so NaN would pass that one
  // alone.
  if (!record || !std::isfinite(factor) || factor <= 0) return;
  record->zoom = factor;
  if (record->controller) record->controller->put_ZoomFactor(factor);
}

// A runtime the loader can find (the registry places of an installed runtime).
bool WebEngineInstalled() {
  QueryBrowserVersion query = WebViewVersionQuery();
  LPWSTR version = nullptr;
  if (!query || FAILED(query(nullptr, &version)) || !version) return false;
  // Only the presence of a version matters here; the string was allocated for the caller and has
  // to be freed.
  CoTaskMemFree(version);
  return true;
}

// CreateWebView waits for the runtime's environment and controller.
bool WebEngineStartsAtNavigation() { return false; }

}  // namespace platform
