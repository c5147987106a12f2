// The Win32 window layer's web view on the stand-in WebView2 environment, the address
// rules it keeps, and how a window with its controls and web view follows its screen's
// dots per inch, under Wine: real windows and the real message loop, the real bridge
// dispatcher, the stand-in only where a runtime would be, and the page's scripts run
// by Node.js behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "base/quit.h"
#include "bridge/dispatcher.h"
#include "platform/webview.h"
#include "platform/win32/window/com_handler.h"
#include "platform/common/web_policy.h"
#include "platform/win32/window/win32_internal.h"
#include "platform/window.h"
#include "server/http_server.h"
#include "tests/windows/webview2_stand_in.h"

namespace {
constexpr const char* kHome = "http://127.0.0.1:8123";
constexpr const char* kToken = "a1b2c3";

// Runs the message loop until the stand-in's later work has run.
void Settle() {
  for (int pass = 0; pass < 20; ++pass) platform::WaitForEvent(0);
}

bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The key the bound function puts in front of its messages, as the page sees it.
std::string KeyOf(const std::string& script) {
  const std::string marker = "const key = \"";
  size_t start = script.find(marker);
  if (start == std::string::npos) return "";
  start += marker.size();
  return script.substr(start, script.find('"', start) - start);
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The page's call corvaneCallbackProcedurePointer(JSON.stringify([command, argument])).
std::string PageCall(const std::string& key, int number, const std::string& command, const std::string& argument) {
  std::string message = "[" + Quoted(command) + "," + Quoted(argument) + "]";
  return key + std::to_string(number) + ":[" + Quoted(message) + "]";
}

class WebViewLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    StandInReset();
    platform::SetWebViewEnvironmentFactory(StandInCreateEnvironment);
    ASSERT_TRUE(platform::StartWindowing(nullptr, nullptr));
    window = platform::OpenWindow(0, 0, 1027, 768, "Quorin", platform::WindowOverlapped);
    ASSERT_NE(window, 0);
  }
  void TearDown() override {
    if (platform::WindowExists(window)) platform::CloseWindow(window);
    Settle();
    EXPECT_EQ(StandInLiveObjects(), 0) << "every stand-in object is released with its window";
    platform::SetWebViewEnvironmentFactory(nullptr);
  }
  platform::WebViewHandle OpenView() {
    platform::WebViewHandle view = platform::CreateWebView(window, 0, 0, 1027, 768);
    platform::SetWebViewHomeOrigin(view, kHome);
    return view;
  }
  void BindTheBridge(platform::WebViewHandle view) {
    bridge::BridgeContext context;
    context.run.homeOrigin = kHome;
    context.run.servedPort = 8123;  // the bridge answers only pages of the port being served
    context.run.sessionToken = kToken;
    context.webView = view;
    context.window = window;
    context.windowTitle = "Quorin";
    bridge::BindBridge(context);
  }
  platform::WindowHandle window = 0;
};

TEST_F(WebViewLayer, IsCreatedHiddenInItsWindowAtTheGivenRectangle) {
  platform::WebViewHandle view = platform::CreateWebView(window, 0, 0, 1027, 768);
  ASSERT_NE(view, 0);
  EXPECT_TRUE(platform::WebViewExists(view));
  EXPECT_TRUE(platform::HasWebViewController(view));
  const StandInRecord& seen = StandIn();
  EXPECT_FALSE(seen.visible);
  EXPECT_EQ(seen.bounds.left, 0);
  EXPECT_EQ(seen.bounds.top, 0);
  EXPECT_EQ(seen.bounds.right, 1027);
  EXPECT_EQ(seen.bounds.bottom, 768);
  EXPECT_FALSE(seen.settings.devTools);
  EXPECT_FALSE(seen.settings.defaultScriptDialogs) << "the page's boxes are the program's own";
  EXPECT_FALSE(seen.settings.browserAcceleratorKeys) << "reload, print, find and save are not the engine's";
  platform::ShowWebView(view, true);
  EXPECT_TRUE(StandIn().visible);
  int focused = StandIn().focusMoves;
  platform::FocusWebView(view);
  EXPECT_EQ(StandIn().focusMoves, focused + 1);
  platform::EnableWebViewInspector(view, true);
  EXPECT_TRUE(StandIn().settings.devTools);
}

TEST_F(WebViewLayer, NoEnvironmentMeansNoWebView) {
  StandInFailNextEnvironment();
  EXPECT_EQ(platform::CreateWebView(window, 0, 0, 1027, 768), 0);
  EXPECT_EQ(StandInLiveObjects(), 0);
  // Wine has no runtime, and the test program has no loader beside it.
  platform::SetWebViewEnvironmentFactory(nullptr);
  EXPECT_EQ(platform::CreateWebView(window, 0, 0, 1027, 768), 0);
  EXPECT_FALSE(platform::WebEngineInstalled());
}

TEST_F(WebViewLayer, NavigatesToTheStartAddress) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  std::string start = std::string(kHome) + "/index.html?ver=2.0.0.0&exe=quorin&token=" + kToken + "&logodelay=500";
  uint64_t before = platform::WebViewDocumentSerial(view);
  EXPECT_NE(before, 0u);
  platform::NavigateWebView(view, start);
  Settle();
  EXPECT_EQ(StandIn().navigations, std::vector<std::string>{start});
  EXPECT_EQ(StandIn().source, start);
  uint64_t shown = platform::WebViewDocumentSerial(view);
  EXPECT_GT(shown, before) << "a new document gets a new number";
  platform::NavigateWebView(view, "https://example.org/");
  Settle();
  EXPECT_EQ(platform::WebViewDocumentSerial(view), shown) << "a refused navigation leaves the document as it was";
}

