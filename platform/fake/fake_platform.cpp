// Fake backend of platform/window.h, platform/webview.h and platform/desktop.h.
#include "platform/fake/fake_platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "base/quit.h"
#include "platform/main_thread.h"

namespace platform {

namespace {
// What the fake records and answers from, apart from the work queue and the document serial below.
// FakeReset replaces it whole, so handles start at 1 again and every earlier handle is void.
FakePlatformState state;

// Work handed to the main thread by other threads; the event wait runs it.
const std::thread::id mainThread = std::this_thread::get_id();
// Guards mainThreadWork, which RunOnMainThread fills from other threads. FakeReset leaves the
// queue as it is.
std::mutex mainThreadWorkLock;
std::deque<std::function<void()>> mainThreadWork;
std::condition_variable mainThreadWorkQueued;

// Runs the work in the order it was queued until none is left, including work that other threads
// queue while a piece is running.
void RunMainThreadWork() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> hold(mainThreadWorkLock);
      if (mainThreadWork.empty()) return;
      work = std::move(mainThreadWork.front());
      mainThreadWork.pop_front();
    }
    // Called without the lock, so that other threads can queue more meanwhile and work that itself
    // calls FakeMainThreadWorkWaits does not block on the mutex.
    work();
  }
}

// One counter for windows, controls, menus and web views. It starts at 1, which leaves 0 to mean
// none, and a handle of one sort never equals one of another.
int NewHandle() { return state.nextHandle++; }

// The pointer stays good while other controls are added, since a map does not move its entries;
// FakeReset ends it.
FakeControl* Control(ControlHandle control) {
  auto it = state.controls.find(control);
  return it == state.controls.end() ? nullptr : &it->second;
}

// A closed window stays in state.windows, where a test can still read what it was given, but
// counts as gone here, so the setters that come through this do nothing for it.
FakeWindow* Window(WindowHandle window) {
  auto it = state.windows.find(window);
  return it == state.windows.end() || !it->second.open ? nullptr : &it->second;
}

// Makes the record without asking whether the window exists. Controls and web views differ only by
// the kind text given here.
ControlHandle AddControl(WindowHandle window, const std::string& kind, int x, int y, int w, int h,
                         const std::string& text, unsigned flags) {
  FakeControl control;
  control.window = window;
  control.kind = kind;
  control.x = x;
  control.y = y;
  control.w = w;
  control.h = h;
  control.text = text;
  control.flags = flags;
  // A list starts with nothing selected, told by index -1; the other kinds start at 0.
  if (kind == "list") control.state = -1;
  ControlHandle handle = NewHandle();
  state.controls[handle] = control;
  return handle;
}
}  // namespace

FakePlatformState& Fake() { return state; }
void FakeReset() { state = FakePlatformState(); }

ControlHandle FakeFindControl(WindowHandle window, const std::string& kind, const std::string& text) {
  // The map is ordered by handle and handles only grow, so the first match is the oldest. An empty
  // text matches every text: with labels "A" (handle 2) and "B" (handle 3), asking for a label
  // without a text gives 2.
  for (auto& [handle, control] : state.controls)
    if (control.window == window && control.kind == kind && (text.empty() || control.text == text))
      return handle;
  return 0;
}

bool StartWindowing(int*, char***) { return state.windowsStart; }
void StopWindowing() {}

WindowHandle OpenWindow(int x, int y, int clientWidth, int clientHeight, const std::string& title,
                        unsigned style) {
  FakeWindow window;
  window.x = x;
  window.y = y;
  window.clientWidth = clientWidth;
  window.clientHeight = clientHeight;
  window.title = title;
  window.style = style;
  WindowHandle handle = NewHandle();
  state.windows[handle] = window;
  return handle;
}
void CloseWindow(WindowHandle window) {
  // Only marked closed: the window's controls stay in state.controls and go on answering by their
  // handles.
  if (FakeWindow* w = Window(window)) w->open = false;
}
bool WindowExists(WindowHandle window) { return Window(window) != nullptr; }
void SetWindowTitle(WindowHandle window, const std::string& title) {
  if (FakeWindow* w = Window(window)) w->title = title;
}
void SetWindowColor(WindowHandle window, int red, int green, int blue) {
  if (FakeWindow* w = Window(window)) {
    w->red = red;
    w->green = green;
    w->blue = blue;
  }
}
void SetWindowRightToLeft(WindowHandle window) {
  if (FakeWindow* w = Window(window)) w->rightToLeft = true;
}
void SetWindowState(WindowHandle window, WindowState windowState) {
  if (FakeWindow* w = Window(window)) w->state = windowState;
}
WindowState GetWindowState(WindowHandle window) {
  FakeWindow* w = Window(window);
  return w ? w->state : WindowState::Normal;
}
void SetWindowTopmost(WindowHandle window, bool topmost) {
  if (FakeWindow* w = Window(window)) w->topmost = topmost;
}
void ActivateWindow(WindowHandle) {}
void ResizeWindowClient(WindowHandle window, int clientWidth, int clientHeight) {
  if (FakeWindow* w = Window(window)) {
    w->clientWidth = clientWidth;
    w->clientHeight = clientHeight;
  }
}
void MoveWindowTo(WindowHandle window, int x, int y) {
  if (FakeWindow* w = Window(window)) {
    w->x = x;
    w->y = y;
  }
}
Size WindowOuterSize(WindowHandle window) {
  FakeWindow* w = Window(window);
  if (!w) return {};
  // A client of 400 by 300 with a frameWidth of 16 and a frameHeight of 39 gives 416 by 339; with
  // the default frame of 0 both sizes are equal.
  return {w->clientWidth + state.frameWidth, w->clientHeight + state.frameHeight};
}
Size WindowClientSize(WindowHandle window) {
  FakeWindow* w = Window(window);
  if (!w) return {};
  return {w->clientWidth, w->clientHeight};
}
Size PrimaryScreenSize() { return state.screen; }

