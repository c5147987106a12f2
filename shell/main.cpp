// The process entry: start the platform (step 1), then the shell.
#include <cstdio>

#include "platform/os.h"
#include "platform/window.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // The window library takes its own options (such as --automation) out first, so
  // the switches see only the user's arguments.
  if (!platform::StartWindowing(&argc, &argv)) {
    std::fprintf(stderr, "quorin: cannot start the window library\n");
    return 1;
  }
  shell::SetShellArguments(argc, argv);
  int status = shell::RunShell();
  // The serving thread is not waited for: the process ends without running the
  // static destructors under it.
  platform::OsExitProcess(status);
}
