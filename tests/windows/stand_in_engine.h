// What stands behind the stand-in WebView2 objects: the engine.
//
// The stand-in's COM objects (environment, controller, web view, settings and the
// events' arguments) check what the runtime checks (the calling thread, the
// interface versions, the arguments) and turn the web view layer's calls into calls
// on a StandInEngine; the engine's reports come back through StandInEngineEvents,
// which the stand-in turns into the runtime's events for the layer's handlers.
//
// Two engines plug in here: the in-process model (the default: documents and
// navigation modelled in the stand-in, the scripts run by Node.js on the build host)
// and one with a real browser behind it. An engine is chosen with
// SetStandInEngineFactory before the environment is made.
//
// Threads: the stand-in calls every StandInEngine method on the thread that made the
// environment (the window's thread); the call may come while one of the engine's
// events is being raised (the layer's handler zooms, or opens the developer tools).
// An engine calls StandInEngineEvents on that same thread only, from its message
// loop and never from inside the engine call it answers; an engine whose reports
// arrive on another thread (a socket reader) hands them over with
// StandInPostToUiThread. Each `done` function is called once, on that thread; it
// may be called after the event returned (the layer took a deferral).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/window/webview2_loader.h"

// What the layer set on the view's settings, handed to the engine when it changes.
struct StandInEngineSettings {
  bool scriptEnabled = true;
  bool webMessageEnabled = true;
  bool defaultScriptDialogs = true;
  bool defaultContextMenus = true;
  bool devTools = true;
  bool statusBar = true;
  bool zoomControl = true;
  bool browserAcceleratorKeys = true;
};

// Where and for whom the engine starts.
struct StandInEngineStart {
  HWND parent = nullptr;           // the window the view is drawn in
  std::wstring browserFolder;      // as given to the environment ("" for the default)
  std::wstring userDataFolder;     // as given to the environment ("" for the default)
  std::wstring additionalArguments;  // the environment options' browser arguments
};

// One item of a context menu, as the engine would show it.
struct StandInMenuItem {
  std::string name;  // the runtime's item names: "saveAs", "saveImageAs", "copy", "paste", ...
  int32_t commandId = 0;
};

// The context menu the engine is about to show.
struct StandInContextMenu {
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND target = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  bool editable = false;
  POINT location{};
  std::string pageUri;
  std::vector<StandInMenuItem> items;
};

// What the layer answered: the menu is shown with `items` unless `handled`; a
// `selectedCommandId` other than -1 runs that item's command.
struct StandInContextMenuAnswer {
  bool handled = false;
  std::vector<StandInMenuItem> items;
  int32_t selectedCommandId = -1;
};

// Reports of the engine, implemented by the stand-in; see the thread rule above.
class StandInEngineEvents {
 public:
  virtual ~StandInEngineEvents() = default;
  // A document (top, or a frame when `frame`) is about to load; `done(false)`
  // means the layer cancelled it and the engine does not load it.
  virtual void NavigationStarting(uint64_t navigationId, const std::string& uri, bool userInitiated, bool isRedirect,
                                  bool frame, std::function<void(bool allowed)> done) = 0;
  virtual void SourceChanged(const std::string& uri) = 0;
  virtual void ContentLoading(uint64_t navigationId) = 0;
  virtual void NavigationCompleted(uint64_t navigationId, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) = 0;
  // window.chrome.webview.postMessage(value) in the top document: `json` is
  // JSON.stringify(value), `text` the value when it is a string.
  virtual void WebMessageReceived(const std::string& source, const std::string& json,
                                  const std::optional<std::string>& text) = 0;
  // window.open or a link with a target: `done(true)` when the layer handled it
  // (the engine opens nothing).
  virtual void NewWindowRequested(const std::string& uri, bool userInitiated, std::function<void(bool handled)> done) = 0;
  // A download, whether the page or a context-menu item started it; the engine
  // writes `resultFilePath` unless `done` cancels.
  virtual void DownloadStarting(const std::string& uri, const std::string& mimeType, const std::string& resultFilePath,
                                std::function<void(bool cancel, const std::string& resultFilePath)> done) = 0;
  virtual void ContextMenuRequested(const StandInContextMenu& menu,
                                    std::function<void(const StandInContextMenuAnswer& answer)> done) = 0;
  virtual void PermissionRequested(const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind, bool userInitiated,
                                   std::function<void(COREWEBVIEW2_PERMISSION_STATE state)> done) = 0;
  // alert, confirm, prompt or beforeunload; `done(false, ...)` when not accepted.
  virtual void ScriptDialogOpening(const std::string& uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                                   const std::string& message, const std::string& defaultText,
                                   std::function<void(bool accepted, const std::string& resultText)> done) = 0;
  // A key pressed while the view has focus; `done(true)` when the layer handled it
  // (the engine does nothing more with it).
  virtual void AcceleratorKeyPressed(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey, INT lParam,
                                     std::function<void(bool handled)> done) = 0;
  virtual void ZoomFactorChanged(double factor) = 0;
  virtual void GotFocus() = 0;
  // After BROWSER_PROCESS_EXITED the engine is dead: every later call fails.
  virtual void ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                             int exitCode) = 0;
};

// What the stand-in asks of the engine. The answer to each call comes through
// `done` (called later, on the window's thread) or through the events.
class StandInEngine {
 public:
  virtual ~StandInEngine() = default;
  // Starts for `events`, which outlive the engine; `done(S_OK)` once it can load.
  virtual void Start(const StandInEngineStart& start, StandInEngineEvents* events, std::function<void(HRESULT)> done) = 0;
  virtual void Navigate(const std::string& uri) = 0;
  virtual void Reload() = 0;
  // Runs `script` at the start of every later document (and frame), before the
  // document's own scripts; `done` gets the script's id.
  virtual void AddDocumentScript(const std::string& script, std::function<void(HRESULT, const std::string& id)> done) = 0;
  virtual void RemoveDocumentScript(const std::string& id) = 0;
  // Runs `script` in the top document; `done` gets the JSON text of its value.
  virtual void ExecuteScript(const std::string& script, std::function<void(HRESULT, const std::string& json)> done) = 0;
  // To the page's window.chrome.webview "message" listeners: `json` is the value's
  // JSON text (a string value when posted as a string).
  virtual void PostWebMessage(const std::string& json) = 0;
  virtual void ApplySettings(const StandInEngineSettings& settings) = 0;
  virtual void SetBounds(RECT bounds) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetZoom(double factor) = 0;
  virtual void MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual void ParentWindowMoved() = 0;
  virtual void OpenDevTools() = 0;
  // The controller is closed: no events after this returns.
  virtual void Close() = 0;
};

// Makes the engine for each new environment; nullptr puts the in-process model back.
using StandInEngineFactory = std::function<std::unique_ptr<StandInEngine>()>;
void SetStandInEngineFactory(StandInEngineFactory factory);
// The in-process model (what the factory makes by default).
std::unique_ptr<StandInEngine> MakeModelEngine();

// Runs `step` on the window's thread from its message loop; any thread.
void StandInPostToUiThread(std::function<void()> step);
