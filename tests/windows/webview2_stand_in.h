// A stand-in WebView2 environment for tests where no runtime can run: it is made
// through the same seam as the loader's CreateCoreWebView2EnvironmentWithOptions,
// answers asynchronously through the message loop as the runtime does, records what
// the web view layer asks of it, and raises the runtime's events on request. It runs
// no script. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/window/webview2_loader.h"

struct StandInRecord {
  std::vector<std::string> navigations;        // addresses that were loaded
  std::vector<std::string> refusedNavigations;  // cancelled by the layer
  std::vector<std::string> documentScripts;    // run at every document's start
  std::vector<std::string> executedScripts;    // ExecuteScript, in order
  std::string source;                          // the current document's address
  RECT bounds{};
  bool visible = true;
  double zoom = 1.0;
  int focusMoves = 0;
  bool closed = false;
  bool devTools = true;
  bool defaultScriptDialogs = true;
  HWND parent = nullptr;
};

// The factory to put in the loader's place.
HRESULT STDAPICALLTYPE StandInCreateEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
// Makes the next environment fail to start.
void StandInFailNextEnvironment();
// What the last web view saw; reset by StandInReset.
StandInRecord& StandIn();
void StandInReset();
// Stand-in COM objects alive now.
int StandInLiveObjects();

// What the runtime does on its own: the page posts a text message; the user follows
// a link; the page opens a window; the user zooms; the web process ends.
void StandInPostWebMessage(const std::string& text);
void StandInUserNavigates(const std::string& address);
// True when the layer took the request (Handled).
bool StandInRequestNewWindow(const std::string& address);
void StandInUserZooms(double factor);
