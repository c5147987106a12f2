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
// A file saved in pieces ("savefilebegin", "savefilechunk", "savefileend"), so that
// a large export (the backup archive) is written as the page makes it and neither
// side holds it whole. One such file at a time; the pieces go into a part file beside
// the chosen path, which becomes that path only when the page says it is complete.
// Main thread.
// Asks for a place as SaveExportFile does and opens the part file there (an
// unfinished earlier one is dropped); returns the chosen path, "" when the kind is
// not one of the four, the user cancelled or the file cannot be created.
std::string BeginPiecewiseExport(const std::string& dialogTitle, const std::string& suggestedName);
// Appends the decoded Base64 piece; false when no file is open, the piece does not
// decode or cannot be written (the part file is then dropped).
bool AppendPiecewiseExport(const std::string& pieceBase64);
// With `keep`, closes the part file and renames it to the chosen path, which it
// returns; otherwise, or when that fails, removes it and returns "".
std::string EndPiecewiseExport(bool keep);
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
