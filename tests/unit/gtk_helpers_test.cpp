// The display-free rules of the GTK backend: origins and the home-origin rule,
// zoom steps, argument splitting, filter patterns, key codes, line ends.
#include "platform/gtk/gtk_helpers.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

TEST(GtkHelpers, OriginOfAddress) {
  struct Case {
    const char* address;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html?token=AB#x", "http://127.0.0.1:8123"},
      {"HTTP://LocalHost:8123/", "http://localhost:8123"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://[::1]:9000/x", "http://[::1]:9000"},
      {"http://user:pw@127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"file:///etc/passwd", ""},
      {"not an address", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::OriginOfAddress(c.address), c.origin) << c.address;
}

TEST(GtkHelpers, StaysInWebView) {
  const std::string home = "http://127.0.0.1:8123";
  struct Case {
    const char* address;
    bool stays;
  } cases[] = {
      {"http://127.0.0.1:8123/index.html", true},
      {"http://127.0.0.1:8123", true},
      {"about:blank", true},
      {"about:srcdoc", false},
      {"data:text/html,x", false},
      {"blob:http://127.0.0.1:8123/1234", false},
      {"http://127.0.0.1:8124/index.html", false},
      {"http://localhost:8123/index.html", false},
      {"https://127.0.0.1:8123/", false},
      {"http://127.0.0.1.evil.example:8123/", false},
      {"http://evil.example/?http://127.0.0.1:8123", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::StaysInWebView(c.address, home), c.stays) << c.address;
  EXPECT_TRUE(platform::StaysInWebView("https://anywhere.example/", ""));  // no home origin yet
}

TEST(GtkHelpers, OnlyWebAddressesGoToTheBrowser) {
  EXPECT_TRUE(platform::IsBrowserAddress("https://example.com/"));
  EXPECT_TRUE(platform::IsBrowserAddress("HTTP://example.com/"));
  EXPECT_TRUE(platform::IsBrowserAddress("mailto:someone@example.com"));
  EXPECT_FALSE(platform::IsBrowserAddress("file:///etc/passwd"));
  EXPECT_FALSE(platform::IsBrowserAddress("javascript:alert(1)"));
  EXPECT_FALSE(platform::IsBrowserAddress("ms-settings:dateandtime"));
  EXPECT_FALSE(platform::IsBrowserAddress(""));
}

TEST(GtkHelpers, ZoomSteps) {
  struct Case {
    double from;
    bool larger;
    double to;
  } cases[] = {
      {1.0, true, 1.1},   {1.0, false, 0.9},  {0.25, false, 0.25}, {5.0, true, 5.0},   {0.33, true, 0.5},
      {0.67, false, 0.5}, {1.05, true, 1.1},  {1.05, false, 1.0},  {7.0, false, 5.0},  {0.1, true, 0.25},
      {1.25, true, 1.5},  {4.0, true, 5.0},   {0.5, false, 0.33},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(platform::NextZoomFactor(c.from, c.larger), c.to) << c.from << " " << c.larger;
}

TEST(GtkHelpers, ZoomStepOfKey) {
  struct Case {
    unsigned keyValue;
    unsigned hardwareKeyCode;
    bool zooms;
    int step;
  };
  const Case cases[] = {
      {GDK_KEY_plus, 21, true, +1},       {GDK_KEY_equal, 21, true, +1},      {GDK_KEY_KP_Add, 86, true, +1},
      {GDK_KEY_minus, 20, true, -1},      {GDK_KEY_KP_Subtract, 82, true, -1}, {GDK_KEY_0, 19, true, 0},
      {GDK_KEY_KP_0, 90, true, 0},        {GDK_KEY_KP_Insert, 90, true, 0},
      // A Persian layout: the digit row sends Farsi digits, the keypad Arabic ones.
      {GDK_KEY_Farsi_0, 19, true, 0},     {GDK_KEY_Arabic_0, 90, true, 0},
      {GDK_KEY_a, 38, false, 0},          {GDK_KEY_Farsi_1, 10, false, 0},    {GDK_KEY_9, 18, false, 0},
  };
  for (const Case& c : cases) {
    int step = 99;
    EXPECT_EQ(platform::ZoomStepOfKey(c.keyValue, c.hardwareKeyCode, &step), c.zooms) << std::hex << c.keyValue;
    if (c.zooms) {
      EXPECT_EQ(step, c.step) << std::hex << c.keyValue;
    }
  }
}

TEST(GtkHelpers, SplitArgumentText) {
  using List = std::vector<std::string>;
  struct Case {
    std::string text;
    List arguments;
  };
  const Case cases[] = {
      {"logodelay 500", {"logodelay", "500"}},
      {"  setreg  a\tb  ", {"setreg", "a", "b"}},
      {"setreg Color \"Dark Red\"", {"setreg", "Color", "Dark Red"}},
      {"setreg 'Dark Red' \"\"", {"setreg", "Dark Red", ""}},
      {"setreg Folder C:\\Users\\me \"D:\\a b\"", {"setreg", "Folder", "C:\\Users\\me", "D:\\a b"}},
      {"setreg Name it's", {"setreg", "Name", "it's"}},  // a lone quote: split at blanks
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitArgumentText(c.text), c.arguments) << c.text;
}

TEST(GtkHelpers, SplitFilterPatterns) {
  using List = std::vector<std::string>;
  EXPECT_EQ(platform::SplitFilterPatterns("*.json"), (List{"*.json"}));
  EXPECT_EQ(platform::SplitFilterPatterns("*.xlsx; *.xls"), (List{"*.xlsx", "*.xls"}));
  EXPECT_EQ(platform::SplitFilterPatterns(";;"), List{});
  EXPECT_EQ(platform::SplitFilterPatterns(""), List{});
}

TEST(GtkHelpers, KeyCodes) {
  EXPECT_EQ(platform::KeyValueForKeyCode(13), unsigned(GDK_KEY_Return));
  EXPECT_EQ(platform::KeyValueForKeyCode(27), unsigned(GDK_KEY_Escape));
  EXPECT_EQ(platform::KeyValueForKeyCode('S'), unsigned(GDK_KEY_s));
  EXPECT_EQ(platform::KeyValueForKeyCode('7'), unsigned(GDK_KEY_7));
  EXPECT_EQ(platform::KeyValueForKeyCode(123), unsigned(GDK_KEY_F12));
  EXPECT_EQ(platform::KeyValueForKeyCode(0), 0u);
  EXPECT_EQ(platform::KeyValueForKeyCode(500), 0u);
}

TEST(GtkHelpers, DmabufRendererFallback) {
  struct Case {
    bool userSet, nvidia, frameMissed, off;
  } cases[] = {
      {false, false, false, false}, {false, true, false, true}, {false, false, true, true},
      {false, true, true, true},    {true, false, false, false}, {true, true, false, false},
      {true, false, true, false},   {true, true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::DmabufRendererOff(c.userSet, c.nvidia, c.frameMissed), c.off)
        << c.userSet << c.nvidia << c.frameMissed;
}

TEST(GtkHelpers, PlainLineEnds) {
  EXPECT_EQ(platform::PlainLineEnds("a\r\nb"), "a\nb");
  EXPECT_EQ(platform::PlainLineEnds("a\rb"), "a\nb");
  EXPECT_EQ(platform::PlainLineEnds("a\r\r\nb\n"), "a\n\nb\n");
  EXPECT_EQ(platform::PlainLineEnds(""), "");
}
