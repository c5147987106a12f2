#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/quit.h"
#include "platform/fake/fake_platform.h"
#include "platform/os.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "tests/support/settings_fixture.h"
#include "ui/settings_window_internal.h"
#include "tests/support/window_test_helpers.h"

namespace {
platform::FakeEvent EnterKey() {
  platform::FakeEvent event = Event(platform::EventKind::Menu, 0);
  event.menuItem = 100;
  return event;
}

// The programs the fake was asked to start, as "path|arguments|folder".
std::vector<std::string> StartedPrograms() {
  std::vector<std::string> started;
  for (const platform::FakeStartedProgram& program : platform::Fake().startedPrograms)
    started.push_back(program.path + "|" + program.arguments + "|" + program.folder);
  return started;
}

// The settings window's handles as the fake numbers them when no other window was
// opened before it.
constexpr platform::WindowHandle Window = 1;
constexpr platform::ControlHandle SaveButton = 2, FullScreenBox = 3, LayoutList = 6;

class SettingsWindowTest : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    Reset();
  }
  static void Reset() {
    platform::FakeReset();
    ui::SettingsWindow = 0;
  }
};
}  // namespace

TEST_F(SettingsWindowTest, WindowAndControls) {
  platform::Fake().events = {Event(platform::EventKind::Close, Window)};
  ui::OpenSettingsWindow();
  ASSERT_EQ(ui::SettingsWindow, Window);
  const platform::FakeWindow& window = platform::Fake().windows[Window];
  ExpectTopmostToolWindow(window, "⚙️ Settings", 425, 255);
  EXPECT_EQ(window.shortcuts, (std::vector<std::pair<int, int>>{{13, 100}}));
  EXPECT_FALSE(window.open);  // closed when its loop ends

  struct Expected {
    std::string kind;
    int x, y, width, height;
    std::string text;
  } expected[] = {
      // in creation order
      {"button", 320, 215, 100, 30, "Save"},
      {"checkbox", 115, 190, 20, 20, ""},
      {"label", 10, 190, 100, 20, "Full Screen"},
      {"label", 10, 220, 100, 20, "Window Layout"},
      {"list", 115, 215, 50, 25, "LTR"},
  };
  ASSERT_EQ(platform::Fake().controls.size(), std::size(expected));
  platform::ControlHandle handle = SaveButton;
  for (const Expected& e : expected) {
    const platform::FakeControl& c = platform::Fake().controls[handle++];
    EXPECT_EQ(std::tie(c.window, c.kind, c.x, c.y, c.w, c.h, c.text),
              std::tie(Window, e.kind, e.x, e.y, e.width, e.height, e.text));
  }
  EXPECT_NE(platform::Fake().controls[SaveButton].flags & platform::ControlDefaultButton, 0u);
  EXPECT_EQ(platform::Fake().controls[4].flags & platform::ControlAlignRight, unsigned(platform::ControlAlignRight));
  EXPECT_EQ(platform::Fake().controls[5].flags & platform::ControlAlignRight, unsigned(platform::ControlAlignRight));
  EXPECT_EQ(platform::Fake().controls[LayoutList].items, (std::vector<std::string>{"LTR", "RTL"}));
}

TEST_F(SettingsWindowTest, ShowsTheStoredChoices) {
  struct Case {
    std::string fullScreen;
    int boxState;
    std::string layout;
    int layoutIndex;
  } cases[] = {
      {"1", 1, "rtl", 1},  {"0", 0, "RTL", 1}, {"", 0, "Rtl", 1},    {"abc", 0, "ltr", 0},
      {" +1x", 1, "", 0},  {"2", 0, "r t l", 0}, {"$1", 1, "rtl ", 0},
  };
  for (const Case& c : cases) {
    Reset();
    settings::WriteSetting("FullScreen", c.fullScreen);
    settings::WriteSetting("Layout", c.layout);
    platform::Fake().events = {Event(platform::EventKind::Close, Window)};
    ui::OpenSettingsWindow();
    EXPECT_EQ(platform::Fake().controls[FullScreenBox].state, c.boxState) << c.fullScreen;
    EXPECT_EQ(platform::Fake().controls[LayoutList].state, c.layoutIndex) << c.layout;
  }
}

