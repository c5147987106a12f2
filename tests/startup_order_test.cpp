// Whole start-ups on the fake window layer, each in a child process (death tests):
// the child prints what it recorded when the program ends, the parent checks it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/fake/fake_platform.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

namespace {
std::string Recorded() {
  std::string text = "boxes:";
  for (const FakeMessageBox& box : Fake().messageBoxes) text += "[" + box.title + "]";
  text += "\nwindows:";
  for (const auto& [handle, window] : Fake().windows) text += "[" + window.title + "]";
  text += "\nsettings:";
  std::vector<SettingEntry> list;
  ListSettings(list);
  for (const SettingEntry& entry : list) text += "[" + entry.name + "=" + entry.value + "]";
  text += "\nnavigated:";
  for (const std::string& url : Fake().navigations) text += "[" + url + "]";
  return text + "\n";
}

void PrintAndExit(int code) {
  std::fprintf(stderr, "%s", Recorded().c_str());
  std::fflush(stderr);
  _exit(code);
}

[[noreturn]] void StartWith(std::vector<std::string> arguments) {
  alarm(60);  // a start that never ends fails instead of hanging the suite
  char folder[] = "/tmp/quorin-startup-XXXXXX";
  setenv("XDG_CONFIG_HOME", mkdtemp(folder), 1);
  std::vector<char*> argv{const_cast<char*>("quorin")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  SetShellArguments(int(argv.size()), argv.data());
  SetProgramExitHook(PrintAndExit);
  RunShell();
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeReset();
  }
};
}  // namespace

TEST_F(Startup, SwitchWindowComesBeforeAnySettingIsWritten) {
  FakeEvent close;
  close.code = EventClose;
  close.windowTitle = "startup_order_test Switches";
  Fake().events.push_back(close);
  EXPECT_EXIT(StartWith({"/?"}), ::testing::ExitedWithCode(0),
              "windows:\\[startup_order_test Switches\\]\nsettings:\n");
}

TEST_F(Startup, DuplicateIsRefusedAfterTheDefaultsAndBeforeThePort) {
  // The test runner that started this child carries the same file name.
  EXPECT_EXIT(StartWith({}), ::testing::ExitedWithCode(0),
              "boxes:\\[⚠️ اجرای تکراری Duplicate execution error\\]\nwindows:\nsettings:"
              "\\[SystemNumber=0\\]\\[thermalWidth=70\\]\\[thermalPaddingTop=3\\]"
              "\\[thermalPaddingRight=2\\]\\[DarkMode=0\\]\nnavigated:\n");
}

TEST_F(Startup, FullStartOpensTheWindowOnTheTokenAddressAndEndsOnInterrupt) {
  Fake().screen = {1000, 700};  // narrower than 1024: one warning, and start-up goes on
  FakeEvent interrupt;
  interrupt.action = [] { raise(SIGINT); };
  Fake().events.push_back(interrupt);
  EXPECT_EXIT(StartWith({"concurrency"}), ::testing::ExitedWithCode(0),
              "boxes:\\[⚠️ The screen width is narrow\\]\n"
              "windows:\\[startup_order_test\\]\n"
              "settings:\\[SystemNumber=0\\]\\[thermalWidth=70\\]\\[thermalPaddingTop=3\\]"
              "\\[thermalPaddingRight=2\\]\\[DarkMode=0\\]\\[/>=[A-Za-z0-9+/]{6}\\]\\[FullScreen=0\\]"
              "\\[APPLICATIONTITLE=startup_order_test\\]\\[Layout=LTR\\]\\[WindowZoom=100\\]\n"
              "navigated:\\[http://127.0.0.1:[0-9]+/index.html\\?ver=2.0.0.0%20%C2%A9"
              "&exe=startup_order_test&token=[0-9A-F]{32}\\]\n");
}
