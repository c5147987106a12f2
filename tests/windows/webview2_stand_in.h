// A stand-in WebView2 environment for tests where no runtime can run: it is made
// through the same seam as the loader's CreateCoreWebView2EnvironmentWithOptions and
// behaves as the runtime's documentation says: completions and events arrive later,
// from the message loop, never inside the call; a call from a thread other than the
// one that made the environment fails with RPC_E_WRONG_THREAD; QueryInterface
// answers only the interface versions modelled here (ICoreWebView2 up to
// ICoreWebView2_11, ICoreWebView2Controller, ICoreWebView2Settings up to
// ICoreWebView2Settings3). Behind its objects stands an engine (stand_in_engine.h):
// by default the in-process model, whose documents run the scripts the layer adds in
// Node.js on the build host (tests/windows/stand_in_scripts.js, its port in
// QUORIN_STAND_IN_SCRIPTS). It records what the layer asks of it, and a test raises
// the engine's events through it. Main thread, unless said otherwise.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/windows/stand_in_engine.h"

struct StandInRecord {
  std::vector<std::string> navigations;         // addresses that were loaded
  std::vector<std::string> refusedNavigations;  // cancelled by the layer
  std::vector<std::string> refusedFrames;       // frame documents cancelled by the layer
  std::vector<std::string> documentScripts;     // registered to run at every document's start
  std::vector<std::string> executedScripts;     // ExecuteScript, in order
  std::string source;                           // the current document's address
  std::wstring userDataFolder;                  // as the last environment was given it
  RECT bounds{};
  bool visible = true;
  double zoom = 1.0;
  int focusMoves = 0;
  int parentMoves = 0;       // NotifyParentWindowPositionChanged
  int reloads = 0;
  int devToolsOpened = 0;
  int environments = 0;      // environments made
  int controllersClosed = 0;
  int wrongThreadCalls = 0;  // calls refused for their thread
  bool closed = false;
  StandInEngineSettings settings;
  HWND parent = nullptr;
};

// The factory to put in the loader's place.
HRESULT STDAPICALLTYPE StandInCreateEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
// Makes the next `count` environments fail to start.
void StandInFailNextEnvironment(int count = 1);
// What the last web view saw; reset by StandInReset.
StandInRecord& StandIn();
void StandInReset();
// Stand-in COM objects alive now.
int StandInLiveObjects();
// Runs the message loop until `done` holds, or a few hundred passes went by.
bool StandInPumpUntil(const std::function<bool()>& done);

// The in-process model: the completion of AddScriptToExecuteOnDocumentCreated (and
// the script taking effect) waits for `passes` further turns of the message loop.
void StandInDelayScriptRegistration(int passes);
// The next views answer ICoreWebView2 up to ICoreWebView2_`version` only (1 to 11):
// an older runtime.
void StandInModelViewVersion(int version);
// The model's page is busy (true): no script run in it gets its answer until it is
// not (false).
void StandInHoldScriptAnswers(bool hold);
// Whether the model's documents run their scripts in Node.js.
bool StandInScriptsConnected();
// Runs `script` in the model's top document (or its last frame) now; the JSON text
// of its value, or "error: ..." when it threw.
std::string StandInRunInPage(const std::string& script);
std::string StandInRunInFrame(const std::string& script);
// A frame in the model's top document asks to load `address` (the layer may cancel).
void StandInLoadFrame(const std::string& address);

// The engine's events of the current view, raised as the engine would raise them;
// nullptr when there is no view.
StandInEngineEvents* StandInEvents();

// What the runtime does on its own, each answered once the layer has answered
// (deferrals included): the page posts a text message; the user follows a link; the
// page opens a window (true when the layer handled it); the user zooms; a process
// of the engine fails.
void StandInPostWebMessage(const std::string& text);
void StandInUserNavigates(const std::string& address);
bool StandInRequestNewWindow(const std::string& address);
void StandInUserZooms(double factor);
void StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// A key pressed in the view; true when the layer handled it.
bool StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey);
// The user right-clicks: the items the engine would show and what the layer made of them.
StandInContextMenuAnswer StandInRightClick(const StandInContextMenu& menu);
// A download starts (the page's, or a context-menu item's); true when it was cancelled.
bool StandInStartDownload(const std::string& uri);
// The page asks for a permission; the state the layer gave.
COREWEBVIEW2_PERMISSION_STATE StandInRequestPermission(const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind);
// alert, confirm, prompt or beforeunload; (accepted, result text) once answered.
// `answered` is set when the answer came; the call returns without waiting.
void StandInOpenScriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::string& message,
                             const std::string& defaultText, std::function<void(bool, const std::string&)> answered);