// A close request of any window, the settings window's or the main window's, ends
// the settings loop and stores nothing; other events leave it running.
TEST_F(SettingsWindowTest, CloseRequestsEndTheLoopOnly) {
  for (platform::WindowHandle closed : {Window, platform::WindowHandle(42)}) {
    Reset();
    settings::WriteSetting("FullScreen", "0");
    settings::WriteSetting("Layout", "LTR");
    auto tick = [] {
      platform::SetControlState(FullScreenBox, 1);
      platform::SetControlState(LayoutList, 1);
    };
    platform::Fake().events = {
        Event(platform::EventKind::None, 0),
        Event(platform::EventKind::Control, Window, FullScreenBox, tick),
        Event(platform::EventKind::Size, 42),
        Event(platform::EventKind::Menu, 42),  // a menu event other than Enter's
        Event(platform::EventKind::Close, closed),
        Event(platform::EventKind::Control, Window, SaveButton),  // never reached
    };
    ui::OpenSettingsWindow();
    EXPECT_EQ(platform::Fake().events.size(), 1u);
    EXPECT_FALSE(platform::Fake().windows[Window].open);
    EXPECT_TRUE(platform::Fake().startedPrograms.empty());
    EXPECT_EQ(settings::ReadSetting("FullScreen"), "0");
    EXPECT_EQ(settings::ReadSetting("Layout"), "LTR");
  }
}

TEST_F(SettingsWindowTest, SaveWritesTheChoicesAndRestarts) {
  struct Case {
    std::string storedLayout;
    int box, layout;
    bool byEnter;
    std::string fullScreen, layoutText;
  } cases[] = {
      {"LTR", 1, 1, false, "1", "RTL"},
      {"rtl", 0, 1, true, "0", "RTL"},  // the layout is written in capitals
      {"RTL", 0, 0, false, "0", "LTR"},
      {"", 1, 0, true, "1", "LTR"},
  };
  for (const Case& c : cases) {
    Reset();
    settings::WriteSetting("Layout", c.storedLayout);
    auto choose = [c] {
      platform::SetControlState(FullScreenBox, c.box);
      platform::SetControlState(LayoutList, c.layout);
    };
    platform::Fake().events = {Event(platform::EventKind::Control, Window, FullScreenBox, choose),
                     c.byEnter ? EnterKey() : Event(platform::EventKind::Control, Window, SaveButton)};
    ui::OpenSettingsWindow();
    EXPECT_EQ(base::TakeQuitRequest(), 0);
    EXPECT_EQ(StartedPrograms(), std::vector<std::string>{platform::OsExecutablePath() + "|logodelay 500|" + shell::ExecutableFolder()});
    EXPECT_FALSE(platform::Fake().windows[Window].open);
    EXPECT_TRUE(platform::Fake().messageBoxes.empty());
    EXPECT_EQ(settings::ReadSetting("FullScreen"), c.fullScreen);
    EXPECT_EQ(settings::ReadSetting("Layout"), c.layoutText);
  }
}

// Choices that could not be stored are not thrown away by a restart: the box gives
// the system's text and the window stays open for another try.
TEST_F(SettingsWindowTest, SaveThatCannotWriteSaysSoAndKeepsTheWindow) {
  ASSERT_TRUE(MakeSettingsUnwritable(folder));
  platform::Fake().events = {Event(platform::EventKind::Control, Window, SaveButton), EnterKey(),
                             Event(platform::EventKind::Close, Window)};
  ui::OpenSettingsWindow();
  EXPECT_EQ(base::TakeQuitRequest(), -1);
  EXPECT_TRUE(platform::Fake().startedPrograms.empty());
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 2u);
  for (const platform::FakeMessageBox& box : platform::Fake().messageBoxes) {
    EXPECT_EQ(box.title, "⚙️ Settings");
    EXPECT_EQ(box.text.rfind("The setting was not saved: ", 0), 0u) << box.text;
  }
}

// The choices are kept; the failed start is reported and the end reports failure.
TEST_F(SettingsWindowTest, RestartEndsEvenWhenTheNewCopyFails) {
  platform::Fake().startProgramWorks = false;
  platform::Fake().events = {Event(platform::EventKind::Control, Window, FullScreenBox, [] { platform::SetControlState(FullScreenBox, 1); }),
                   Event(platform::EventKind::Control, Window, SaveButton)};
  ui::OpenSettingsWindow();
  EXPECT_EQ(base::TakeQuitRequest(), 1);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "The program could not be started again:\r\n" + platform::OsExecutablePath());
  EXPECT_EQ(settings::ReadSetting("FullScreen"), "1");
}

