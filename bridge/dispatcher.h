// The script bridge: the bound function's calls, the command table and the
// scripts that answer the page.
#pragma once

#include <string>

struct BridgeCommand {
  std::string command;
  std::string argument1;
  std::string argument2;
};

// The name under which the bridge function is bound in the page.
inline constexpr const char* BridgeFunctionName = "corvaneCallbackProcedurePointer";

// The handler bound to the web view. Calls from a document of another origin than
// the start address's are dropped, and so is every call once a quit was asked for.
// "end", "restart" and "supperadministrator" ask to quit (a restart that could not
// start the new copy: status 1). Main thread.
void DispatchBridgeCall(const std::string& parametersJson, const std::string& origin);
// Takes a call apart; `message` receives the command message.
BridgeCommand ReadBridgeCall(const std::string& parametersJson, std::string* message = nullptr);
void RunPageScript(const std::string& script);
std::string EscapeScriptText(const std::string& text);
std::string GetJsonStringMember(const std::string& objectJson, const std::string& name);
void ShowSwitchList();
