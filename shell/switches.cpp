// Command-line switches: the start-up pass over the arguments, the port notice and
// the switch window.
#include "shell/switches.h"

#include <random>

#include "base/quit.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/desktop.h"
#include "platform/digest.h"
#include "platform/os.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "shell/instance_guard.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "ui/settings_window.h"

namespace shell {

const std::vector<std::string> SwitchNames = {
    "setting", "settings", "-",      "supperadministrator", "concurrency", "end",
    "runtime", "logodelay", "autobackup", "setreg", "-", "developer", "debuger", "--", "url", "uri"};

const std::string SwitchSeparatorLine(200, '_');

namespace {
// How long the restored clipboard text is served when no clipboard manager takes it.
constexpr int RestoredClipboardServeMs = 60000;
}  // namespace

std::string SwitchDescription(const std::string& name) {
  if (name == "developer" || name == "debuger") return "A useful tool for developers and application debugging.";
  if (name == "runtime") return "Checking the installation status of Microsoft Edge WebView Runtime.";
  if (name == "end") return "If any programs are open in memory, close all of them.";
  if (name == "concurrency") return "Ability to run the software simultaneously.";
  if (name == "supperadministrator") return "Running the program in Superadmin mode.";
  if (name == "setting" || name == "settings") return "Show Central Setting Window.";
  if (name == "autobackup") return "Cancel automatic backup when exiting the application.\r\nParameter1: cancel";
  if (name == "logodelay") return "Set Duration Display Logo.\r\nParameter1: 500 to 9999";
  if (name == "setreg") return "Set windows Registry value.\r\nParameter1: key\r\nParameter2: value";
  if (name == "url" || name == "uri") return QUORIN_PRODUCT_PAGE_ADDRESS;
  return "";
}

std::vector<std::string> SwitchWindowEntries(bool developerMode) {
  std::vector<std::string> entries;
  for (const std::string& name : SwitchNames) {
    bool developerOnly = name == "--" || name == "url" || name == "uri";
    if (developerOnly && !developerMode) continue;
    entries.push_back(name == "-" || name == "--" ? SwitchSeparatorLine : name);
  }
  return entries;
}

namespace {
int RandomBelow(int bound) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

// "developer" and "debuger": the digest of what the developer typed, never the text.
void StoreDeveloperValue(const std::string& name, const std::string& typed) {
  settings::WriteSetting(name, typed.empty() ? "" : platform::Sha256Hex(typed), settings::SharedSettingsKey);
  base::RequestQuit(0);
}

// "setreg": asks to quit unless a parameter is missing or blank.
void RunSetreg(size_t index) {
  std::string name = base::TrimSpaces(ShellArgument(index + 1));
  std::string value = base::TrimSpaces(ShellArgument(index + 2));
  if (name.empty() || value.empty()) return;
  if (base::AsciiLower(name) == "clear") {
    // By the stored name: the unnamed default value goes too, and a value that is
    // literally called "(Default)" is not mistaken for it.
    for (const settings::SettingEntry& entry : StartupSettingsList) settings::DeleteSetting(entry.storedName);
  } else {
    settings::WriteSetting(name, value);
  }
  base::RequestQuit(0);
}

// Acts on argument `index`; a switch that ends the program asks to quit.
void RunSwitch(size_t index) {
  std::string word = base::AsciiLower(ShellArgument(index));
  std::string next = ShellArgument(index + 1);
  if (word == "/?") {
    ShowSwitchWindow();
    base::RequestQuit(0);
  } else if (word == "developer" || word == "debuger") {
    StoreDeveloperValue(word, next);
  } else if (word == "port") {
    ShowPortNotice();
    base::RequestQuit(0);
  } else if (word == "setreg") {
    RunSetreg(index);
  } else if (word == "autobackup") {
    settings::WriteSetting("autobackup", base::TrimSpaces(next));
  } else if (word == "logodelay") {
    ShellState.StartPageSuffix += "&logodelay=" + std::to_string(base::TextToNumber(next));
  } else if (word == "runtime") {
    ShowRuntimePrompt();
  } else if (word == "end") {
    EndOtherCopies(ExecutableFileName());
    base::RequestQuit(0);
  } else if (word == "settings" || word == "setting") {
    ui::OpenSettingsWindow();
    base::RequestQuit(0);
  } else if (word == "supperadministrator") {
    ShellState.SuperadminMode = true;
  }
  // "url", "uri", "concurrency" and every other word change nothing here.
}
}  // namespace

void RunSwitches() {
  // Every argument is looked at, also one that was the parameter of the one before.
  for (size_t i = 0; i < ShellArgumentCount() && !base::QuitRequested(); ++i) RunSwitch(i);
}

// The clipboard is read and set while the notice holds the focus (some desktops
// show it and take a text only then); the user's text is put back only when ours
// went there.
void ShowPortNotice() {
  bool hadText = false;
  bool portShown = false;
  std::string remembered;
  auto showPort = [&] {
    remembered = platform::GetClipboardText(&hadText);
    portShown = platform::SetClipboardText(std::to_string(ShellState.ServerPort));
  };
  auto restore = [&] {
    if (portShown) platform::SetClipboardText(hadText ? remembered : "");
  };
  platform::ShowMessageBoxWithFocus(ShellState.ApplicationTitle, "Error:" + std::to_string(RandomBelow(10000)), 0,
                                    showPort, restore);
  // The program ends next; the user's text must outlive it.
  if (portShown && hadText) platform::HandOverClipboard(RestoredClipboardServeMs);
}

namespace {
struct SwitchWindowControls {
  platform::WindowHandle window = 0;
  platform::ControlHandle list = 0;
  platform::ControlHandle description = 0;
  platform::ControlHandle parameter1 = 0;
  platform::ControlHandle parameter2 = 0;
  platform::ControlHandle run = 0;
};

SwitchWindowControls CreateSwitchWindow() {
  constexpr unsigned labelFlags = platform::ControlAlignRight | platform::ControlWhiteBackground;
  SwitchWindowControls c;
  c.window = platform::OpenWindow(0, 0, 370, 235, ShellState.ApplicationTitle + " Switches",
                        platform::WindowFixedSize | platform::WindowCentered);
  platform::SetWindowTopmost(c.window, true);
  platform::SetWindowColor(c.window, 255, 255, 255);
  platform::CreateLabel(c.window, 10, 25, 60, 20, "Switches:", labelFlags);
  c.list = platform::CreateDropDownList(c.window, 75, 20, 285, 25);
  c.description = platform::CreateTextBox(c.window, 75, 50, 285, 50);
  platform::CreateLabel(c.window, 0, 110, 70, 20, "Parameter 1:", labelFlags);
  c.parameter1 = platform::CreateTextField(c.window, 75, 105, 285, 25);
  platform::CreateLabel(c.window, 0, 145, 70, 20, "Parameter 2:", labelFlags);
  c.parameter2 = platform::CreateTextField(c.window, 75, 140, 285, 25);
  c.run = platform::CreateButton(c.window, 260, 190, 100, 35, "Run");
  for (const std::string& entry : SwitchWindowEntries(ShellState.DeveloperMode.load()))
    platform::AddListItem(c.list, entry);
  return c;
}

void OnSwitchChosen(const SwitchWindowControls& c) {
  std::string chosen = platform::GetControlText(c.list);
  if (chosen == SwitchSeparatorLine) {
    platform::SetControlState(c.list, -1);
    chosen.clear();
  }
  platform::SetControlText(c.description, SwitchDescription(chosen));
}

// Starts this program again with the chosen switch and both fields, as typed.
void RunChosenSwitch(const SwitchWindowControls& c) {
  std::string chosen = platform::GetControlText(c.list);
  // A separator clears the choice: with nothing chosen, Run does nothing.
  if (chosen.empty() || chosen == SwitchSeparatorLine) return;
  std::string argumentText =
      chosen + " " + platform::GetControlText(c.parameter1) + " " + platform::GetControlText(c.parameter2);
  // When the new copy cannot start, the box said so and the window stays for another try.
  if (platform::RestartProgram(argumentText)) base::RequestQuit(0);
}
}  // namespace

void ShowSwitchWindow() {
  SwitchWindowControls c = CreateSwitchWindow();
  if (!c.window) return;  // no display
  while (!base::QuitRequested()) {
    platform::EventKind event = platform::WaitForEvent(-1);
    if (event == platform::EventKind::Close && platform::CurrentEventWindow() == c.window) return;
    if (event != platform::EventKind::Control) continue;
    if (platform::CurrentEventControl() == c.list) OnSwitchChosen(c);
    if (platform::CurrentEventControl() == c.run) RunChosenSwitch(c);
    if (base::QuitRequested()) return;
  }
}

}  // namespace shell