// Made at the first request and remembered, so later calls give the same menu with the entries
// added so far.
MenuHandle WindowSystemMenu(WindowHandle window) {
  auto it = state.systemMenus.find(window);
  if (it != state.systemMenus.end()) return it->second;
  MenuHandle menu = NewHandle();
  state.menus[menu] = {};
  state.systemMenus[window] = menu;
  return menu;
}
MenuHandle CreatePopupMenu() {
  MenuHandle menu = NewHandle();
  state.menus[menu] = {};
  return menu;
}
void AppendMenuSeparator(MenuHandle menu) { state.menus[menu].entries.push_back("-"); }
void AppendMenuItem(MenuHandle menu, int id, const std::string& text) {
  // Item 7 with the text "Copy" is recorded as "7:Copy".
  state.menus[menu].entries.push_back(std::to_string(id) + ":" + text);
}
void AppendSubmenu(MenuHandle menu, MenuHandle submenu, const std::string& text) {
  // The text goes to entries and the handle to submenus, both in call order, so the second "sub:"
  // entry belongs to the second submenu.
  state.menus[menu].entries.push_back("sub:" + text);
  state.menus[menu].submenus.push_back(submenu);
}
void InstallMessageHook(MessageHook hook) { state.hook = hook; }

void RunOnMainThread(std::function<void()> work) {
  // On the main thread the work runs at once, ahead of what other threads have queued.
  if (std::this_thread::get_id() == mainThread) {
    work();
    return;
  }
  std::lock_guard<std::mutex> hold(mainThreadWorkLock);
  mainThreadWork.push_back(std::move(work));
  // Wakes a test that waits in FakeRunMainThreadWork. WaitForEvent does not sleep and finds the
  // work at its next call.
  mainThreadWorkQueued.notify_all();
}

bool FakeRunMainThreadWork(int waitMs) {
  {
    std::unique_lock<std::mutex> hold(mainThreadWorkLock);
    // The condition is checked before sleeping, so work queued earlier is not missed, and after
    // each wake-up, so a spurious one does not end the wait.
    if (!mainThreadWorkQueued.wait_for(hold, std::chrono::milliseconds(waitMs),
                                       [] { return !mainThreadWork.empty(); }))
      return false;
  }
  // The scope above has released the lock by now; RunMainThreadWork takes the same mutex, which
  // one thread may not lock twice.
  RunMainThreadWork();
  return true;
}

bool FakeMainThreadWorkWaits() {
  std::lock_guard<std::mutex> hold(mainThreadWorkLock);
  return !mainThreadWork.empty();
}