TEST_F(WebViewLayer, BindsTheBridgeFunctionAtEveryDocumentStart) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  BindTheBridge(view);
  ASSERT_EQ(StandIn().documentScripts.size(), 1u);
  const std::string& script = StandIn().documentScripts[0];
  EXPECT_NE(script.find("window[\"corvaneCallbackProcedurePointer\"] = function"), std::string::npos);
  EXPECT_NE(script.find("window.chrome && window.chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("if (window !== window.top) return;"), std::string::npos) << "frames get no bridge";
  EXPECT_EQ(KeyOf(script).size(), 32u);
  EXPECT_TRUE(Contains(StandIn().executedScripts, script)) << "the document already there gets it too";
}

TEST_F(WebViewLayer, WebMessagesReachTheDispatcherAndAnswersComeBackAsScripts) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  BindTheBridge(view);
  platform::NavigateWebView(view, std::string(kHome) + "/index.html");
  Settle();
  std::string key = KeyOf(StandIn().documentScripts.at(0));
  size_t before = StandIn().executedScripts.size();

  struct Case {
    const char* what;
    std::string message;
    std::vector<std::string> scripts;  // what runs in the page afterwards, in order
  };
  const Case cases[] = {
      {"a call with the key", PageCall(key, 7, "secrettoken", kToken),
       {std::string("CorvaneSuccess_secrettoken('") + kToken + "');",
        "window.__quorinBridgeDone && window.__quorinBridgeDone(7);"}},
      {"a refused call still ends its promise", PageCall(key, 8, "secrettoken", "wrong"),
       {"window.__quorinBridgeDone && window.__quorinBridgeDone(8);"}},
      {"another key", PageCall(std::string(32, '0'), 9, "secrettoken", kToken), {}},
      {"no key at all", "[\"[\\\"secrettoken\\\",\\\"a1b2c3\\\"]\"]", {}},
      {"a call number that is not a number", key + "x:[]", {}},
      {"nothing after the key", key, {}},
  };
  for (const Case& c : cases) {
    StandInPostWebMessage(c.message);
    Settle();
    std::vector<std::string> ran(StandIn().executedScripts.begin() + long(before), StandIn().executedScripts.end());
    EXPECT_EQ(ran, c.scripts) << c.what;
    before = StandIn().executedScripts.size();
  }
}

TEST_F(WebViewLayer, CallsFromAnotherOriginRunNothing) {
  platform::WebViewHandle view = platform::CreateWebView(window, 0, 0, 1027, 768);  // no home origin: everything loads
  ASSERT_NE(view, 0);
  BindTheBridge(view);
  platform::NavigateWebView(view, "http://127.0.0.1:9999/index.html");
  Settle();
  size_t before = StandIn().executedScripts.size();
  StandInPostWebMessage(PageCall(KeyOf(StandIn().documentScripts.at(0)), 1, "secrettoken", kToken));
  Settle();
  std::vector<std::string> ran(StandIn().executedScripts.begin() + long(before), StandIn().executedScripts.end());
  EXPECT_EQ(ran, std::vector<std::string>{"window.__quorinBridgeDone && window.__quorinBridgeDone(1);"});
}

TEST_F(WebViewLayer, DocumentsOfOtherOriginsNeverLoad) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  platform::NavigateWebView(view, std::string(kHome) + "/index.html");
  struct Case {
    std::string address;
    bool loads;
  };
  const Case cases[] = {
      {std::string(kHome) + "/supperadministrator.html", true},
      {"about:blank", true},
      {"https://example.org/", false},
      {"http://127.0.0.1:8124/index.html", false},
      {"http://localhost:8123/index.html", false},
      {"data:text/html,<p>x</p>", false},
      {"about:srcdoc", false},
      {"file:///C:/windows/win.ini", false},
  };
  for (const Case& c : cases) {
    platform::NavigateWebView(view, c.address);
    Settle();
    EXPECT_EQ(Contains(StandIn().navigations, c.address), c.loads) << c.address;
    EXPECT_EQ(Contains(StandIn().refusedNavigations, c.address), !c.loads) << c.address;
  }
  StandInUserNavigates("ftp://files.example/");  // the user's link: refused, and no browser for ftp
  EXPECT_TRUE(Contains(StandIn().refusedNavigations, "ftp://files.example/"));
}

TEST_F(WebViewLayer, NewWindowsNeverOpen) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  platform::NavigateWebView(view, std::string(kHome) + "/index.html");
  Settle();
  std::string own = std::string(kHome) + "/index.html#report";
  EXPECT_TRUE(StandInRequestNewWindow(own));
  Settle();
  EXPECT_EQ(StandIn().source, own) << "the application's own page opens in the view itself";
  EXPECT_TRUE(StandInRequestNewWindow("ftp://files.example/"));
  Settle();
  EXPECT_EQ(StandIn().source, own);
  EXPECT_FALSE(Contains(StandIn().navigations, "ftp://files.example/"));
}

TEST_F(WebViewLayer, ZoomFollowsTheControllerBothWays) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  EXPECT_DOUBLE_EQ(platform::GetWebViewZoom(view), 1.0);
  platform::PutWebViewZoom(view, 1.25);
  EXPECT_DOUBLE_EQ(StandIn().zoom, 1.25);
  StandInUserZooms(0.5);  // Ctrl and the wheel, in the view
  EXPECT_DOUBLE_EQ(platform::GetWebViewZoom(view), 0.5) << "the main loop's poll sees the user's zoom";
  for (double bad : {0.0, -1.0, std::nan("")}) {
    platform::PutWebViewZoom(view, bad);
    EXPECT_DOUBLE_EQ(StandIn().zoom, 0.5) << bad;
  }
}

