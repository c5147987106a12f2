// The fake window layer for unit tests: it records what the core asked of it and
// answers from a script that the test sets. Call FakeReset() between tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/webview.h"
#include "platform/window.h"

namespace platform {

struct FakeMessageBox {
  std::string title;
  std::string text;
  unsigned flags = 0;
};

struct FakeWindow {
  int x = 0, y = 0;
  int clientWidth = 0, clientHeight = 0;
  std::string title;
  unsigned style = 0;
  bool open = true;
  bool rightToLeft = false;
  bool topmost = false;
  int red = -1, green = -1, blue = -1;
  WindowState state = WindowState::Normal;
  std::vector<std::pair<int, int>> shortcuts;  // key code, menu item
};

struct FakeControl {
  WindowHandle window = 0;
  std::string kind;  // "button", "checkbox", "label", "link", "picture", "list", "field", "textbox", "webview"
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;
  unsigned flags = 0;
  uint32_t rgb = 0;
  int state = 0;
  std::vector<std::string> items;
  bool visible = true;
  bool focused = false;
  uint64_t documentSerial = 0;  // a web view's; NavigateWebView gives a new one
};

struct FakeMenu {
  std::vector<std::string> entries;  // "-" for a separator, "id:text", "sub:text" for a submenu
  std::vector<MenuHandle> submenus;
};

struct FakeEvent {
  EventKind code = EventKind::None;
  WindowHandle window = 0;
  ControlHandle control = 0;
  int menuItem = 0;
  int type = 0;
  // When set, the event's window is the open window with this title at delivery.
  std::string windowTitle;
  // Runs while the event is delivered (before WaitForEvent returns), e.g. a bridge call.
  std::function<void()> action;
};

struct FakeStartedProgram {
  std::string path;
  std::string arguments;
  std::string folder;
};

struct FakePlatformState {
  // What the core asked for.
  std::vector<FakeMessageBox> messageBoxes;
  std::vector<std::string> scripts;  // every script run in a web view
  std::vector<std::string> navigations;
  std::map<WindowHandle, FakeWindow> windows;
  std::map<ControlHandle, FakeControl> controls;
  std::map<MenuHandle, FakeMenu> menus;
  std::map<WindowHandle, MenuHandle> systemMenus;
  std::vector<FakeStartedProgram> startedPrograms;
  std::vector<std::string> openedAddresses;
  int dateTimeOpened = 0;
  std::vector<std::string> inputBoxes;  // "title|label|text"
  std::vector<std::string> saveDialogs;  // "title|fileName|filterName|filterPattern"
  std::vector<std::string> saveDialogFolders;  // the start folder of each save dialog
  MessageHook hook = nullptr;
  std::string homeOrigin;
  std::string boundFunction;
  WebViewCallHandler boundHandler = nullptr;
  WebViewEndedHandler endedHandler = nullptr;
  WebViewLogHandler webViewLog = nullptr;
  std::string webViewProgramName;

  // Answers the test sets.
  std::deque<FakeEvent> events;      // WaitForEvent takes them in order; empty: EventKind::None
  std::deque<std::string> saveAnswers;  // "" cancels
  std::deque<std::string> inputAnswers;
  Size screen{1920, 1080};
  bool windowsStart = true;
  bool webViewCreates = true;
  bool hasController = true;
  bool webEngineInstalled = true;
  bool startProgramWorks = true;
  bool openAddressWorks = true;
  bool dateTimeWorks = true;
  bool clipboardHasText = false;
  bool clipboardTakesText = true;  // false: the desktop refuses SetClipboardText
  int clipboardHandOvers = 0;
  int clipboardServersEnded = 0;   // EndClipboardServer calls
  std::string clipboard;
  double zoom = 1.0;
  // Runs inside ShowMessageBox (nested calls while a box is up).
  std::function<void(const FakeMessageBox&)> onMessageBox;
  // Frame border added to the client size for the outer size.
  int frameWidth = 0, frameHeight = 0;

  // The event being delivered.
  FakeEvent current;
  int nextHandle = 1;
};

FakePlatformState& Fake();
void FakeReset();
// True while work handed to the main thread by another thread waits; WaitForEvent
// runs it first, on the main thread (once a quit was asked for, only WaitForEvent(0)).
bool FakeMainThreadWorkWaits();
// Waits at most waitMs for work handed to the main thread, then runs all that
// waits; false when none came. Main thread.
bool FakeRunMainThreadWork(int waitMs);
// The first control of `kind` in `window` whose text is `text` (0 when none).
ControlHandle FakeFindControl(WindowHandle window, const std::string& kind, const std::string& text = "");

}  // namespace platform
