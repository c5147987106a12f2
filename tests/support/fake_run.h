// A run of the shell on the fake window layer as start-up leaves it just before its
// main loop: the run's values set, the main window and its web view open, the bridge
// bound to the page's origin. For the tests and fuzzers that drive the bridge.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/dispatcher.h"
#include "platform/fake/fake_platform.h"
#include "shell/shell_state.h"
#include "shell/startup_internal.h"
#include "ui/main_window.h"

// `startUrl` is the start page that the server serves on `port`; `token` is the run's
// session token. Main thread.
inline void StartFakeRun(const std::string& startUrl, int64_t port, const std::string& token) {
  platform::FakeReset();
  shell::ShellState.ApplicationTitle = "quorin";
  shell::ShellState.WindowTitle = "Quorin";
  shell::ShellState.SessionToken = token;
  shell::ShellState.DeveloperMode = false;
  ui::MainWindow = platform::OpenWindow(0, 0, 1027, 768, "Quorin", platform::WindowOverlapped);
  ui::MainWebView = platform::CreateWebView(ui::MainWindow, 0, 0, 1027, 768);
  base::RunFacts run;
  run.sessionToken = token;
  run.servedPort = port;  // as the server's start reports it once it listens there
  run.startAddress = startUrl;
  run.homeOrigin = ui::OriginOf(startUrl);
  bridge::BindBridge(shell::MakeBridgeContext(run));
}