TEST_F(WebViewLayer, FollowsTheWindowsClientAreaOnResize) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  platform::ResizeWindowClient(window, 800, 600);
  bool sized = false;
  for (int pass = 0; pass < 20 && !sized; ++pass) sized = platform::WaitForEvent(50) == platform::EventKind::Size;
  EXPECT_TRUE(sized);
  platform::Size client = platform::WindowClientSize(window);
  EXPECT_EQ(client.width, 800);
  EXPECT_EQ(client.height, 600);
  platform::MoveWebView(view, 0, 0, client.width, client.height);
  EXPECT_EQ(StandIn().bounds.right, 800);
  EXPECT_EQ(StandIn().bounds.bottom, 600);
}

// A child window's rectangle in its parent's client area, in device pixels.
RECT ChildArea(HWND child) {
  RECT area{};
  GetWindowRect(child, &area);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&area), 2);
  return area;
}

int FontHeight(HWND control) {
  LOGFONTW shape{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof shape, &shape);
  return shape.lfHeight;
}

// What the system suggests for a window moved to another screen: the same place, the
// client area at the new size, in the frame the window has.
RECT SuggestedFrame(HWND hwnd, int clientWidth, int clientHeight) {
  RECT outer{}, client{};
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  return {outer.left, outer.top, outer.right - client.right + clientWidth, outer.bottom - client.bottom + clientHeight};
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST_F(WebViewLayer, WindowMovedToAScreenOfOtherDotsPerInchIsLaidOutAgain) {
  platform::ResizeWindowClient(window, 400, 300);
  // The window manager answers the resize in its own time: wait until it has (no
  // event for a fifth of a second), so its answer cannot land after the first change
  // of dots per inch and read as a size of that screen.
  while (platform::WaitForEvent(200) != platform::EventKind::None) {
  }
  HWND hwnd = platform::WindowHwnd(window);
  ASSERT_NE(hwnd, nullptr);
  HWND button = GetDlgItem(hwnd, platform::CreateButton(window, 10, 20, 80, 26, "OK"));
  HWND field = GetDlgItem(hwnd, platform::CreateTextField(window, 100, 60, 200, 22));
  ASSERT_TRUE(button && field);
  platform::WebViewHandle view = platform::CreateWebView(window, 0, 0, 400, 300);
  ASSERT_NE(view, 0);
  const int height96 = FontHeight(button);
  ASSERT_NE(height96, 0);

  struct Step {
    int dpi;
    SIZE client;  // in device pixels
    RECT button, field, label;
    int fontHeight;
  };
  const Step steps[] = {
      {144, {600, 450}, {15, 30, 135, 69}, {150, 90, 450, 123}, {15, 150, 135, 177}, MulDiv(height96, 144, 96)},
      {96, {400, 300}, {10, 20, 90, 46}, {100, 60, 300, 82}, {10, 100, 90, 118}, height96},
      {120, {500, 375}, {13, 25, 113, 58}, {125, 75, 375, 103}, {13, 125, 113, 148}, MulDiv(height96, 120, 96)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.dpi);
    RECT suggested = SuggestedFrame(hwnd, step.client.cx, step.client.cy);
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(step.dpi, step.dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{}, client{};
    GetWindowRect(hwnd, &frame);
    GetClientRect(hwnd, &client);
    EXPECT_TRUE(SameRect(frame, suggested)) << Text(frame) << " for " << Text(suggested);
    EXPECT_EQ(client.right, step.client.cx);
    EXPECT_EQ(client.bottom, step.client.cy);
    platform::Size size = platform::WindowClientSize(window);
    EXPECT_EQ(size.width, 400) << "the program's sizes stay 96-dpi pixels";
    EXPECT_EQ(size.height, 300);
    EXPECT_TRUE(SameRect(ChildArea(button), step.button)) << Text(ChildArea(button));
    EXPECT_TRUE(SameRect(ChildArea(field), step.field)) << Text(ChildArea(field));
    EXPECT_EQ(FontHeight(button), step.fontHeight);
    EXPECT_EQ(FontHeight(field), step.fontHeight);
    EXPECT_TRUE(SameRect(StandIn().bounds, RECT{0, 0, step.client.cx, step.client.cy})) << Text(StandIn().bounds);
    HWND label = GetDlgItem(hwnd, platform::CreateLabel(window, 10, 100, 80, 18, "made now"));
    EXPECT_TRUE(SameRect(ChildArea(label), step.label)) << "a control made now: " << Text(ChildArea(label));
    EXPECT_EQ(FontHeight(label), step.fontHeight);
    for (int pass = 0; pass < 5; ++pass) EXPECT_NE(platform::WaitForEvent(20), platform::EventKind::Size) << "the program's size is the same";
  }
  // At 120 dpi a client area of 502 x 377 pixels is 402 x 302 in the program's, which
  // would be 503 x 378 again: a view that fills the client area still fills it.
  RECT dragged = SuggestedFrame(hwnd, 502, 377);
  SetWindowPos(hwnd, nullptr, dragged.left, dragged.top, dragged.right - dragged.left, dragged.bottom - dragged.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  while (platform::WaitForEvent(0) != platform::EventKind::None) {
  }
  platform::Size size = platform::WindowClientSize(window);
  EXPECT_EQ(size.width, 402);
  EXPECT_EQ(size.height, 302);
  platform::MoveWebView(view, 0, 0, size.width, size.height);
  EXPECT_TRUE(SameRect(StandIn().bounds, RECT{0, 0, 502, 377})) << Text(StandIn().bounds);
}

TEST_F(WebViewLayer, ClosingTheWindowReleasesEverything) {
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  BindTheBridge(view);
  platform::NavigateWebView(view, std::string(kHome) + "/index.html");
  Settle();
  platform::RunWebViewScript(view, "1;");
  EXPECT_GT(StandInLiveObjects(), 0);
  platform::CloseWindow(window);
  Settle();
  EXPECT_TRUE(StandIn().closed);
  EXPECT_FALSE(platform::WebViewExists(view));
  EXPECT_EQ(StandInLiveObjects(), 0);
  platform::RunWebViewScript(view, "2;");  // a closed view takes nothing
  EXPECT_FALSE(Contains(StandIn().executedScripts, "2;"));
}

// ---------------------------------------------------------------------------
// Boxes: a timer, run inside the box's own message loop, answers the program's boxes
// as a user would and notes their texts.
struct BoxAnswers {
  int messageBoxCommand = IDOK;      // pressed in a message box
  std::optional<std::string> typed;  // typed into the input box and confirmed; nullopt: Escape
  std::vector<std::string> texts;    // what the boxes said
  int inputBoxes = 0;
};
BoxAnswers boxes;

std::string WindowTextOf(HWND hwnd) {
  wchar_t text[1024] = L"";
  GetWindowTextW(hwnd, text, 1024);
  return platform::NarrowText(text);
}

BOOL CALLBACK AnswerBox(HWND hwnd, LPARAM) {
  wchar_t type[64] = L"";
  GetClassNameW(hwnd, type, 64);
  if (!IsWindowVisible(hwnd)) return TRUE;
  if (std::wstring(type) == L"#32770") {
    boxes.texts.push_back(WindowTextOf(GetDlgItem(hwnd, 0xFFFF)));
    PostMessageW(hwnd, WM_COMMAND, boxes.messageBoxCommand, 0);
  } else if (std::wstring(type) == L"QuorinInputBox") {
    ++boxes.inputBoxes;
    HWND field = FindWindowExW(hwnd, nullptr, L"EDIT", nullptr);
    if (boxes.typed) SetWindowTextW(field, platform::Wide(*boxes.typed).c_str());
    PostMessageW(field, WM_KEYDOWN, boxes.typed ? VK_RETURN : VK_ESCAPE, 0);
  }
  return TRUE;
}

void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0); }

// While it lives, the program's boxes are answered.
class BoxAnswerer {
 public:
  BoxAnswerer() : timer_(SetTimer(nullptr, 0, 100, AnswerBoxes)) { boxes = BoxAnswers(); }
  ~BoxAnswerer() { KillTimer(nullptr, timer_); }

 private:
  UINT_PTR timer_;
};

bool AnyBoxOpen() {
  bool open = false;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM found) {
        wchar_t type[64] = L"";
        GetClassNameW(hwnd, type, 64);
        if (IsWindowVisible(hwnd) && (std::wstring(type) == L"#32770" || std::wstring(type) == L"QuorinInputBox"))
          *reinterpret_cast<bool*>(found) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&open));
  return open;
}