// A save in a nested loop (the page's "settings" while the window is open) ends the
// outer loop too; nothing after it is handled.
TEST_F(SettingsWindowTest, SaveInANestedLoopEndsBothLoops) {
  platform::Fake().events = {
      Event(platform::EventKind::None, 0, 0, [] { ui::OpenSettingsWindow(); }),
      Event(platform::EventKind::Control, Window, SaveButton),  // taken by the inner loop
      Event(platform::EventKind::Close, Window),                // never reached
  };
  ui::OpenSettingsWindow();
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(platform::Fake().events.size(), 1u);
  EXPECT_EQ(platform::Fake().startedPrograms.size(), 1u);
}

TEST_F(SettingsWindowTest, NestedCallBringsTheOpenWindowBack) {
  size_t windowsInNestedCall = 0;
  platform::WindowState stateInNestedCall = platform::WindowState::Minimized;
  int defaultButtons = 0;
  bool openAfterInnerLoop = false;
  platform::Fake().events = {
      Event(platform::EventKind::None, 0, 0,
            [&] {
              platform::SetWindowState(ui::SettingsWindow, platform::WindowState::Minimized);
              platform::Fake().controls[SaveButton].flags = 0;
              ui::OpenSettingsWindow();  // the page's "settings" while the window is open
              windowsInNestedCall = platform::Fake().windows.size();
              stateInNestedCall = platform::Fake().windows[Window].state;
              defaultButtons = platform::Fake().controls[SaveButton].flags & platform::ControlDefaultButton ? 1 : 0;
              openAfterInnerLoop = platform::Fake().windows[Window].open;
            }),
      Event(platform::EventKind::Close, Window),  // ends the inner loop
      Event(platform::EventKind::Close, Window),  // ends the outer loop
  };
  ui::OpenSettingsWindow();
  EXPECT_TRUE(platform::Fake().events.empty());
  EXPECT_EQ(windowsInNestedCall, 1u);
  EXPECT_EQ(stateInNestedCall, platform::WindowState::Normal);
  EXPECT_EQ(defaultButtons, 1);
  EXPECT_TRUE(openAfterInnerLoop) << "the inner loop leaves the window to the outer one";
  EXPECT_FALSE(platform::Fake().windows[Window].open);
  EXPECT_EQ(platform::Fake().controls.size(), 5u);
  EXPECT_EQ(platform::Fake().controls[LayoutList].items.size(), 2u);
}

TEST_F(SettingsWindowTest, HandleSettingsEventResults) {
  struct Case {
    platform::EventKind event;
    int result;
  } cases[] = {{platform::EventKind::Close, 0}, {platform::EventKind::Menu, 1},
               {platform::EventKind::Control, 1}, {platform::EventKind::Size, 1},
               {platform::EventKind::None, 1}, {platform::EventKind(12345), 1}};
  ui::CreateSettingsWindow(0, 0, 425, 255);
  // The event in hand is of another control than Save: no case saves.
  platform::Fake().events = {Event(platform::EventKind::Control, Window, FullScreenBox)};
  ASSERT_EQ(platform::WaitForEvent(0), platform::EventKind::Control);
  for (const Case& c : cases) EXPECT_EQ(ui::HandleSettingsEvent(c.event), c.result) << int(c.event);
  EXPECT_FALSE(base::QuitRequested());
  EXPECT_TRUE(platform::Fake().startedPrograms.empty());
  EXPECT_EQ(settings::ReadSetting("FullScreen"), "");

  // Save's own event stores, restarts and asks to quit; the loop goes on to see that.
  platform::Fake().events = {Event(platform::EventKind::Control, Window, SaveButton)};
  ASSERT_EQ(platform::WaitForEvent(0), platform::EventKind::Control);
  EXPECT_EQ(ui::HandleSettingsEvent(platform::EventKind::Control), 1);
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(platform::Fake().startedPrograms.size(), 1u);
  EXPECT_EQ(settings::ReadSetting("FullScreen"), "0");
}
