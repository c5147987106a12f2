#include "bridge/replies.h"

#include "base/text.h"

namespace bridge {

std::string EscapeScriptText(const std::string& text) {
  // Backslashes go first: a later pass would double those the other steps add, turning ' into \\'
  // and ending the literal early.
  std::string escaped = base::ReplaceAll(text, "\\", "\\\\");
  escaped = base::ReplaceAll(escaped, "'", "\\'");
  escaped = base::ReplaceAll(escaped, "\r", "\\r");
  escaped = base::ReplaceAll(escaped, "\n", "\\n");
  return base::ReplaceAll(escaped, "\t", "\\t");
}

std::string SettingValueReply(const std::string& value) {
  return "(async function() { ProceduresetResultValue = '" + EscapeScriptText(value) + "'; })();";
}

std::string LocalStorageReply(const std::string& name, const std::string& value) {
  return "localStorage.setItem('" + EscapeScriptText(name) + "','" + EscapeScriptText(value) + "');";
}

namespace {
// "window.<name> && <name>(1,'<file name>');", or with 0 and '' for an empty path. The
// name alone, after the last separator of either kind (a Windows path has "\\").
std::string FileNameReply(const std::string& function, const std::string& path) {
  const std::string call = "window." + function + " && " + function;
  if (path.empty()) return call + "(0,'');";
  return call + "(1,'" + EscapeScriptText(base::FileNameOf(path)) + "');";
}
}  // namespace

std::string SavedFileReply(const std::string& savedPath) { return FileNameReply("cvSaved", savedPath); }

std::string PiecewiseBegunReply(const std::string& chosenPath) { return FileNameReply("cvSaveBegun", chosenPath); }

std::string PieceWrittenReply(bool written) {
  return std::string("window.cvSaveChunk && cvSaveChunk(") + (written ? "1" : "0") + ");";
}

std::string PiecewiseEndedReply(const std::string& savedPath) { return FileNameReply("cvSaveEnded", savedPath); }

std::string BackupReply(bool copied, const std::string& text) {
  return std::string("window.cvBackup && cvBackup(") + (copied ? "1" : "0") + ",'" + EscapeScriptText(text) + "');";
}

std::string HttpReply(const std::string& requestId, long status, const std::string& body) {
  // The window.cvHttp test makes the script do nothing in a page that lacks the callback. The
  // status goes in as a bare number.
  return "window.cvHttp && cvHttp('" + EscapeScriptText(requestId) + "'," + std::to_string(status) + ",'" +
         EscapeScriptText(body) + "');";
}

std::string SwitchListReply(const std::vector<std::string>& switchNames) {
  // Names "a" and "b" give "Switches: , a, b, "; an empty list leaves just the heading.
  std::string text = "Switches: , ";
  for (const std::string& name : switchNames) text += name + ", ";
  // The braces keep the constant local to this script: a second listing in the same
  // page would otherwise fail on the constant already declared by the first.
  return "{const corvaneResultsView=document.getElementById('corvaneResultsView');corvaneResultsView.innerHTML=`" +
         text + "`;}";
}

std::string TokenConfirmedReply(const std::string& command, const std::string& token) {
  return "CorvaneSuccess_" + command + "('" + token + "');";
}

std::string CloseWindowReply() { return "window.close();"; }

}  // namespace bridge