std::vector<std::string> logged;
void NoteLog(const std::string& text) { logged.push_back(text); }

bool Logged(const std::string& part) {
  return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Keys held while a key is pressed in the view.
class HeldKeys {
 public:
  explicit HeldKeys(std::initializer_list<int> keys) {
    GetKeyboardState(saved_);
    BYTE state[256];
    memcpy(state, saved_, sizeof state);
    for (int key : keys) state[key] = 0x80;
    SetKeyboardState(state);
  }
  ~HeldKeys() { SetKeyboardState(saved_); }

 private:
  BYTE saved_[256];
};

int endedReports = 0;
void CountEnded(platform::WebViewHandle) { ++endedReports; }

std::vector<std::pair<uintptr_t, intptr_t>> systemCommands;
void NoteSystemCommand(platform::WindowHandle, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == platform::kSystemCommandMessage) systemCommands.emplace_back(wParam & 0xFFF0, lParam);
}
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  EndMenu();
}

class WebViewPolicy : public WebViewLayer {
 protected:
  platform::WebViewHandle OpenStartedView(bool developer = false) {
    platform::WebViewHandle view = OpenView();
    if (!view) return 0;
    platform::EnableWebViewInspector(view, developer);
    platform::SetWebViewLogHandler(view, NoteLog);
    platform::NavigateWebView(view, start);
    BindTheBridge(view);
    Settle();
    return view;
  }
  void TearDown() override {
    logged.clear();
    WebViewLayer::TearDown();
  }
  std::string start = std::string(kHome) + "/index.html?token=" + kToken;
};

TEST_F(WebViewPolicy, NoDownloadIsWrittenWhoeverStartsIt) {
  ASSERT_NE(OpenStartedView(), 0);
  EXPECT_TRUE(StandInStartDownload(std::string(kHome) + "/export.json")) << "the page's own download";
  EXPECT_TRUE(StandInStartDownload("blob:http://127.0.0.1:8123/5e1f")) << "a script's blob";
  EXPECT_TRUE(StandInStartDownload("https://example.org/setup.exe")) << "a link's \"Save link as\"";
  EXPECT_TRUE(Logged("download was refused"));
}

