// The shell's own per-run state, the process's arguments, and the orderly end of
// the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"
#include "settings/settings.h"

namespace shell {

// What the start-up fixes for this run and the shell keeps. The bridge still reads
// the window title, the token and developer mode here until it is given them.
struct ShellStateRecord {
  std::string VersionText;
  std::string SessionToken;
  bool AllowConcurrency = false;
  std::atomic<bool> DeveloperMode{false};
  std::string ApplicationTitle;  // executable file name without its extension
  int64_t ServerPort = 0;
  int InitialWindowWidth = 1027;
  int InitialWindowHeight = 768;
  platform::Image LogoImage;
  bool SuperadminMode = false;
  std::string StartPageSuffix;
  std::string WindowTitle;
  bool FullScreenMode = false;
  bool RightToLeftLayout = false;
  double LastZoomFactor = 1.0;
};

// Written by start-up on the main thread; DeveloperMode may be read anywhere.
extern ShellStateRecord ShellState;

// The process's arguments after the program path, double quotes removed. Main
// thread, before RunShell.
void SetShellArguments(int argc, char** argv);
// Argument `index`, "" past the last one. Any thread.
std::string ShellArgument(size_t index);
// How many arguments there are. Any thread.
size_t ShellArgumentCount();

// The executable's file name with its extension ("quorin"). Any thread.
std::string ExecutableFileName();
// The executable's folder, up to and including its last "/". Any thread.
std::string ExecutableFolder();

// The digest of the build's developer passphrase; "" when none was configured. Any thread.
std::string DeveloperPassphraseDigest();
// True when `stored` is the digest of the configured passphrase (never for ""). Any thread.
bool MatchesDeveloperPassphrase(const std::string& stored);
namespace detail {
// For tests only: replaces the build's digest for the rest of the process, so that
// developer mode can be reached in a build configured without a passphrase.
void SetDeveloperPassphraseDigestForTests(const std::string& digest);
}  // namespace detail

// Tells the user of a failure that ends the run: the text on standard error (after
// the program's name) and in an error box titled with the program's name. Main thread.
void TellFailure(const std::string& text);

// The values of the per-program key as start-up step 6 found them; the switch
// "setreg clear" deletes exactly these. Main thread.
extern std::vector<settings::SettingEntry> StartupSettingsList;

}  // namespace shell
