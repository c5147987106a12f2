// The display-free rules of the GTK backend: zoom keys, argument splitting, filter patterns, key codes, line ends.
#include "platform/gtk/gtk_helpers.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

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

TEST(GtkHelpers, WebKeyOf) {
  using platform::WebKey;
  struct Case {
    unsigned keyValue;
    unsigned hardwareKeyCode;
    WebKey key;
  };
  const Case cases[] = {
      {GDK_KEY_plus, 21, WebKey::Plus},  {GDK_KEY_KP_Subtract, 82, WebKey::Minus}, {GDK_KEY_Farsi_0, 19, WebKey::Zero},
      {GDK_KEY_space, 65, WebKey::Space}, {GDK_KEY_F4, 70, WebKey::F4},           {GDK_KEY_F10, 76, WebKey::F10},
      {GDK_KEY_F12, 96, WebKey::F12},    {GDK_KEY_I, 31, WebKey::LetterI},        {GDK_KEY_i, 31, WebKey::LetterI},
      {GDK_KEY_r, 27, WebKey::LetterR},  {GDK_KEY_a, 38, WebKey::Other},          {GDK_KEY_Return, 36, WebKey::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WebKeyOf(c.keyValue, c.hardwareKeyCode), c.key) << std::hex << c.keyValue;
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