TEST_F(WebViewPolicy, TheContextMenuKeepsOnlyTheEditingItemsOutsideDeveloperMode) {
  StandInContextMenu menu;
  menu.pageUri = start;
  int id = 0;
  for (const char* name : {"back", "reload", "saveAs", "print", "cut", "copy", "paste", "selectAll", "saveImageAs",
                           "saveLinkAs", "openLinkInNewWindow", "inspectElement"})
    menu.items.push_back({name, ++id});
  struct Case {
    bool developer;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {false, {"cut", "copy", "paste", "selectAll"}},
      {true, {"back", "reload", "saveAs", "print", "cut", "copy", "paste", "selectAll", "saveImageAs", "saveLinkAs",
              "openLinkInNewWindow", "inspectElement"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.developer ? "developer mode" : "normal mode");
    platform::WebViewHandle view = OpenStartedView(c.developer);
    ASSERT_NE(view, 0);
    EXPECT_EQ(StandIn().settings.devTools, c.developer);
    StandInContextMenuAnswer answer = StandInRightClick(menu);
    std::vector<std::string> shown;
    for (const StandInMenuItem& item : answer.items) shown.push_back(item.name);
    EXPECT_FALSE(answer.handled);
    EXPECT_EQ(shown, c.shown);
    // A menu with nothing to edit is no menu.
    StandInContextMenu image = menu;
    image.items = {{"saveImageAs", 1}, {"copyImage", 2}};
    EXPECT_EQ(StandInRightClick(image).handled, !c.developer);
    platform::CloseWindow(window);
    Settle();
    window = platform::OpenWindow(0, 0, 1027, 768, "Quorin", platform::WindowOverlapped);
  }
}

TEST_F(WebViewPolicy, AnOlderRuntimeShowsNoMenuAndSaysItCannotRefuseDownloads) {
  struct Case {
    int version;
    bool menus;      // the engine's own menu, trimmed
    bool downloads;  // refused
  };
  const Case cases[] = {{11, true, true}, {10, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    StandInModelViewVersion(c.version);
    ASSERT_NE(OpenStartedView(), 0);
    EXPECT_EQ(StandIn().settings.defaultContextMenus, c.menus);
    StandInContextMenu menu;
    menu.items = {{"saveAs", 1}, {"copy", 2}};
    EXPECT_EQ(StandInRightClick(menu).items.size(), c.menus ? 1u : 0u);
    EXPECT_EQ(StandInStartDownload(std::string(kHome) + "/a.json"), c.downloads);
    EXPECT_EQ(Logged("cannot refuse downloads"), !c.downloads);
    platform::CloseWindow(window);
    Settle();
    logged.clear();
    window = platform::OpenWindow(0, 0, 1027, 768, "Quorin", platform::WindowOverlapped);
  }
}

TEST_F(WebViewPolicy, PermissionRequestsAreDenied) {
  ASSERT_NE(OpenStartedView(), 0);
  for (COREWEBVIEW2_PERMISSION_KIND kind :
       {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
        COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
        COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS})
    EXPECT_EQ(StandInRequestPermission(start, kind), COREWEBVIEW2_PERMISSION_STATE_DENY) << int(kind);
}

TEST_F(WebViewPolicy, FramesOfOtherOriginsAndScriptWrittenFramesNeverLoad) {
  ASSERT_NE(OpenStartedView(), 0);
  ASSERT_TRUE(StandInScriptsConnected()) << "the page's scripts run in Node.js (QUORIN_STAND_IN_SCRIPTS)";
  const std::string refused[] = {"data:text/html,<script>top.postMessage(1)</script>",
                                 "blob:http://127.0.0.1:8123/9a0b", "about:srcdoc", "https://example.org/frame",
                                 "http://127.0.0.1:8124/index.html"};
  for (const std::string& address : refused) {
    StandInLoadFrame(address);
    EXPECT_TRUE(Contains(StandIn().refusedFrames, address)) << address;
  }
  StandInLoadFrame(std::string(kHome) + "/frame.html");
  Settle();
  EXPECT_EQ(StandInRunInFrame("typeof window.corvaneCallbackProcedurePointer"), "\"undefined\"")
      << "a frame of the home origin loads, without the bound function";
  EXPECT_EQ(StandInRunInPage("typeof window.corvaneCallbackProcedurePointer"), "\"function\"");
}

TEST_F(WebViewPolicy, TheFirstDocumentHasTheBoundFunctionHoweverLateItsRegistrationCompletes) {
  StandInDelayScriptRegistration(4);
  platform::WebViewHandle view = OpenView();
  ASSERT_NE(view, 0);
  platform::NavigateWebView(view, start);  // the program's order: the start page, then the bridge
  BindTheBridge(view);
  Settle();
  ASSERT_TRUE(StandInScriptsConnected());
  EXPECT_EQ(StandIn().navigations, std::vector<std::string>{start});
  EXPECT_EQ(StandInRunInPage("typeof window.corvaneCallbackProcedurePointer"), "\"function\"");
}

TEST_F(WebViewPolicy, ThePagesCallIsAnsweredByScriptBeforeItsPromiseResolves) {
  ASSERT_NE(OpenStartedView(), 0);
  ASSERT_TRUE(StandInScriptsConnected());
  StandInRunInPage(
      "window.seen = [];"
      "window.CorvaneSuccess_secrettoken = function (value) { seen.push('answer ' + value); };"
      "for (const token of ['a1b2c3', 'wrong', 'a1b2c3'])"
      "  corvaneCallbackProcedurePointer(JSON.stringify(['secrettoken', token]))"
      "    .then(function (value) { seen.push('resolved ' + token + ' ' + value); });");
  Settle();
  EXPECT_EQ(StandInRunInPage("'سلام 😀 \"q\" \\\\ \\u0001'"), "\"سلام 😀 \\\"q\\\" \\\\ \\u0001\"")
      << "texts cross to the page's engine and back unchanged";
  EXPECT_EQ(StandInRunInPage("seen.join('|')"),
            "\"answer a1b2c3|resolved a1b2c3 undefined|resolved wrong undefined|answer a1b2c3|resolved a1b2c3 undefined\"");
}

TEST_F(WebViewPolicy, EventHandlersReturnAtOnceAndTheirWorkFollowsInOrder) {
  ASSERT_NE(OpenStartedView(), 0);
  std::string key = KeyOf(StandIn().documentScripts.at(0));
  size_t before = StandIn().executedScripts.size();
  for (int call = 1; call <= 3; ++call) StandInPostWebMessage(PageCall(key, call, "secrettoken", kToken));
  EXPECT_EQ(StandIn().executedScripts.size(), before) << "no handler ran inside the engine's event";
  Settle();
  std::vector<std::string> ran(StandIn().executedScripts.begin() + long(before), StandIn().executedScripts.end());
  std::vector<std::string> expected;
  for (int call = 1; call <= 3; ++call) {
    expected.push_back(std::string("CorvaneSuccess_secrettoken('") + kToken + "');");
    expected.push_back("window.__quorinBridgeDone && window.__quorinBridgeDone(" + std::to_string(call) + ");");
  }
  EXPECT_EQ(ran, expected);

  BoxAnswerer answerer;
  std::optional<bool> accepted;
  StandInOpenScriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, "Delete?", "",
                          [&](bool yes, const std::string&) { accepted = yes; });
  EXPECT_FALSE(accepted.has_value()) << "the box waits for the message loop, the event's deferral held";
  EXPECT_FALSE(AnyBoxOpen());
  EXPECT_TRUE(StandInPumpUntil([&] { return accepted.has_value(); }));
  EXPECT_EQ(accepted, std::optional<bool>(true));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Delete?"});

  std::optional<bool> handled;
  StandInEvents()->NewWindowRequested(std::string(kHome) + "/index.html#help", true, [&](bool yes) { handled = yes; });
  EXPECT_FALSE(handled.has_value()) << "a new window's answer waits for its deferral";
  EXPECT_TRUE(StandInPumpUntil([&] { return handled.has_value(); }));
  EXPECT_EQ(handled, std::optional<bool>(true));
}

TEST_F(WebViewPolicy, PromptCanBeCancelled) {
  ASSERT_NE(OpenStartedView(), 0);
  struct Case {
    std::optional<std::string> typed;
    bool accepted;
    std::string result;
  };
  const Case cases[] = {{std::nullopt, false, ""}, {std::string("Sara"), true, "Sara"}, {std::string(""), true, ""}};
  for (const Case& c : cases) {
    BoxAnswerer answerer;
    boxes.typed = c.typed;
    std::optional<std::pair<bool, std::string>> answer;
    StandInOpenScriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, "Your name?", "guest",
                            [&](bool yes, const std::string& text) { answer = std::make_pair(yes, text); });
    ASSERT_TRUE(StandInPumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(boxes.inputBoxes, 1);
    EXPECT_EQ(answer->first, c.accepted) << c.typed.value_or("(Escape)");
    if (c.accepted) {
      EXPECT_EQ(answer->second, c.result);
    }
  }
}

TEST_F(WebViewPolicy, AnEngineWhoseBrowserProcessEndsIsMadeAgainInPlace) {
  platform::WebViewHandle view = OpenStartedView();
  ASSERT_NE(view, 0);
  platform::ShowWebView(view, true);
  platform::MoveWebView(view, 0, 0, 900, 700);
  platform::PutWebViewZoom(view, 1.25);
  Settle();
  StandInUserNavigates(std::string(kHome) + "/index.html#later");
  StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  Settle();
  EXPECT_EQ(StandIn().environments, 2);
  EXPECT_EQ(StandIn().controllersClosed, 1) << "the dead controller is closed";
  EXPECT_DOUBLE_EQ(StandIn().zoom, 1.25);
  EXPECT_TRUE(SameRect(StandIn().bounds, RECT{0, 0, 900, 700})) << Text(StandIn().bounds);
  EXPECT_TRUE(StandIn().visible);
  EXPECT_EQ(StandIn().navigations.back(), start) << "the start page loads again";
  EXPECT_EQ(std::count(StandIn().documentScripts.begin(), StandIn().documentScripts.end(),
                       StandIn().documentScripts.at(0)),
            2);
  ASSERT_TRUE(StandInScriptsConnected());
  EXPECT_EQ(StandInRunInPage("typeof window.corvaneCallbackProcedurePointer"), "\"function\"");
  EXPECT_TRUE(Logged("browser process ended"));
  EXPECT_FALSE(base::QuitRequested());
}

TEST_F(WebViewPolicy, AnEngineThatKeepsEndingIsGivenUpWithABox) {
  ASSERT_NE(OpenStartedView(), 0);
  BoxAnswerer answerer;
  for (int failure = 1; failure <= 4; ++failure) {
    ASSERT_NE(StandInEvents(), nullptr) << failure;
    StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    Settle();
  }
  StandInPumpUntil([] { return base::QuitRequested(); });
  EXPECT_EQ(StandIn().environments, 4) << "three starts again, then none";
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("WebView2 not run!", 0), 0u) << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("stopped 4 times"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(base::TakeQuitRequest(), 0);
}

TEST_F(WebViewPolicy, AnEngineThatCannotBeStartedAgainIsGivenUpToo) {
  ASSERT_NE(OpenStartedView(), 0);
  BoxAnswerer answerer;
  StandInFailNextEnvironment(3);
  StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  StandInPumpUntil([] { return base::QuitRequested(); });
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(Logged("could not be started again"));
  EXPECT_EQ(base::TakeQuitRequest(), 0);
}

TEST_F(WebViewPolicy, AWebProcessThatEndsIsReportedOneThatIsBusyIsWaitedFor) {
  platform::WebViewHandle view = OpenStartedView();
  ASSERT_NE(view, 0);
  endedReports = 0;
  platform::SetWebViewEndedHandler(view, CountEnded);
  uint64_t shown = platform::WebViewDocumentSerial(view);
  StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  Settle();
  EXPECT_EQ(endedReports, 0) << "a busy page is not a crash";
  EXPECT_EQ(StandIn().reloads, 0);
  EXPECT_EQ(platform::WebViewDocumentSerial(view), shown) << "the page keeps its state";
  EXPECT_FALSE(AnyBoxOpen()) << "the page answered: nobody is asked";
  EXPECT_TRUE(Logged("does not respond"));
  StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  Settle();
  EXPECT_EQ(endedReports, 1) << "the program loads its page again";
  EXPECT_NE(platform::WebViewDocumentSerial(view), shown);
  for (COREWEBVIEW2_PROCESS_FAILED_KIND kind :
       {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}) {
    StandInProcessFails(kind);
    Settle();
    EXPECT_EQ(endedReports, 1) << "the engine makes its helpers again by itself: " << int(kind);
  }
  EXPECT_EQ(StandIn().environments, 1);
}

TEST_F(WebViewPolicy, TheUserIsAskedOnlyWhenABusyPageStaysBusy) {
  platform::WebViewHandle view = OpenStartedView();
  ASSERT_NE(view, 0);
  endedReports = 0;
  platform::SetWebViewEndedHandler(view, CountEnded);
  BoxAnswerer answerer;
  boxes.messageBoxCommand = IDNO;  // do not wait: reload
  StandInHoldScriptAnswers(true);
  StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  Settle();
  EXPECT_TRUE(boxes.texts.empty()) << "not asked at once";
  for (int pass = 0; pass < 300 && StandIn().reloads == 0; ++pass) platform::WaitForEvent(100);
  StandInHoldScriptAnswers(false);
  Settle();
  EXPECT_EQ(StandIn().reloads, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("The page does not respond.", 0), 0u) << boxes.texts[0];
  EXPECT_EQ(endedReports, 0);
  EXPECT_TRUE(Logged("has not answered"));
}

TEST_F(WebViewPolicy, TheWindowsKeysWorkWhileThePageHasFocus) {
  platform::WebViewHandle view = OpenStartedView();
  ASSERT_NE(view, 0);
  platform::InstallMessageHook(NoteSystemCommand);
  systemCommands.clear();
  SetTimer(nullptr, 0, 300, CloseMenu);  // the system menu opens in a loop of its own
  {
    HeldKeys alt({VK_MENU});
    EXPECT_TRUE(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_SPACE));
  }
  Settle();
  EXPECT_EQ(systemCommands, (std::vector<std::pair<uintptr_t, intptr_t>>{{SC_KEYMENU, VK_SPACE}}))
      << "Alt+Space opens the system menu, with its Settings and Set Window Size entries";
  systemCommands.clear();
  SetTimer(nullptr, 0, 300, CloseMenu);
  EXPECT_TRUE(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F10));
  Settle();
  EXPECT_EQ(systemCommands, (std::vector<std::pair<uintptr_t, intptr_t>>{{SC_KEYMENU, 0}})) << "F10: the window's menu";
  {
    HeldKeys alt({VK_MENU});
    EXPECT_TRUE(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4));
  }
  bool closing = false;
  for (int pass = 0; pass < 20 && !closing; ++pass) closing = platform::WaitForEvent(20) == platform::EventKind::Close;
  EXPECT_TRUE(closing) << "Alt+F4 asks the program to close the window";
  platform::InstallMessageHook(nullptr);
  EXPECT_FALSE(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'A')) << "the page's own keys stay the page's";
}