// Never sleeps, whatever the timeout: it serves the next scripted event or answers None at once.
// The timeout only decides whether work still runs after a quit and whether an empty script is an
// error.
EventKind WaitForEvent(int timeoutMs) {
  // As on GTK: once a quit was asked for, only a wait of 0 ms still runs the work
  // handed to the main thread; a longer one returns without it.
  if (timeoutMs == 0 || !base::QuitRequested()) RunMainThreadWork();
  // Looked at after the work has run, so an event that the work adds to the script is served by
  // this same call.
  if (state.events.empty()) {
    // A wait without limit on an empty script would never end in a real program:
    // the loop under test no longer ends, so stop here instead of spinning.
    if (timeoutMs < 0 && !base::QuitRequested()) {
      std::fprintf(stderr, "fake window layer: a wait without limit found no event left\n");
      std::abort();
    }
    // Cleared, so that CurrentEventWindow and the others answer 0 after a wait that brought no
    // event.
    state.current = FakeEvent();
    return EventKind::None;
  }
  // Off the script before its action runs, so an action that waits for events itself gets the
  // following one and not this one again.
  state.current = state.events.front();
  state.events.pop_front();
  // Looked up at delivery because the handle of a window that the code under test opens later is
  // not known when the script is written. Among several open windows of that title the newest
  // wins, as the last match stays; with none, the event keeps the window it was given.
  if (!state.current.windowTitle.empty())
    for (const auto& [handle, window] : state.windows)
      if (window.open && window.title == state.current.windowTitle) state.current.window = handle;
  // The action runs from a copy: a nested WaitForEvent overwrites state.current, which would
  // destroy the function while it runs. Putting the copy back afterwards makes the CurrentEvent
  // functions agree with the kind returned here.
  FakeEvent delivered = state.current;
  if (delivered.action) delivered.action();
  state.current = delivered;
  return delivered.code;
}
WindowHandle CurrentEventWindow() { return state.current.window; }
ControlHandle CurrentEventControl() { return state.current.control; }
int CurrentEventMenuItem() { return state.current.menuItem; }
int CurrentEventType() { return state.current.type; }

void AddKeyboardShortcut(WindowHandle window, int keyCode, int menuItem) {
  if (FakeWindow* w = Window(window)) w->shortcuts.push_back({keyCode, menuItem});
}

ControlHandle CreateButton(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                           unsigned flags) {
  return AddControl(window, "button", x, y, w, h, text, flags);
}
ControlHandle CreateCheckBox(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                             unsigned flags) {
  return AddControl(window, "checkbox", x, y, w, h, text, flags);
}
ControlHandle CreateLabel(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                          unsigned flags) {
  return AddControl(window, "label", x, y, w, h, text, flags);
}
ControlHandle CreateLink(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                         uint32_t rgb) {
  ControlHandle handle = AddControl(window, "link", x, y, w, h, text, 0);
  state.controls[handle].rgb = rgb;
  return handle;
}
// The image is not recorded; a test sees only that a picture was placed, and where.
ControlHandle CreatePicture(WindowHandle window, int x, int y, int w, int h, const Image&) {
  return AddControl(window, "picture", x, y, w, h, "", 0);
}
ControlHandle CreateDropDownList(WindowHandle window, int x, int y, int w, int h) {
  return AddControl(window, "list", x, y, w, h, "", 0);
}
ControlHandle CreateTextField(WindowHandle window, int x, int y, int w, int h) {
  return AddControl(window, "field", x, y, w, h, "", 0);
}
ControlHandle CreateTextBox(WindowHandle window, int x, int y, int w, int h) {
  return AddControl(window, "textbox", x, y, w, h, "", 0);
}
void AddListItem(ControlHandle list, const std::string& text) {
  if (FakeControl* c = Control(list)) c->items.push_back(text);
}
int GetControlState(ControlHandle control) {
  FakeControl* c = Control(control);
  return c ? c->state : 0;
}
// Any control takes any number. A list also shows the item of that index as its text; an index
// outside its items, such as 3 in a list of three, stays as the state with an empty text.
void SetControlState(ControlHandle control, int controlState) {
  FakeControl* c = Control(control);
  if (!c) return;
  c->state = controlState;
  if (c->kind == "list")
    c->text = controlState >= 0 && size_t(controlState) < c->items.size() ? c->items[size_t(controlState)] : "";
}
std::string GetControlText(ControlHandle control) {
  FakeControl* c = Control(control);
  return c ? c->text : "";
}
void SetControlText(ControlHandle control, const std::string& text) {
  if (FakeControl* c = Control(control)) c->text = text;
}
void SetDefaultButton(ControlHandle button) {
  if (FakeControl* c = Control(button)) c->flags |= ControlDefaultButton;
}

bool MessageBoxesGoToStandardError() { return false; }
void ShowMessageBox(const std::string& title, const std::string& text, unsigned flags) {
  // A box of its own rather than a reference into messageBoxes: a nested call from onMessageBox
  // may grow the vector and move its elements.
  FakeMessageBox box{title, text, flags};
  state.messageBoxes.push_back(box);
  if (state.onMessageBox) state.onMessageBox(box);
}
void ShowMessageBoxWithFocus(const std::string& title, const std::string& text, unsigned flags,
                             const std::function<void()>& shown, const std::function<void()>& answered) {
  // Nobody has to answer a box here, so both callbacks run before this returns: shown first,
  // answered once onMessageBox is through.
  if (shown) shown();
  ShowMessageBox(title, text, flags);
  if (answered) answered();
}
std::string ShowInputBox(const std::string& title, const std::string& label, const std::string& text) {
  state.inputBoxes.push_back(title + "|" + label + "|" + text);
  // With no answer left, the box acts as if confirmed unchanged. Scripted answers are used once
  // each, in order.
  if (state.inputAnswers.empty()) return text;
  std::string answer = state.inputAnswers.front();
  state.inputAnswers.pop_front();
  return answer;
}
std::string ShowSaveDialog(const std::string& title, const std::string& fileName,
                           const std::string& filterName, const std::string& filterPattern,
                           const std::string& startFolder) {
  state.saveDialogs.push_back(title + "|" + fileName + "|" + filterName + "|" + filterPattern);
  state.saveDialogFolders.push_back(startFolder);
  // Unlike the input box, a dialog with no answer left counts as cancelled.
  if (state.saveAnswers.empty()) return "";
  std::string answer = state.saveAnswers.front();
  state.saveAnswers.pop_front();
  return answer;
}

