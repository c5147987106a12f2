// File export ("savefile") and the automatic backup ("autobackup") of the bridge.
#pragma once

#include <string>

namespace bridge {

// Asks for a place with the save dialog titled `dialogTitle` (the one filter of the
// suggested name's kind: json, csv, xlsx or zip) and writes the decoded
// Base64 content there; returns the written path, or "" when the kind is not one of
// those, the user cancelled, the content does not decode or the file cannot be
// written. Main thread (the dialog is modal).
std::string SaveExportFile(const std::string& dialogTitle, const std::string& suggestedName,
                           const std::string& contentBase64);
// What became of one automatic backup.
struct BackupOutcome {
  bool copied = false;
  std::string target;   // the copy's path (where it was to go, when it failed)
  std::string failure;  // why nothing was copied, for the user: "" when copied
};
// Copies the ZIP at `sourcePath` (%USERPROFILE% expanded, "\" read as "/") into the
// program's folder under the application-data folder, after a box when its size is
// not `expectedSize`. A failure is written to the developer log too. Main thread.
BackupOutcome RunAutoBackup(const std::string& sourcePath, const std::string& expectedSize);
// The user's application-data folder, "" when there is none. Any thread.
std::string GetAppDataFolder();
// The ASCII digits of `text`, in order. Pure.
std::string KeepDigits(const std::string& text);

}  // namespace bridge