TEST_F(WebViewPolicy, ZoomKeysStepAsOnLinuxAndBrowserKeysStayThePages) {
  platform::WebViewHandle view = OpenStartedView();
  ASSERT_NE(view, 0);
  struct Case {
    std::vector<int> held;
    UINT key;
    bool handled;
    double zoom;
  };
  const Case cases[] = {
      {{VK_CONTROL}, VK_OEM_PLUS, true, 1.1},  {{VK_CONTROL}, VK_ADD, true, 1.25},
      {{VK_CONTROL, VK_SHIFT}, VK_OEM_PLUS, true, 1.5},
      {{VK_CONTROL}, VK_OEM_MINUS, true, 1.25}, {{VK_CONTROL}, VK_SUBTRACT, true, 1.1},
      {{VK_CONTROL}, '0', true, 1.0},          {{VK_CONTROL}, VK_NUMPAD0, true, 1.0},
      {{}, VK_F5, false, 1.0},                 {{VK_CONTROL}, 'R', false, 1.0},
      {{VK_CONTROL}, 'P', false, 1.0},         {{VK_CONTROL}, 'F', false, 1.0},
      {{}, VK_F3, false, 1.0},                 {{VK_CONTROL}, 'S', false, 1.0},
      {{}, VK_F12, false, 1.0},                {{VK_CONTROL, VK_SHIFT}, 'I', false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    HeldKeys held({});
    BYTE state[256];
    GetKeyboardState(state);
    for (int key : c.held) state[key] = 0x80;
    SetKeyboardState(state);
    EXPECT_EQ(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, c.key), c.handled);
    Settle();
    EXPECT_DOUBLE_EQ(platform::GetWebViewZoom(view), c.zoom);
  }
  EXPECT_EQ(StandIn().devToolsOpened, 0) << "no developer tools outside developer mode";
}

