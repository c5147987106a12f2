// Starting this program again, shared by every window backend.
#include "base/messages.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/window.h"

namespace platform {

bool RestartProgram(const std::string& argumentText) {
  std::string path = OsExecutablePath();
  std::string folder = path.substr(0, path.find_last_of("/\\") + 1);
  if (StartProgram(path, argumentText, folder)) return true;
  ShowMessageBox(base::ErrorTitle, base::RestartFailedText + path, BoxErrorIcon);
  return false;
}

}  // namespace platform
