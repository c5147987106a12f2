// The scripts with which the bridge answers the page, all in one place. Each is one
// statement the page runs; every text in it is escaped for a single-quoted literal.
#pragma once

#include <string>
#include <vector>

namespace bridge {

// The text escaped for a single-quoted script literal (backslash, quote, CR, LF, tab).
std::string EscapeScriptText(const std::string& text);

// "getreg": the stored value, for the page's `ProceduresetResultValue`.
std::string SettingValueReply(const std::string& value);
// "load": one setting into the page's local storage.
std::string LocalStorageReply(const std::string& name, const std::string& value);
// "savefile": 1 and the saved file's name, or 0 and "" when nothing was saved.
std::string SavedFileReply(const std::string& savedPath);
// "autobackup": 1 and the copy's file name, or 0 and why nothing was copied.
std::string BackupReply(bool copied, const std::string& text);
// "savefilebegin": 1 and the chosen file's name, or 0 and "" when none was opened.
std::string PiecewiseBegunReply(const std::string& chosenPath);
// "savefilechunk": 1 when the piece was written, 0 otherwise.
std::string PieceWrittenReply(bool written);
// "savefileend": 1 and the saved file's name, or 0 and "" when nothing was kept.
std::string PiecewiseEndedReply(const std::string& savedPath);
// "http": the relay's status and body for the request id.
std::string HttpReply(const std::string& requestId, long status, const std::string& body);
// "showswitches": the switch names into the page's results view.
std::string SwitchListReply(const std::vector<std::string>& switchNames);
// "secrettoken": the confirmation of the session token.
std::string TokenConfirmedReply(const std::string& command, const std::string& token);
// "end": the page closes itself.
std::string CloseWindowReply();

}  // namespace bridge