TEST_F(WebViewPolicy, DeveloperToolsOpenWithTheirKeysInDeveloperModeOnly) {
  ASSERT_NE(OpenStartedView(true), 0);
  EXPECT_TRUE(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F12));
  {
    HeldKeys held({VK_CONTROL, VK_SHIFT});
    EXPECT_TRUE(StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'I'));
  }
  EXPECT_EQ(StandIn().devToolsOpened, 2);
}

TEST_F(WebViewPolicy, FocusAndPositionReachTheEngine) {
  platform::WebViewHandle view = OpenStartedView();
  ASSERT_NE(view, 0);
  HWND hwnd = platform::WindowHwnd(window);
  int focused = StandIn().focusMoves;
  SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(StandIn().focusMoves, focused) << "a hidden view takes no focus";
  platform::ShowWebView(view, true);
  SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(StandIn().focusMoves, focused + 1) << "the window's focus goes on to the page";
  int moves = StandIn().parentMoves;
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  SetWindowPos(hwnd, nullptr, frame.left + 40, frame.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Settle();
  EXPECT_GT(StandIn().parentMoves, moves);
}

TEST_F(WebViewPolicy, EachProgramNameKeepsItsOwnDataFolder) {
  struct Case {
    const char* name;
    const char* folder;  // under the local application data folder
  };
  const Case cases[] = {
      {"quorin", "\\Quorin\\quorin\\WebView2"},
      {"Desk Copy", "\\Quorin\\Desk Copy\\WebView2"},
      {"..\\..\\evil", "\\Quorin\\.._.._evil\\WebView2"},
      {"..", "\\Quorin\\_..\\WebView2"},
      {"a/b:c", "\\Quorin\\a_b_c\\WebView2"},
  };
  wchar_t local[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  for (const Case& c : cases) {
    platform::SetWebViewProgramName(c.name);
    platform::WebViewHandle view = OpenView();
    ASSERT_NE(view, 0);
    EXPECT_EQ(platform::NarrowText(StandIn().userDataFolder.c_str()), platform::NarrowText(local) + c.folder);
    platform::CloseWindow(window);
    Settle();
    window = platform::OpenWindow(0, 0, 1027, 768, "Quorin", platform::WindowOverlapped);
  }
  platform::SetWebViewProgramName("");
  ASSERT_NE(OpenView(), 0);
  EXPECT_EQ(platform::NarrowText(StandIn().userDataFolder.c_str()),
            platform::NarrowText(local) + "\\Quorin\\webview_layer_tests\\WebView2")
      << "unnamed: the executable's name";
}

// The stand-in itself answers as the runtime does.
using EnvironmentMade = platform::ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                             &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                             ICoreWebView2Environment*>;
using ControllerMade = platform::ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                            &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                            ICoreWebView2Controller*>;
using ScriptRan = platform::ComHandler<ICoreWebView2ExecuteScriptCompletedHandler,
                                       &IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

bool Answers(IUnknown* object, REFIID id) {
  IUnknown* asked = nullptr;
  HRESULT result = object->QueryInterface(id, reinterpret_cast<void**>(&asked));
  if (asked) asked->Release();
  return SUCCEEDED(result);
}

TEST_F(WebViewLayer, TheStandInAnswersAsTheRuntimeDoes) {
  ICoreWebView2Environment* environment = nullptr;
  auto* made = EnvironmentMade::Make([&](HRESULT, ICoreWebView2Environment* given) {
    if (given) (environment = given)->AddRef();
    return S_OK;
  });
  ASSERT_EQ(StandInCreateEnvironment(nullptr, nullptr, nullptr, made), S_OK);
  made->Release();
  EXPECT_EQ(environment, nullptr) << "the completion comes later, never inside the call";
  ASSERT_TRUE(StandInPumpUntil([&] { return environment != nullptr; }));
  ICoreWebView2Controller* controller = nullptr;
  auto* controllerMade = ControllerMade::Make([&](HRESULT, ICoreWebView2Controller* given) {
    if (given) (controller = given)->AddRef();
    return S_OK;
  });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(platform::WindowHwnd(window), controllerMade), S_OK);
  controllerMade->Release();
  EXPECT_EQ(controller, nullptr);
  ASSERT_TRUE(StandInPumpUntil([&] { return controller != nullptr; }));
  ICoreWebView2* view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&view), S_OK);

  EXPECT_TRUE(Answers(view, IID_ICoreWebView2_4));
  EXPECT_TRUE(Answers(view, IID_ICoreWebView2_11));
  EXPECT_FALSE(Answers(view, IID_ICoreWebView2_12)) << "a version not modelled is not there";
  EXPECT_FALSE(Answers(controller, IID_ICoreWebView2Controller2));
  ICoreWebView2Settings* settings = nullptr;
  ASSERT_EQ(view->get_Settings(&settings), S_OK);
  EXPECT_TRUE(Answers(settings, IID_ICoreWebView2Settings3));
  EXPECT_FALSE(Answers(settings, IID_ICoreWebView2Settings4));
  settings->Release();

  bool ran = false;
  auto* done = ScriptRan::Make([&](HRESULT, LPCWSTR) { return ran = true, S_OK; });
  EXPECT_EQ(view->ExecuteScript(L"1 + 1", done), S_OK);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(StandInPumpUntil([&] { return ran; }));
  HRESULT elsewhere = S_OK;
  std::thread([&] { elsewhere = view->ExecuteScript(L"1", done); }).join();
  EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
  double factor = 0;
  std::thread([&] { elsewhere = controller->get_ZoomFactor(&factor); }).join();
  EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
  done->Release();

  controller->Close();
  view->Release();
  controller->Release();
  environment->Release();
}

