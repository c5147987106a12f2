// The Win32 window layer's web view on the stand-in WebView2 environment, the address
// rules it keeps, and how a window with its controls and web view follows its screen's
// dots per inch, under Wine: real windows and the real message loop, the real bridge
// dispatcher, the stand-in only where a runtime would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "bridge/dispatcher.h"
#include "platform/webview.h"
#include "platform/win32/window/web_address.h"
#include "platform/win32/window/win32_internal.h"
#include "platform/window.h"
#include "server/http_server.h"
#include "tests/windows/webview2_stand_in.h"

namespace {
constexpr const char* kHome = "http://127.0.0.1:8123";
constexpr const char* kToken = "a1b2c3";

// Runs the message loop until the stand-in's later work has run.
void Settle() {
  for (int pass = 0; pass < 5; ++pass) platform::WaitForEvent(0);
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
  EXPECT_FALSE(seen.devTools);
  EXPECT_FALSE(seen.defaultScriptDialogs) << "the page's boxes are the program's own";
  platform::ShowWebView(view, true);
  EXPECT_TRUE(StandIn().visible);
  platform::FocusWebView(view);
  EXPECT_EQ(StandIn().focusMoves, 1);
  platform::EnableWebViewInspector(view, true);
  EXPECT_TRUE(StandIn().devTools);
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
  EXPECT_EQ(StandIn().navigations, std::vector<std::string>{start});
  EXPECT_EQ(StandIn().source, start);
  uint64_t shown = platform::WebViewDocumentSerial(view);
  EXPECT_GT(shown, before) << "a new document gets a new number";
  platform::NavigateWebView(view, "https://example.org/");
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
  size_t before = StandIn().executedScripts.size();
  StandInPostWebMessage(PageCall(KeyOf(StandIn().documentScripts.at(0)), 1, "secrettoken", kToken));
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
  std::string own = std::string(kHome) + "/index.html#report";
  EXPECT_TRUE(StandInRequestNewWindow(own));
  EXPECT_EQ(StandIn().source, own) << "the application's own page opens in the view itself";
  EXPECT_TRUE(StandInRequestNewWindow("ftp://files.example/"));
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
  while (platform::WaitForEvent(0) != platform::EventKind::None) {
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
      {144, {600, 450}, {15, 30, 135, 69}, {150, 90, 450, 123}, {15, 150, 90, 177}, MulDiv(height96, 144, 96)},
      {96, {400, 300}, {10, 20, 90, 46}, {100, 60, 300, 82}, {10, 100, 60, 118}, height96},
      {120, {500, 375}, {13, 25, 113, 58}, {125, 75, 375, 103}, {13, 125, 76, 148}, MulDiv(height96, 120, 96)},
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
    HWND label = GetDlgItem(hwnd, platform::CreateLabel(window, 10, 100, 50, 18, "made now"));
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
