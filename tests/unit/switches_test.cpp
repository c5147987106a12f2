/*
 * Runs the command line switches and the switch window against a fake platform and checks what
 * they leave behind: page suffix, mode flags, stored settings, message boxes, started programs and
 * quit status. A typical test loads the words through SetArguments, calls RunSwitches or
 * ShowSwitchWindow, then reads the globals and platform::Fake(). Window events are queued before
 * that call, because the window takes them while the call is still running. The shell state is
 * global and outlives a test, so the fixture resets it, and tests that loop over cases reset what
 * the previous round changed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/quit.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/digest.h"
#include "platform/fake/fake_platform.h"
#include "platform/os.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "tests/support/settings_fixture.h"
#include "shell/switches.h"
#include "tests/support/window_test_helpers.h"

using namespace shell;

namespace {
// Each test gets its own settings folder and starts from a fresh fake and state.
class Switches : public FreshHives {
 protected:
  // ShellState and StartupSettingsList are globals, so a mode or suffix left by one test would
  // change the next one. The values matter to the checks: the title is expected on message boxes
  // and is the first part of the switch window's title, and 61234 is the text the clipboard cases
  // look for.
  void SetUp() override {
    FreshHives::SetUp();
    platform::FakeReset();
    ShellState.ApplicationTitle = "quorin";
    ShellState.StartPageSuffix = "";
    ShellState.SuperadminMode = false;
    ShellState.DeveloperMode = false;
    ShellState.ServerPort = 61234;
    StartupSettingsList.clear();
  }
};

// The words are taken by value so that data() gives writable characters, as argv needs. Both the
// strings and the pointer array end with this call, so the pointers are valid only while
// SetShellArguments runs.
void SetArguments(std::vector<std::string> words) {
  // Element 0 is the program's own name, so the first word under test is argument 1. No null
  // pointer is added at the end; the count alone bounds the array.
  std::vector<char*> argv{const_cast<char*>("quorin")};
  // The loop variable has to be a reference: a copy would end with each round and leave argv
  // pointing at a dead string.
  for (std::string& word : words) argv.push_back(word.data());
  SetShellArguments(int(argv.size()), argv.data());
}

// The programs the fake was asked to start, as "path|arguments|folder".
std::vector<std::string> StartedPrograms() {
  // Joining the three parts lets one comparison cover a whole start. An empty part still leaves
  // its bar, so it cannot be mistaken for a missing one.
  std::vector<std::string> started;
  for (const platform::FakeStartedProgram& program : platform::Fake().startedPrograms)
    started.push_back(program.path + "|" + program.arguments + "|" + program.folder);
  return started;
}

// Finds the window by its title, which depends on the ApplicationTitle in force at the time of the
// call. The result is 0 when no such window was opened, so callers check for that before they use
// the handle as a key.
platform::WindowHandle SwitchWindow() {
  for (auto& [handle, window] : platform::Fake().windows)
    if (window.title == ShellState.ApplicationTitle + " Switches") return handle;
  return 0;
}

platform::FakeEvent CloseOf(platform::WindowHandle window) { return Event(platform::EventKind::Close, window); }
}  // namespace

// Developer mode only appends a separator, "url" and "uri". The first thirteen entries keep their
// places in both modes, and the window tests rely on that: index 2 is a separator, 7 is
// "logodelay" and 9 is "setreg".
TEST(SwitchList, WindowEntriesByMode) {
  const std::string line(200, '_');
  struct Case {
    bool developerMode;
    std::vector<std::string> entries;
  } cases[] = {
      {false,
       {"setting", "settings", line, "supperadministrator", "concurrency", "end", "runtime", "logodelay",
        "autobackup", "setreg", line, "developer", "debuger"}},
      {true,
       {"setting", "settings", line, "supperadministrator", "concurrency", "end", "runtime", "logodelay",
        "autobackup", "setreg", line, "developer", "debuger", line, "url", "uri"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SwitchWindowEntries(c.developerMode), c.entries) << c.developerMode;
  EXPECT_EQ(SwitchSeparatorLine, line);
}

// The names run parallel to the window's entries. "-" stands at 2 and 10, where both modes draw a
// separator, and "--" at 13, where the separator belongs to developer mode.
TEST(SwitchList, NamesInTheirOrder) {
  EXPECT_EQ(SwitchListNames(),
            (std::vector<std::string>{"setting", "settings", "-", "supperadministrator", "concurrency", "end",
                                      "runtime", "logodelay", "autobackup", "setreg", "-", "developer", "debuger",
                                      "--", "url", "uri"}));
}

// True is for the words whose normal course opens a window or a box. "setreg" counts as false
// although a failed write also shows a box, and so do separators, unknown words and the empty
// word.
TEST(SwitchList, WhichNeedADisplay) {
  struct Case {
    std::string word;
    bool needsDisplay;
  } cases[] = {
      {"/?", true},          {"port", true},          {"runtime", true},     {"settings", true},
      {"setting", true},     {"developer", false},    {"debuger", false},    {"setreg", false},
      {"autobackup", false}, {"logodelay", false},    {"end", false},        {"supperadministrator", false},
      {"concurrency", false}, {"url", false},         {"uri", false},        {"-", false},
      {"--", false},         {"anything", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SwitchNeedsDisplay(c.word), c.needsDisplay) << c.word;
}

// Descriptions are found by the exact lower case entry. The 200 underscores of a separator give an
// empty text, as do "port" and "/?", which work as switches but are not entries of the window.
TEST(SwitchList, Descriptions) {
  const std::string tool = "A useful tool for developers and application debugging.";
  const std::string settings = "Show Central Setting Window.";
  struct Case {
    std::string name;
    std::string description;
  } cases[] = {
      {"developer", tool},
      {"debuger", tool},
      {"runtime", "Checking the installation status of Microsoft Edge WebView Runtime."},
      {"end", "If any programs are open in memory, close all of them."},
      {"concurrency", "Ability to run the software simultaneously."},
      {"supperadministrator", "Running the program in Superadmin mode."},
      {"setting", settings},
      {"settings", settings},
      {"autobackup", "Cancel automatic backup when exiting the application.\r\nParameter1: cancel"},
      {"logodelay", "Set Duration Display Logo.\r\nParameter1: 500 to 9999"},
      {"setreg", "Set windows Registry value.\r\nParameter1: key\r\nParameter2: value"},
      {"url", QUORIN_PRODUCT_PAGE_ADDRESS},
      {"uri", QUORIN_PRODUCT_PAGE_ADDRESS},
      {"port", ""},
      {"/?", ""},
      {"Developer", ""},  // the window's entries are lower case; nothing else is described
      {std::string(200, '_'), ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SwitchDescription(c.name), c.description) << c.name;
}

// The notice puts the port on the clipboard while its box is open and puts the user's text back
// afterwards. An empty text that was present is still restored and handed over, so its count is 1;
// with no text before, the clipboard ends empty and nothing is handed over.
TEST_F(Switches, PortNoticeRestoresTheClipboard) {
  struct Case {
    bool textBefore;
    std::string before;
    bool takesText;  // false: the desktop refuses the program's clipboard text
    std::string duringBox;
    int handOvers;  // the restored text is handed over before the end
  } cases[] = {
      {true, "kept text", true, "61234", 1},
      {true, "", true, "61234", 1},
      {false, "", true, "61234", 0},
      // The port never went there: the user's text is left as it is.
      {true, "kept text", false, "kept text", 0},
  };
  for (const Case& c : cases) {
    platform::FakeReset();
    platform::Fake().clipboardHasText = c.textBefore;
    platform::Fake().clipboard = c.before;
    platform::Fake().clipboardTakesText = c.takesText;
    std::string duringBox;
    // The clipboard has to be sampled while the box is open, because by the time ShowPortNotice
    // returns the port has already been replaced.
    platform::Fake().onMessageBox = [&](const platform::FakeMessageBox&) { duringBox = platform::Fake().clipboard; };
    ShowPortNotice();
    ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
    const platform::FakeMessageBox& box = platform::Fake().messageBoxes[0];
    EXPECT_EQ(box.title, "quorin");
    // The number differs from run to run, so only its form is checked: 0 to 9999 without leading
    // zeros. "Error:0" and "Error:9999" match, "Error:0123" does not, and regex_match also refuses
    // extra text at either end.
    EXPECT_TRUE(std::regex_match(box.text, std::regex("Error:(0|[1-9][0-9]{0,3})"))) << box.text;
    EXPECT_EQ(box.flags, 0u);
    EXPECT_EQ(duringBox, c.duringBox);
    EXPECT_EQ(platform::Fake().clipboard, c.before);
    EXPECT_EQ(platform::Fake().clipboardHandOvers, c.handOvers);
  }
}

// The upper case word shows that switches are matched without regard to case. Had the run gone on,
// "logodelay 5" would have left "&logodelay=5", so the empty suffix proves that it stopped.
TEST_F(Switches, PortEndsTheProgramAfterTheNotice) {
  // The words after "port" are not looked at: the program ends first.
  SetArguments({"PORT", "logodelay", "5"});
  RunSwitches();
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "quorin");
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(ShellState.StartPageSuffix, "");
}

// Each "logodelay" appends to the suffix, with the next word read by the lenient number rule: "x"
// or no word gives 0, " $1F" gives 31, and -7 goes in as read. In "logodelay logodelay 9" the
// second word is first a parameter worth 0, then a switch of its own that takes 9. "setreg" with a
// missing or blank name or value, "clear" without a second word included, is passed over and the
// program goes on.
TEST_F(Switches, SwitchesThatGoOn) {
  struct Case {
    std::vector<std::string> arguments;
    std::string suffix;
    bool superadmin;
  } cases[] = {
      {{}, "", false},
      {{"logodelay", "1500", "logodelay", "x"}, "&logodelay=1500&logodelay=0", false},
      {{"LogoDelay"}, "&logodelay=0", false},
      {{"logodelay", " $1F"}, "&logodelay=31", false},
      {{"logodelay", "-7abc"}, "&logodelay=-7", false},
      // A parameter is looked at as a switch too.
      {{"logodelay", "logodelay", "9"}, "&logodelay=0&logodelay=9", false},
      {{"SupperAdministrator", "url", "uri", "concurrency", "unknown", ""}, "", true},
      {{"setreg"}, "", false},
      {{"setreg", "clear"}, "", false},
      {{"setreg", "   ", "value"}, "", false},
      {{"setreg", "name", " "}, "", false},
  };
  for (const Case& c : cases) {
    platform::FakeReset();
    // RunSwitches adds to the suffix instead of replacing it and sets the superadmin flag, so both
    // must be cleared or a row would also show the results of earlier rows.
    ShellState.StartPageSuffix = "";
    ShellState.SuperadminMode = false;
    SetArguments(c.arguments);
    RunSwitches();
    EXPECT_EQ(ShellState.StartPageSuffix, c.suffix) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(ShellState.SuperadminMode, c.superadmin) << ::testing::PrintToString(c.arguments);
    EXPECT_TRUE(platform::Fake().windows.empty());
    EXPECT_TRUE(platform::Fake().messageBoxes.empty());
    EXPECT_FALSE(base::QuitRequested()) << ::testing::PrintToString(c.arguments);
  }
}

// The prompt handles its events inside RunSwitches, so the close event must already be queued. The
// suffix shows that the remaining words are looked at once the prompt has closed. The fake keeps a
// closed window in its list, which is why the title can still be read.
TEST_F(Switches, RuntimeShowsThePromptAndGoesOn) {
  platform::Fake().webEngineInstalled = true;
  SetArguments({"runtime", "logodelay", "600"});
  // The prompt is the first window; its close box ends it.
  platform::Fake().events.push_back(CloseOf(1));
  RunSwitches();
  ASSERT_EQ(platform::Fake().windows.size(), 1u);
  EXPECT_EQ(platform::Fake().windows.begin()->second.title, "🌍 Checking Edge WebView Runtime");
  EXPECT_EQ(ShellState.StartPageSuffix, "&logodelay=600");
}

// Words take effect from left to right, so the "logodelay" before "/?" counts and the one after it
// does not. The emptied event queue shows that the window took its close event.
TEST_F(Switches, QuestionMarkOpensTheSwitchWindowAndEnds) {
  SetArguments({"logodelay", "5", "/?", "logodelay", "7"});
  platform::Fake().events.push_back(CloseOf(1));
  RunSwitches();
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  ASSERT_NE(SwitchWindow(), 0);
  EXPECT_EQ(ShellState.StartPageSuffix, "&logodelay=5");  // nothing after "/?" ran
  EXPECT_TRUE(platform::Fake().events.empty());
}

// The layout is the same in both modes; only the items of the list differ. The controls are
// compared by position, so the expected rows must stand in the order in which the window creates
// its controls.
TEST_F(Switches, SwitchWindowLayout) {
  for (bool developerMode : {false, true}) {
    platform::FakeReset();
    ShellState.DeveloperMode = developerMode;
    platform::Fake().events.push_back(CloseOf(1));
    ShowSwitchWindow();
    platform::WindowHandle window = SwitchWindow();
    ASSERT_NE(window, 0);
    const platform::FakeWindow& w = platform::Fake().windows[window];
    EXPECT_EQ(w.clientWidth, 370);
    EXPECT_EQ(w.clientHeight, 235);
    EXPECT_EQ(w.style, unsigned(platform::WindowFixedSize | platform::WindowCentered));
    EXPECT_TRUE(w.topmost);
    EXPECT_EQ(std::vector<int>({w.red, w.green, w.blue}), std::vector<int>({255, 255, 255}));

    struct Expected {
      std::string kind;
      int x, y, width, height;
      std::string text;
      unsigned flags;
    } expected[] = {
        {"label", 10, 25, 60, 20, "Switches:", platform::ControlAlignRight | platform::ControlWhiteBackground},
        {"list", 75, 20, 285, 25, "", 0},
        {"textbox", 75, 50, 285, 50, "", 0},
        {"label", 0, 110, 70, 20, "Parameter 1:", platform::ControlAlignRight | platform::ControlWhiteBackground},
        {"field", 75, 105, 285, 25, "", 0},
        {"label", 0, 145, 70, 20, "Parameter 2:", platform::ControlAlignRight | platform::ControlWhiteBackground},
        {"field", 75, 140, 285, 25, "", 0},
        {"button", 260, 190, 100, 35, "Run", 0},
    };
    std::vector<platform::FakeControl> controls;
    for (auto& [handle, control] : platform::Fake().controls)
      if (control.window == window) controls.push_back(control);
    // This has to stop the test on a mismatch: the loop below indexes both arrays by the same
    // number, and the list is taken from position 1 without a further check.
    ASSERT_EQ(controls.size(), std::size(expected));
    for (size_t i = 0; i < controls.size(); ++i) {
      const platform::FakeControl& c = controls[i];
      const Expected& e = expected[i];
      EXPECT_EQ(std::tie(c.kind, c.x, c.y, c.w, c.h, c.text, c.flags),
                std::tie(e.kind, e.x, e.y, e.width, e.height, e.text, e.flags))
          << i;
    }
    const platform::FakeControl& list = controls[1];
    EXPECT_EQ(list.items, SwitchWindowEntries(developerMode));
    // The state -1 means that no item is chosen, so a new window starts without a selection.
    EXPECT_EQ(list.state, -1);
  }
}

TEST_F(Switches, SwitchWindowDescriptionsAndSeparators) {
  // Handles in creation order: window 1, label 2, list 3, description 4, ..., Run 9.
  const platform::ControlHandle list = 3, description = 4, run = 9;
  // The action stands for the user's click and must set the list before the window looks at it, so
  // it travels with the event. It captures by value because it runs long after choose has returned
  // and its index parameter is gone.
  auto choose = [=](int index) {
    return Event(platform::EventKind::Control, 1, list, [=] { platform::SetControlState(list, index); });
  };
  std::string afterSetreg, afterSeparator, listAfterSeparator;
  // The texts are read by empty events placed between the choices, since after ShowSwitchWindow
  // returns only the last state would be left. The sequence shows that choosing a separator
  // empties the description and also takes back the choice itself: the list reads as empty
  // although index 2 was just set.
  platform::Fake().events = {
      choose(9),  // "setreg"
      Event(platform::EventKind::None, 0, 0, [&] { afterSetreg = platform::GetControlText(description); }),
      choose(2),  // the separator line
      Event(platform::EventKind::None, 0, 0,
            [&] {
              afterSeparator = platform::GetControlText(description);
              listAfterSeparator = platform::GetControlText(list);
            }),
      Event(platform::EventKind::Control, 1, run),  // nothing chosen now: Run does nothing
      CloseOf(1),
  };
  ShowSwitchWindow();
  EXPECT_EQ(afterSetreg, "Set windows Registry value.\r\nParameter1: key\r\nParameter2: value");
  EXPECT_EQ(afterSeparator, "");
  EXPECT_EQ(listAfterSeparator, "");
  EXPECT_TRUE(platform::Fake().startedPrograms.empty());
}

// The arguments are the entry, the first field and the second field, joined by single spaces
// without quotes. Index 9 with "Color" and "Dark Red" gives "setreg Color Dark Red"; an empty
// second field leaves the space before it, as in "logodelay 1500 ". No close event is queued,
// because a successful start ends the window by itself with status 0.
TEST_F(Switches, SwitchWindowRunStartsTheProgramAgain) {
  // The window and its controls draw handles from one sequence, and the labels before the two
  // fields take 5 and 7. A control added to the window earlier would shift these numbers.
  const platform::ControlHandle list = 3, field1 = 6, field2 = 8, run = 9;
  struct Case {
    int index;
    std::string parameter1, parameter2, arguments;
  } cases[] = {
      {9, "Color", "Dark Red", "setreg Color Dark Red"},
      {7, "1500", "", "logodelay 1500 "},
  };
  for (const Case& c : cases) {
    platform::FakeReset();
    platform::Fake().events = {
        Event(platform::EventKind::Control, 1, list,
              [=] {
                platform::SetControlState(list, c.index);
                platform::SetControlText(field1, c.parameter1);
                platform::SetControlText(field2, c.parameter2);
              }),
        Event(platform::EventKind::Control, 1, run),
    };
    ShowSwitchWindow();
    EXPECT_EQ(base::TakeQuitRequest(), 0) << c.arguments;
    EXPECT_EQ(StartedPrograms(), std::vector<std::string>{platform::OsExecutablePath() + "|" + c.arguments + "|" + ExecutableFolder()});
    EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  }
}

// A new copy that cannot start is reported, and the window stays for another try.
TEST_F(Switches, SwitchWindowRunThatCannotStartKeepsTheWindow) {
  const platform::ControlHandle list = 3, run = 9;
  platform::Fake().startProgramWorks = false;
  // Here the close event is needed, because the failed start leaves the window open. That the
  // queue is empty afterwards proves the window was still there to take it.
  platform::Fake().events = {Event(platform::EventKind::Control, 1, list, [=] { platform::SetControlState(list, 7); }), Event(platform::EventKind::Control, 1, run),
                   CloseOf(1)};
  ShowSwitchWindow();
  EXPECT_FALSE(base::QuitRequested());
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Error");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "The program could not be started again:\r\n" + platform::OsExecutablePath());
  EXPECT_TRUE(platform::Fake().events.empty());
}

// If Run had ended the window, the close event would be left in the queue. An empty queue and no
// started program together show that Run was ignored.
TEST_F(Switches, SwitchWindowRunWithNothingChosenDoesNothing) {
  const platform::ControlHandle list = 3, run = 9;
  // A separator clears the choice; so does a list that was never used.
  for (int index : {2, -1}) {
    platform::FakeReset();
    platform::Fake().events = {Event(platform::EventKind::Control, 1, list, [=] { platform::SetControlState(list, index); }),
                     Event(platform::EventKind::Control, 1, run), CloseOf(1)};
    ShowSwitchWindow();
    EXPECT_TRUE(platform::Fake().startedPrograms.empty()) << index;
    EXPECT_TRUE(platform::Fake().events.empty()) << index;
  }
}

// Switches that write settings, on the real store.
TEST_F(Switches, SetregWritesAndEnds) {
  // The spaces around the name are trimmed before it is stored, and the read as "color" shows that
  // names are looked up without regard to case. "logodelay 3" has no effect because "setreg" ends
  // the run.
  SetArguments({"SETREG", " Color ", "Red", "logodelay", "3"});
  RunSwitches();
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(ShellState.StartPageSuffix, "");
  EXPECT_EQ(settings::ReadSetting("Color"), "Red");
  EXPECT_EQ(settings::ReadSetting("color"), "Red");
}

// A write that did not reach the store says so, in a box and on standard error,
// with the system's text, and the program ends with a failure status.
TEST_F(Switches, SetregThatCannotWriteSaysSoAndFails) {
  // Both forms of "setreg" have to report a failure: one writes a value, the other deletes the
  // listed ones.
  for (std::vector<std::string> arguments : {std::vector<std::string>{"setreg", "Color", "Red"},
                                             std::vector<std::string>{"setreg", "clear", "now"}}) {
    SCOPED_TRACE(arguments[1]);
    platform::FakeReset();
    // "clear" works from this list, so it needs an entry to delete; with an empty list there would
    // be no change to the store that could fail.
    StartupSettingsList = {{"Listed", "1", "Listed"}};
    ASSERT_TRUE(MakeSettingsUnwritable(folder));
    SetArguments(arguments);
    RunSwitches();
    EXPECT_EQ(base::TakeQuitRequest(), 1);
    ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
    const platform::FakeMessageBox& box = platform::Fake().messageBoxes[0];
    EXPECT_EQ(box.title, "quorin");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix. The rest of the text varies with the system.
    EXPECT_EQ(box.text.rfind("The setting was not saved: ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(settings::SettingsPlace()), std::string::npos) << box.text;
    EXPECT_NE(box.flags & platform::BoxErrorIcon, 0u);
  }
}

// The list is taken between the second and the third write, so it holds two names and
// "WrittenLater" survives: "clear" goes by the list, not by what the store holds at that moment.
// The word "now" has no meaning of its own, but a second parameter must be there or "setreg" does
// nothing.
TEST_F(Switches, SetregClearDeletesTheValuesListedAtStart) {
  settings::WriteSetting("Listed", "1");
  settings::WriteSetting("AlsoListed", "2");
  settings::ListSettings(StartupSettingsList);
  settings::WriteSetting("WrittenLater", "3");
  SetArguments({"setreg", "CLEAR", "now"});
  RunSwitches();
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(settings::ReadSetting("Listed"), "");
  EXPECT_EQ(settings::ReadSetting("AlsoListed"), "");
  EXPECT_EQ(settings::ReadSetting("WrittenLater"), "3");
}

// The value is stored without its surrounding spaces, under a lower case name whatever the case of
// the switch. Unlike "setreg", this switch lets the following words run.
TEST_F(Switches, AutobackupWritesAndGoesOn) {
  // ("autobackup end", which then ends the other copies, is run on the real program.)
  SetArguments({"AutoBackup", " cancel ", "logodelay", "1"});
  RunSwitches();
  EXPECT_EQ(settings::ReadSetting("autobackup"), "cancel");
  EXPECT_EQ(ShellState.StartPageSuffix, "&logodelay=1");
}

// The parameter is hashed exactly as given, so " padded " keeps its spaces, unlike the values of
// "autobackup". An empty or missing parameter stores an empty value instead of a digest.
TEST_F(Switches, DeveloperValuesHoldTheDigest) {
  struct Case {
    std::vector<std::string> arguments;
    std::string name, stored;
  } cases[] = {
      {{"developer", "open sesame"}, "developer", platform::Sha256Hex("open sesame")},
      {{"DEBUGER", " padded "}, "debuger", platform::Sha256Hex(" padded ")},
      {{"developer", ""}, "developer", ""},
      {{"logodelay", "1", "developer"}, "developer", ""},
  };
  for (const Case& c : cases) {
    // The old value makes the empty rows meaningful: without it, a switch that stored nothing
    // would read back as empty too. Writing and reading must both name the shared key, which is
    // where these switches store.
    settings::WriteSetting(c.name, "previous", settings::SharedSettingsKey);
    SetArguments(c.arguments);
    RunSwitches();
    EXPECT_EQ(base::TakeQuitRequest(), 0) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(settings::ReadSetting(c.name, settings::SharedSettingsKey), c.stored) << ::testing::PrintToString(c.arguments);
  }
}