TEST(WebAddress, OriginsAndWhatStaysInTheView) {
  struct Case {
    const char* address;
    const char* origin;
    bool stays;  // in a view whose home is http://127.0.0.1:8123
  };
  const Case cases[] = {
      {"http://127.0.0.1:8123/index.html?token=x", "http://127.0.0.1:8123", true},
      {"HTTP://127.0.0.1:8123/", "http://127.0.0.1:8123", true},
      {"http://127.0.0.1:80/", "http://127.0.0.1", false},
      {"https://Example.ORG:443/a", "https://example.org", false},
      {"https://example.org:8443/a", "https://example.org:8443", false},
      {"http://127.0.0.1:8123@evil.example/", "http://evil.example", false},
      {"about:blank", "", true},
      {"about:srcdoc", "", false},
      {"data:text/html,hello", "", false},
      {"blob:http://127.0.0.1:8123/1234", "", false},
      {"not an address", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::OriginOfAddress(c.address), c.origin) << c.address;
    EXPECT_EQ(platform::StaysInWebView(c.address, kHome), c.stays) << c.address;
  }
  EXPECT_TRUE(platform::StaysInWebView("https://anything.example/", ""));
  EXPECT_TRUE(platform::IsBrowserAddress("https://example.org/"));
  EXPECT_TRUE(platform::IsBrowserAddress("mailto:someone@example.org"));
  EXPECT_FALSE(platform::IsBrowserAddress("file:///C:/windows/win.ini"));
  EXPECT_FALSE(platform::IsBrowserAddress("javascript:alert(1)"));
}
}  // namespace
