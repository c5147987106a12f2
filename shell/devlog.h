// The developer log as the bridge still reaches it; the log itself is devlog/.
#pragma once

#include "devlog/devlog.h"
#include "shell/shell_state.h"

namespace shell {

// The log beside the executable for this run's token.
inline bool OpenDeveloperLog() { return devlog::OpenDeveloperLog(ExecutableFolder() + "Log.txt", ShellState.SessionToken); }

}  // namespace shell
