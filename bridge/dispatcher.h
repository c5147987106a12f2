// The script bridge: the bound function's calls, the command table and the scripts
// that answer the page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/run_facts.h"
#include "platform/webview.h"
#include "platform/window.h"

namespace bridge {

struct BridgeCommand {
  std::string command;
  std::string argument1;
  std::string argument2;
};

// What the bridge needs of the run, given by start-up when it binds the bridge.
struct BridgeContext {
  // Calls from any other origin than run.homeOrigin, or when that origin is not the
  // one of run.servedPort, are dropped; "secrettoken" confirms run.sessionToken.
  base::RunFacts run;
  platform::WebViewHandle webView = 0;  // where the answers run ("load" also shows and focuses it)
  platform::WindowHandle window = 0;    // the main window ("maximize")
  std::string windowTitle;    // the title of the bridge's boxes
  std::vector<std::string> switchNames;  // listed by "showswitches"
  // What only the layers above can do.
  std::function<void()> openSettingsWindow;  // "settings", "setting"; returns when it closes
  std::function<bool(const std::string& stored)> matchesDeveloperPassphrase;
  std::function<void()> turnOnDeveloperMode;
  // Runs after the answers of each served "load" call have been run in the view.
  std::function<void()> loadAnswered;
};

// The name under which the bridge function is bound in the page.
inline constexpr const char* BridgeFunctionName = "corvaneCallbackProcedurePointer";

// Keeps the context and binds DispatchBridgeCall in its web view. Main thread.
void BindBridge(const BridgeContext& context);
// The handler bound to the web view: runs the answers of AnswerBridgeCall in the
// bound web view, then, for a served "load", the context's loadAnswered. Main thread.
void DispatchBridgeCall(const std::string& parametersJson, const std::string& origin);
// Runs the call's command and returns the scripts that answer it, in order (none for
// most refusals). "http" returns none: its exchange runs on a relay worker and its
// one answer is run later, on the main thread, in the document that asked (dropped
// when another document took its place). Calls from a document of another origin
// than the home origin, and every call once a quit was asked for, run nothing.
// "autobackup" answers "window.cvBackup && cvBackup(1,'<file name>');" when the
// archive was copied and "window.cvBackup && cvBackup(0,'<why not>');" when not; the
// copy runs on the backup worker, so unless a check refused it the answer is run
// later, on the main thread, in the document that asked, and DispatchBridgeCall
// holds back the answers of that document's later calls until it is in. "end",
// "restart" and "supperadministrator" ask to quit (a restart whose new copy could not
// start: status 1; a restart first waits for a backup's copy, as the end does).
// Main thread.
std::vector<std::string> AnswerBridgeCall(const std::string& parametersJson, const std::string& origin);
// Drops what a document left unfinished once another took its place in the bound
// web view: a file it was saving in pieces, with its part file. Every call does this
// first; the main loop calls it too, so that no call needs to come. Main thread.
void DropWorkOfGoneDocument();
// Waits at most waitMs until the automatic backups' copies are done and answered,
// the window's events (and bridge calls) handled meanwhile; true when they are.
// Main thread.
bool WaitForBackupCopies(long waitMs);
// How long the end of the run (and a restart) waits for a backup's copy.
inline constexpr long kBackupCopyEndWaitMs = 60000;
// Ends the work that calls left running (the relay's exchanges, a backup's copy, a
// file saved in pieces and not finished; the copy's and the file's temporary files
// are removed): none of their answers runs any more, and a copy that had not
// finished is kept as the run's backup failure. Waits at most waitMs in all for the
// workers to stop; true when they did. Main thread, at the end of the run.
bool StopBridgeWork(long waitMs);
// Why the last automatic backup of the run failed, or "" when it was copied or none
// ran; the text is forgotten once taken. Main thread.
std::string TakeBackupFailure();
// Takes a call apart into its word and two arguments (empty where missing or not
// text); `message` receives the command message. Any thread.
BridgeCommand ReadBridgeCall(const std::string& parametersJson, std::string* message = nullptr);
// The text of the object's string member; "" when the text is no JSON object or the
// member is missing or no string. Any thread.
std::string GetJsonStringMember(const std::string& objectJson, const std::string& name);

}  // namespace bridge
