// What the web view lets a page do, as both platforms decide it: origins, the
// documents that load in the view and its frames, new windows, the bridge's callers,
// downloads, permissions, context menus and keys.
#include "platform/common/web_policy.h"

#include <gtest/gtest.h>

namespace {
using platform::KeyAction;
using platform::KeyChord;
using platform::NavigationAction;
using platform::NewWindowAction;
using platform::WebKey;
using platform::WebPermission;

constexpr const char* kHome = "http://127.0.0.1:8123";

TEST(WebPolicy, OriginOfAddress) {
  struct Case {
    const char* address;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html?token=AB#x", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"HTTP://LocalHost:8123/", "http://localhost:8123"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1"},
      {"https://Example.ORG:443/a", "https://example.org"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://127.0.0.1:08123/", "http://127.0.0.1:8123"},
      {"http://[::1]:9000/x", "http://[::1]:9000"},
      {"http://[::1]/x", "http://[::1]"},
      {"http://user:pw@127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123@evil.example/", "http://evil.example"},
      {"http://evil.example\\@127.0.0.1:8123/", "http://evil.example"},
      {"http://127.0.0.1:8123?x=1", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:99999/", ""},
      {"http://127.0.0.1:8123x/", ""},
      {"http://127.0.0.%31:8123/", ""},
      {"http://127.0.0.1 :8123/", ""},
      {"http://127.0.0.1\t:8123/", ""},
      {"http:///index.html", ""},
      {"127.0.0.1:8123/index.html", ""},
      {"about:blank", ""},
      {"about:srcdoc", ""},
      {"data:text/html,hi", ""},
      {"blob:http://127.0.0.1:8123/1234", ""},
      {"file:///etc/passwd", ""},
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::OriginOfAddress(c.address), c.origin) << c.address;
  EXPECT_EQ(platform::HomeOriginOf("http://127.0.0.1:8123/supperadministrator.html"), kHome);
  const char nul[] = "http://127.0.0.1:8123\0@evil.example/";
  EXPECT_EQ(platform::OriginOfAddress(std::string(nul, sizeof nul - 1)), "");
}

TEST(WebPolicy, DocumentsInTheViewAndItsFrames) {
  using enum NavigationAction;
  struct Case {
    const char* address;
    bool user;
    NavigationAction top, frame;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html", false, Load, Load},
      {"http://127.0.0.1:8123", true, Load, Load},
      {"http://127.0.0.1:8123/supperadministrator.html", false, Load, Load},
      {"about:blank", false, Load, Load},
      {"about:srcdoc", false, Refuse, Refuse},
      {"data:text/html,<script>parent.postMessage(1)</script>", false, Refuse, Refuse},
      {"data:text/html,x", true, Refuse, Refuse},
      {"blob:http://127.0.0.1:8123/1234", false, Refuse, Refuse},
      {"http://127.0.0.1:8124/index.html", false, Refuse, Refuse},
      {"http://localhost:8123/index.html", false, Refuse, Refuse},
      {"https://127.0.0.1:8123/", false, Refuse, Refuse},
      {"http://127.0.0.1.evil.example:8123/", false, Refuse, Refuse},
      {"http://evil.example/?http://127.0.0.1:8123", false, Refuse, Refuse},
      {"https://example.org/", false, Refuse, Refuse},
      {"https://example.org/", true, RefuseAndOpenInBrowser, Refuse},
      {"mailto:someone@example.org", true, RefuseAndOpenInBrowser, Refuse},
      {"file:///C:/windows/win.ini", true, Refuse, Refuse},
      {"javascript:alert(1)", true, Refuse, Refuse},
      {"ms-settings:dateandtime", true, Refuse, Refuse},
      {"ftp://files.example/", true, Refuse, Refuse},
      {"", true, Refuse, Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DecideNavigation(c.address, kHome, c.user, false), c.top) << c.address;
    EXPECT_EQ(platform::DecideNavigation(c.address, kHome, c.user, true), c.frame) << c.address << " in a frame";
    EXPECT_EQ(platform::StaysInWebView(c.address, kHome), c.top == Load) << c.address;
  }
  EXPECT_TRUE(platform::StaysInWebView("https://anywhere.example/", ""));  // no home origin yet
}

TEST(WebPolicy, NewWindows) {
  using enum NewWindowAction;
  struct Case {
    const char* address;
    NewWindowAction action;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html#report", LoadInView},
      {"https://example.org/help", OpenInBrowser},
      {"HTTP://example.org/", OpenInBrowser},
      {"mailto:someone@example.org", OpenInBrowser},
      {"about:blank", Drop},
      {"about:srcdoc", Drop},
      {"data:text/html,x", Drop},
      {"blob:http://127.0.0.1:8123/1234", Drop},
      {"javascript:alert(1)", Drop},
      {"file:///C:/windows/win.ini", Drop},
      {"ftp://files.example/", Drop},
      {"", Drop},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecideNewWindow(c.address, kHome), c.action) << c.address;
}

TEST(WebPolicy, OnlyTheHomeTopDocumentReachesTheBridge) {
  struct Case {
    const char* document;
    bool top;
    bool reaches;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html?token=x", true, true},
      {"http://127.0.0.1:8123/index.html", false, false},
      {"http://127.0.0.1:8124/index.html", true, false},
      {"about:blank", true, false},
      {"about:srcdoc", false, false},
      {"data:text/html,x", true, false},
      {"blob:http://127.0.0.1:8123/1234", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MayCallBridge(c.document, kHome, c.top), c.reaches) << c.document;
}

TEST(WebPolicy, NoDownloadsAndNoPermissions) {
  for (const char* address : {"http://127.0.0.1:8123/export.json", "blob:http://127.0.0.1:8123/1", "data:,x", ""})
    EXPECT_FALSE(platform::DownloadAllowed(address)) << address;
  for (WebPermission permission : {WebPermission::Camera, WebPermission::Microphone, WebPermission::Location,
                                   WebPermission::Notifications, WebPermission::ClipboardRead, WebPermission::Other})
    EXPECT_FALSE(platform::PermissionGranted(permission)) << int(permission);
}

TEST(WebPolicy, ContextMenuItems) {
  struct Case {
    const char* item;
    bool shown;  // in normal mode; developer mode shows every item
  } cases[] = {
      {"cut", true},           {"copy", true},         {"paste", true},       {"pasteAndMatchStyle", true},
      {"selectAll", true},     {"undo", true},         {"redo", true},        {"saveAs", false},
      {"saveImageAs", false},  {"saveLinkAs", false},  {"print", false},      {"inspectElement", false},
      {"reload", false},       {"openLinkInNewWindow", false}, {"copyLinkLocation", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ContextMenuItemShown(c.item, false), c.shown) << c.item;
    EXPECT_TRUE(platform::ContextMenuItemShown(c.item, true)) << c.item;
  }
}

TEST(WebPolicy, Keys) {
  using enum KeyAction;
  struct Case {
    KeyChord chord;
    KeyAction normal, developer;
  } cases[] = {
      {{WebKey::Plus, true, false, false}, ZoomIn, ZoomIn},
      {{WebKey::Plus, true, true, false}, ZoomIn, ZoomIn},
      {{WebKey::Minus, true, false, false}, ZoomOut, ZoomOut},
      {{WebKey::Zero, true, false, false}, ZoomReset, ZoomReset},
      {{WebKey::Zero, true, true, false}, Page, Page},
      {{WebKey::Plus, false, false, false}, Page, Page},
      {{WebKey::Plus, true, false, true}, Page, Page},
      {{WebKey::F12, false, false, false}, Page, DevTools},
      {{WebKey::F12, true, false, false}, Page, Page},
      {{WebKey::LetterI, true, true, false}, Page, DevTools},
      {{WebKey::LetterI, true, false, false}, Page, Page},
      {{WebKey::Space, false, false, true}, SystemMenu, SystemMenu},
      {{WebKey::Space, true, false, true}, Page, Page},
      {{WebKey::Space, false, false, false}, Page, Page},
      {{WebKey::F4, false, false, true}, CloseWindow, CloseWindow},
      {{WebKey::F4, true, false, false}, Page, Page},
      {{WebKey::F10, false, false, false}, MenuKey, MenuKey},
      {{WebKey::F10, false, true, false}, Page, Page},
      {{WebKey::F5, false, false, false}, Page, Page},
      {{WebKey::LetterR, true, false, false}, Page, Page},
      {{WebKey::LetterP, true, false, false}, Page, Page},
      {{WebKey::LetterF, true, false, false}, Page, Page},
      {{WebKey::F3, false, false, false}, Page, Page},
      {{WebKey::LetterG, true, false, false}, Page, Page},
      {{WebKey::LetterS, true, false, false}, Page, Page},
      {{WebKey::Other, true, false, false}, Page, Page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.chord.key) << " ctrl " << c.chord.control << " shift " << c.chord.shift
                                    << " alt " << c.chord.alt);
    EXPECT_EQ(platform::DecideKey(c.chord, false), c.normal);
    EXPECT_EQ(platform::DecideKey(c.chord, true), c.developer);
  }
}

TEST(WebPolicy, ZoomSteps) {
  struct Case {
    double from;
    bool larger;
    double to;
  } cases[] = {
      {1.0, true, 1.1},   {1.0, false, 0.9},  {0.25, false, 0.25}, {5.0, true, 5.0},   {0.33, true, 0.5},
      {0.67, false, 0.5}, {1.05, true, 1.1},  {1.05, false, 1.0},  {7.0, false, 5.0},  {0.1, true, 0.25},
      {1.25, true, 1.5},  {4.0, true, 5.0},   {0.5, false, 0.33},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(platform::NextZoomFactor(c.from, c.larger), c.to) << c.from << " " << c.larger;
}
}  // namespace
