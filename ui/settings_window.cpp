// The settings window: full screen and layout, stored with a restart of the program.
#include "ui/settings_window_internal.h"

#include "base/messages.h"
#include "base/quit.h"
#include "base/text.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "settings/settings.h"

namespace ui {

platform::WindowHandle SettingsWindow = 0;

namespace {
platform::ControlHandle saveButton = 0;
platform::ControlHandle fullScreenBox = 0;
platform::ControlHandle layoutList = 0;

constexpr int EnterKeyCode = 13;
constexpr int EnterMenuItem = 100;
// How many settings loops run, one inside the other (the page may ask again while
// the window is open); the outermost one closes the window.
int openLoops = 0;

// The box and the list show what is stored.
void ShowStoredChoices() {
  platform::SetControlState(fullScreenBox, base::TextToNumber(settings::ReadSetting("FullScreen")) == 1 ? 1 : 0);
  platform::AddListItem(layoutList, base::LeftToRightChoice);
  platform::AddListItem(layoutList, base::RightToLeftChoice);
  platform::SetControlState(layoutList, base::AsciiLower(settings::ReadSetting("Layout")) == "rtl" ? 1 : 0);
}
}  // namespace

void CreateSettingsWindow(int x, int y, int width, int height) {
  SettingsWindow = platform::OpenWindow(x, y, width, height, "", platform::WindowTool | platform::WindowCentered);
  saveButton = platform::CreateButton(SettingsWindow, 320, 215, 100, 30, base::SaveButton);
  fullScreenBox = platform::CreateCheckBox(SettingsWindow, 115, 190, 20, 20, "");
  platform::CreateLabel(SettingsWindow, 10, 190, 100, 20, base::FullScreenLabel, platform::ControlAlignRight);
  platform::CreateLabel(SettingsWindow, 10, 220, 100, 20, base::WindowLayoutLabel, platform::ControlAlignRight);
  layoutList = platform::CreateDropDownList(SettingsWindow, 115, 215, 50, 25);
}

void OpenSettingsWindow() {
  if (platform::WindowExists(SettingsWindow)) {
    // Opened again (from the page while its loop runs): bring it back to the top.
    platform::SetWindowState(SettingsWindow, platform::WindowState::Normal);
    platform::ActivateWindow(SettingsWindow);
  } else {
    CreateSettingsWindow(0, 0, 425, 255);
    if (!SettingsWindow) return;  // no display
    platform::AddKeyboardShortcut(SettingsWindow, EnterKeyCode, EnterMenuItem);
    platform::SetWindowTopmost(SettingsWindow, true);
    platform::SetWindowTitle(SettingsWindow, base::SettingsWindowTitle);
    ShowStoredChoices();
  }
  platform::SetDefaultButton(saveButton);
  ++openLoops;
  // Events of every window of the program arrive here while the window is open.
  while (!base::QuitRequested()) {
    platform::EventKind event = platform::WaitForEvent(-1);
    if (event == platform::EventKind::None) {
      platform::OsPause(1);
      continue;
    }
    if (event == platform::EventKind::Menu && platform::CurrentEventMenuItem() == EnterMenuItem)
      SaveSettingsAndRestart(platform::CurrentEventType());
    // Saved (a restart asks to quit), or a nested loop asked: this loop ends too.
    if (base::QuitRequested()) break;
    if (HandleSettingsEvent(event) == 0) break;
  }
  if (--openLoops == 0 && platform::WindowExists(SettingsWindow)) platform::CloseWindow(SettingsWindow);
}

int HandleSettingsEvent(platform::EventKind event) {
  // A close request of any of the program's windows ends the loop; the Enter
  // shortcut (a menu event) was handled by the loop already.
  if (event == platform::EventKind::Close) return 0;
  if (event == platform::EventKind::Control && platform::CurrentEventControl() == saveButton)
    SaveSettingsAndRestart(platform::CurrentEventType());
  return 1;
}

void SaveSettingsAndRestart(int) {
  int32_t failure = settings::WriteSetting("FullScreen", platform::GetControlState(fullScreenBox) == 1 ? "1" : "0");
  int32_t layoutFailure = settings::WriteSetting("Layout", platform::GetControlState(layoutList) == 1 ? "RTL" : "LTR");
  if (!failure) failure = layoutFailure;
  if (failure) {
    // Choices that were not stored would be lost by a restart: the window stays.
    platform::ShowMessageBox(base::SettingsWindowTitle, settings::SettingsWriteFailureText(failure), platform::BoxErrorIcon);
    return;
  }
  if (platform::WindowExists(SettingsWindow)) platform::CloseWindow(SettingsWindow);
  // The choices are stored either way; a new copy that did not start is a failed end.
  base::RequestQuit(platform::RestartProgram("logodelay 500") ? 0 : 1);
}

}  // namespace ui
