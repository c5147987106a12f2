#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/quit.h"
#include "platform/fake/fake_platform.h"
#include "platform/os.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "tests/settings_fixture.h"
#include "ui/settings_window.h"
#include "tests/window_test_helpers.h"

namespace {
FakeEvent EnterKey() {
  FakeEvent event = Event(EventMenu, 0);
  event.menuItem = 100;
  return event;
}

// The programs the fake was asked to start, as "path|arguments|folder".
std::vector<std::string> StartedPrograms() {
  std::vector<std::string> started;
  for (const FakeStartedProgram& program : Fake().startedPrograms)
    started.push_back(program.path + "|" + program.arguments + "|" + program.folder);
  return started;
}

// The settings window's handles as the fake numbers them when no other window was
// opened before it.
constexpr WindowHandle Window = 1;
constexpr ControlHandle SaveButton = 2, FullScreenBox = 3, LayoutList = 6;

class SettingsWindowTest : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    Reset();
  }
  static void Reset() {
    FakeReset();
    SettingsWindow = 0;
    ShellState.SettingsRequested = false;
    ShellState.SettingsCloseRequested = false;
  }
};
}  // namespace

TEST_F(SettingsWindowTest, WindowAndControls) {
  Fake().events = {Event(EventClose, Window)};
  OpenSettingsWindow();
  ASSERT_EQ(SettingsWindow, Window);
  const FakeWindow& window = Fake().windows[Window];
  ExpectTopmostToolWindow(window, "⚙️ Settings", 425, 255);
  EXPECT_EQ(window.shortcuts, (std::vector<std::pair<int, int>>{{13, 100}}));
  EXPECT_TRUE(window.open);  // the main loop closes it, not the settings loop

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
  ASSERT_EQ(Fake().controls.size(), std::size(expected));
  ControlHandle handle = SaveButton;
  for (const Expected& e : expected) {
    const FakeControl& c = Fake().controls[handle++];
    EXPECT_EQ(std::tie(c.window, c.kind, c.x, c.y, c.w, c.h, c.text),
              std::tie(Window, e.kind, e.x, e.y, e.width, e.height, e.text));
  }
  EXPECT_NE(Fake().controls[SaveButton].flags & ControlDefaultButton, 0u);
  EXPECT_EQ(Fake().controls[4].flags & ControlAlignRight, unsigned(ControlAlignRight));
  EXPECT_EQ(Fake().controls[5].flags & ControlAlignRight, unsigned(ControlAlignRight));
  EXPECT_EQ(Fake().controls[LayoutList].items, (std::vector<std::string>{"LTR", "RTL"}));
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
    WriteSetting("FullScreen", c.fullScreen);
    WriteSetting("Layout", c.layout);
    Fake().events = {Event(EventClose, Window)};
    OpenSettingsWindow();
    EXPECT_EQ(Fake().controls[FullScreenBox].state, c.boxState) << c.fullScreen;
    EXPECT_EQ(Fake().controls[LayoutList].state, c.layoutIndex) << c.layout;
  }
}

// A close request of any window, the settings window's or the main window's, ends
// the settings loop and stores nothing; other events leave it running.
TEST_F(SettingsWindowTest, CloseRequestsEndTheLoopOnly) {
  for (WindowHandle closed : {Window, WindowHandle(42)}) {
    Reset();
    WriteSetting("FullScreen", "0");
    WriteSetting("Layout", "LTR");
    auto tick = [] {
      SetControlState(FullScreenBox, 1);
      SetControlState(LayoutList, 1);
    };
    Fake().events = {
        Event(EventNone, 0),
        Event(EventControl, Window, FullScreenBox, tick),
        Event(EventSize, 42),
        Event(EventMenu, 42),  // a menu event other than Enter's
        Event(EventClose, closed),
        Event(EventControl, Window, SaveButton),  // never reached
    };
    ShellState.SettingsRequested = true;  // "Settings ..." chosen meanwhile
    OpenSettingsWindow();
    EXPECT_EQ(Fake().events.size(), 1u);
    EXPECT_TRUE(ShellState.SettingsCloseRequested);
    EXPECT_FALSE(ShellState.SettingsRequested);
    EXPECT_TRUE(Fake().startedPrograms.empty());
    EXPECT_EQ(ReadSetting("FullScreen"), "0");
    EXPECT_EQ(ReadSetting("Layout"), "LTR");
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
    WriteSetting("Layout", c.storedLayout);
    auto choose = [c] {
      SetControlState(FullScreenBox, c.box);
      SetControlState(LayoutList, c.layout);
    };
    Fake().events = {Event(EventControl, Window, FullScreenBox, choose),
                     c.byEnter ? EnterKey() : Event(EventControl, Window, SaveButton)};
    OpenSettingsWindow();
    EXPECT_EQ(TakeQuitRequest(), 0);
    EXPECT_EQ(StartedPrograms(), std::vector<std::string>{OsExecutablePath() + "|logodelay 500|" + ExecutableFolder()});
    EXPECT_TRUE(ShellState.SettingsCloseRequested);
    EXPECT_TRUE(Fake().messageBoxes.empty());
    EXPECT_EQ(ReadSetting("FullScreen"), c.fullScreen);
    EXPECT_EQ(ReadSetting("Layout"), c.layoutText);
  }
}

