// The script bridge: every call of the bound page function arrives here, is taken
// apart into a command word and two text arguments and runs one row of the command
// table. Each command returns the scripts that answer it.
#include "bridge/dispatcher.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/quit.h"
#include "base/text.h"
#include "bridge/export_backup.h"
#include "bridge/proxy.h"
#include "bridge/replies.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/webview.h"
#include "platform/window.h"
#include "settings/settings.h"

namespace bridge {

namespace {
using Json = nlohmann::json;
using Scripts = std::vector<std::string>;

BridgeContext bound;

// Set by the first refused "runprogram" request, before its box is shown, so that a
// call nested inside that box shows no second one. Never cleared while running.
bool runRequestWarned = false;

// The four hexadecimal digits at `at` as a number; -1 when there are none.
int HexUnitAt(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = text[k];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool IsHighHalf(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowHalf(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The page's JSON.stringify writes half of a character pair (half an emoji cut off
// by the page) as a lone "\ud83d", which a strict reader refuses. Each lone half
// becomes "\ufffd", the replacement character, so the call still arrives.
std::string WithLoneHalvesReplaced(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    int unit = text[i + 1] == 'u' ? HexUnitAt(text, i + 2) : -1;
    if (IsHighHalf(unit) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        IsLowHalf(HexUnitAt(text, i + 8))) {
      out.append(text, i, 12);  // a whole pair
      i += 11;
    } else if (IsHighHalf(unit) || IsLowHalf(unit)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, kept whole
      ++i;
    }
  }
  return out;
}

Json ParseJson(const std::string& text) { return Json::parse(WithLoneHalvesReplaced(text), nullptr, false); }

std::string StringElement(const Json& array, size_t index) {
  if (index >= array.size() || !array[index].is_string()) return "";
  return array[index].get<std::string>();
}

// A NUL byte would cut a path or name short where the system reads it, so that
// another file or value than the checked one is used: such arguments are refused.
bool IsWholeName(const std::string& text) { return text.find('\0') == std::string::npos; }

Scripts RunSaveFile(const BridgeCommand& call, const std::string&) {
  std::string saved = IsWholeName(call.argument1) ? SaveExportFile(bound.windowTitle, call.argument1, call.argument2) : "";
  return {SavedFileReply(saved)};
}

// The document that began the latest save in pieces.
uint64_t piecewiseDocument = 0;

// A save in pieces that a document left unfinished when another took its place (a
// navigation, a reload, the web process ending) is dropped with its part file.
void DropSaveOfGoneDocument() {
  if (piecewiseDocument == 0 || platform::WebViewDocumentSerial(bound.webView) == piecewiseDocument) return;
  EndPiecewiseExport(false);
  piecewiseDocument = 0;
}

// A file saved in pieces: the dialog first, then the pieces as the page makes them,
// then "savefileend" with "abort" to drop it or anything else to keep it.
Scripts RunSaveFileBegin(const BridgeCommand& call, const std::string&) {
  piecewiseDocument = platform::WebViewDocumentSerial(bound.webView);
  std::string chosen = IsWholeName(call.argument1) ? BeginPiecewiseExport(bound.windowTitle, call.argument1) : "";
  return {PiecewiseBegunReply(chosen)};
}

Scripts RunSaveFileChunk(const BridgeCommand& call, const std::string&) {
  return {PieceWrittenReply(AppendPiecewiseExport(call.argument1))};
}

Scripts RunSaveFileEnd(const BridgeCommand& call, const std::string&) {
  return {PiecewiseEndedReply(EndPiecewiseExport(call.argument1 != "abort"))};
}

// The exchange runs on a relay worker and the call returns at once. Its answer runs
// on the main thread, and only in the document that asked: after a navigation or a
// reload, or once the program is ending, it is dropped.
Scripts RunHttp(const BridgeCommand& call, const std::string&) {
  const platform::WebViewHandle view = bound.webView;
  const uint64_t document = platform::WebViewDocumentSerial(view);
  StartProxyRequest(call.argument1, call.argument2, [view, document](const std::string& script) {
    if (!base::QuitRequested() && platform::WebViewDocumentSerial(view) == document) platform::RunWebViewScript(view, script);
  });
  return {};
}

// Why the last automatic backup of this run failed; "" when it was copied (or none ran).
std::string lastBackupFailure;

// The answers in the order of their calls. An automatic backup's answer comes when
// its copy is done on the backup worker; the answers of the calls that the same
// document makes after it wait behind it, so that the page hears them in the order
// it asked (the desk takes the answer to a "getreg" sent after "autobackup" as the
// sign that the backup's answer is in). The relay's answers are not held: the page
// matches them by their request id.
struct HeldAnswer {
  uint64_t copy = 0;       // the backup whose answer this is; 0 for a call's answers
  uint64_t document = 0;   // the document whose call it answers
  bool ready = false;      // false while the copy runs
  Scripts scripts;
  BackupPlan plan;         // of the copy
};
std::deque<HeldAnswer> answerLine;
uint64_t lastCopy = 0;

bool HoldsAnswersOf(uint64_t document) {
  for (const HeldAnswer& held : answerLine)
    if (held.document == document) return true;
  return false;
}

// Runs the answers that no running copy holds back. Those of a document that is gone
// are dropped, and so is everything once the program is ending.
void RunHeldAnswers() {
  const uint64_t current = platform::WebViewDocumentSerial(bound.webView);
  for (auto held = answerLine.begin(); held != answerLine.end();) {
    if (held->document == current && !held->ready) break;
    if (!held->ready) {  // a gone document's copy: its outcome is still kept when it comes
      ++held;
      continue;
    }
    if (held->document == current && !base::QuitRequested())
      for (const std::string& script : held->scripts) platform::RunWebViewScript(bound.webView, script);
    held = answerLine.erase(held);
  }
}

void AnswerBackup(uint64_t copy, const BackupOutcome& outcome) {
  lastBackupFailure = outcome.failure;
  for (HeldAnswer& held : answerLine)
    if (held.copy == copy) {
      held.ready = true;
      held.scripts = {BackupReply(outcome.copied, outcome.copied ? base::FileNameOf(outcome.target) : outcome.failure)};
    }
  RunHeldAnswers();
}

// Copies that had not finished when the work was stopped: the last one's failure is
// kept for the end of the run, and each is logged like a failed copy.
void KeepUnfinishedBackups() {
  for (const HeldAnswer& held : answerLine) {
    if (held.ready) continue;
    BackupOutcome unfinished;
    unfinished.target = held.plan.target;
    unfinished.failure = base::BackupCopyText + held.plan.target + base::BackupUnfinishedText;
    LogFailedBackup(held.plan, unfinished);
    lastBackupFailure = unfinished.failure;
  }
  answerLine.clear();
}

// The page hears what became of the copy; a failure is also kept for the end of the
// run, when the page may already be gone. The checks run here; the copy runs on the
// backup worker, and its answer comes later (see answerLine).
Scripts RunAutoBackupCommand(const BridgeCommand& call, const std::string&) {
  if (settings::ReadSetting("autobackup") == "cancel" || !IsWholeName(call.argument1)) return {};
  BackupPlan plan = PlanAutoBackup(call.argument1, call.argument2);
  if (!plan.failure.empty()) {
    lastBackupFailure = plan.failure;
    return {BackupReply(false, plan.failure)};
  }
  const uint64_t copy = ++lastCopy;
  answerLine.push_back({copy, platform::WebViewDocumentSerial(bound.webView), false, {}, plan});
  StartAutoBackup(plan, [copy](const BackupOutcome& outcome) { AnswerBackup(copy, outcome); });
  return {};
}

Scripts RunGetSetting(const BridgeCommand& call, const std::string&) {
  if (call.argument1.empty() || !IsWholeName(call.argument1)) return {};
  return {SettingValueReply(settings::ReadSetting(call.argument1))};
}

// Set while the box of a failed write is open, so that the writes of calls nested
// inside it (a page storing several values) show no further boxes.
bool writeFailureShown = false;

Scripts RunSetSetting(const BridgeCommand& call, const std::string&) {
  if (call.argument1.empty() || call.argument2.empty() || !IsWholeName(call.argument1)) return {};
  int32_t failure = settings::WriteSetting(call.argument1, call.argument2);
  if (failure && !writeFailureShown) {
    writeFailureShown = true;
    platform::ShowMessageBox(bound.windowTitle, settings::SettingsWriteFailureText(failure), platform::BoxErrorIcon);
    writeFailureShown = false;
  }
  return {};
}

Scripts RunShowSwitches(const BridgeCommand&, const std::string&) { return {SwitchListReply(bound.switchNames)}; }

Scripts RunLoad(const BridgeCommand&, const std::string&) {
  platform::ShowWebView(bound.webView, true);
  platform::FocusWebView(bound.webView);
  std::vector<settings::SettingEntry> settings;
  settings::ListSettings(settings);
  Scripts answers;
  for (const settings::SettingEntry& entry : settings) answers.push_back(LocalStorageReply(entry.name, entry.value));
  return answers;
}

Scripts RunMaximize(const BridgeCommand&, const std::string&) {
  platform::SetWindowState(bound.window, platform::WindowState::Maximized);
  return {};
}

Scripts RunSettings(const BridgeCommand&, const std::string&) {
  if (bound.openSettingsWindow) bound.openSettingsWindow();
  return {};
}

// The program ends when the call has returned; the page gets nothing else.
Scripts RunEnd(const BridgeCommand&, const std::string&) {
  base::RequestQuit(0);
  return {CloseWindowReply()};
}

// The new copy is started before this one ends; a copy that cannot start is reported
// and this one ends with a failure status.
Scripts StartNewCopyAndEnd(const std::string& argumentText) {
  // A copy still running would keep this process on after the new one started,
  // which would then refuse to run beside it.
  WaitForBackupCopies(kBackupCopyEndWaitMs);
  base::RequestQuit(platform::RestartProgram(argumentText) ? 0 : 1);
  return {};
}

Scripts RunRestart(const BridgeCommand&, const std::string&) { return StartNewCopyAndEnd("logodelay 500"); }

Scripts RunSuperadmin(const BridgeCommand&, const std::string&) { return StartNewCopyAndEnd("supperadministrator"); }

// Nothing but the date and time settings is ever opened on the page's request.
Scripts RunProgram(const BridgeCommand& call, const std::string&) {
  if (call.argument1 == "timedate.cpl") {
    if (!platform::OpenDateTimeSettings())
      platform::ShowMessageBox(bound.windowTitle, base::DateTimeByHandText);
    return {};
  }
  if (runRequestWarned) return {};
  runRequestWarned = true;
  platform::ShowMessageBox(bound.windowTitle + base::RunRequestTitleTail, base::RunRequestText + call.argument1,
                           platform::BoxWarningIcon);
  platform::OsPause(1000);
  return {};
}

Scripts RunSecretToken(const BridgeCommand& call, const std::string&) {
  // The token is never empty in a run; an empty argument confirms nothing.
  if (call.argument1.empty() || call.argument1 != bound.run.sessionToken) return {};
  return {TokenConfirmedReply(call.command, call.argument1)};
}

// Shows a developer what the page sent, when the shared key holds the passphrase.
Scripts RunDeveloperDiagnostics(const BridgeCommand&, const std::string& message) {
  if (!bound.matchesDeveloperPassphrase) return {};
  if (!bound.matchesDeveloperPassphrase(settings::ReadSetting("debuger", settings::SharedSettingsKey))) return {};
  if (bound.turnOnDeveloperMode) bound.turnOnDeveloperMode();
  platform::ShowInputBox(base::DiagnosticsTitle, base::DiagnosticsLabel, message);
  return {};
}

using CommandHandler = Scripts (*)(const BridgeCommand& call, const std::string& message);
struct CommandRow {
  std::string_view word;
  CommandHandler handler;
};

const CommandRow CommandTable[] = {
    {"http", RunHttp},
    {"savefile", RunSaveFile},
    {"savefilebegin", RunSaveFileBegin},
    {"savefilechunk", RunSaveFileChunk},
    {"savefileend", RunSaveFileEnd},
    {"autobackup", RunAutoBackupCommand},
    {"getreg", RunGetSetting},
    {"setreg", RunSetSetting},
    {"showswitches", RunShowSwitches},
    {"load", RunLoad},
    {"maximize", RunMaximize},
    {"settings", RunSettings},
    {"setting", RunSettings},
    {"end", RunEnd},
    {"restart", RunRestart},
    {"supperadministrator", RunSuperadmin},
    {"runprogram", RunProgram},
    {"secrettoken", RunSecretToken},
};

CommandHandler HandlerFor(const std::string& word) {
  for (const CommandRow& row : CommandTable)
    if (row.word == word) return row.handler;
  return RunDeveloperDiagnostics;
}
}  // namespace

BridgeCommand ReadBridgeCall(const std::string& parametersJson, std::string* message) {
  BridgeCommand call;
  std::string commandMessage = parametersJson;
  Json parameters = ParseJson(parametersJson);
  if (parameters.is_array() && !parameters.empty()) {
    commandMessage = StringElement(parameters, 0);
    Json fields = commandMessage.empty() ? Json() : ParseJson(commandMessage);
    if (fields.is_array()) {
      call.command = StringElement(fields, 0);
      call.argument1 = StringElement(fields, 1);
      call.argument2 = StringElement(fields, 2);
    }
  }
  if (message) *message = commandMessage;
  return call;
}

void BindBridge(const BridgeContext& context) {
  bound = context;
  platform::BindWebViewFunction(bound.webView, BridgeFunctionName, DispatchBridgeCall);
}

namespace {
// AnswerBridgeCall, with the handler that ran in `ran` (null when none did).
Scripts AnswerCall(const std::string& parametersJson, const std::string& origin, CommandHandler* ran) {
  *ran = nullptr;
  // Once the program is ending, no call runs any more (none would have reached a
  // process that ended inside the call).
  if (base::QuitRequested()) return {};
  DropSaveOfGoneDocument();
  // Only the application's own pages, served by our own server, may use the bridge;
  // other callers get nothing.
  const std::string& home = bound.run.homeOrigin;
  if (home.empty() || origin != home || home != "http://127.0.0.1:" + std::to_string(bound.run.servedPort)) return {};
  std::string message;
  BridgeCommand call = ReadBridgeCall(parametersJson, &message);
  *ran = HandlerFor(call.command);
  return (*ran)(call, message);
}
}  // namespace

std::vector<std::string> AnswerBridgeCall(const std::string& parametersJson, const std::string& origin) {
  CommandHandler ran;
  return AnswerCall(parametersJson, origin, &ran);
}

void DropWorkOfGoneDocument() { DropSaveOfGoneDocument(); }

// How often a wait for a backup's copy handles the window's events.
constexpr int kBackupWaitTurnMs = 5;

bool WaitForBackupCopies(long waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  auto copying = [] {
    for (const HeldAnswer& held : answerLine)
      if (!held.ready) return true;
    return false;
  };
  while (copying()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Once a quit was asked for, a wait with a time-out returns at once on some
    // platforms (so that loops unwind), handling nothing: handle what has come
    // without waiting, then pause a moment.
    platform::WaitForEvent(0);
    if (copying()) platform::OsPause(kBackupWaitTurnMs);
  }
  return true;
}

bool StopBridgeWork(long waitMs) {
  const auto start = std::chrono::steady_clock::now();
  EndPiecewiseExport(false);
  piecewiseDocument = 0;
  bool relayLeft = StopProxyRequests(waitMs);
  long spent = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  bool copiesLeft = StopAutoBackups(spent < waitMs ? waitMs - spent : 0);
  KeepUnfinishedBackups();
  return relayLeft && copiesLeft;
}

std::string TakeBackupFailure() {
  std::string failure;
  failure.swap(lastBackupFailure);
  return failure;
}

void DispatchBridgeCall(const std::string& parametersJson, const std::string& origin) {
  const uint64_t document = platform::WebViewDocumentSerial(bound.webView);
  CommandHandler ran;
  Scripts answers = AnswerCall(parametersJson, origin, &ran);
  if (!answers.empty() && HoldsAnswersOf(document))
    answerLine.push_back({0, document, true, std::move(answers), {}});
  else
    for (const std::string& script : answers) platform::RunWebViewScript(bound.webView, script);
  if (ran == RunLoad && bound.loadAnswered) bound.loadAnswered();
}

std::string GetJsonStringMember(const std::string& objectJson, const std::string& name) {
  Json object = ParseJson(objectJson);
  if (!object.is_object()) return "";
  auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return "";
  return member->get<std::string>();
}

}  // namespace bridge
