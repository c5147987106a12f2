// Helpers shared by the unit tests of the shell's own windows on the fake window layer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/fake/fake_platform.h"

// An event for the fake layer's script.
inline platform::FakeEvent Event(platform::EventKind code, platform::WindowHandle window, platform::ControlHandle control = 0, std::function<void()> action = {}) {
  platform::FakeEvent event;
  event.code = code;
  event.window = window;
  event.control = control;
  event.action = std::move(action);
  return event;
}

// The text as a regular expression that matches it literally (death tests match
// what the dying process printed).
inline std::string Literal(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// A centred tool window kept on top, with this title and client size.
inline void ExpectTopmostToolWindow(const platform::FakeWindow& window, const std::string& title, int width, int height) {
  EXPECT_EQ(window.title, title);
  EXPECT_EQ(window.clientWidth, width);
  EXPECT_EQ(window.clientHeight, height);
  EXPECT_EQ(window.style, unsigned(platform::WindowTool | platform::WindowCentered));
  EXPECT_TRUE(window.topmost);
}