// Never reset: a serial of an earlier test's view is never given again.
uint64_t lastDocumentSerial = 0;

WebViewHandle CreateWebView(WindowHandle window, int x, int y, int width, int height) {
  // Plays an engine that cannot make a view: the caller gets 0 and no record is added.
  if (!state.webViewCreates) return 0;
  // Web views live among the controls, so FakeFindControl finds one by the kind "webview".
  WebViewHandle view = AddControl(window, "webview", x, y, width, height, "", 0);
  Control(view)->documentSerial = ++lastDocumentSerial;
  return view;
}
uint64_t WebViewDocumentSerial(WebViewHandle view) {
  FakeControl* c = Control(view);
  return c ? c->documentSerial : 0;
}
bool WebViewExists(WebViewHandle view) { return Control(view) != nullptr; }
void ShowWebView(WebViewHandle view, bool visible) {
  if (FakeControl* c = Control(view)) c->visible = visible;
}
void MoveWebView(WebViewHandle view, int x, int y, int width, int height) {
  if (FakeControl* c = Control(view)) {
    c->x = x;
    c->y = y;
    c->w = width;
    c->h = height;
  }
}
void FocusWebView(WebViewHandle view) {
  if (FakeControl* c = Control(view)) c->focused = true;
}
// The address becomes the view's text, and the new serial marks the document before it as gone.
// The navigation is recorded even when the handle names no view.
void NavigateWebView(WebViewHandle view, const std::string& url) {
  if (FakeControl* c = Control(view)) {
    c->text = url;
    c->documentSerial = ++lastDocumentSerial;
  }
  state.navigations.push_back(url);
}
void RunWebViewScript(WebViewHandle, const std::string& script) { state.scripts.push_back(script); }
// Bound function, home origin, zoom and handlers are kept once for all views, so the last call
// counts, whichever view it names.
void BindWebViewFunction(WebViewHandle, const std::string& name, WebViewCallHandler handler) {
  state.boundFunction = name;
  state.boundHandler = handler;
}
void SetWebViewHomeOrigin(WebViewHandle, const std::string& origin) { state.homeOrigin = origin; }
void EnableWebViewInspector(WebViewHandle, bool) {}
// Needs both an existing view and the test's hasController, so a test can have a view without a
// controller.
bool HasWebViewController(WebViewHandle view) { return state.hasController && Control(view) != nullptr; }
double GetWebViewZoom(WebViewHandle) { return state.zoom; }
void PutWebViewZoom(WebViewHandle, double factor) { state.zoom = factor; }
void SetWebViewEndedHandler(WebViewHandle, WebViewEndedHandler handler) { state.endedHandler = handler; }
void SetWebViewLogHandler(WebViewHandle, WebViewLogHandler handler) { state.webViewLog = handler; }
void SetWebViewProgramName(const std::string& name) { state.webViewProgramName = name; }
bool WebEngineInstalled() { return state.webEngineInstalled; }

std::string GetClipboardText(bool* hasText) {
  // A caller that wants only the text may pass null.
  if (hasText) *hasText = state.clipboardHasText;
  return state.clipboardHasText ? state.clipboard : "";
}
bool SetClipboardText(const std::string& text) {
  // A refusal leaves the earlier text in place.
  if (!state.clipboardTakesText) return false;
  state.clipboard = text;
  state.clipboardHasText = true;
  return true;
}
void HandOverClipboard(int) { ++state.clipboardHandOvers; }
void EndClipboardServer() { ++state.clipboardServersEnded; }
bool OpenAddress(const std::string& address) {
  // The attempt is recorded even when the scripted answer is false; OpenDateTimeSettings and
  // StartProgram do the same.
  state.openedAddresses.push_back(address);
  return state.openAddressWorks;
}
bool OpenDateTimeSettings() {
  ++state.dateTimeOpened;
  return state.dateTimeWorks;
}
bool StartProgram(const std::string& path, const std::string& argumentText, const std::string& folder) {
  state.startedPrograms.push_back({path, argumentText, folder});
  return state.startProgramWorks;
}

}  // namespace platform
