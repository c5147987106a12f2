/*
 * Keeps the shell's run state and answers for the process's arguments, executable path and
 * developer digest. SetShellArguments fills the list that the argument readers share without a
 * lock, so it must finish before other threads read. TellFailure takes its title from ShellState,
 * which RunShell sets before its first call.
 */
#include "shell/shell_state.h"

#include <cstdio>

#include "build_config.h"
#include "base/text.h"
#include "platform/os.h"
#include "platform/window.h"

namespace shell {

ShellStateRecord ShellState;

static std::vector<std::string> arguments;

void SetShellArguments(int argc, char** argv) {
  arguments.clear();
  for (int i = 1; i < argc; ++i) arguments.push_back(base::ReplaceAll(argv[i], "\"", ""));
}

std::string ShellArgument(size_t index) { return index < arguments.size() ? arguments[index] : ""; }
size_t ShellArgumentCount() { return arguments.size(); }

std::string ExecutableFileName() { return base::FileNameOf(platform::OsExecutablePath()); }

std::string ExecutableFolder() {
  std::string path = platform::OsExecutablePath();
  // With no separator in the path, npos + 1 wraps to 0 and the folder is "".
  return path.substr(0, path.find_last_of("/\\") + 1);
}

static std::string developerDigest = QUORIN_DEVELOPER_PASSPHRASE_SHA256;

std::string DeveloperPassphraseDigest() { return base::AsciiLower(developerDigest); }

void detail::SetDeveloperPassphraseDigestForTests(const std::string& digest) { developerDigest = digest; }

bool MatchesDeveloperPassphrase(const std::string& stored) {
  std::string digest = DeveloperPassphraseDigest();
  // An empty digest means no passphrase is configured; without this test an unset stored value
  // would match it.
  return !digest.empty() && stored == digest;
}

void TellFailure(const std::string& text) {
  // Without a screen the box itself writes its text there.
  if (!platform::MessageBoxesGoToStandardError())
    std::fprintf(stderr, "%s: %s\n", ShellState.ApplicationTitle.c_str(), base::ReplaceAll(text, "\r\n", "\n").c_str());
  platform::ShowMessageBox(ShellState.ApplicationTitle, text, platform::BoxErrorIcon);
}

}  // namespace shell