// The choices are kept; the failed start is reported and the end reports failure.
TEST_F(SettingsWindowTest, RestartEndsEvenWhenTheNewCopyFails) {
  Fake().startProgramWorks = false;
  Fake().events = {Event(EventControl, Window, FullScreenBox, [] { SetControlState(FullScreenBox, 1); }),
                   Event(EventControl, Window, SaveButton)};
  OpenSettingsWindow();
  EXPECT_EQ(TakeQuitRequest(), 1);
  ASSERT_EQ(Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(Fake().messageBoxes[0].text, "The program could not be started again:\r\n" + OsExecutablePath());
  EXPECT_EQ(ReadSetting("FullScreen"), "1");
}

// A save in a nested loop (the page's "settings" while the window is open) ends the
// outer loop too; nothing after it is handled.
TEST_F(SettingsWindowTest, SaveInANestedLoopEndsBothLoops) {
  Fake().events = {
      Event(EventNone, 0, 0, [] { OpenSettingsWindow(); }),
      Event(EventControl, Window, SaveButton),  // taken by the inner loop
      Event(EventClose, Window),                // never reached
  };
  OpenSettingsWindow();
  EXPECT_EQ(TakeQuitRequest(), 0);
  EXPECT_EQ(Fake().events.size(), 1u);
  EXPECT_EQ(Fake().startedPrograms.size(), 1u);
}

TEST_F(SettingsWindowTest, NestedCallBringsTheOpenWindowBack) {
  size_t windowsInNestedCall = 0;
  WindowState stateInNestedCall = WindowState::Minimized;
  int defaultButtons = 0;
  Fake().events = {
      Event(EventNone, 0, 0,
            [&] {
              SetWindowState(SettingsWindow, WindowState::Minimized);
              Fake().controls[SaveButton].flags = 0;
              OpenSettingsWindow();  // the page's "settings" while the window is open
              windowsInNestedCall = Fake().windows.size();
              stateInNestedCall = Fake().windows[Window].state;
              defaultButtons = Fake().controls[SaveButton].flags & ControlDefaultButton ? 1 : 0;
            }),
      Event(EventClose, Window),  // ends the inner loop
      Event(EventClose, Window),  // ends the outer loop
  };
  OpenSettingsWindow();
  EXPECT_TRUE(Fake().events.empty());
  EXPECT_EQ(windowsInNestedCall, 1u);
  EXPECT_EQ(stateInNestedCall, WindowState::Normal);
  EXPECT_EQ(defaultButtons, 1);
  EXPECT_EQ(Fake().controls.size(), 5u);
  EXPECT_EQ(Fake().controls[LayoutList].items.size(), 2u);
}

TEST_F(SettingsWindowTest, HandleSettingsEventResults) {
  struct Case {
    int event;
    int result;
  } cases[] = {{EventClose, 0}, {EventMenu, 1}, {EventControl, 1}, {EventSize, 1}, {EventNone, 1}, {12345, 1}};
  CreateSettingsWindow(0, 0, 425, 255);
  // The event in hand is of another control than Save: no case saves.
  Fake().events = {Event(EventControl, Window, FullScreenBox)};
  ASSERT_EQ(WaitForEvent(0), EventControl);
  for (const Case& c : cases) EXPECT_EQ(HandleSettingsEvent(c.event), c.result) << c.event;
  EXPECT_FALSE(QuitRequested());
  EXPECT_TRUE(Fake().startedPrograms.empty());
  EXPECT_EQ(ReadSetting("FullScreen"), "");

  // Save's own event stores, restarts and asks to quit; the loop goes on to see that.
  Fake().events = {Event(EventControl, Window, SaveButton)};
  ASSERT_EQ(WaitForEvent(0), EventControl);
  EXPECT_EQ(HandleSettingsEvent(EventControl), 1);
  EXPECT_EQ(TakeQuitRequest(), 0);
  EXPECT_EQ(Fake().startedPrograms.size(), 1u);
  EXPECT_EQ(ReadSetting("FullScreen"), "0");
}
