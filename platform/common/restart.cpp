// Starting this program again, shared by every window backend.
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/window.h"

namespace platform {

bool RestartProgram(const std::string& argumentText) {
  std::string path = OsExecutablePath();
  std::string folder = path.substr(0, path.find_last_of("/\\") + 1);
  if (StartProgram(path, argumentText, folder)) return true;
  ShowMessageBox("Error", "The program could not be started again:\r\n" + path, BoxErrorIcon);
  return false;
}

}  // namespace platform
