#include "bridge/dispatcher.h"
void DispatchBridgeCall(const std::string&, const std::string&) {}
BridgeCommand ReadBridgeCall(const std::string&, std::string*) { return {}; }
void RunPageScript(const std::string&) {}
std::string EscapeScriptText(const std::string& t) { return t; }
std::string GetJsonStringMember(const std::string&, const std::string&) { return ""; }
void ShowSwitchList() {}
