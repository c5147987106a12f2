// The settings window: full screen and layout, stored with a restart of the program.
#include "ui/settings_window.h"

#include "base/quit.h"
#include "base/text.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "settings/settings.h"
#include "shell/shell_state.h"

WindowHandle SettingsWindow = 0;

namespace {
ControlHandle saveButton = 0;
ControlHandle fullScreenBox = 0;
ControlHandle layoutList = 0;

constexpr int EnterKeyCode = 13;
constexpr int EnterMenuItem = 100;

// The box and the list show what is stored.
void ShowStoredChoices() {
  SetControlState(fullScreenBox, TextToNumber(ReadSetting("FullScreen")) == 1 ? 1 : 0);
  AddListItem(layoutList, "LTR");
  AddListItem(layoutList, "RTL");
  SetControlState(layoutList, AsciiLower(ReadSetting("Layout")) == "rtl" ? 1 : 0);
}
}  // namespace

void CreateSettingsWindow(int x, int y, int width, int height) {
  SettingsWindow = OpenWindow(x, y, width, height, "", WindowTool | WindowCentered);
  saveButton = CreateButton(SettingsWindow, 320, 215, 100, 30, "Save");
  fullScreenBox = CreateCheckBox(SettingsWindow, 115, 190, 20, 20, "");
  CreateLabel(SettingsWindow, 10, 190, 100, 20, "Full Screen", ControlAlignRight);
  CreateLabel(SettingsWindow, 10, 220, 100, 20, "Window Layout", ControlAlignRight);
  layoutList = CreateDropDownList(SettingsWindow, 115, 215, 50, 25);
}

void OpenSettingsWindow() {
  if (WindowExists(SettingsWindow)) {
    // Opened again (from the page while its loop runs): bring it back to the top.
    SetWindowState(SettingsWindow, WindowState::Normal);
    ActivateWindow(SettingsWindow);
  } else {
    CreateSettingsWindow(0, 0, 425, 255);
    AddKeyboardShortcut(SettingsWindow, EnterKeyCode, EnterMenuItem);
    SetWindowTopmost(SettingsWindow, true);
    SetWindowTitle(SettingsWindow, "⚙️ Settings");
    ShowStoredChoices();
  }
  SetDefaultButton(saveButton);
  // Events of every window of the program arrive here while the window is open.
  while (!QuitRequested()) {
    int event = WaitForEvent(-1);
    if (event == EventNone) {
      OsPause(1);
      continue;
    }
    if (event == EventMenu && CurrentEventMenuItem() == EnterMenuItem) SaveSettingsAndRestart(CurrentEventType());
    // Saved (a restart asks to quit), or a nested loop asked: this loop ends too.
    if (QuitRequested()) break;
    if (HandleSettingsEvent(event) == 0) {
      ShellState.SettingsCloseRequested = true;
      break;
    }
  }
  ShellState.SettingsRequested = false;
}

int HandleSettingsEvent(int event) {
  // A close request of any of the program's windows ends the loop; the Enter
  // shortcut (a menu event) was handled by the loop already.
  if (event == EventClose) return 0;
  if (event == EventControl && CurrentEventControl() == saveButton) SaveSettingsAndRestart(CurrentEventType());
  return 1;
}

void SaveSettingsAndRestart(int) {
  WriteSetting("FullScreen", GetControlState(fullScreenBox) == 1 ? "1" : "0");
  WriteSetting("Layout", GetControlState(layoutList) == 1 ? "RTL" : "LTR");
  ShellState.SettingsCloseRequested = true;
  // The choices are stored either way; a new copy that did not start is a failed end.
  RequestQuit(RestartProgram("logodelay 500") ? 0 : 1);
}
