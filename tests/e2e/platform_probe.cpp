// A small program on the GTK window layer alone, driven by the end-to-end tests of
// that layer: one window with a web view that fills it, a window menu with a few
// entries, and a bound function "probeCall" whose calls the program answers by
// appending a record to the page's `window.probeAnswers`.
//
//   platform_probe [--automation] <start address> <home origin>
//
// The first argument of a call picks an action: "size" w h, "maximize", "zoom" f,
// "messagebox" title text, "inputbox" text, "run" script, "exit" code; anything
// else only answers. Events and hook calls are printed on stdout, one a line.
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/webview.h"
#include "platform/window.h"

namespace {
WindowHandle window = 0;
WebViewHandle view = 0;

const char* StateName(WindowState state) {
  if (state == WindowState::Maximized) return "maximized";
  if (state == WindowState::Minimized) return "minimized";
  return "normal";
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void FitView() {
  Size client = WindowClientSize(window);
  MoveWebView(view, 0, 0, client.width, client.height);
  ShowWebView(view, true);
}

std::string Act(const nlohmann::json& call) {
  std::string action = call.size() > 0 && call[0].is_string() ? call[0].get<std::string>() : "";
  auto text = [&](size_t i) { return call.size() > i && call[i].is_string() ? call[i].get<std::string>() : ""; };
  auto number = [&](size_t i) { return call.size() > i && call[i].is_number() ? call[i].get<double>() : 0.0; };
  if (action == "size") ResizeWindowClient(window, int(number(1)), int(number(2)));
  if (action == "maximize") SetWindowState(window, WindowState::Maximized);
  if (action == "zoom") PutWebViewZoom(view, number(1));
  if (action == "messagebox") ShowMessageBox(text(1), text(2), BoxWarningIcon);
  if (action == "inputbox") return ShowInputBox("Probe input", "Text: ", text(1));
  if (action == "run") RunWebViewScript(view, text(1));
  if (action == "exit") {
    StopWindowing();
    _exit(int(number(1)));
  }
  return "";
}

void OnCall(const std::string& argumentsJson, const std::string& origin) {
  Say("call " + origin + " " + argumentsJson);
  nlohmann::json call = nlohmann::json::parse(argumentsJson, nullptr, false);
  std::string typed = call.is_array() ? Act(call) : "";
  Size client = WindowClientSize(window);
  Size outer = WindowOuterSize(window);
  Size screen = PrimaryScreenSize();
  nlohmann::json answer = {
      {"arguments", argumentsJson},
      {"origin", origin},
      {"typed", typed},
      {"zoom", GetWebViewZoom(view)},
      {"client", {client.width, client.height}},
      {"outer", {outer.width, outer.height}},
      {"screen", {screen.width, screen.height}},
      {"state", StateName(GetWindowState(window))},
  };
  RunWebViewScript(view, "window.probeAnswers = (window.probeAnswers || []).concat([" + answer.dump() + "]);");
}

void OnHook(WindowHandle from, unsigned message, uintptr_t wParam, intptr_t) {
  Say("hook " + std::to_string(from == window) + " " + std::to_string(message) + " " + std::to_string(wParam));
  if (message != kSystemCommandMessage || wParam != 2000) return;
  // As the shell's size presets do: restore, size, centre.
  SetWindowState(window, WindowState::Normal);
  ResizeWindowClient(window, 800, 600);
  Size screen = PrimaryScreenSize();
  Size outer = WindowOuterSize(window);
  MoveWindowTo(window, (screen.width - outer.width) / 2, (screen.height - outer.height) / 2);
}
}  // namespace

int main(int argc, char** argv) {
  if (!StartWindowing(&argc, &argv)) return 2;
  if (argc < 3) return 3;
  window = OpenWindow(0, 0, 640, 480, "Probe window", WindowOverlapped | WindowCentered);
  SetWindowColor(window, 102, 126, 234);
  MenuHandle menu = WindowSystemMenu(window);
  AppendMenuSeparator(menu);
  AppendMenuItem(menu, 1000, "Settings ...");
  MenuHandle sizes = CreatePopupMenu();
  AppendMenuItem(sizes, 2000, "800 × 600");
  AppendMenuSeparator(menu);
  AppendSubmenu(menu, sizes, "Set Window Size");
  InstallMessageHook(OnHook);
  AddKeyboardShortcut(window, 13, 100);
  view = CreateWebView(window, 0, 0, 640, 480);
  if (!view) return 4;
  SetWebViewHomeOrigin(view, argv[2]);
  BindWebViewFunction(view, "probeCall", OnCall);
  NavigateWebView(view, argv[1]);
  FitView();
  FocusWebView(view);
  Say("ready");
  for (;;) {
    int event = WaitForEvent(50);
    if (event == EventNone) continue;
    Say("event " + std::to_string(event) + " " + std::to_string(CurrentEventMenuItem()));
    if (event == EventSize) FitView();
    if (event == EventClose) {
      StopWindowing();
      return 0;
    }
  }
}
