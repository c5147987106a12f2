// The process-wide state that start-up fixes and the other modules read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"
#include "settings/settings.h"

struct ShellStateRecord {
  std::string VersionText;
  std::string SessionToken;
  bool AllowConcurrency = false;
  std::atomic<bool> DeveloperMode{false};
  std::string ApplicationTitle;  // executable file name without its extension
  int64_t ServerPort = 0;
  int InitialWindowWidth = 1027;
  int InitialWindowHeight = 768;
  Image LogoImage;
  bool SuperadminMode = false;
  std::string StartPageSuffix;
  std::string WindowTitle;
  bool FullScreenMode = false;
  bool RightToLeftLayout = false;
  bool SettingsRequested = false;
  bool SettingsCloseRequested = false;
  double LastZoomFactor = 1.0;
};

extern ShellStateRecord ShellState;

// The process's arguments after the program path, double quotes removed.
void SetShellArguments(int argc, char** argv);
// Argument `index`, "" past the last one.
std::string ShellArgument(size_t index);
size_t ShellArgumentCount();

// The executable's file name with its extension ("quorin").
std::string ExecutableFileName();
// The executable's folder, up to and including its last "/".
std::string ExecutableFolder();

// The digest of the build's developer passphrase; "" when none was configured.
std::string DeveloperPassphraseDigest();
// True when `stored` is the digest of the configured passphrase (never for "").
bool MatchesDeveloperPassphrase(const std::string& stored);
// For tests only: replaces the build's digest for the rest of the process, so that
// developer mode can be reached in a build configured without a passphrase.
void SetDeveloperPassphraseDigestForTests(const std::string& digest);

// The values of the per-program key as start-up step 6 found them; the switch
// "setreg clear" deletes exactly these.
extern std::vector<SettingEntry> StartupSettingsList;
