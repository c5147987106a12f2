// The web view control. Backends: platform/gtk (WebKitGTK), platform/win32/window
// (WebView2) and platform/fake.
// Threads: every call belongs to the main thread, and the bound function's calls and
// the ended handler arrive there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace platform {

using WebViewHandle = int;  // 0: none

// Creates the web view inside `window` at the given rectangle; 0 when the web
// engine cannot be had.
// The page's alert, confirm and prompt are answered by the program's own modal box,
// titled like `window` (never with the page's address) and with its buttons in the
// window's layout language (Persian when the window is right to left).
WebViewHandle CreateWebView(WindowHandle window, int x, int y, int width, int height);
bool WebViewExists(WebViewHandle view);
void ShowWebView(WebViewHandle view, bool visible);
void MoveWebView(WebViewHandle view, int x, int y, int width, int height);
void FocusWebView(WebViewHandle view);
// The first navigation may run the event loop through the work that is ready (where
// the engine's new process connects from there, GTK); the program's own events stay
// queued for WaitForEvent.
void NavigateWebView(WebViewHandle view, const std::string& url);
// Runs a script in the page's top document without waiting for it.
void RunWebViewScript(WebViewHandle view, const std::string& script);
// The number of the document the view shows now: another document taking its place
// (a navigation, a reload, the web process ending) gets a new number, and a number
// is never given twice in a run; 0 when the view does not exist. Main thread.
uint64_t WebViewDocumentSerial(WebViewHandle view);

// Binds a global script function. Each call reaches `handler` on the main thread,
// inside event dispatch, with the text of a JSON array of the call's arguments and
// the origin of the calling document ("http://127.0.0.1:8123"); the call's promise
// resolves to undefined.
using WebViewCallHandler = void (*)(const std::string& argumentsJson, const std::string& origin);
void BindWebViewFunction(WebViewHandle view, const std::string& name, WebViewCallHandler handler);
// Only documents of this origin are shown in the web view; a link to any other
// origin opens in the user's browser instead.
void SetWebViewHomeOrigin(WebViewHandle view, const std::string& origin);
// Developer tools (the web inspector) on or off.
void EnableWebViewInspector(WebViewHandle view, bool enabled);

// The controller: the zoom factor (1.0 = 100 %). HasWebViewController is false when
// none can be had.
bool HasWebViewController(WebViewHandle view);
double GetWebViewZoom(WebViewHandle view);
void PutWebViewZoom(WebViewHandle view, double factor);

// Called on the main thread, outside the engine's own signal, when the web process
// behind the view ended on its own (it crashed, or the system ended it): the view
// shows nothing until it loads a page again.
using WebViewEndedHandler = void (*)(WebViewHandle view);
void SetWebViewEndedHandler(WebViewHandle view, WebViewEndedHandler handler);

// Where the view writes what failed in its engine (the developer log); nullptr for
// nowhere. Called on the main thread.
using WebViewLogHandler = void (*)(const std::string& text);
void SetWebViewLogHandler(WebViewHandle view, WebViewLogHandler handler);

// The program's name: the engine keeps a program's stored data (storage, cookies,
// cache) in a folder of that name's own, so that differently named copies keep
// theirs apart. Call before CreateWebView; "" names the running executable.
void SetWebViewProgramName(const std::string& name);

// Whether a usable web engine is installed on this machine.
bool WebEngineInstalled();

// Whether making a web view is quick and the engine does its slow start when the
// view first navigates (WebKitGTK: its web process starts then). False where making
// the view waits for the engine itself (WebView2). Where it holds, the program starts
// the navigation before it shows and arranges the window, so that the engine starts
// while the window is set up.
bool WebEngineStartsAtNavigation();

// Why the last CreateWebView gave 0: the engine's error code and its text (the
// system's message for it, with what failed); code 0 and an empty text when it did
// not fail or the engine gave no reason. Main thread.
struct WebViewFailure {
  uint32_t code = 0;
  std::string text;
};
WebViewFailure LastWebViewFailure();
// Records the reason (the web view backends call it where creation fails).
void NoteWebViewFailure(uint32_t code, const std::string& text);

}  // namespace platform
