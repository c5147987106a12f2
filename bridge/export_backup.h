// File export ("savefile") and the automatic backup ("autobackup") of the bridge.
#pragma once

#include <atomic>
#include <functional>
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
// An automatic backup as its quick checks on the main thread left it: what is to be
// copied where, or why nothing is.
struct BackupPlan {
  std::string source;   // the archive, %USERPROFILE% expanded, "/" as the separator
  std::string folder;   // the program's folder under the application-data folder
  std::string target;   // the copy's path in that folder
  bool dataFolderKnown = false;
  std::string failure;  // why nothing is to be copied, for the user; "" otherwise
};
// The checks of a backup of the ZIP at `sourcePath` ("\" read as "/"): only a ZIP
// archive (else the developer log says so), the user's home folder known, and a box
// when the archive's size is not `expectedSize` (the backup goes on after it). Main
// thread (the box is modal and keeps the window's events going).
BackupPlan PlanAutoBackup(const std::string& sourcePath, const std::string& expectedSize);
// Makes the backup folder and copies the archive into it, replacing an earlier copy;
// a copy that fails or is abandoned (*abandon turned true) leaves no file under the
// target's name. Writes no log. Any thread; slow on a large archive or a slow disk,
// so in the program never the main thread.
BackupOutcome CopyAutoBackup(const BackupPlan& plan, const std::atomic<bool>* abandon = nullptr);
// The developer log's line for a copy that failed ("AutoBackup failed: ..."). Any thread.
void LogFailedBackup(const BackupPlan& plan, const BackupOutcome& outcome);
// The whole backup on the calling thread: the checks, the copy, the log. Main thread.
BackupOutcome RunAutoBackup(const std::string& sourcePath, const std::string& expectedSize);
// Hands the plan's copy to the backup worker and returns at once. Copies run one
// after the other, in the order they were handed over. `deliver` gets the outcome on
// the main thread, after the log line of a failure, unless StopAutoBackups came
// first. When no thread can be had the copy runs at once, on this thread. Main thread.
void StartAutoBackup(const BackupPlan& plan, std::function<void(const BackupOutcome& outcome)> deliver);
// Abandons the copy that runs (it removes its temporary file) and drops those that
// wait; none of their outcomes is delivered. Waits at most waitMs for the worker to
// leave; true when it did. Main thread.
bool StopAutoBackups(long waitMs);
// The user's application-data folder, "" when there is none. Any thread.
std::string GetAppDataFolder();
// The ASCII digits of `text`, in order. Pure.
std::string KeepDigits(const std::string& text);

}  // namespace bridge
