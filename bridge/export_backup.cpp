#include "bridge/export_backup.h"

#include <cstdint>
#include <new>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "bridge/workers.h"
#include "platform/os.h"
#include "platform/window.h"
#include "devlog/devlog.h"

namespace bridge {

namespace {

bool IsExportKind(const std::string& kind) {
  return kind == "json" || kind == "xlsx" || kind == "zip" || kind == "csv";
}

// A variable counts as set only when it holds a value.
std::string EnvironmentValue(const std::string& name) {
  bool isSet = false;
  std::string value = platform::OsGetEnvironment(name, &isSet);
  return isSet ? value : "";
}

// The user's home folder: USERPROFILE when set, otherwise HOME.
std::string UserProfileFolder() {
  std::string profile = EnvironmentValue("USERPROFILE");
  return profile.empty() ? EnvironmentValue("HOME") : profile;
}

// The folder of a suggested name given as a full path ("%USERPROFILE%" and
// backslashes as the backup accepts them), where the save dialog starts; "" for a
// bare file name.
std::string SuggestedFolder(const std::string& suggestedName) {
  std::string path = base::ReplaceAll(suggestedName, "\\", "/");
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  std::string folder = path.substr(0, slash);
  if (folder.find("%USERPROFILE%") != std::string::npos) {
    std::string profile = UserProfileFolder();
    if (profile.empty()) return "";
    folder = base::ReplaceAll(folder, "%USERPROFILE%", profile);
  }
  return folder.empty() ? "/" : folder;
}

bool DecodeExportContent(const std::string& contentBase64, std::vector<uint8_t>& bytes) {
  try {
    bytes.reserve(contentBase64.size() * 3 / 4 + 16);
    // Text that does not decode cleanly fails the export rather than writing a
    // file that only looks whole.
    return base::Base64Decode(contentBase64, bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The save dialog for an export of the suggested name's kind; the chosen path with
// the kind's extension, "" when the kind is not one of the four or nothing was chosen.
std::string ChooseExportPath(const std::string& dialogTitle, const std::string& suggestedName) {
  const std::string kind = base::AsciiLower(base::ExtensionOf(suggestedName));
  if (!IsExportKind(kind)) return "";
  // The one filter "JSON (*.json)|*.json": display name before the bar, pattern after.
  const std::string filterName = base::AsciiUpper(kind) + " (*." + kind + ")";
  const std::string filterPattern = "*." + kind;
  std::string path = platform::ShowSaveDialog(dialogTitle, base::FileNameOf(suggestedName), filterName, filterPattern,
                                    SuggestedFolder(suggestedName));
  if (path.empty()) return "";
  if (base::AsciiLower(base::ExtensionOf(path)) != kind) path += "." + kind;
  return path;
}

// The file being saved in pieces: its chosen path and the open part file.
struct PiecewiseFile {
  std::string path;
  int file = -1;
};
PiecewiseFile piecewise;

std::string PartPathOf(const std::string& path) { return path + ".part"; }

void DropPiecewiseFile() {
  if (piecewise.file < 0) return;
  platform::OsCloseFile(piecewise.file);
  platform::OsRemoveFile(PartPathOf(piecewise.path));
  piecewise = PiecewiseFile{};
}

}  // namespace

std::string KeepDigits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

std::string GetAppDataFolder() { return platform::OsApplicationDataFolder(); }

std::string SaveExportFile(const std::string& dialogTitle, const std::string& suggestedName,
                           const std::string& contentBase64) {
  const std::string path = ChooseExportPath(dialogTitle, suggestedName);
  if (path.empty()) return "";
  std::vector<uint8_t> bytes;
  if (!DecodeExportContent(contentBase64, bytes)) return "";
  if (!platform::OsWriteFile(path, bytes.data(), bytes.size())) return "";
  return path;
}

std::string BeginPiecewiseExport(const std::string& dialogTitle, const std::string& suggestedName) {
  DropPiecewiseFile();
  const std::string path = ChooseExportPath(dialogTitle, suggestedName);
  if (path.empty()) return "";
  const int file = platform::OsCreateFreshFile(PartPathOf(path));
  if (file < 0) return "";
  piecewise = PiecewiseFile{path, file};
  return path;
}

bool AppendPiecewiseExport(const std::string& pieceBase64) {
  if (piecewise.file < 0) return false;
  std::vector<uint8_t> bytes;
  if (!DecodeExportContent(pieceBase64, bytes) ||
      !platform::OsAppendToFile(piecewise.file, std::string(bytes.begin(), bytes.end()))) {
    DropPiecewiseFile();
    return false;
  }
  return true;
}

std::string EndPiecewiseExport(bool keep) {
  if (piecewise.file < 0) return "";
  if (!keep) {
    DropPiecewiseFile();
    return "";
  }
  const PiecewiseFile done = piecewise;
  piecewise = PiecewiseFile{};
  platform::OsCloseFile(done.file);
  if (platform::OsRenameReplacing(PartPathOf(done.path), done.path)) return done.path;
  platform::OsRemoveFile(PartPathOf(done.path));
  return "";
}

BackupPlan PlanAutoBackup(const std::string& sourcePath, const std::string& expectedSize) {
  BackupPlan plan;
  if (base::AsciiLower(base::ExtensionOf(sourcePath)) != "zip") {
    devlog::WriteDeveloperLog("Blocked autobackup (not zip): " + sourcePath);
    plan.failure = base::BackupOnlyZipText + sourcePath;
    return plan;
  }
  const std::string expectedDigits = KeepDigits(base::TrimSpaces(expectedSize));
  const std::string profile = UserProfileFolder();
  if (profile.empty()) {
    plan.failure = base::BackupNoHomeText;
    return plan;
  }
  // Pages written for Windows send backslashes; here the separator is "/".
  plan.source = base::ReplaceAll(base::ReplaceAll(sourcePath, "%USERPROFILE%", profile), "\\", "/");

  if (platform::OsFileSize(plan.source) != base::TextToNumber(expectedDigits))
    platform::ShowMessageBox(base::BackupSizeTitle + expectedDigits, plan.source);

  const std::string appData = GetAppDataFolder();
  plan.dataFolderKnown = !appData.empty();
  plan.folder = appData + "/" + base::FileNameOf(platform::OsExecutablePath());
  plan.target = plan.folder + "/" + base::FileNameOf(plan.source);
  return plan;
}

BackupOutcome CopyAutoBackup(const BackupPlan& plan, const std::atomic<bool>* abandon) {
  BackupOutcome outcome;
  outcome.target = plan.target;
  // Without an application-data folder there is no backup folder; never fall back
  // to the file system's root.
  std::string reason;
  if (!plan.failure.empty()) reason = plan.failure;
  else if (!plan.dataFolderKnown) reason = base::BackupNoDataFolderText;
  else if (!platform::OsCreateFolders(plan.folder, &reason))
    reason = base::BackupFolderText + plan.folder + base::BackupFolderFailedText + reason;
  else if (!platform::OsCopyFileReplacing(plan.source, plan.target, &reason, abandon))
    reason = plan.source + " -> " + plan.target + ": " + reason;
  else outcome.copied = true;
  outcome.failure = reason;
  return outcome;
}

void LogFailedBackup(const BackupPlan& plan, const BackupOutcome& outcome) {
  if (!outcome.copied && plan.failure.empty())
    devlog::WriteDeveloperLog("AutoBackup failed: " + plan.source + " -> " + plan.target);
}

BackupOutcome RunAutoBackup(const std::string& sourcePath, const std::string& expectedSize) {
  const BackupPlan plan = PlanAutoBackup(sourcePath, expectedSize);
  BackupOutcome outcome = CopyAutoBackup(plan);
  LogFailedBackup(plan, outcome);
  return outcome;
}

namespace {
// One copy at a time, in the order they were asked for: two backups of the same
// archive never write the same temporary file at once.
WorkerSet backupWorkers{1, nullptr};
}  // namespace

void StartAutoBackup(const BackupPlan& plan, std::function<void(const BackupOutcome& outcome)> deliver) {
  auto finish = [plan, deliver](const BackupOutcome& outcome) {
    LogFailedBackup(plan, outcome);
    deliver(outcome);
  };
  bool queued = QueueWork(backupWorkers, [plan, finish](const std::atomic<bool>& abandon) {
    BackupOutcome outcome = CopyAutoBackup(plan, &abandon);
    return MainThreadPart([finish, outcome] { finish(outcome); });
  });
  // No thread to be had: the copy runs here, as it must run somewhere.
  if (!queued) finish(CopyAutoBackup(plan));
}

bool StopAutoBackups(long waitMs) { return StopWork(backupWorkers, waitMs); }

}  // namespace bridge
