// Command-line switches: the start-up pass over the arguments, the port notice and
// the switch window.
#include "shell/switches.h"

#include <random>

#include "base/quit.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "shell/instance_guard.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "ui/settings_window.h"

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
  WriteSetting(name, typed.empty() ? "" : Sha256Hex(typed), SharedSettingsKey);
  RequestQuit(0);
}

// "setreg": asks to quit unless a parameter is missing or blank.
void RunSetreg(size_t index) {
  std::string name = TrimSpaces(ShellArgument(index + 1));
  std::string value = TrimSpaces(ShellArgument(index + 2));
  if (name.empty() || value.empty()) return;
  if (AsciiLower(name) == "clear") {
    // By the stored name: the unnamed default value goes too, and a value that is
    // literally called "(Default)" is not mistaken for it.
    for (const SettingEntry& entry : StartupSettingsList) DeleteSetting(entry.storedName);
  } else {
    WriteSetting(name, value);
  }
  RequestQuit(0);
}

// Acts on argument `index`; a switch that ends the program asks to quit.
void RunSwitch(size_t index) {
  std::string word = AsciiLower(ShellArgument(index));
  std::string next = ShellArgument(index + 1);
  if (word == "/?") {
    ShowSwitchWindow();
    RequestQuit(0);
  } else if (word == "developer" || word == "debuger") {
    StoreDeveloperValue(word, next);
  } else if (word == "port") {
    ShowPortNotice();
    RequestQuit(0);
  } else if (word == "setreg") {
    RunSetreg(index);
  } else if (word == "autobackup") {
    WriteSetting("autobackup", TrimSpaces(next));
  } else if (word == "logodelay") {
    ShellState.StartPageSuffix += "&logodelay=" + std::to_string(TextToNumber(next));
  } else if (word == "runtime") {
    ShowRuntimePrompt();
  } else if (word == "end") {
    EndOtherCopies(ExecutableFileName());
    RequestQuit(0);
  } else if (word == "settings" || word == "setting") {
    OpenSettingsWindow();
    RequestQuit(0);
  } else if (word == "supperadministrator") {
    ShellState.SuperadminMode = true;
  }
  // "url", "uri", "concurrency" and every other word change nothing here.
}
}  // namespace

void RunSwitches() {
  // Every argument is looked at, also one that was the parameter of the one before.
  for (size_t i = 0; i < ShellArgumentCount() && !QuitRequested(); ++i) RunSwitch(i);
}

void ShowPortNotice() {
  bool hadText = false;
  std::string remembered = GetClipboardText(&hadText);
  SetClipboardText(std::to_string(ShellState.ServerPort));
  ShowMessageBox(ShellState.ApplicationTitle, "Error:" + std::to_string(RandomBelow(10000)));
  SetClipboardText(hadText ? remembered : "");
  // The program ends next; the user's text must outlive it.
  if (hadText) HandOverClipboard(RestoredClipboardServeMs);
}

namespace {
struct SwitchWindowControls {
  WindowHandle window = 0;
  ControlHandle list = 0;
  ControlHandle description = 0;
  ControlHandle parameter1 = 0;
  ControlHandle parameter2 = 0;
  ControlHandle run = 0;
};

SwitchWindowControls CreateSwitchWindow() {
  constexpr unsigned labelFlags = ControlAlignRight | ControlWhiteBackground;
  SwitchWindowControls c;
  c.window = OpenWindow(0, 0, 370, 235, ShellState.ApplicationTitle + " Switches",
                        WindowFixedSize | WindowCentered);
  SetWindowTopmost(c.window, true);
  SetWindowColor(c.window, 255, 255, 255);
  CreateLabel(c.window, 10, 25, 60, 20, "Switches:", labelFlags);
  c.list = CreateDropDownList(c.window, 75, 20, 285, 25);
  c.description = CreateTextBox(c.window, 75, 50, 285, 50);
  CreateLabel(c.window, 0, 110, 70, 20, "Parameter 1:", labelFlags);
  c.parameter1 = CreateTextField(c.window, 75, 105, 285, 25);
  CreateLabel(c.window, 0, 145, 70, 20, "Parameter 2:", labelFlags);
  c.parameter2 = CreateTextField(c.window, 75, 140, 285, 25);
  c.run = CreateButton(c.window, 260, 190, 100, 35, "Run");
  for (const std::string& entry : SwitchWindowEntries(ShellState.DeveloperMode.load()))
    AddListItem(c.list, entry);
  return c;
}

void OnSwitchChosen(const SwitchWindowControls& c) {
  std::string chosen = GetControlText(c.list);
  if (chosen == SwitchSeparatorLine) {
    SetControlState(c.list, -1);
    chosen.clear();
  }
  SetControlText(c.description, SwitchDescription(chosen));
}

// Starts this program again with the chosen switch and both fields, as typed.
void RunChosenSwitch(const SwitchWindowControls& c) {
  std::string chosen = GetControlText(c.list);
  // A separator clears the choice: with nothing chosen, Run does nothing.
  if (chosen.empty() || chosen == SwitchSeparatorLine) return;
  std::string argumentText = chosen + " " + GetControlText(c.parameter1) + " " + GetControlText(c.parameter2);
  // When the new copy cannot start, the box said so and the window stays for another try.
  if (RestartProgram(argumentText)) RequestQuit(0);
}
}  // namespace

void ShowSwitchWindow() {
  SwitchWindowControls c = CreateSwitchWindow();
  while (!QuitRequested()) {
    int event = WaitForEvent(-1);
    if (event == EventClose && CurrentEventWindow() == c.window) return;
    if (event != EventControl) continue;
    if (CurrentEventControl() == c.list) OnSwitchChosen(c);
    if (CurrentEventControl() == c.run) RunChosenSwitch(c);
    if (QuitRequested()) return;
  }
}
