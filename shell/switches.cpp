// Command-line switches: the start-up pass over the arguments, the port notice and
// the switch window.
#include "shell/switches.h"

#include <random>

#include "base/messages.h"
#include "base/quit.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/desktop.h"
#include "platform/digest.h"
#include "platform/os.h"
#include "platform/regstore.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "shell/instance_guard.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "ui/settings_window.h"

namespace shell {

namespace {

// How long the restored clipboard text is served when no clipboard manager takes it.
constexpr int RestoredClipboardServeMs = 60000;

int RandomBelow(int bound) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

// The actions: each gets the switch word (lower case) and its argument index; one
// that ends the program asks to quit.
void RunSwitchWindow(const std::string&, size_t) {
  ShowSwitchWindow();
  base::RequestQuit(0);
}

void RunPortNotice(const std::string&, size_t) {
  ShowPortNotice();
  base::RequestQuit(0);
}

// "developer" and "debuger": the digest of what the developer typed, never the text.
void StoreDeveloperValue(const std::string& word, size_t index) {
  std::string typed = ShellArgument(index + 1);
  settings::WriteSetting(word, typed.empty() ? "" : platform::Sha256Hex(typed), settings::SharedSettingsKey);
  base::RequestQuit(0);
}

// No window waits on this run: a settings file that another program holds is
// waited for this long before the write fails.
constexpr int ServiceLockWaitMs = 2000;

// A write that failed: the system's text on standard error and in a box, and the
// program ends with status 1.
void ReportFailedWrite(int32_t code) {
  TellFailure(settings::SettingsWriteFailureText(code));
  base::RequestQuit(1);
}

// "setreg": asks to quit unless a parameter is missing or blank.
void RunSetreg(const std::string&, size_t index) {
  std::string name = base::TrimSpaces(ShellArgument(index + 1));
  std::string value = base::TrimSpaces(ShellArgument(index + 2));
  if (name.empty() || value.empty()) return;
  platform::RegStoreSetLockWait(ServiceLockWaitMs);
  int32_t failure = 0;
  if (base::AsciiLower(name) == "clear") {
    // By the stored name: the unnamed default value goes too, and a value that is
    // literally called "(Default)" is not mistaken for it. The first failure is told.
    for (const settings::SettingEntry& entry : StartupSettingsList) {
      int32_t code = settings::DeleteSetting(entry.storedName);
      if (!failure) failure = code;
    }
  } else {
    failure = settings::WriteSetting(name, value);
  }
  if (failure) return ReportFailedWrite(failure);
  base::RequestQuit(0);
}

void StoreAutobackup(const std::string&, size_t index) {
  settings::WriteSetting("autobackup", base::TrimSpaces(ShellArgument(index + 1)));
}

void AddLogoDelay(const std::string&, size_t index) {
  ShellState.StartPageSuffix += "&logodelay=" + std::to_string(base::TextToNumber(ShellArgument(index + 1)));
}

void RunRuntimePrompt(const std::string&, size_t) { ShowRuntimePrompt(); }

void RunEndOtherCopies(const std::string&, size_t) {
  EndOtherCopies(ExecutableFileName());
  base::RequestQuit(0);
}

void RunSettingsWindow(const std::string&, size_t) {
  ui::OpenSettingsWindow();
  base::RequestQuit(0);
}

void EnterSuperadminMode(const std::string&, size_t) { ShellState.SuperadminMode = true; }

// Where a switch shows in the switch window and the page's list.
enum class Listed { Always, InDeveloperMode, Never };

struct Switch {
  std::vector<std::string> names;  // the words, lower case; "-" and "--" are separators
  int parameters;                  // the arguments after it that it takes
  const char* description;         // the switch window's text for each of the names
  Listed listed;
  bool needsDisplay;               // opens a window or a box, or uses the clipboard
  void (*run)(const std::string& word, size_t index);  // null: changes nothing here
};

// Every switch, in the order of the switch window's list; those it never lists last.
// Words that match no row are ignored; "concurrency" acts earlier, in the start itself.
const std::vector<Switch> Switches = {
    {{"setting", "settings"}, 0, "Show Central Setting Window.", Listed::Always, true, RunSettingsWindow},
    {{"-"}, 0, "", Listed::Always, false, nullptr},
    {{"supperadministrator"}, 0, "Running the program in Superadmin mode.", Listed::Always, false,
     EnterSuperadminMode},
    {{"concurrency"}, 0, "Ability to run the software simultaneously.", Listed::Always, false, nullptr},
    {{"end"}, 0, "If any programs are open in memory, close all of them.", Listed::Always, false,
     RunEndOtherCopies},
    {{"runtime"}, 0, "Checking the installation status of Microsoft Edge WebView Runtime.", Listed::Always, true,
     RunRuntimePrompt},
    {{"logodelay"}, 1, "Set Duration Display Logo.\r\nParameter1: 500 to 9999", Listed::Always, false, AddLogoDelay},
    {{"autobackup"}, 1, "Cancel automatic backup when exiting the application.\r\nParameter1: cancel",
     Listed::Always, false, StoreAutobackup},
    {{"setreg"}, 2, "Set windows Registry value.\r\nParameter1: key\r\nParameter2: value", Listed::Always, false,
     RunSetreg},
    {{"-"}, 0, "", Listed::Always, false, nullptr},
    {{"developer", "debuger"}, 1, "A useful tool for developers and application debugging.", Listed::Always, false,
     StoreDeveloperValue},
    {{"--"}, 0, "", Listed::InDeveloperMode, false, nullptr},
    {{"url", "uri"}, 0, QUORIN_PRODUCT_PAGE_ADDRESS, Listed::InDeveloperMode, false, nullptr},
    {{"/?"}, 0, "", Listed::Never, true, RunSwitchWindow},
    {{"port"}, 0, "", Listed::Never, true, RunPortNotice},
};

bool IsSeparator(const std::string& name) { return name == "-" || name == "--"; }

// The row of a word; null for none. Separators are no switches.
const Switch* SwitchOf(const std::string& word) {
  if (IsSeparator(word)) return nullptr;
  for (const Switch& row : Switches)
    for (const std::string& name : row.names)
      if (name == word) return &row;
  return nullptr;
}

}  // namespace

const std::string SwitchSeparatorLine(200, '_');

std::vector<std::string> SwitchListNames() {
  std::vector<std::string> names;
  for (const Switch& row : Switches)
    if (row.listed != Listed::Never) names.insert(names.end(), row.names.begin(), row.names.end());
  return names;
}

std::string SwitchDescription(const std::string& name) {
  const Switch* row = SwitchOf(name);
  return row && row->listed != Listed::Never ? row->description : "";
}

bool SwitchNeedsDisplay(const std::string& word) {
  const Switch* row = SwitchOf(word);
  return row && row->needsDisplay;
}

std::vector<std::string> SwitchWindowEntries(bool developerMode) {
  std::vector<std::string> entries;
  for (const Switch& row : Switches) {
    if (row.listed == Listed::Never || (row.listed == Listed::InDeveloperMode && !developerMode)) continue;
    for (const std::string& name : row.names) entries.push_back(IsSeparator(name) ? SwitchSeparatorLine : name);
  }
  return entries;
}

void RunSwitches() {
  // Every argument is looked at, also one that was the parameter of the one before.
  for (size_t i = 0; i < ShellArgumentCount() && !base::QuitRequested(); ++i) {
    std::string word = base::AsciiLower(ShellArgument(i));
    const Switch* row = SwitchOf(word);
    if (row && row->run) row->run(word, i);
  }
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
  platform::ShowMessageBoxWithFocus(ShellState.ApplicationTitle,
                                    base::PortNoticeText + std::to_string(RandomBelow(10000)), 0, showPort, restore);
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
  c.window = platform::OpenWindow(0, 0, 370, 235, ShellState.ApplicationTitle + base::SwitchWindowTitleTail,
                        platform::WindowFixedSize | platform::WindowCentered);
  platform::SetWindowTopmost(c.window, true);
  platform::SetWindowColor(c.window, 255, 255, 255);
  platform::CreateLabel(c.window, 10, 25, 60, 20, base::SwitchesLabel, labelFlags);
  c.list = platform::CreateDropDownList(c.window, 75, 20, 285, 25);
  c.description = platform::CreateTextBox(c.window, 75, 50, 285, 50);
  platform::CreateLabel(c.window, 0, 110, 70, 20, base::Parameter1Label, labelFlags);
  c.parameter1 = platform::CreateTextField(c.window, 75, 105, 285, 25);
  platform::CreateLabel(c.window, 0, 145, 70, 20, base::Parameter2Label, labelFlags);
  c.parameter2 = platform::CreateTextField(c.window, 75, 140, 285, 25);
  c.run = platform::CreateButton(c.window, 260, 190, 100, 35, base::RunButton);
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
